// Image files and colour icons: the graphics importers and exporters of the platform as this
// system uses them (PNG through libpng, JPEG through libjpeg-turbo, GIF through giflib, TIFF
// through libtiff, and a plain BMP writer), and the colour icons ('cicn' resources in the classic
// layout) with their plotting.
//
// Decoded images are straight-alpha 32-bit pixels (0xAARRGGBB words) written into a 32-bit pixel
// map; an opaque image has alpha 0xFF everywhere. Damaged, truncated or oversized data gives an
// error code and writes nothing outside the map; nothing is shown to the user from here.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cstddef>
#include <cstdio>

enum QDImageFormat : short {
    kQDImageUnknown = 0,
    kQDImagePNG,
    kQDImageJPEG,
    kQDImageGIF,
    kQDImageTIFF,
    kQDImageBMP,
};

enum : OSErr {
    kQDImageFormatErr = -8960,  // not an image of a format the importers read
    kQDImageDataErr = -8961,    // damaged or truncated image data
};

// The largest image the importers decode: each side and the pixel count.
constexpr long kQDImageMaxSide = 8191;
constexpr long kQDImageMaxPixels = 16L * 1024 * 1024;

// The format of the data, told by its first bytes.
QDImageFormat QDSniffImage(const void* data, size_t size);
// The image's natural size (PNG, JPEG, GIF or TIFF). noErr, kQDImageFormatErr or kQDImageDataErr
// (also for a side or pixel count above the limits).
OSErr QDImageNaturalSize(const void* data, size_t size, short* width, short* height);
// Decodes the image into the top-left corner of a 32-bit pixel map (what does not fit is cut).
// The map's other pixels are left as they are.
OSErr QDDecodeImage(const void* data, size_t size, PixMapHandle pm);

// Writes the whole 32-bit pixel map as an image file to `out` (at its current position).
// `quality` is JPEG's 0..100. PNG and TIFF keep the alpha channel; GIF makes pixels of alpha
// below 128 transparent and reduces the colours to a palette of at most 256; JPEG and BMP are
// opaque (24-bit). noErr, paramErr (not a 32-bit map, or an unknown format) or ioErr.
OSErr QDEncodeImage(QDImageFormat format, PixMapHandle pm, int quality, FILE* out);

// ---- Colour icons ----

// A colour icon: its pixel map's bounds (top and left 0) give the natural size. The image is kept
// as a 32-bit world and the mask as a one-bit map of the same bounds.
struct CIcon {
    PixMap iconPMap;     // bounds, pixel size and row bytes of the stored icon (informative)
    BitMap iconMask;     // one bit per pixel: set where the icon is drawn
    BitMap iconBMap;     // the one-bit version of the icon (drawn by one-bit ports; kept only)
    SysHandle iconData;  // the mask and one-bit pixels
    GWorldPtr iconWorld; // the colour pixels at 32 bits
};
typedef CIcon* CIconPtr;
typedef CIcon** CIconHandle;

// Reads 'cicn' `iconID` through the resource chain; null when missing or malformed (indexed
// pixels of 1, 2, 4 or 8 bits with their colour table, as the classic layout stores them).
CIconHandle GetCIcon(short iconID);
// The icon from a resource's bytes (for tests and tools); null when malformed.
CIconHandle QDNewCIconFromData(const void* data, size_t size);
// Draws the icon stretched to `theRect` in the current port, through its mask.
void PlotCIcon(const Rect* theRect, CIconHandle theIcon);
void DisposeCIcon(CIconHandle theIcon);
