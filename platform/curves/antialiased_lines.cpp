// Antialiased spans, pen and smooth lines, and direct pixel access.
#include "platform/curves/antialiased_lines.h"

#include "platform/curves/braces.h"
#include "platform/curves/splines.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Right and bottom are excluded. It also rejects a map without pixels, which lets callers go
// straight on to PixelAddress when it answers true.
bool InsideBounds(PixMapHandle pm, short h, short v)
{
    if (pm == nullptr || *pm == nullptr || (*pm)->baseAddr == nullptr) return false;
    const Rect& b = (*pm)->bounds;
    return h >= b.left && h < b.right && v >= b.top && v < b.bottom;
}

// Does no checking: the point must have passed InsideBounds. Coordinates count from the map's own
// corner, so with left 10, column 12 at 4 bytes a pixel lies 8 bytes into its row.
uint8_t* PixelAddress(PixMapHandle pm, short h, short v, int bytes)
{
    const PixMap& map = **pm;
    // The high bits of rowBytes hold flags rather than length, so they are masked off before the
    // multiplication.
    long rowBytes = map.rowBytes & kRowBytesMask;
    return reinterpret_cast<uint8_t*>(map.baseAddr) + rowBytes * (v - map.bounds.top) +
           long(h - map.bounds.left) * bytes;
}

