// The system's image objects: image data in memory (PNG, JPEG, GIF, TIFF, BMP) decoded into 32-bit
// offscreens of straight-alpha A,R,G,B pixels, offscreens drawn into the current port with or
// without smoothing, offscreens exported as image files, Bezier paths drawn natively, and the thin
// image interface the renderer uses for the pictures and images of a page.
#pragma once

#include "platform/curves/bezier_shapes.h"
#include "platform/core/memory.h"
#include "toolbox/graphics/pictures.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>
#include <cstdio>

// The system version read once from Gestalt('sysv'); 0 until first read.
extern long MacOSXVersion;

// Native Bezier drawing (`SystemDependantCanDrawBezier`, always true, and
// `SystemDependantBezierShape`) is declared with the shapes, in platform/curves/bezier_shapes.h.

// A new 32-bit offscreen of the image's natural size holding the image, or null.
GWorldPtr SystemDependantConvertImageToOffscreen(Handle image);
// Draws the image scaled into `destination` of the current port; true when drawn.
Boolean QuartzDrawImage(Handle image, const Rect* destination);
// Writes the offscreen as an image file's bytes to `output`: the format name "png", "jpg", "gif",
// "bmp" or "tiff" (case ignored; any other name writes BMP); `quality` is the JPEG code 0 (low),
// 2 (high) or another value (normal). `dpi` is ignored. True on success.
Boolean SystemDependantCvtOffscreenToImage(const char* format, GWorldPtr offscreen, short dpi, FILE* output,
                                           short quality);
// Copies the offscreen into the current port: smooth 0 with CopyBits (transparent with dithering),
// otherwise premultiplied and drawn with smoothing into the destination (the source rectangle is
// not used then).
void OffscreenCopyBits(GWorldPtr offscreen, const Rect* source, const Rect* destination, short smooth);

// The image interface.
// A new offscreen of that size; a negative depth or 24 gives 32 bits. Null on failure.
GWorldPtr CreeOffscreen(short width, short height, short depth);
// Decodes the image; a non-zero angle (whole degrees) gives a turned copy instead. `kind` and
// `unused` are not read.
GWorldPtr ConvertDataToOffscreen(short kind, Handle image, short unused, short angle);
// Draws the image into the rectangle, or a crossed frame when there is none.
void DrawOffscreenImage(GWorldPtr offscreen, const Rect* destination, short smooth);
// The offscreen's bounds, or (0, 0, 0, 0) for null.
void GetAireImage(GWorldPtr offscreen, Rect* area);
// Closes the offscreen and clears the reference; nothing for null.
void DisposeImage(GWorldPtr* offscreen);
// Draws a picture into the rectangle, through an adapted copy in the palette colour `colour` when
// one is given (0 for none).
void DrawColorPicture(PicHandle picture, const Rect* destination, short colour);
