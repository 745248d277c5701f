// The fonts text tests draw with: only the Debian families the build installs (DejaVu,
// Liberation, VL Gothic), whatever else the machine has, and FreeType read directly, so that a
// test can say what a width must be.
#pragma once

#include "toolbox/graphics/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cmath>
#include <string>
#include <vector>

inline const char* const* TestFontFolders()
{
    static const char* const folders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2",
                                          "/usr/share/fonts/truetype/vlgothic"};
    return folders;
}

// Pins the font stand-in to those folders; the number of families found.
inline int PinTestFonts() { return ToolboxSetFontFolders(TestFontFolders(), 3); }

// A font file opened with FreeType on its own.
class FreeTypeFile {
public:
    explicit FreeTypeFile(const char* path)
    {
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
        if (library_ != nullptr && path != nullptr && FT_New_Face(library_, path, 0, &face_) != 0) face_ = nullptr;
    }
    ~FreeTypeFile()
    {
        if (face_ != nullptr) FT_Done_Face(face_);
        if (library_ != nullptr) FT_Done_FreeType(library_);
    }
    FreeTypeFile(const FreeTypeFile&) = delete;
    FreeTypeFile& operator=(const FreeTypeFile&) = delete;

    bool ok() const { return face_ != nullptr; }
    double unitsPerEm() const { return face_->units_per_EM; }
    unsigned glyph(unsigned long character) const { return FT_Get_Char_Index(face_, character); }
    // The advance of a character in font units (the symbol map when asked).
    long advanceUnits(unsigned long character, bool symbol = false) const
    {
        if (symbol) FT_Select_Charmap(face_, FT_ENCODING_MS_SYMBOL);
        FT_Fixed advance = 0;
        FT_Get_Advance(face_, glyph(character), FT_LOAD_NO_SCALE, &advance);
        if (symbol) FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
        return long(advance);
    }
    // Pixels at `size`: the exact advance, and as QuickDraw rounds it.
    double advance(unsigned long character, double size) const { return advanceUnits(character) * size / unitsPerEm(); }
    long roundedAdvance(unsigned long character, double size) const { return std::lround(advance(character, size)); }
    double width(const std::vector<unsigned long>& characters, double size) const
    {
        double w = 0;
        for (unsigned long c : characters) w += advance(c, size);
        return w;
    }
    long roundedWidth(const std::vector<unsigned long>& characters, double size) const
    {
        long w = 0;
        for (unsigned long c : characters) w += roundedAdvance(c, size);
        return w;
    }
    FT_Face face() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};
