// The text stand-in's engine, shared by the QuickDraw text calls and the Unicode layout: a run of
// characters turned into positioned glyphs of the port's family (with faces from other families
// for the characters it lacks, when asked), the style extras of QuickDraw's synthetic faces,
// Arabic joining and the right-to-left reordering of the Unicode layout, and the drawing of a
// run with cairo into a port, turned about its origin.
#pragma once

#include "toolbox/graphics/font_faces.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>
#include <string>
#include <vector>

// How a run is laid out.
struct ZRunStyle {
    short family = 0;          // a port font number
    Style face = 0;            // QuickDraw face bits
    double size = 12;          // pixels (points at 72 dpi); the em square's height
    double hscale = 1;         // horizontal stretch of the glyphs
    bool fractional = false;   // glyph origins at fractional positions; else each advance is rounded
    bool fallback = false;     // characters the family lacks come from another family
    bool unicode = false;      // Unicode text: Arabic joining and right-to-left reordering
    double spaceExtra = 0;     // pixels added to each space
    double charExtra = 0;      // pixels added to each character
};

struct ZGlyph {
    ZFace* face = nullptr;
    uint8_t synth = 0;
    uint32_t glyph = 0;
    uint32_t character = 0;  // the character drawn (after joining and mirroring)
    double x = 0;            // origin along the baseline, from the run's origin
    double advance = 0;
};

struct ZRun {
    std::vector<ZGlyph> glyphs;  // in the order they are drawn, left to right
    double width = 0;
    double ascent = 0;           // of the family's face, pixels
    double descent = 0;
    double leading = 0;
    ZFaceChoice primary;         // the family's face (null when no font is installed)
    ZRunStyle runStyle;
};

// The characters of 8-bit text in a port font: Shift-JIS in the Japanese range, the byte codes
// themselves for a face with only a symbol map, MacRoman otherwise.
void ZDecodeBytes(short family, const uint8_t* bytes, size_t count, std::vector<uint32_t>* characters);
// The characters of UTF-16 units (surrogate pairs joined; a lone surrogate gives U+FFFD).
void ZDecodeUTF16(const uint16_t* units, size_t count, std::vector<uint32_t>* characters);
void ZAppendUTF8(uint32_t character, std::string* out);

void ZLayout(const ZRunStyle& runStyle, const uint32_t* characters, size_t count, ZRun* run);

// QuickDraw's integer metrics of a family, face and size (the style extras of outline and shadow
// included; widMax with the per-character extras).
FontInfo ZFontInfo(short family, Style face, double size, double hscale);

// How a run is drawn.
struct ZDrawParams {
    double x = 0, y = 0;        // the baseline origin, local coordinates
    double angle = 0;           // degrees, counter-clockwise on the screen
    RGBColor fore = {0, 0, 0};
    RGBColor back = {0xFFFF, 0xFFFF, 0xFFFF};
    short mode = srcOr;         // the text transfer mode
};

// Draws into the port's pixels (nothing for a port without 32-bit pixels or with a hidden pen)
// and appends a text entry to the port's drawing record: `text` as given, the glyphs, their
// origins (rounded, in local coordinates) in `points`, the run's family, face and size, and the
// end of the run's baseline as `to`.
void ZDrawRun(CGrafPtr port, const ZRun& run, const ZDrawParams& draw, const std::string& text);

// Plain runs on 32-bit pixels are drawn from coverage masks kept per glyph, with the pixels cairo
// would draw; off, every run goes through cairo (the tests draw both ways and compare).
void ZSetGlyphMasks(bool on);
// Gives back the drawing options and the glyph probe made on first use.
void ZReleaseTextRunState();
