// Antialiased fills by the area each pixel has inside the outline.
#include "toolbox/graphics/coverage_fill.h"

#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/quickdraw_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Outlines whose clipped box holds more pixels go to cairo: the cells are kept for the whole box.
constexpr long kMaxCells = 1L << 20;
constexpr int kMaxPoints = 100000;

// Whole parts of coordinates already held to a million pixels, without the library calls that
// floor and ceil of floats make on this target: thousands of crossings a page take them.
int CeilInt(float v)
{
    const int i = int(v);
    return float(i) < v ? i + 1 : i;
}
int FloorInt(float v)
{
    const int i = int(v);
    return float(i) > v ? i - 1 : i;
}

// The box being filled: W columns (and one more that takes what runs off the right edge) by H rows,
// in the map's pixel coordinates from (left, top). Each cell holds what its pixel adds to the
// coverage of the row from it rightwards.
struct Cells {
    int left = 0, top = 0, w = 0, h = 0;
    std::vector<float> v;
    float& at(int row, int col) { return v[size_t(row) * size_t(w + 1) + size_t(col)]; }
};

// A piece of an edge inside one row, from x0 to x1 (box columns, already held to [0, w]), going
// down by dy (negative going up). The part of it in column c, with its middle at xm, covers its
// pixel by dy × (c + 1 - xm) and every pixel to the right by dy.
void AddRowPiece(Cells& cells, int row, float x0, float x1, float dy)
{
    auto cell = [&](int c, float xm, float d) {
        const float f = xm - float(c);
        cells.at(row, c) += d * (1.0f - f);
        cells.at(row, c + 1) += d * f;
    };
    float lo = std::min(x0, x1), hi = std::max(x0, x1);
    int c0 = std::min(int(lo), cells.w - 1);
    if (hi - lo < 1e-6f || int(hi) == c0 || (float(c0 + 1) >= hi)) {
        cell(c0, std::min(0.5f * (lo + hi), float(c0 + 1)), dy);
        return;
    }
    const float perX = dy / (hi - lo);  // the part of dy each unit of x takes (the piece is straight)
    for (int c = c0; c <= cells.w - 1 && float(c) < hi; ++c) {
        const float a = std::max(lo, float(c)), b = std::min(hi, float(c + 1));
        if (b > a) cell(c, 0.5f * (a + b), perX * (b - a));
    }
}

// A piece of a row from xa to xb held to the box's columns [0, W]: left of the box a piece covers
// every pixel of its row, right of it none, so held to the box's edges it does the same. A piece
// that crosses an edge (where the box is cut by the clip) is cut there, each part with its own
// share of dy: held whole, it gave the edge's pixel the part outside as if it lay inside.
void AddHeldPiece(Cells& cells, int row, float xa, float xb, float dy, float W)
{
    if ((xa >= 0.0f && xa <= W && xb >= 0.0f && xb <= W) || xa == xb) {
        AddRowPiece(cells, row, std::clamp(xa, 0.0f, W), std::clamp(xb, 0.0f, W), dy);
        return;
    }
    float cuts[4] = {xa, 0.0f, 0.0f, 0.0f};
    int n = 1;
    const float edges[2] = {xa < xb ? 0.0f : W, xa < xb ? W : 0.0f};  // in the piece's direction
    for (float e : edges)
        if ((xa < e && e < xb) || (xb < e && e < xa)) cuts[n++] = e;
    cuts[n++] = xb;
    for (int i = 0; i + 1 < n; ++i)
        AddRowPiece(cells, row, std::clamp(cuts[i], 0.0f, W), std::clamp(cuts[i + 1], 0.0f, W),
                    dy * (cuts[i + 1] - cuts[i]) / (xb - xa));
}

