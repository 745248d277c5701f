// Writing the pixels of a port or a pixel map as a PNG file.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

// Writes the whole pixel map as an opaque RGB image (8 and 16-bit maps are converted); with
// `withAlpha` the map's alpha bytes are written as straight alpha. noErr, paramErr (no pixels) or
// ioErr.
OSErr QDWritePixMapPNG(PixMapHandle pm, const char* path, bool withAlpha = false);
OSErr QDWritePortPNG(CGrafPtr port, const char* path, bool withAlpha = false);
