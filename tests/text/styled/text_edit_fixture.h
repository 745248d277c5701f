// The fixture of the text engine's tests: an offscreen port with the test fonts, the engine's
// hooks registered, and records whose measuring is replaced by a fixed width per character so that
// a test can say where lines break and where points lie. Every test must give back its blocks.
#pragma once

#include "platform/graphics/fonts.h"
#include "platform/graphics/unicode_text.h"
#include "platform/core/upcalls.h"
#include "platform/graphics/zoom.h"
#include "tests/support/scratch.h"
#include "tests/support/test_fonts.h"
#include "text/charsets/platform_hooks.h"
#include "text/styled/styled_strings.h"
#include "text/styled/text_edit.h"
#include "toolbox/graphics/fonts.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Ten pixels a character (in a UTF-8 record a sequence counts once), whatever the font; a style of size 24
// or more counts twenty, so that runs of different sizes measure differently.
inline int32_t FixedWidth(ExtendedTEHandle te, int32_t, const char* text, int32_t start, int32_t count)
{
    int32_t perChar = GetPortTextSize(GetQDGlobalsThePort()) >= 24 ? 20 : 10;
    bool utf8 = (*te)->encoding == kEncodingUTF8;
    int32_t chars = 0;
    for (int32_t i = start; i < start + count; i++)
        if (!utf8 || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) chars++;
    return chars * perChar;
}

constexpr uint8_t kBold = 1;
constexpr uint8_t kItalic = 2;
inline RGBColor Black() { return {0, 0, 0}; }
inline TextStyle TS(short font, short size, uint8_t face = 0, RGBColor colour = {0, 0, 0})
{
    return TextStyle{font, face, size, colour};
}

// What a draw-text slot was handed: the bytes and the pen before them.
struct DrawnPiece {
    int32_t line;
    std::string bytes;
    Point pen;
    short size;
};
inline std::vector<DrawnPiece>& DrawnPieces()
{
    static std::vector<DrawnPiece> pieces;
    return pieces;
}
inline short RecordPieces(ExtendedTEHandle te, int32_t line, const char* bytes, int32_t count)
{
    Point pen;
    GetPen(&pen);
    DrawnPieces().push_back({line, std::string(bytes, size_t(count)), pen, GetPortTextSize(GetQDGlobalsThePort())});
    return VectStdDrawText(te, line, bytes, count);
}

class TextEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(PinTestFonts(), 3);
        savedUpcalls = gPlatformUpcalls;
        RegisterTextPlatformHooks();
        RegisterTextEditPlatformHooks();
        savedUnicode = IsUnicodeApplication();
        SetUnicodeApplication(1);
        savedDpi = GetDpiDest();
        SetDpiDest(72);
        GetGWorld(&savedPort, nullptr);
        Rect bounds = {0, 0, 300, 400};
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(world, nullptr);
        TextFont(kFontIDGeneva);
        TextSize(12);
        TextFace(0);
        Rect all = {0, 0, 300, 400};
        EraseRect(&all);
        DrawnPieces().clear();
        liveBefore = LiveBlockCount();
    }
    void TearDown() override
    {
        for (ExtendedTEHandle te : records) ExtendedTEDispose(te);
        records.clear();
        StopAllocationFailure();
        EXPECT_EQ(liveBefore, LiveBlockCount()) << "a block was not given back";
        SetGWorld(savedPort, nullptr);
        DisposeGWorld(world);
        SetDpiDest(savedDpi);
        // Later tests of the same run draw with the text mode they found.
        SetUnicodeApplication(savedUnicode);
        gPlatformUpcalls = savedUpcalls;
        quintaraPrint = -1;
    }

    // A record over (left, top) .. (left + width, top + height), with the fixed-width measure.
    ExtendedTEHandle Make(bool styled, int32_t width, int32_t height = 200, short left = 10, short top = 10)
    {
        Rect box = {top, left, short(top + height), short(left + width)};
        ExtendedTEHandle te = styled ? ExtendedTEStylNew(&box, &box) : ExtendedTENew(&box, &box);
        EXPECT_NE(te, nullptr);
        if (te == nullptr) return nullptr;
        (*te)->textWidth = FixedWidth;
        records.push_back(te);
        return te;
    }
    void SetText(ExtendedTEHandle te, const std::string& text)
    {
        CvtTextDataToTEHandle(te, text.data(), int32_t(text.size()), nullptr);
        ExtendedTECalText(te);
    }
    void Forget(ExtendedTEHandle te) { records.erase(std::find(records.begin(), records.end(), te)); }
    std::vector<int32_t> Starts(ExtendedTEHandle te)
    {
        std::vector<int32_t> starts;
        for (int32_t i = 0; i <= (*te)->nLines; i++) starts.push_back(LineStarts(te)[i]);
        return starts;
    }
    std::vector<std::pair<int32_t, int16_t>> Runs(StyleHandle styles)
    {
        std::vector<std::pair<int32_t, int16_t>> runs;
        for (int32_t i = 0; i <= StyleHead(styles)->nRuns; i++) runs.push_back({StyleRuns(styles)[i].start, StyleRuns(styles)[i].style});
        return runs;
    }
    // Restyles [from, to) of a styled record.
    void Restyle(ExtendedTEHandle te, short mode, const TextStyle& style, int32_t from, int32_t to)
    {
        ExtendedTESetStartEnd(te, from, to);
        ExtendedTESetStyle(mode, &style, 0, te);
    }
    std::string Text(ExtendedTEHandle te) { return std::string(*(*te)->hText, size_t((*te)->teLength)); }
    // Inserts bytes as typing does: the run that holds the offset takes them, the touched
    // paragraphs are laid out again and the range the layout names is redrawn.
    void Insert(ExtendedTEHandle te, int32_t offset, const std::string& bytes)
    {
        ExtendedTE* t = *te;
        int32_t n = int32_t(bytes.size());
        short oldHeight = short(ExtendedTEGetHeight(t->nLines, 0, te));
        ASSERT_TRUE(RetailleHandle(t->hText, t->teLength + n));
        std::memmove(*t->hText + offset + n, *t->hText + offset, size_t(t->teLength - offset));
        std::memcpy(*t->hText + offset, bytes.data(), size_t(n));
        t->teLength += n;
        if (t->styles != nullptr) ExtendedRunAdjust(offset, n, t->styles);
        int32_t from = 0, to = 0;
        ExtendedTERecalText(offset, -1, n, te, &from, &to);
        ExtendedTEDoText(te, from, to, oldHeight);
    }

    PlatformUpcalls savedUpcalls{};
    short savedDpi = 72;
    uint8_t savedUnicode = 0;
    CGrafPtr savedPort = nullptr;
    GWorldPtr world = nullptr;
    long liveBefore = 0;
    std::vector<ExtendedTEHandle> records;
};
