// Straight lines for the notation and the curve code: a pen line or a smooth filled line, one-pixel
// spans whose two end pixels are blended by their fractional cover, and direct access to the
// pixels of 8, 16 and 32-bit pixel maps (single pixels and one-pixel lines) without QuickDraw.
//
// The spans blend into the pixel map and inside the drawing area that `InitContext` (splines.h)
// took from the current port.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

// With `smooth`, `DrawSmoothLine` (braces.h); otherwise a pen line with the pen sizes truncated
// (at least 1) and the ends truncated to integers.
void AntialiasedLine(int smooth, double x0, double y0, double x1, double y1, double penWidth, double penHeight);

// A vertical span of column h from y0 to y1 (y0 <= y1), or a horizontal one of row v from x0 to
// x1, in `colour`; the foreground colour is left set to it.
void AALineV(short h, float y0, float y1, RGBColor colour);
void AALineH(short v, float x0, float x1, RGBColor colour);

// Single pixels of a pixel map in its own coordinates. Reading outside the bounds, or a map of
// another depth or without pixels, gives black (table entry 0 at 8 bits); such writes do nothing.
// 32-bit pixels are written opaque; 16-bit ones read each channel as c5 + (c5 << 11); 8-bit ones
// are the nearest entry of the map's colour table (255 without one).
RGBColor QDMP_GetPixel(PixMapHandle pm, short h, short v);
void QDMP_SetPixel(PixMapHandle pm, short h, short v, RGBColor colour);
// A one-pixel line from (x0, y0) to (x1, y1), both ends included, clipped to the map's bounds.
void QDMP_DrawLine(PixMapHandle pm, short x0, short y0, short x1, short y1, RGBColor colour);
// The same with the value as the map stores it.
void QDMP_DrawLine8(PixMapHandle pm, short x0, short y0, short x1, short y1, uint32_t value);
void QDMP_DrawLine16(PixMapHandle pm, short x0, short y0, short x1, short y1, uint32_t value);
void QDMP_DrawLine32(PixMapHandle pm, short x0, short y0, short x1, short y1, uint32_t value);
// The stored value of a colour in a map of that depth (0 for other depths).
uint32_t QDMP_PixelValue(PixMapHandle pm, RGBColor colour);
