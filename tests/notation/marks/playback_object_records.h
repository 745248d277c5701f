// Playback objects put straight into a staff's table for drawing and layout tests, and the text a
// page draws caught at the port's text procedure with the pen where each run starts.
#pragma once

#include "notation/fonts/music_fonts.h"
#include "platform/core/memory.h"
#include "platform/graphics/fonts.h"
#include "score/native/native_staff_records.h"
#include "score/records.h"
#include "toolbox/graphics/quickdraw.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A new object at the end of the staff's table, visible and in play; `top` and `bottom` in points
// from the staff's top.
inline Dynamique* AddPlaybackObject(PorteeHandle staff, int32_t kind, int32_t start, int32_t end, int32_t top,
                                    int32_t bottom)
{
    Handle& h = (*staff)->dynamiques;
    const int n = (*staff)->nbDynamiques;
    if (h == nullptr) h = NewHandleMem(0, FourCC('t', 'd', 'y', 'n'));
    EXPECT_TRUE(h != nullptr && RetailleHandle(h, int32_t((n + 1) * sizeof(Dynamique))));
    if (h == nullptr || GetTailleHandle(h) < (n + 1) * sizeof(Dynamique)) return nullptr;
    Dynamique& d = reinterpret_cast<Dynamique*>(*h)[n];
    std::memset(&d, 0, sizeof d);
    d.sorte = kind;
    d.interrupteurs[0] = d.interrupteurs[1] = 1;
    d.tempsDebut = start;
    d.tempsFin = end;
    d.position1 = top;
    d.position2 = bottom;
    d.style.tsFont = 3;
    d.style.tsSize = 12;
    d.valeurA = 100;
    (*staff)->nbDynamiques = int16_t(n + 1);
    return &d;
}

struct CaughtText {
    std::string text;
    bool music;   // in the music font
    Point pen;    // where the run starts, on its baseline
};
inline std::vector<CaughtText> gCaughtTexts;

// The port's text procedure: notes each run, then draws it.
inline void CatchTextAtPen(short count, const void* text, Point numer, Point denom)
{
    CGrafPtr port;
    GetPort(&port);
    const short font = GetPortTextFont(port);
    Point pen;
    GetPen(&pen);
    gCaughtTexts.push_back({std::string(static_cast<const char*>(text), size_t(count)),
                            font == quintaraPrint || IsFonteQuintaraScreen(font) != 0, pen});
    StdText(count, text, numer, denom);
}

// The music runs holding a glyph, in drawing order.
inline std::vector<CaughtText> CaughtGlyph(uint8_t glyph)
{
    std::vector<CaughtText> r;
    for (const CaughtText& c : gCaughtTexts)
        if (c.music && c.text.find(char(glyph)) != std::string::npos) r.push_back(c);
    return r;
}
