// Drawing and measuring UTF-8 text in a graphics port. In Unicode mode a run goes through the
// Unicode layout (one style object and one layout object, made on first use and kept, whose
// attributes are set only when they change); outside it the run is converted to MacRoman (to
// Shift-JIS for the Japanese interface) and drawn with QuickDraw. Text drawn into a picture being
// recorded is stored as ordinary 8-bit text when that says it all, else as a text comment (kind
// 100: "Vuro", 0x01, 0x00, the angle as a big-endian i16, the UTF-8 bytes) followed by the 8-bit
// text as a fallback.
//
// Control characters are measured and drawn as spaces. In the printing music font (`quintaraPrint`)
// the characters below U+1000 are moved to U+F000 + the character, where its glyphs are.
// Main thread only.
#pragma once

#include "toolbox/cf_strings.h"
#include "toolbox/mac_types.h"
#include "toolbox/graphics/quickdraw_types.h"
#include "toolbox/graphics/unicode_layout.h"

#include <cstdint>

constexpr short kUnicodeTextComment = 100;

void SetUnicodeApplication(uint8_t flag);
uint8_t IsUnicodeApplication();
// The horizontal stretch of the glyphs, and the line rotation in degrees, of the next layouts.
void AtsuSetFontRatio(float ratio);
void AtsuSetRotation(int16_t degrees);

// The shared layout set up for `byteCount` bytes of UTF-16 text (the layout points into the
// text, which must stay there while it is used), in `font` (an instance of fonts.h) at `size`
// with the QuickDraw face bits, in `colour` when given; null when no style object can be made.
ATSUTextLayout CreeAtsuiLayout(const UniChar* text, long byteCount, ATSUFontID font, int16_t size, int16_t face,
                               const RGBColor* colour);
// The same with the port's font, size and face and the current foreground colour.
ATSUTextLayout CreeAtsuiLayoutPort(CGrafPtr port, const UniChar* text, long byteCount);
void LibereAtsuiLayout(ATSUTextLayout layout);  // the layout stays cached
// Gives back the cached layout and style, at shutdown.
void ReleaseUnicodeTextCache();

// The width in pixels of `length` bytes of UTF-8 text from `offset`, at most 32767; 0 when the
// text cannot be converted.
int16_t UTFTextWidth(CGrafPtr port, const char* text, long offset, long length);
// Draws the run at the port's pen location, turned by `angle` degrees (counter-clockwise on the
// screen; ignored outside Unicode mode), and leaves the pen at the end of the run's baseline.
void UTFDrawText(CGrafPtr port, const char* text, long offset, long length, int16_t angle);
// A new string of the UTF-8 text and its terminating zero (the string ends with U+0000; malformed
// sequences become U+FFFD), released by the caller with CFRelease; null when the text cannot be
// converted.
CFStringRef UTFToStringRef(const char* text);
