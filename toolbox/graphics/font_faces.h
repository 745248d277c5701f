// What the Font Manager stand-in gives the text stand-in and nobody else uses: the FreeType faces
// of the families, the glyph of a character in a face, glyph advances, the cairo font faces that
// draw them (with emboldening and slant where the family lacks a real bold or italic), and the
// fallback face for a character a family cannot draw.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Emboldening and slanting done on the glyphs (a family without the real face).
enum : uint8_t { kSynthBold = 1, kSynthOblique = 2 };

// One face of a font file.
struct ZFace {
    FT_Face ft = nullptr;
    std::string file;
    bool unicode = false;     // has a Unicode character map
    bool symbol = false;      // has a (3,0) symbol map
    double unitsPerEm = 1000;
    double ascender = 0;      // font units, positive up
    double descender = 0;     // font units, negative below the baseline
    double lineHeight = 0;    // ascender - descender + line gap
    double maxAdvance = 0;
    double inkLeft = 0, inkBottom = 0, inkRight = 0, inkTop = 0;  // font units: holds every glyph's outline
    double underlinePosition = 0;   // font units, negative below the baseline
    double underlineThickness = 0;
    bool realBold = false;    // the face's own weight is bold
    bool hinted = false;      // the file has TrueType hinting instructions (drawn hinted)
    bool realItalic = false;  // the face is italic or oblique
    cairo_font_face_t* cairo[4] = {nullptr, nullptr, nullptr, nullptr};  // by synthesis bits
    std::unordered_map<uint32_t, uint32_t> glyphs;  // character -> glyph (0: none)
    std::vector<int32_t> advances;                   // glyph -> advance in font units (-1: not read)

    // The glyph of a character, 0 when the face has none. In a face with only a symbol map a
    // character below U+0100 is looked up at U+F000 + the character.
    uint32_t GlyphOf(uint32_t character);
    int32_t Advance(uint32_t glyph);  // font units
    // Glyphs of a hinted file are drawn with its instructions; emboldened or slanted ones (shapes
    // the instructions were not written for) and those of other files (the music face, whose
    // symbols are placed by their exact outlines) as they are. Advances are never hinted.
    cairo_font_face_t* CairoFace(uint8_t synth);
};

// A face chosen for a family and style, with what has to be synthesised.
struct ZFaceChoice {
    ZFace* face = nullptr;  // null when the family has no usable face
    uint8_t synth = 0;
};

// Changes whenever the installed families are listed anew (their faces and numbers may then
// differ): what was worked out from them before is stale.
uint32_t ZFontGeneration();
// Gives back the font registry (faces, lists, the FreeType library); the next use builds it again.
void ZReleaseFontRegistry();

// The face that draws `family` in the bold and italic bits of `style` (the family number is
// resolved as by ToolboxResolveFamily).
ZFaceChoice ZChooseFace(short family, Style style);
// A face of another family that has a glyph for the character, in the same style; null when no
// installed face has one.
ZFaceChoice ZFallbackFace(short family, Style style, uint32_t character);
// True when the family number is in the Japanese range (its 8-bit text is Shift-JIS).
bool ZFamilyIsJapanese(short family);