void AddEdge(Cells& cells, float x0, float y0, float x1, float y1)
{
    if (y0 == y1) return;
    float dir = 1.0f;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1.0f;
    }
    const float H = float(cells.h), W = float(cells.w);
    if (y1 <= 0.0f || y0 >= H) return;
    const float dxdy = (x1 - x0) / (y1 - y0);
    const float ya = std::max(y0, 0.0f), yb = std::min(y1, H);
    for (int row = int(ya); row < cells.h && float(row) < yb; ++row) {
        const float r0 = std::max(ya, float(row)), r1 = std::min(yb, float(row + 1));
        if (r1 <= r0) continue;
        AddHeldPiece(cells, row, x0 + (r0 - y0) * dxdy, x0 + (r1 - y0) * dxdy, (r1 - r0) * dir, W);
    }
}

uint32_t Mix(uint32_t d, uint32_t s, float a)
{
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float dc = float((d >> shift) & 0xFF), sc = float((s >> shift) & 0xFF);
        // Rounded half away from zero as lround does, without its library call: the blend is
        // never negative and adding a half in double is exact.
        const float v = dc + (sc - dc) * a;
        out |= uint32_t(double(v) + 0.5) << shift;
    }
    return out;
}

// The aliased fill: each row sampled at its pixels' centres, the crossings of the outline sorted
// along it, and the pixels whose centres have a non-zero winding filled. Map pixel coordinates;
// [left, right) x [top, bottom) is the clipped box.
void PaintCentres(const QDMapView& map, const std::vector<cairo_rectangle_int_t>& rects, const float* xy, int n,
                  int left, int top, int right, int bottom, uint32_t fore)
{
    struct Crossing {
        float x;
        int dir;
    };
    struct Vertex {
        float x, y;
        int centre;  // the first row whose centre lies at or below the point
    };
    const float dh = float(map.bounds.left), dv = float(map.bounds.top);
    static std::vector<Vertex> vertices;  // main thread only, as all drawing
    static std::vector<Crossing> crossings;
    static std::vector<int> rowStart;
    // Each point's first row centre at or below it, found once: an edge crosses the rows whose
    // centre lies in [its lower y, its upper y), the rows from the smaller of its ends' first
    // centres to before the larger (the rounding is monotonic, so this is the same as rounding
    // the edge's lower and upper y). Most edges of a small outline cross no centre at all.
    vertices.resize(size_t(n));
    const int rows = bottom - top;
    rowStart.assign(size_t(rows) + 2, 0);
    auto span = [&](const Vertex& p, const Vertex& q, int* first, int* last) {
        *first = std::max(top, std::min(p.centre, q.centre));
        *last = std::min(bottom - 1, std::max(p.centre, q.centre) - 1);
        return *first <= *last;
    };
    // Counted by row first (each edge marks where its rows begin and end, summed along), then
    // written straight into each row's place: the crossings come out grouped by row without a
    // pass that moves them.
    int first = 0, last = 0;
    for (int i = 0; i < n; ++i) {
        const float x = xy[2 * i] - dh, y = xy[2 * i + 1] - dv;
        vertices[size_t(i)] = {x, y, CeilInt(y - 0.5f)};
        if (i > 0 && span(vertices[size_t(i - 1)], vertices[size_t(i)], &first, &last)) {
            ++rowStart[size_t(first - top) + 1];
            --rowStart[size_t(last - top) + 2];
        }
    }
    if (n > 1 && span(vertices[size_t(n - 1)], vertices[0], &first, &last)) {
        ++rowStart[size_t(first - top) + 1];
        --rowStart[size_t(last - top) + 2];
    }
    // The marks summed give each row's count, the counts summed each row's start.
    for (size_t r = 1; r <= size_t(rows); ++r) rowStart[r] += rowStart[r - 1];
    for (size_t r = 1; r <= size_t(rows); ++r) rowStart[r] += rowStart[r - 1];
    rowStart.pop_back();
    crossings.resize(size_t(rowStart.back()));
    for (int i = 0; i < n; ++i) {
        const Vertex& p = vertices[size_t(i)];
        const Vertex& q = vertices[size_t(i + 1 < n ? i + 1 : 0)];
        if (!span(p, q, &first, &last)) continue;
        const float dxdy = (q.x - p.x) / (q.y - p.y);
        const int dir = q.y > p.y ? 1 : -1;
        for (int r = first; r <= last; ++r)
            crossings[size_t(rowStart[size_t(r - top)]++)] = {p.x + (float(r) + 0.5f - p.y) * dxdy, dir};
    }
    // Each row's place now starts where the one before ended. Its few crossings are put in order
    // by insertion (one sort of all an outline's crossings cost more than its fill); a row crossed
    // many times (a long outline folding on itself) is sorted in one go. Crossings at one x may
    // come in either order: the spans between them are empty.
    auto along = [](const Crossing& p, const Crossing& q) { return p.x < q.x; };
    for (int r = 0; r < rows; ++r) {
        const size_t a = r > 0 ? size_t(rowStart[size_t(r - 1)]) : 0, b = size_t(rowStart[size_t(r)]);
        if (b - a < 2) continue;
        if (b - a > 32) {
            std::sort(crossings.begin() + long(a), crossings.begin() + long(b), along);
        } else {
            for (size_t i = a + 1; i < b; ++i) {
                const Crossing c = crossings[i];
                size_t k = i;
                for (; k > a && along(c, crossings[k - 1]); --k) crossings[k] = crossings[k - 1];
                crossings[k] = c;
            }
        }
        const int y = top + r;
        auto* pixels = reinterpret_cast<uint32_t*>(map.base + long(y) * map.rowBytes);
        int winding = 0;
        for (size_t k = a; k + 1 < b; ++k) {
            winding += crossings[k].dir;
            if (winding == 0) continue;
            // Pixels whose centres x + 0.5 lie in [a, b).
            const int from = std::max(left, CeilInt(crossings[k].x - 0.5f));
            const int to = std::min(right, CeilInt(crossings[k + 1].x - 0.5f));
            if (from >= to) continue;
            QDClipSpan(rects, y, from, to, [&](int, int a, int b) { std::fill(pixels + a, pixels + b, 0xFF000000u | fore); });
        }
    }
}

}  // namespace