uint8_t NearestEntry(PixMapHandle pm, RGBColor c)
{
    CTabHandle table = (*pm)->pmTable;
    if (table == nullptr || *table == nullptr || (*table)->ctSize < 0) return 255;
    const ColorTable& t = **table;
    // ctSize is the number of entries less one. The cap of 256 keeps the chosen index within a
    // byte.
    int entries = std::min(int(t.ctSize) + 1, 256);
    long best = -1;
    int bestIndex = 255;
    for (int i = 0; i < entries; ++i) {
        long dr = long(int16_t(c.red - t.ctTable[i].rgb.red));
        long dg = long(int16_t(c.green - t.ctTable[i].rgb.green));
        long db = long(int16_t(c.blue - t.ctTable[i].rgb.blue));
        long d = dr * dr + dg * dg + db * db;
        // A negative best means no entry has been measured yet. The strict comparison keeps the
        // lowest index among equal distances.
        if (best < 0 || d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return uint8_t(bestIndex);
}

bool InsideArea(short h, short v)
{
    const Rect& a = gSplineContext.aireDraw;
    return h >= a.left && h < a.right && v >= a.top && v < a.bottom;
}

// The pixel becomes cover * colour + (1 - cover) * old, channel by channel.
void BlendPixel(short h, short v, float cover, RGBColor colour)
{
    if (!InsideArea(h, v)) return;  // a pixel outside the area reads as white and is not written
    RGBColor old = QDMP_GetPixel(gSplineContext.pixmap, h, v);
    // Cover must lie between 0 and 1 for the result to stay in range. The fraction is dropped:
    // 0.25 of 65535 over 0 gives 16383.
    auto mix = [cover](uint16_t c, uint16_t o) { return uint16_t(cover * float(c) + (1.0f - cover) * float(o)); };
    QDMP_SetPixel(gSplineContext.pixmap, h, v,
                  RGBColor{mix(colour.red, old.red), mix(colour.green, old.green), mix(colour.blue, old.blue)});
}

// Uses floor, so the result is not negative even for a negative value: -0.25 gives 0.75.
float Frac(float v) { return v - std::floor(v); }

// A span along one line of pixels: `across` is the fixed coordinate, [a0, a1] the covered stretch.
void Span(bool vertical, short across, float a0, float a1, RGBColor colour)
{
    auto blendAt = [&](long along, float cover) {
        // Checked before the narrowing to short, which could otherwise bring a far pixel back into
        // the visible range.
        if (along < -32768 || along > 32767) return;
        if (vertical)
            BlendPixel(across, short(along), cover, colour);
        else
            BlendPixel(short(along), across, cover, colour);
    };
    // Written as a negated test because comparisons with NaN are false. It must come before the
    // conversions to long, which are undefined for such values.
    if (!(a0 > -1e9f && a1 < 1e9f)) return;  // NaN or absurd ends: nothing to draw
    long i0 = long(a0), i1 = long(a1);
    // Both ends fall in one pixel, so its cover is the length of the span: 2.25 to 2.75 gives 0.5.
    if (i0 == i1) {
        blendAt(i0, a1 - a0);
    } else {
        // From 2.25 to 5.5, pixel 2 gets cover 0.75 and pixel 5 gets 0.5, while pixels 3 and 4 are
        // left for the solid line below.
        blendAt(i0, 1.0f - Frac(a0));
        blendAt(i1, Frac(a1));
    }
    // Set even when no solid line follows, since callers find the foreground colour changed either
    // way. The MoveTo and LineTo fallback draws with it.
    RGBForeColor(&colour);
    if (i1 - i0 >= 2) {
        short first = short(std::max(i0 + 1, -32768L)), last = short(std::min(i1 - 1, 32767L));
        // The area is a rectangle, so a straight line whose two ends are inside lies wholly inside
        // and can be written directly. Otherwise the line goes through the port, which clips it.
        bool inside = vertical ? InsideArea(across, first) && InsideArea(across, last)
                               : InsideArea(first, across) && InsideArea(last, across);
        if (inside) {
            // The span's own colour, as the clipped fallback below draws it.
            if (vertical)
                QDMP_DrawLine(gSplineContext.pixmap, across, first, across, last, colour);
            else
                QDMP_DrawLine(gSplineContext.pixmap, first, across, last, across, colour);
        } else if (vertical) {
            MoveTo(across, first);
            LineTo(across, last);
        } else {
            MoveTo(first, across);
            LineTo(last, across);
        }
    }
}

// Steps one pixel at a time along the longer axis and passes each point to plot, both ends
// included. The error term starts at half the longer distance and moves the other axis when it
// exceeds that distance. From (0,0) to (4,2) the points are (0,0), (1,0), (2,1), (3,1) and (4,2).
template <typename Plot>
void Bresenham(short x0, short y0, short x1, short y1, Plot plot)
{
    int x = x0, y = y0;
    int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    int sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    plot(x, y);
    if (dx < dy) {
        int e = dy >> 1;
        for (int i = 0; i < dy; ++i) {
            e += dx;
            y += sy;
            if (e > dy) {
                e -= dy;
                x += sx;
            }
            plot(x, y);
        }
    } else {
        int e = dx >> 1;
        for (int i = 0; i < dx; ++i) {
            e += dy;
            x += sx;
            if (e > dx) {
                e -= dx;
                y += sy;
            }
            plot(x, y);
        }
    }
}

// Word must be as wide as the map's pixels, which the callers ensure by checking the depth.
// Clipping is done pixel by pixel, so a line partly outside keeps the same steps as the whole one.
template <typename Word>
void DrawLineOf(PixMapHandle pm, short x0, short y0, short x1, short y1, Word value)
{
    Bresenham(x0, y0, x1, y1, [&](int x, int y) {
        if (!InsideBounds(pm, short(x), short(y))) return;
        *reinterpret_cast<Word*>(PixelAddress(pm, short(x), short(y), int(sizeof(Word)))) = value;
    });
}

}  // namespace

void AntialiasedLine(int smooth, double x0, double y0, double x1, double y1, double penWidth, double penHeight)
{
    if (smooth) {
        DrawSmoothLine(x0, y0, x1, y1, penWidth, penHeight);
        return;
    }
    // A size below 1, or one that is not a number, becomes 1. The upper limit keeps the conversion
    // to short defined.
    auto size = [](double s) { return short(s >= 1.0 ? std::min(s, 32767.0) : 1.0); };
    auto coordinate = [](double c) { return short(std::clamp(c, -32768.0, 32767.0)); };
    // The current port keeps this pen size afterwards, and its pen is left at the end of the line.
    PenSize(size(penWidth), size(penHeight));
    MoveTo(coordinate(x0), coordinate(y0));
    LineTo(coordinate(x1), coordinate(y1));
}

void AALineV(short h, float y0, float y1, RGBColor colour) { Span(true, h, y0, y1, colour); }
void AALineH(short v, float x0, float x1, RGBColor colour) { Span(false, v, x0, x1, colour); }

RGBColor QDMP_GetPixel(PixMapHandle pm, short h, short v)
{
    RGBColor black = {0, 0, 0};
    if (pm == nullptr || *pm == nullptr) return black;
    const short depth = (*pm)->pixelSize;
    const bool inside = InsideBounds(pm, h, v);
    switch (depth) {
    case 32: {
        if (!inside) return black;
        uint32_t w = *reinterpret_cast<const uint32_t*>(PixelAddress(pm, h, v, 4));
        // Multiplying by 257 repeats the byte in both halves, so 0xFF becomes 0xFFFF and 0 stays
        // 0.
        return RGBColor{uint16_t(((w >> 16) & 0xFF) * 257), uint16_t(((w >> 8) & 0xFF) * 257),
                        uint16_t((w & 0xFF) * 257)};
    }
    case 16: {
        if (!inside) return black;
        uint16_t w = *reinterpret_cast<const uint16_t*>(PixelAddress(pm, h, v, 2));
        // The five bits land at the top, where QDMP_PixelValue takes them from, so a pixel read
        // and written back is unchanged. Full intensity, 31, reads as 63519 rather than 65535.
        auto expand = [](uint16_t c5) { return uint16_t(c5 + (c5 << 11)); };
        return RGBColor{expand((w >> 10) & 0x1F), expand((w >> 5) & 0x1F), expand(w & 0x1F)};
    }
    case 8: {
        CTabHandle table = (*pm)->pmTable;
        if (table == nullptr || *table == nullptr || (*table)->ctSize < 0) return black;
        int entries = std::min(int((*table)->ctSize) + 1, 256);
        int index = inside ? *PixelAddress(pm, h, v, 1) : 0;
        // The remainder keeps a pixel value beyond a short table within it: with 16 entries, value
        // 20 reads entry 4.
        return (*table)->ctTable[index % entries].rgb;
    }
    default:
        return black;
    }
}

uint32_t QDMP_PixelValue(PixMapHandle pm, RGBColor c)
{
    if (pm == nullptr || *pm == nullptr) return 0;
    switch ((*pm)->pixelSize) {
    // Opaque: 32-bit maps keep their alpha byte, which composited images read.
    case 32: return 0xFF000000u | (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
    // Each channel keeps its top five bits: red in bits 10 to 14, green in 5 to 9, blue in 0 to 4.
    // Full red alone gives 0x7C00.
    case 16: return uint32_t(((c.red >> 1) & 0x7C00) + ((c.green >> 6) & 0x03E0) + (c.blue >> 11));
    case 8: return NearestEntry(pm, c);
    default: return 0;
    }
}

void QDMP_SetPixel(PixMapHandle pm, short h, short v, RGBColor colour)
{
    // This also covers a null map, so the depth can be read below without another test.
    if (!InsideBounds(pm, h, v)) return;
    uint32_t value = QDMP_PixelValue(pm, colour);
    switch ((*pm)->pixelSize) {
    case 32: *reinterpret_cast<uint32_t*>(PixelAddress(pm, h, v, 4)) = value; break;
    case 16: *reinterpret_cast<uint16_t*>(PixelAddress(pm, h, v, 2)) = uint16_t(value); break;
    case 8: *PixelAddress(pm, h, v, 1) = uint8_t(value); break;
    default: break;
    }
}

void QDMP_DrawLine(PixMapHandle pm, short x0, short y0, short x1, short y1, RGBColor colour)
{
    if (pm == nullptr || *pm == nullptr) return;
    // Found once for the whole line, which at 8 bits saves a search of the colour table for each
    // pixel.
    uint32_t value = QDMP_PixelValue(pm, colour);
    switch ((*pm)->pixelSize) {
    case 32: QDMP_DrawLine32(pm, x0, y0, x1, y1, value); break;
    case 16: QDMP_DrawLine16(pm, x0, y0, x1, y1, value); break;
    case 8: QDMP_DrawLine8(pm, x0, y0, x1, y1, value); break;
    default: break;
    }
}

void QDMP_DrawLine8(PixMapHandle pm, short x0, short y0, short x1, short y1, uint32_t value)
{
    // The depth is checked here too because this can be called directly; a wrong pixel width would
    // put the writes at wrong addresses.
    if (pm != nullptr && *pm != nullptr && (*pm)->pixelSize == 8) DrawLineOf(pm, x0, y0, x1, y1, uint8_t(value));
}

void QDMP_DrawLine16(PixMapHandle pm, short x0, short y0, short x1, short y1, uint32_t value)
{
    if (pm != nullptr && *pm != nullptr && (*pm)->pixelSize == 16) DrawLineOf(pm, x0, y0, x1, y1, uint16_t(value));
}

void QDMP_DrawLine32(PixMapHandle pm, short x0, short y0, short x1, short y1, uint32_t value)
{
    // The value is stored unchanged, top byte included, so a direct caller must supply the alpha
    // that QDMP_PixelValue would have set.
    if (pm != nullptr && *pm != nullptr && (*pm)->pixelSize == 32) DrawLineOf(pm, x0, y0, x1, y1, value);
}
