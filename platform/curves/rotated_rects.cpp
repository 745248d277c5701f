// Rotated rectangles and the rotation of offscreens.
#include "platform/curves/rotated_rects.h"

#include "platform/graphics/offscreens.h"
#include "platform/graphics/unicode_text.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/regions.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kDegreesToRadians = 0.017453292519943278;
// The offscreen operations' own constant: pi / 180 from 3.1415926.
constexpr float kOffscreenDegreesToRadians = 0.017453292222222222f;

short Trunc16(double v)
{
    if (!(v > -32768.0)) return v != v ? 0 : -32768;
    return v > 32767.0 ? 32767 : short(v);
}

bool Turns(short angle) { return angle != 0 && IsUnicodeApplication(); }

// The four corners (left, top), (right, top), (right, bottom), (left, bottom) turned about the
// centre.
void TurnedCorners(const Rect* r, short angle, Point corners[4])
{
    const float cx = (float(r->left) + float(r->right)) * 0.5f, cy = (float(r->top) + float(r->bottom)) * 0.5f;
    const short hs[4] = {r->left, r->right, r->right, r->left};
    const short vs[4] = {r->top, r->top, r->bottom, r->bottom};
    for (int i = 0; i < 4; ++i) {
        Point turned;
        RotateTransformXYMove(angle, float(hs[i]) - cx, float(vs[i]) - cy, &turned);
        corners[i].h = Trunc16(cx + float(turned.h));
        corners[i].v = Trunc16(cy + float(turned.v));
    }
}

void OutlineTurned(const Rect* r, short angle)
{
    Point c[4];
    TurnedCorners(r, angle, c);
    MoveTo(c[0].h, c[0].v);
    for (int i = 1; i < 4; ++i) LineTo(c[i].h, c[i].v);
    LineTo(c[0].h, c[0].v);
}

struct Sample {
    float r, g, b, a;
};

}  // namespace

void RotateTransformXYMove(short angle, float x, float y, Point* out)
{
    if (out == nullptr) return;
    const float r = std::sqrt(x * x + y * y);
    const float phi = float(angle * kDegreesToRadians + std::atan2(double(-y), double(x)));
    out->h = Trunc16(double(r) * std::cos(double(phi)));
    out->v = Trunc16(-double(r) * std::sin(double(phi)));
}

void GetBoundRotateRect(const Rect* rect, short angle, Rect* out)
{
    if (rect == nullptr || out == nullptr) return;
    if (!Turns(angle)) {
        *out = *rect;
        return;
    }
    Point c[4];
    TurnedCorners(rect, angle, c);
    *out = Rect{c[0].v, c[0].h, c[0].v, c[0].h};
    for (const Point& p : c) {
        out->left = std::min(out->left, p.h);
        out->top = std::min(out->top, p.v);
        out->right = std::max(out->right, p.h);
        out->bottom = std::max(out->bottom, p.v);
    }
}

void FrameRotatedRect(const Rect* rect, short angle)
{
    if (rect == nullptr) return;
    if (!Turns(angle))
        FrameRect(rect);
    else
        OutlineTurned(rect, angle);
}

RgnHandle GetRgnFromRotatedRect(const Rect* rect, short angle)
{
    if (rect == nullptr) return nullptr;
    RgnHandle rgn = NewRgn();
    if (rgn == nullptr) return nullptr;
    if (!Turns(angle)) {
        RectRgn(rgn, rect);
        return rgn;
    }
    OpenRgn();
    OutlineTurned(rect, angle);
    CloseRgn(rgn);
    return rgn;
}

Boolean IsPtInRotatedRect(Point point, const Rect* rect, short angle)
{
    if (rect == nullptr) return false;
    if (!Turns(angle)) return PtInRect(point, rect);
    RgnHandle rgn = GetRgnFromRotatedRect(rect, angle);
    if (rgn == nullptr) return false;
    Boolean inside = PtInRgn(point, rgn);
    DisposeRgn(rgn);
    return inside;
}

