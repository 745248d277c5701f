// PNG output of pixel maps through cairo.
#include "toolbox/graphics/png.h"

#include "toolbox/graphics/quickdraw_internal.h"

#include <cairo.h>

OSErr QDWritePixMapPNG(PixMapHandle pm, const char* path, bool withAlpha)
{
    if (path == nullptr) return paramErr;
    QDMapView map = QDViewOfPixMap(pm);
    if (map.depth == 0 || map.width() <= 0 || map.height() <= 0) return paramErr;
    cairo_surface_t* surface = cairo_image_surface_create(withAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                          map.width(), map.height());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return memFullErr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < map.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + long(y) * stride);
        for (int x = 0; x < map.width(); ++x) {
            uint32_t p = QDReadPixel(map, x, y);
            if (!withAlpha) {
                row[x] = 0xFF000000u | (p & 0xFFFFFF);
                continue;
            }
            // Cairo keeps premultiplied colour; the file gets straight alpha back.
            uint32_t a = p >> 24;
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
        }
    }
    cairo_surface_mark_dirty(surface);
    cairo_status_t status = cairo_surface_write_to_png(surface, path);
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS ? noErr : ioErr;
}

OSErr QDWritePortPNG(CGrafPtr port, const char* path, bool withAlpha)
{
    if (port == nullptr) return paramErr;
    return QDWritePixMapPNG(port->portPixMap, path, withAlpha);
}