bool QDFillCoverage(CGrafPtr port, const float* xy, int n, const RGBColor& colour, bool antialias)
{
    if (xy == nullptr) return false;
    float box[4] = {0, 0, 0, 0};
    if (n >= 3) {
        box[0] = box[2] = xy[0], box[1] = box[3] = xy[1];
        for (int i = 0; i < n; ++i) {
            const float x = xy[2 * i], y = xy[2 * i + 1];
            if (!std::isfinite(x) || !std::isfinite(y)) return false;
            box[0] = std::min(box[0], x), box[2] = std::max(box[2], x), box[1] = std::min(box[1], y), box[3] = std::max(box[3], y);
        }
    }
    return QDFillCoverage(port, xy, n, box, colour, antialias);
}

bool QDFillCoverage(CGrafPtr port, const float* xy, int n, const float box[4], const RGBColor& colour, bool antialias)
{
    if (port == nullptr || port->portPixMap == nullptr || port->extra == nullptr || xy == nullptr || box == nullptr)
        return false;
    if (n < 3) return true;  // nothing to fill
    if (n > kMaxPoints || QDPortRecording(port)) return false;
    const QDMapView map = QDViewOfPixMap(port->portPixMap);
    if (map.base == nullptr || map.depth != 32) return false;
    // Every point lies in the box: a box within a million pixels holds them all there (and a box
    // that is not a number fails each test).
    const float minX = box[0], minY = box[1], maxX = box[2], maxY = box[3];
    if (!(minX >= -1e6f && maxX <= 1e6f && minY >= -1e6f && maxY <= 1e6f)) return false;
    const QDPortExtra& clip = QDDrawable(port);
    if (clip.drawableRects.empty()) return true;
    // The box in map pixels, cut to what the port can show.
    const cairo_rectangle_int_t& e = clip.drawableExtents;
    const int dh = map.bounds.left, dv = map.bounds.top;
    const int left = std::max(FloorInt(minX) - dh, e.x), right = std::min(CeilInt(maxX) - dh + 1, e.x + e.width);
    const int top = std::max(FloorInt(minY) - dv, e.y), bottom = std::min(CeilInt(maxY) - dv + 1, e.y + e.height);
    if (left >= right || top >= bottom) return true;
    if (long(right - left) * long(bottom - top) > kMaxCells) return false;

    if (cairo_surface_t* surface = QDPixMapSurface(port->portPixMap)) cairo_surface_flush(surface);
    if (!antialias) {
        PaintCentres(map, clip.drawableRects, xy, n, left, top, right, bottom, QDWordOf(colour));
        if (cairo_surface_t* surface = QDPixMapSurface(port->portPixMap)) cairo_surface_mark_dirty(surface);
        return true;
    }
    static Cells cells;
    cells.left = left, cells.top = top, cells.w = right - left, cells.h = bottom - top;
    cells.v.assign(size_t(cells.w + 1) * size_t(cells.h), 0.0f);
    const float ox = float(left + dh), oy = float(top + dv);
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 < n ? i + 1 : 0;
        AddEdge(cells, xy[2 * i] - ox, xy[2 * i + 1] - oy, xy[2 * j] - ox, xy[2 * j + 1] - oy);
    }

    const uint32_t fore = QDWordOf(colour);
    static std::vector<float> row;
    row.resize(size_t(cells.w));
    for (int r = 0; r < cells.h; ++r) {
        float sum = 0.0f;
        bool any = false;
        for (int c = 0; c < cells.w; ++c) {
            sum += cells.at(r, c);
            row[size_t(c)] = std::min(1.0f, std::fabs(sum));
            any = any || row[size_t(c)] > 0.002f;
        }
        if (!any) continue;
        const int y = top + r;
        auto* pixels = reinterpret_cast<uint32_t*>(map.base + long(y) * map.rowBytes);
        QDClipSpan(clip.drawableRects, y, left, right, [&](int, int from, int to) {
            for (int x = from; x < to; ++x) {
                const float a = row[size_t(x - left)];
                if (a <= 0.002f) continue;
                pixels[x] = a >= 0.998f ? (0xFF000000u | fore) : Mix(pixels[x], fore, a);
            }
        });
    }
    if (cairo_surface_t* surface = QDPixMapSurface(port->portPixMap)) cairo_surface_mark_dirty(surface);
    return true;
}