GWorldPtr RotateOffscreen(GWorldPtr source, short quarter)
{
    Rect bounds;
    long rowBytes = 0;
    short depth = 0;
    const auto* base = reinterpret_cast<const uint8_t*>(QorbGetInfoOffscreen(source, &bounds, &rowBytes, &depth));
    if (base == nullptr || quarter < 1 || quarter > 3) return nullptr;
    const int B = depth == 8 ? 1 : depth == 16 ? 2 : depth == 24 ? 3 : depth == 32 ? 4 : 0;
    if (B == 0) return nullptr;
    const int W = bounds.right - bounds.left, H = bounds.bottom - bounds.top;
    GWorldPtr turned = quarter == 2 ? QorbCreatePortOffscreen(short(W), short(H), depth)
                                    : QorbCreatePortOffscreen(short(H), short(W), depth);
    if (turned == nullptr) return nullptr;
    long turnedRowBytes = 0;
    auto* out = reinterpret_cast<uint8_t*>(QorbGetInfoOffscreen(turned, nullptr, &turnedRowBytes, nullptr));
    // Indexed pixels keep their colours: the copy takes the source's colour table.
    if (depth == 8) {
        CTabHandle from = (*GetGWorldPixMap(source))->pmTable, to = (*GetGWorldPixMap(turned))->pmTable;
        if (from != nullptr && to != nullptr && *from != nullptr && *to != nullptr) **to = **from;
    }
    for (int y = 0; y < H; ++y) {
        const uint8_t* from = base + rowBytes * y;
        for (int x = 0; x < W; ++x, from += B) {
            int tx, ty;
            switch (quarter) {
            case 1: tx = y, ty = W - 1 - x; break;
            case 2: tx = W - 1 - x, ty = H - 1 - y; break;
            default: tx = H - 1 - y, ty = x; break;
            }
            std::memcpy(out + turnedRowBytes * ty + long(tx) * B, from, size_t(B));
        }
    }
    return turned;
}

GWorldPtr OffscreenCreate(const Rect* rect)
{
    if (rect == nullptr) return nullptr;
    return QorbCreatePortOffscreen(rect->right, rect->bottom, 32);
}

void OffscreenSetPixel(GWorldPtr offscreen, short x, short y, short red, short green, short blue, short alpha)
{
    Rect bounds;
    long rowBytes = 0;
    short depth = 0;
    Ptr base = QorbGetInfoOffscreen(offscreen, &bounds, &rowBytes, &depth);
    if (base == nullptr || depth != 32 || x < 0 || y < 0 || x >= bounds.right - bounds.left ||
        y >= bounds.bottom - bounds.top)
        return;
    auto* pixel = reinterpret_cast<uint32_t*>(base + long(y) * rowBytes) + x;
    uint32_t a = alpha < 0 ? (*pixel & 0xFF000000u) : uint32_t(alpha & 0xFF) << 24;
    *pixel = a | (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) | uint32_t(blue & 0xFF);
}

void OffscreenGetRotatedBoundRect(const Rect* rect, float angle, Rect* out)
{
    if (rect == nullptr || out == nullptr) return;
    const float W = rect->right, H = rect->bottom;
    const float theta = angle * kOffscreenDegreesToRadians;
    const float c = std::cos(theta), s = std::sin(theta);
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f}) {
            float x = W / 2 + sx * c * W / 2 + sy * s * H / 2;
            float y = H / 2 + sx * s * W / 2 + sy * c * H / 2;
            if (first) {
                minX = maxX = x;
                minY = maxY = y;
                first = false;
            }
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    // Rounded to the nearest, halves up, on both sides of 0: truncating toward zero would lift a
    // negative extreme and lose a row or column of a quarter turn (100 x 50 turned 90 degrees
    // would be 99 high).
    auto round = [](float v) { return long(std::floor(std::clamp(v + 0.5f, -1e6f, 1e6f))); };
    long width = round(maxX) - round(minX), height = round(maxY) - round(minY);
    *out = Rect{0, 0, short(std::clamp(height, 0L, 32767L)), short(std::clamp(width, 0L, 32767L))};
}

