// The Unicode text layout of the stand-in, with the interface of the system's Unicode imaging
// (style objects holding attributes by tag, layout objects pointing at the caller's UTF-16 text):
// a run is measured and drawn with fractional glyph origins, characters the style's font lacks
// come from other installed families when transient font matching is on, Arabic letters are
// joined and right-to-left text (Hebrew, Arabic) is reordered for display, and a line may be
// turned about its origin.
//
// Style attributes: font (an instance of fonts.h, 4 bytes; 0 is the application font), size
// (Fixed; 0 is 12), the QuickDraw face bits bold, italic, underline, condensed and extended (one
// byte each; they draw as in text.h), colour (RGBColor), and the font matrix (six single-precision
// values {a, b, c, d, tx, ty}, of which a horizontal stretch a / d is used). Layout control: the
// line rotation (Fixed degrees, counter-clockwise on the screen).
//
// Drawing goes straight into the current port's pixels (not through its bottleneck procedures)
// and appends a text entry to its drawing record; it does not move the pen. Main thread only.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cstddef>
#include <cstdint>

typedef uint16_t UniChar;
typedef uint32_t ItemCount;
typedef size_t ByteCount;
typedef uint32_t UniCharArrayOffset;
typedef uint32_t UniCharCount;
typedef uint32_t ATSUAttributeTag;
typedef void* ATSUAttributeValuePtr;
typedef const void* ConstATSUAttributeValuePtr;
typedef uint32_t ATSUFontID;
typedef Fixed ATSUTextMeasurement;
typedef uint16_t ATSUGlyphBoundsType;
typedef struct OpaqueATSUStyle* ATSUStyle;
typedef struct OpaqueATSUTextLayout* ATSUTextLayout;

struct FixedPoint {
    Fixed x;
    Fixed y;
};

// The four corners of a run's bounds, turned with its line.
struct ATSTrapezoid {
    FixedPoint upperLeft;
    FixedPoint upperRight;
    FixedPoint lowerRight;
    FixedPoint lowerLeft;
};

enum : ATSUAttributeTag {
    kATSULineRotationTag = 2,
    kATSUQDBoldfaceTag = 256,
    kATSUQDItalicTag = 257,
    kATSUQDUnderlineTag = 258,
    kATSUQDCondensedTag = 259,
    kATSUQDExtendedTag = 260,
    kATSUFontTag = 261,
    kATSUSizeTag = 262,
    kATSUColorTag = 263,
    kATSUFontMatrixTag = 289,
};

constexpr UniCharArrayOffset kATSUFromTextBeginning = 0xFFFFFFFFu;
constexpr UniCharCount kATSUToTextEnd = 0xFFFFFFFFu;
constexpr ATSUTextMeasurement kATSUUseGrafPortPenLoc = ATSUTextMeasurement(0xFFFFFFFFu);

enum : ATSUGlyphBoundsType {
    kATSUseCaretOrigins = 0,
    kATSUseDeviceOrigins = 1,
    kATSUseFractionalOrigins = 2,
};

enum : OSStatus {
    kATSUInvalidTextLayoutErr = -8790,
    kATSUInvalidStyleErr = -8791,
    kATSUInvalidTextRangeErr = -8792,
    kATSUInvalidAttributeValueErr = -8797,
    kATSUInvalidAttributeSizeErr = -8798,
    kATSUInvalidAttributeTagErr = -8799,
};

OSStatus ATSUCreateStyle(ATSUStyle* style);
OSStatus ATSUDisposeStyle(ATSUStyle style);
// Sets the attributes; an unknown tag or a wrong size stops with an error (the attributes before
// it are set).
OSStatus ATSUSetAttributes(ATSUStyle style, ItemCount count, const ATSUAttributeTag tags[],
                           const ByteCount sizes[], const ATSUAttributeValuePtr values[]);

OSStatus ATSUCreateTextLayout(ATSUTextLayout* layout);
OSStatus ATSUDisposeTextLayout(ATSUTextLayout layout);
OSStatus ATSUSetLayoutControls(ATSUTextLayout layout, ItemCount count, const ATSUAttributeTag tags[],
                               const ByteCount sizes[], const ATSUAttributeValuePtr values[]);
// The layout reads `length` units of `text` from `offset`, without copying them: the text must
// stay there while the layout is used.
OSStatus ATSUSetTextPointerLocation(ATSUTextLayout layout, const UniChar* text, UniCharArrayOffset offset,
                                    UniCharCount length, UniCharCount textTotalLength);
// One style for the layout's whole text (the range is not used).
OSStatus ATSUSetRunStyle(ATSUTextLayout layout, ATSUStyle style, UniCharArrayOffset offset, UniCharCount length);
OSStatus ATSUSetTransientFontMatching(ATSUTextLayout layout, Boolean on);

// The typographic bounds of the text placed with its origin at (x, y) (kATSUUseGrafPortPenLoc:
// the port's pen): one trapezoid from the ascent line to the descent line over the run's advance,
// turned with the line.
OSStatus ATSUGetGlyphBounds(ATSUTextLayout layout, ATSUTextMeasurement x, ATSUTextMeasurement y,
                            UniCharArrayOffset offset, UniCharCount length, ATSUGlyphBoundsType type,
                            ItemCount maxTrapezoids, ATSTrapezoid trapezoids[], ItemCount* actual);
// Draws the text with its baseline origin at (x, y) of the current port (kATSUUseGrafPortPenLoc
// for either: the pen's coordinate).
OSStatus ATSUDrawText(ATSUTextLayout layout, UniCharArrayOffset offset, UniCharCount length,
                      ATSUTextMeasurement x, ATSUTextMeasurement y);

// For tests: how many attribute and layout-control calls have been made since the start.
unsigned long ToolboxATSUAttributeCalls();