bool QDBlendCoverageMask(CGrafPtr port, int left, int top, int w, int h, const uint8_t* mask, const RGBColor& colour)
{
    if (port == nullptr || port->portPixMap == nullptr || port->extra == nullptr || mask == nullptr) return false;
    if (w <= 0 || h <= 0) return true;
    if (QDPortRecording(port)) return false;
    const QDMapView map = QDViewOfPixMap(port->portPixMap);
    if (map.base == nullptr || map.depth != 32) return false;
    const QDPortExtra& clip = QDDrawable(port);
    if (clip.drawableRects.empty()) return true;
    const cairo_rectangle_int_t& e = clip.drawableExtents;
    const long x0 = long(left) - map.bounds.left, y0 = long(top) - map.bounds.top;  // map pixels
    const int l = int(std::max<long>(x0, e.x)), r = int(std::min<long>(x0 + w, long(e.x) + e.width));
    const int t = int(std::max<long>(y0, e.y)), b = int(std::min<long>(y0 + h, long(e.y) + e.height));
    if (l >= r || t >= b) return true;

    if (cairo_surface_t* surface = QDPixMapSurface(port->portPixMap)) cairo_surface_flush(surface);
    const uint32_t fore = QDWordOf(colour);
    for (int y = t; y < b; ++y) {
        const uint8_t* shares = mask + size_t(y - y0) * size_t(w);
        auto* pixels = reinterpret_cast<uint32_t*>(map.base + long(y) * map.rowBytes);
        QDClipSpan(clip.drawableRects, y, l, r, [&](int, int from, int to) {
            for (int x = from; x < to; ++x) {
                const uint8_t a = shares[x - x0];
                if (a == 0) continue;
                pixels[x] = a == 255 ? (0xFF000000u | fore) : Mix(pixels[x], fore, float(a) / 255.0f);
            }
        });
    }
    if (cairo_surface_t* surface = QDPixMapSurface(port->portPixMap)) cairo_surface_mark_dirty(surface);
    return true;
}