void GetAAPixel(const Rect* bounds, float x, float y, const uint8_t* base, long rowBytes, uint8_t defaultRed,
                uint8_t defaultGreen, uint8_t defaultBlue, uint8_t defaultAlpha, uint8_t* red, uint8_t* green,
                uint8_t* blue, uint8_t* alpha)
{
    const Sample fallback = {float(defaultRed), float(defaultGreen), float(defaultBlue), float(defaultAlpha)};
    const int width = bounds->right, height = bounds->bottom;
    auto put = [&](const Sample& s) {
        *red = uint8_t(s.r), *green = uint8_t(s.g), *blue = uint8_t(s.b), *alpha = uint8_t(s.a);
    };
    auto pixel = [&](long px, long py) {
        if (px < 0 || px >= width) return fallback;
        uint32_t w;
        std::memcpy(&w, base + rowBytes * py + px * 4, 4);
        return Sample{float((w >> 16) & 0xFF), float((w >> 8) & 0xFF), float(w & 0xFF), float(w >> 24)};
    };
    auto outside = [&](long row) { return row < 0 || row >= height || !(x >= -1.0f && x < float(width)); };
    auto rowSample = [&](long row) {
        if (outside(row)) return fallback;
        float xi = std::floor(x), fx = x - xi;
        Sample p0 = pixel(long(xi), row), p1 = pixel(long(xi) + 1, row);
        float w0 = p0.a * (1.0f - fx), w1 = p1.a * fx, sum = w0 + w1;
        if (sum == 0.0f) return Sample{0, 0, 0, 0};
        return Sample{std::trunc((w0 * p0.r + w1 * p1.r) / sum), std::trunc((w0 * p0.g + w1 * p1.g) / sum),
                      std::trunc((w0 * p0.b + w1 * p1.b) / sum), std::trunc(sum)};
    };
    if (!(y > -2.0f && y < float(height) + 1.0f)) {  // far off the image, or not a number
        put(fallback);
        return;
    }
    const float yi = std::floor(y), fy = y - yi;
    const long row = long(yi);
    if (fy == 0.0f) {
        put(rowSample(row));
        return;
    }
    Sample t = rowSample(row), u = rowSample(row + 1);
    float wt = t.a * (1.0f - fy), wu = u.a * fy, sum = wt + wu;
    if (sum == 0.0f) {
        put(Sample{0, 0, 0, 0});
        return;
    }
    put(Sample{std::trunc((wt * t.r + wu * u.r) / sum), std::trunc((wt * t.g + wu * u.g) / sum),
               std::trunc((wt * t.b + wu * u.b) / sum), std::min(255.0f, std::trunc(sum))});
}

GWorldPtr OffscreenRotate(GWorldPtr source, float angle, short red, short green, short blue, short alpha)
{
    Rect bounds;
    long rowBytes = 0;
    short depth = 0;
    const auto* base = reinterpret_cast<const uint8_t*>(QorbGetInfoOffscreen(source, &bounds, &rowBytes, &depth));
    if (base == nullptr || depth != 32) return nullptr;
    Rect size = {0, 0, short(bounds.bottom - bounds.top), short(bounds.right - bounds.left)};
    Rect turnedSize;
    OffscreenGetRotatedBoundRect(&size, -angle, &turnedSize);
    GWorldPtr turned = OffscreenCreate(&turnedSize);
    if (turned == nullptr) return nullptr;
    long turnedRowBytes = 0;
    auto* out = reinterpret_cast<uint8_t*>(QorbGetInfoOffscreen(turned, nullptr, &turnedRowBytes, nullptr));

    const int Wd = turnedSize.right, Hd = turnedSize.bottom;
    const float theta = angle * kOffscreenDegreesToRadians;
    const float c = std::cos(theta), s = std::sin(theta);
    const float w1 = float(Wd - 1), h1 = float(Hd - 1), ws1 = float(size.right - 1), hs1 = float(size.bottom - 1);
    float rowX = ws1 / 2 - c * w1 / 2 - s * h1 / 2;
    float rowY = hs1 / 2 + s * w1 / 2 - c * h1 / 2;
    for (int j = 0; j < Hd; ++j, rowX += s, rowY += c) {
        float xs = rowX, ys = rowY;
        auto* line = reinterpret_cast<uint32_t*>(out + turnedRowBytes * j);
        for (int i = 0; i < Wd; ++i, xs += c, ys -= s) {
            uint8_t r, g, b, a;
            GetAAPixel(&size, xs, ys, base, rowBytes, uint8_t(red), uint8_t(green), uint8_t(blue), uint8_t(alpha), &r,
                       &g, &b, &a);
            line[i] = (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        }
    }
    return turned;
}
