// What the files of the drawing stand-in share and nobody else uses: the private parts of ports,
// pixel maps and regions, the span filler that every shape ends in, and the pixel conversions.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"
#include "toolbox/graphics/recording.h"

#include "toolbox/threads.h"

#include <cairo.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

// ---- Threads ----

// The drawing state (the current port, the hilite mode, the pictures being recorded, the font
// tables and the glyph caches, which fill lazily and switch the character maps of faces cairo
// shares) belongs to the main thread and has no lock. Debug builds stop at the first use from
// another thread, where a race would otherwise corrupt the caches unseen.
inline void QDMainThreadOnly() { assert(ToolboxIsMainThread() && "drawing and measuring belong to the main thread"); }

// ---- Regions ----

cairo_region_t* QDRegionData(RgnHandle rgn);  // never null for a region of NewRgn
// Takes `region` as the region's new content (the old one is destroyed) and updates the fields.
void QDRegionReplace(RgnHandle rgn, cairo_region_t* region);
void QDRegionUpdated(RgnHandle rgn);  // after a change of the cairo region in place
void QDSetError(OSErr err);

// ---- Spans ----

// One row of pixels, left <= h < right, in local coordinates. The spans of one shape never
// overlap, so that inverting modes touch every pixel once.
struct QDSpan {
    int v;
    int left;
    int right;
};
typedef std::vector<QDSpan> QDSpans;

// Shape rasterisers (append to `out`). `rows` limits the rows computed (the clip's bounds):
// spans outside it may be left out; the columns limit the costly per-pixel tests of arcs.
struct QDRowLimit {
    int top;
    int bottom;
    int left = -65536;
    int right = 65536;
};
void QDRectSpans(const Rect& r, const QDRowLimit& rows, QDSpans& out);
void QDFrameRectSpans(const Rect& r, Point pen, const QDRowLimit& rows, QDSpans& out);
void QDRoundRectSpans(const Rect& r, int ovalWidth, int ovalHeight, const QDRowLimit& rows, QDSpans& out);
void QDFrameRoundRectSpans(const Rect& r, int ovalWidth, int ovalHeight, Point pen, const QDRowLimit& rows,
                           QDSpans& out);
void QDOvalSpans(const Rect& r, const QDRowLimit& rows, QDSpans& out);
void QDFrameOvalSpans(const Rect& r, Point pen, const QDRowLimit& rows, QDSpans& out);
void QDArcSpans(const Rect& r, int startAngle, int arcAngle, bool framed, Point pen, const QDRowLimit& rows,
                QDSpans& out);
void QDLineSpans(Point from, Point to, Point pen, QDSpans& out);
// Even-odd fill of closed outlines given as edges between grid points.
struct QDEdge {
    int h0, v0, h1, v1;
};
void QDEdgeSpans(const std::vector<QDEdge>& edges, const QDRowLimit& rows, QDSpans& out);
void QDRegionSpans(cairo_region_t* region, QDSpans& out);
cairo_region_t* QDSpansToRegion(const QDSpans& spans);

// ---- Pixel maps ----

struct QDPixMapExtra {
    cairo_surface_t* surface = nullptr;  // 32-bit maps with pixels
    GWorldFlags state = 0;
    void* heapPixels = nullptr;          // pixels from the C heap
    SysHandle tempPixels = nullptr;      // pixels from temporary memory
};
PixMapHandle QDNewPixMapRecord();                // a zeroed record with its extra part
void QDDisposePixMapRecord(PixMapHandle pm);     // the record, its extra part and colour table
QDPixMapExtra* QDPixMapExtraOf(PixMapHandle pm);
CTabHandle QDNewColorTable(const ColorTable* source);  // a copy, or the system table for null
long QDRowBytes(const PixMap& pm);               // without the flag

// A view of the pixels of a bit map or pixel map, for the rasterisers and the bit copies.
struct QDMapView {
    uint8_t* base = nullptr;
    long rowBytes = 0;
    Rect bounds = {0, 0, 0, 0};  // the map's coordinates
    int depth = 0;               // 1, 8, 16 or 32; 0: no pixels
    const ColorTable* table = nullptr;
    int width() const { return bounds.right - bounds.left; }
    int height() const { return bounds.bottom - bounds.top; }
};
QDMapView QDViewOf(const BitMap* bits);
QDMapView QDViewOfPixMap(PixMapHandle pm);

// Colours as 0x00RRGGBB words and back.
inline uint32_t QDWordOf(const RGBColor& c)
{
    return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | uint32_t(c.blue >> 8);
}
inline RGBColor QDColourOf(uint32_t w)
{
    uint16_t r = uint16_t((w >> 16) & 0xFF), g = uint16_t((w >> 8) & 0xFF), b = uint16_t(w & 0xFF);
    return {uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)};
}

// The arithmetic modes on one pixel: s the source colour, d the destination (0x00RRGGBB each).
inline uint32_t QDArithmetic(short mode, uint32_t s, uint32_t d, const RGBColor& op)
{
    const uint32_t weights[3] = {op.red, op.green, op.blue};
    uint32_t result = 0;
    for (int c = 0; c < 3; ++c) {
        int shift = 16 - 8 * c;
        int sc = int(((s >> shift) & 0xFF)), dc = int(((d >> shift) & 0xFF));
        int pin = int(weights[c] >> 8);
        int v;
        switch (mode) {
        case blend:
            v = int((uint64_t(sc) * weights[c] + uint64_t(dc) * (65535 - weights[c])) / 65535);
            break;
        case addPin: v = std::min(sc + dc, pin); break;
        case addOver: v = (sc + dc) & 0xFF; break;
        case subPin: v = std::max(dc - sc, pin); break;
        case addMax: v = std::max(sc, dc); break;
        case subOver: v = (dc - sc) & 0xFF; break;
        case adMin: v = std::min(sc, dc); break;
        default: v = sc; break;
        }
        result |= uint32_t(v) << shift;
    }
    return result;
}
// Pixel values of a map: read as 0xAARRGGBB (8 and 16-bit pixels read opaque), written from one.
uint32_t QDReadPixel(const QDMapView& map, int x, int y);  // x, y: column and row from the top-left
void QDWritePixel(const QDMapView& map, int x, int y, uint32_t argb);
uint32_t QDPixelValue(const QDMapView& map, uint32_t rgb);  // the stored form of a colour
uint8_t QDNearestIndex(const ColorTable* table, uint32_t rgb);

