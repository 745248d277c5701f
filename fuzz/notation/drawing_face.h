// The set-up the page drawing targets share: the music face of the installation folder,
// activated and chosen for printing as the plug-in's start-up does (without it the notes come out
// in whatever text face stands in, and the glyph measures the drawing goes by are not the face's)
// and the sheet the pages are drawn on. The targets register every layer's hooks first.
#pragma once

#include "notation/fonts/music_fonts.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/page_drawing.h"
#include "notation/pages/pagination.h"
#include "platform/graphics/unicode_text.h"
#include "toolbox/graphics/quickdraw.h"

#include <string>

// The sheet, made with everything above on the first call; null when it cannot be made.
inline GWorldPtr FuzzDrawingSheet(const Rect& bounds)
{
    static GWorldPtr sheet = nullptr;
    if (sheet == nullptr) {
        SetUnicodeApplication(1);
        InitFontesMusicalesDossier((std::string(ZV_BUNDLE_DIR) + "/Fonts/").c_str());
        InitQuintara();
        SetModeQuintaraPrint(1);
        if (NewGWorld(&sheet, 32, &bounds, nullptr, nullptr, 0) != noErr) sheet = nullptr;
    }
    return sheet;
}

// Draws the laid-out score's first `most` pages on the sheet, each on a clean sheet, and leaves
// print display.
inline void DrawFuzzedPages(DialogPartition* document, PartitionHandle score, GWorldPtr sheet, const Rect& bounds,
                            short most)
{
    const short pages = short(CombienDePages(score));
    for (short page = 1; page <= pages && page <= most; page++) {
        SetGWorld(sheet, nullptr);
        EraseRect(&bounds);
        TracePageDocument(document, page, 1.0f, page, pages);
    }
    SetModeEcran(score, 0);
}
