// Geometry of objects turned by an angle (rotated text boxes, pictures and images of the page)
// and the turning of offscreen bitmaps: a vector turned by an angle, the bounding box, frame,
// region and hit test of a rectangle turned about its centre, lossless quarter turns of an
// offscreen of any depth, and the turning of a 32-bit offscreen by any angle with alpha-weighted
// bilinear sampling.
//
// Angles are degrees, counter-clockwise on the screen (y pointing down). Rectangles turn only in
// Unicode text mode; with an angle of 0, or outside that mode, every rectangle operation works on
// the plain rectangle. Offscreens are those of offscreens.h; their bounds start at (0, 0). A
// 32-bit pixel is a host-order word 0xAARRGGBB with straight alpha.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

// The vector (x, y) turned by the angle, each coordinate truncated toward zero.
void RotateTransformXYMove(short angle, float x, float y, Point* out);
// The bounding box of the rectangle turned about its centre.
void GetBoundRotateRect(const Rect* rect, short angle, Rect* out);
// Frames the turned rectangle with the current pen.
void FrameRotatedRect(const Rect* rect, short angle);
// A new region covering the turned rectangle (the caller disposes of it); null when memory fails.
RgnHandle GetRgnFromRotatedRect(const Rect* rect, short angle);
Boolean IsPtInRotatedRect(Point point, const Rect* rect, short angle);

// A new offscreen of the same depth holding the image turned a quarter counter-clockwise
// (quarter 1), a half turn (2) or a quarter clockwise (3); null for another code or depth, or when
// the offscreen cannot be made. The source is left as it is.
GWorldPtr RotateOffscreen(GWorldPtr source, short quarter);

// A new 32-bit offscreen of width rect->right and height rect->bottom, or null.
GWorldPtr OffscreenCreate(const Rect* rect);
// Stores one pixel of a 32-bit offscreen (the low byte of each value); a negative alpha keeps the
// pixel's alpha. Points outside the offscreen are ignored.
void OffscreenSetPixel(GWorldPtr offscreen, short x, short y, short red, short green, short blue, short alpha);
// The size of the rectangle (0, 0, rect->right, rect->bottom) turned by the angle, as a rectangle
// at (0, 0); the extremes are rounded to the nearest (halves up).
void OffscreenGetRotatedBoundRect(const Rect* rect, float angle, Rect* out);
// One pixel resampled at (x, y) from the 32-bit pixels at `base` (`rowBytes` apart, `bounds` their
// size): alpha-weighted bilinear, so that transparent neighbours do not darken the colour; points
// off the image take the default colour and alpha.
void GetAAPixel(const Rect* bounds, float x, float y, const uint8_t* base, long rowBytes, uint8_t defaultRed,
                uint8_t defaultGreen, uint8_t defaultBlue, uint8_t defaultAlpha, uint8_t* red, uint8_t* green,
                uint8_t* blue, uint8_t* alpha);
// A new 32-bit offscreen holding the 32-bit source turned by the angle (a positive angle turns the
// image clockwise: the image code passes the negated angle of its objects), its corners filled
// with the background colour and alpha; null when the source is not 32-bit or the offscreen cannot be
// made.
GWorldPtr OffscreenRotate(GWorldPtr source, float angle, short red, short green, short blue, short alpha);