// ---- Ports ----

// The outline recorded between OpenRgn and CloseRgn: edges of lines and polygons, and the shapes
// of framed rectangles, ovals and regions, combined by the even-odd rule.
struct QDOutline {
    std::vector<QDEdge> edges;
    cairo_region_t* shapes = nullptr;  // exclusive-or of the framed shapes
};
void QDOutlineAddShape(QDOutline* outline, cairo_region_t* shape);  // takes `shape`

struct QDPortExtra {
    bool world = false;        // an offscreen world (owns its pixel map)
    bool ownsPixMap = false;
    // The drawable region of the map, in pixel coordinates (column, row), cached by the serials
    // of the regions and the bounds it came from.
    bool cacheValid = false;
    RgnHandle cacheClip = nullptr, cacheVis = nullptr;
    uint32_t clipSerial = 0, visSerial = 0;
    Rect cacheBounds = {0, 0, 0, 0};
    PixMapHandle cacheMap = nullptr;
    cairo_region_t* drawable = nullptr;
    std::vector<cairo_rectangle_int_t> drawableRects;
    cairo_rectangle_int_t drawableExtents = {0, 0, 0, 0};
    uint32_t drawableSerial = 0;  // counts the times the drawable region was worked out afresh
    // The context kept for drawing in many small pieces (QDKeptCairo), the surface, drawable
    // region and caller's key it was made for; it holds a reference to the surface.
    cairo_t* kept = nullptr;
    cairo_surface_t* keptSurface = nullptr;
    uint32_t keptSerial = 0, keptKey = 0;
    // Recording.
    bool recording = false;
    std::vector<QDOpRecord> ops;
    QDOutline* outline = nullptr;
};

// The drawable region of a port's own map (pixel coordinates); refreshed when needed.
const QDPortExtra& QDDrawable(CGrafPtr port);
// The local rows that can be drawn (for the rasterisers).
QDRowLimit QDDrawableRows(CGrafPtr port);

// How pixels are changed.
struct QDInk {
    short mode = patCopy;            // a pattern mode, an arithmetic mode, hilite
    Pattern pattern = {};            // the one-bit pattern (set bits: foreground)
    PixPatHandle pixPat = nullptr;   // a colour pattern instead, when its map has pixels
    uint32_t fore = 0, back = 0xFFFFFF;
    RGBColor op = {0, 0, 0};
    uint32_t hiliteColour = 0;
};
QDInk QDPenInk(CGrafPtr port);                     // the pen's pattern and mode
QDInk QDEraseInk(CGrafPtr port);                   // the background pattern, patCopy
QDInk QDInvertInk(CGrafPtr port);                  // patXor black, or hilite (consumes the bit)
QDInk QDFillInk(CGrafPtr port, const Pattern* pat, PixPatHandle pixPat);

// Paints spans (local coordinates) into the port's map with the ink, clipped to the drawable region.
void QDPaintSpans(CGrafPtr port, const QDSpans& spans, const QDInk& ink);
// The same for the rows top <= v < bottom, columns left <= h < right: the pixels the spans of
// the rectangle would paint, without making them.
void QDPaintArea(CGrafPtr port, int top, int left, int bottom, int right, const QDInk& ink);
inline void QDPaintRect(CGrafPtr port, const Rect& r, const QDInk& ink)
{
    QDPaintArea(port, r.top, r.left, r.bottom, r.right, ink);
}

// Clips spans given in a map's pixel coordinates against a region's rectangles (pixel
// coordinates); calls `fn(row, left, right)` for each piece.
template <typename Fn>
void QDClipSpan(const std::vector<cairo_rectangle_int_t>& rects, int row, int left, int right, Fn&& fn);

// The bit copy into `dstBits` clipped by `port`'s regions (the standard bits procedure's work).
void QDCopyBitsInto(CGrafPtr port, const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect,
                    const Rect* dstRect, short mode, RgnHandle maskRgn);

// Recording helpers.
QDOpRecord QDRecordFor(CGrafPtr port, QDOpKind kind, short verb, short mode);
bool QDPortRecording(CGrafPtr port);

// The main screen's pixel map (no pixels).
PixMapHandle QDScreenPixMap();

// The template.
template <typename Fn>
void QDClipSpan(const std::vector<cairo_rectangle_int_t>& rects, int row, int left, int right, Fn&& fn)
{
    if (left >= right || rects.empty()) return;
    // Bands are sorted by their rows; find the first rectangle whose bottom is below the row.
    size_t lo = 0, hi = rects.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (rects[mid].y + rects[mid].height <= row)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == rects.size() || rects[lo].y > row) return;
    int bandTop = rects[lo].y;
    for (size_t i = lo; i < rects.size() && rects[i].y == bandTop; ++i) {
        int l = rects[i].x, r = rects[i].x + rects[i].width;
        if (r <= left) continue;
        if (l >= right) break;
        fn(row, l > left ? l : left, r < right ? r : right);
    }
}
