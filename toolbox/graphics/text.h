// QuickDraw text in the current port: drawing 8-bit text at the pen (which moves to the end of
// it), measuring it, and the metrics of the port's font. The text is MacRoman in most fonts,
// Shift-JIS in the fonts of the Japanese range and byte codes in a symbol font (fonts.h); it is
// drawn with the port's font, face, size, mode, colours, space and character extras, and clip.
//
// As QuickDraw did, each glyph advances by a whole number of pixels, and the face bits the family
// has no real face for are made up: bold emboldens the glyphs and adds 1 pixel to each advance,
// italic slants them, underline draws a line under the run, outline draws hollow glyphs (1 pixel
// more), shadow hollow glyphs with a shadow (2 more), condense takes 1 pixel from each advance and
// extend adds 1. A family's real bold and italic faces draw those styles without extras.
//
// Drawing goes through the port's text procedure (`textProc`, else `StdText`) with numer and
// denom (1, 1); measuring through `txMeasProc` (else `StdTxMeas`). The text stand-in is what the
// standard procedures hand the text to (`QDTextHooks`, installed when this file is first used).
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

void DrawText(const void* textBuf, short firstByte, short byteCount);
void DrawChar(short ch);                 // the low byte of ch
void DrawString(ConstStringPtr s);       // length-prefixed
short TextWidth(const void* textBuf, short firstByte, short byteCount);
short CharWidth(short ch);
short StringWidth(ConstStringPtr s);
// Ascent, descent, widest advance and leading of the port's font, size and face.
void GetFontInfo(FontInfo* info);

// Installs the text stand-in's drawing and measuring as what `StdText` and `StdTxMeas` call.
// Every call above does it; a program that plays pictures before any of them calls it first.
void ToolboxInstallText();
