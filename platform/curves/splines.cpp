// Curves of varying width: the outline path, the point-array rasteriser and the direct path.
#include "platform/curves/splines.h"

#include "platform/curves/antialiased_lines.h"
#include "platform/curves/bezier_shapes.h"
#include "platform/graphics/clipping.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/core/memory.h"
#include "platform/graphics/patterns.h"
#include "platform/files/preferences.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

SplineContext gSplineContext = {nullptr, nullptr, {0, 0, 0, 0}, {0, 0, 0}};
short TypeAction = 0;
uint8_t isPolySplineEngaged = 0;
SplinePoint lastPt = {};

namespace {

constexpr uint32_t kTagPointArray = FourCC('c', 'v', 'p', 'a');
constexpr uint32_t kTagPolySpline = FourCC('p', 'l', 's', 'p');
constexpr uint32_t kTagSegments = FourCC('c', 'v', 's', 'g');
constexpr long kPointArrayStep = 1000;
constexpr short kDotted = 2;

Handle polyspline = nullptr;

// Bounds that keep the work of one curve finite: 16-bit coordinates need depths below 20.
constexpr float kMaxCoordinate = 1e6f;
constexpr float kMaxWidth = 1e5f;
constexpr int kMaxDepth = 20;

float Sane(float v, float limit) { return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0f; }

struct Vec {
    float x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, float k) { return {a.x * k, a.y * k}; }
Vec operator-(Vec a) { return {-a.x, -a.y}; }
float Length(Vec a) { return std::sqrt(a.x * a.x + a.y * a.y); }
Vec Unit(Vec a)
{
    float l = Length(a);
    return l != 0.0f ? Vec{a.x / l, a.y / l} : a;
}
Vec At(const SplinePoint& p) { return {p.x, p.y}; }

SplinePoint Make(Vec at, float width, int32_t seg)
{
    SplinePoint p = {};
    p.seg = seg;
    p.x = at.x;
    p.y = at.y;
    p.width = width;
    return p;
}

short Round16(float v) { return short(std::clamp(std::lround(std::isfinite(v) ? v : 0.0f), -32768L, 32767L)); }
short Trunc16(float v) { return short(std::clamp(std::isfinite(v) ? v : 0.0f, -32768.0f, 32767.0f)); }

// The midpoint of the arc and its tangent (pointing back towards p0).
void Subdivide(const SplinePoint& p0, Vec t0, const SplinePoint& p1, Vec t1, int tension, SplinePoint* n, Vec* tn)
{
    Vec a = At(p0), b = At(p1);
    Vec c = b - a;
    float h = Length(c);
    Vec m = a + c * 0.5f;
    Vec at = (a + t0 * h + b + t1 * h + m * float(tension)) * (1.0f / float(tension + 2));
    *n = Make(at, (p0.width + p1.width) * 0.5f, p0.seg);
    *tn = (Unit(a - at) + Unit(at - b)) * 0.5f;
}

// ---- The point array ----

struct PointArray {
    Handle handle = nullptr;
    long count = 0;
    long capacity = 0;
    bool full = false;  // enlarging failed: the curve is drawn from the points collected so far

    void append(const SplinePoint& p)
    {
        if (full) return;
        if (count + 1 > capacity) {
            // At least the usual step, and by half of what it holds for long curves, so that
            // a curve of a million points is not copied a thousand times.
            long grown = capacity + std::max(kPointArrayStep, capacity / 2);
            if (grown * long(sizeof(SplinePoint)) > INT32_MAX ||
                RetailleHandle(handle, int32_t(grown * long(sizeof(SplinePoint)))) != 1) {
                full = true;
                return;
            }
            capacity = grown;
        }
        reinterpret_cast<SplinePoint*>(*handle)[count++] = p;
    }
};

void TraceInHandle(PointArray* array, int32_t seg, SplinePoint p0, Vec t0, SplinePoint p1, Vec t1, int tension,
                   int depth)
{
    float dx = std::fabs(p1.x - p0.x), dy = std::fabs(p1.y - p0.y);
    float d = std::max(dx, dy) + 0.5f * std::min(dx, dy);
    if (d < p0.width || depth <= 0 || (TypeAction == kDotted && d < 8.0f * p0.width)) {
        p0.seg = seg;
        array->append(p0);
        return;
    }
    SplinePoint n;
    Vec tn;
    Subdivide(p0, t0, p1, t1, tension, &n, &tn);
    TraceInHandle(array, seg, p0, t0, n, tn, tension, depth - 1);
    TraceInHandle(array, seg, n, -tn, p1, t1, tension, depth - 1);
}

// Transparency of pixel (px, py) against segment k of the array: 1 outside, 0 fully covered.
float SegmentTransparency(const SplinePoint* pts, long k, float px, float py)
{
    const SplinePoint& a = pts[k];
    const SplinePoint& b = pts[k + 1];
    float ax = px - a.x, ay = py - a.y, bx = px - b.x, by = py - b.y;
    float dA2 = ax * ax + ay * ay, dB2 = bx * bx + by * by;
    float lx = b.x - a.x, ly = b.y - a.y;
    float L2 = lx * lx + ly * ly;
    if (L2 == 0.0f) return 1.0f;
    float t = (dA2 - dB2) / L2 * 0.5f + 0.5f;
    float d, r;
    if (TypeAction == kDotted || t < 0.0f || t > 1.0f) {
        if (t >= 0.5f) {
            d = std::sqrt(dB2);
            r = b.width;
        } else {
            d = std::sqrt(dA2);
            r = a.width;
        }
    } else {
        float d2 = dA2 - L2 * t * t;
        d = d2 > 0.0f ? std::sqrt(d2) : d2;
        r = a.width * (1.0f - t) + b.width * t;
    }
    if (d >= r + 0.5f) return 1.0f;
    if (d < r - 0.5f) return 0.0f;
    return d + 0.5f - r;
}

void DrawCurvePointArray(SplinePoint* pts, long n, int antialias)
{
    if (n <= 0) return;
    if (antialias)
        PenSize(1, 1);
    else
        PenSize(2, 2);
    const RGBColor fore = gSplineContext.rgbForeColor;

    // Radii (kept in the width field) and boxes.
    short left = 32767, top = 32767, right = -32768, bottom = -32768;
    for (long i = 0; i < n; ++i) {
        SplinePoint& p = pts[i];
        if (TypeAction != kDotted) p.width *= 0.5f;
        float r = p.width;
        p.left = Trunc16(std::floor(p.x - r - 0.5f));
        p.right = Trunc16(std::ceil(p.x + r + 0.5f));
        p.top = Trunc16(std::floor(p.y - r - 0.5f));
        p.bottom = Trunc16(std::ceil(p.y + r + 0.5f));
        left = std::min(left, p.left);
        top = std::min(top, p.top);
        right = std::max(right, p.right);
        bottom = std::max(bottom, p.bottom);
    }

    // Lines across the short side of the curve's box.
    const bool rows = right - left < bottom - top;
    if (!rows && right <= left) return;
    // Only the part of the box that the port can show is scanned (with a margin for the 2 x 2
    // pen): a curve running far outside the port costs no more than one inside it.
    Rect limit = gSplineContext.aireDraw;
    if (gSplineContext.port != nullptr) {
        Rect portRect;
        GetPortBounds(gSplineContext.port, &portRect);
        limit.left = std::max(limit.left, portRect.left), limit.top = std::max(limit.top, portRect.top);
        limit.right = std::min(limit.right, portRect.right), limit.bottom = std::min(limit.bottom, portRect.bottom);
    }
    const int limitLeft = limit.left - 2, limitTop = limit.top - 2, limitRight = limit.right + 2,
              limitBottom = limit.bottom + 2;
    const int lineFirst = std::max(rows ? int(top) : int(left), rows ? limitTop : limitLeft);
    const int lineLast = std::min(rows ? int(bottom) : right - 1, rows ? limitBottom : limitRight);
    const int alongFirst = std::max(rows ? int(left) : int(top), rows ? limitLeft : limitTop);
    const int alongLast = std::min(rows ? int(right) : int(bottom), rows ? limitRight : limitBottom);
    // The segments that can touch the scanned part at all; without memory for the list, all.
    long candidates = 0;
    auto* segment = reinterpret_cast<long*>(NewPtrMem(uint32_t(std::max(1L, n) * long(sizeof(long))), kTagSegments));
    for (long k = 0; k + 1 < n; ++k) {
        const SplinePoint& a = pts[k];
        const SplinePoint& b = pts[k + 1];
        int lineMin = std::min(rows ? a.top : a.left, rows ? b.top : b.left);
        int lineMax = std::max(rows ? a.bottom : a.right, rows ? b.bottom : b.right);
        int alongMin = std::min(rows ? a.left : a.top, rows ? b.left : b.top);
        int alongMax = std::max(rows ? a.right : a.bottom, rows ? b.right : b.bottom);
        bool near = lineMax >= lineFirst && lineMin <= lineLast && alongMax >= alongFirst && alongMin <= alongLast;
        if (segment == nullptr || near) {
            if (segment != nullptr) segment[candidates] = k;
            ++candidates;
        }
    }
    auto segmentAt = [&](long i) { return segment != nullptr ? segment[i] : i; };
    for (int line = lineFirst; line <= lineLast && candidates > 0; ++line) {
        long firstActive = -1, lastActive = -1;
        for (long i = 0; i < candidates; ++i) {
            const long k = segmentAt(i);
            const SplinePoint& a = pts[k];
            const SplinePoint& b = pts[k + 1];
            int a0 = rows ? a.top : a.left, a1 = rows ? a.bottom : a.right;
            int b0 = rows ? b.top : b.left, b1 = rows ? b.bottom : b.right;
            pts[k].active = (a0 <= line && line <= b1) || (b0 <= line && line <= a1);
            if (pts[k].active) {
                if (firstActive < 0) firstActive = i;
                lastActive = i;
            }
        }
        if (firstActive < 0) continue;
        int runStart = 0;
        bool inRun = false;
        auto drawRun = [&](int from, int to) {
            if (rows) {
                MoveTo(short(from), short(line));
                LineTo(short(to), short(line));
            } else {
                MoveTo(short(line), short(from));
                LineTo(short(line), short(to));
            }
        };
        for (int along = alongFirst; along <= alongLast; ++along) {
            const int x = rows ? along : line, y = rows ? line : along;
            float v = 1.0f;
            for (long i = firstActive; i <= lastActive && v > 0.0f; ++i) {
                const long k = segmentAt(i);
                if (!pts[k].active) continue;
                const SplinePoint& a = pts[k];
                const SplinePoint& b = pts[k + 1];
                int a0 = rows ? a.left : a.top, a1 = rows ? a.right : a.bottom;
                int b0 = rows ? b.left : b.top, b1 = rows ? b.right : b.bottom;
                if (!((a0 <= along && along <= b1) || (b0 <= along && along <= a1))) continue;
                v = std::min(v, SegmentTransparency(pts, k, float(x), float(y)));
            }
            bool belongs;
            if (antialias) {
                belongs = v <= 0.0f;
                if (!belongs && v < 1.0f) {
                    const Rect& area = gSplineContext.aireDraw;
                    if (x >= area.left && x < area.right && y >= area.top && y < area.bottom) {
                        RGBColor old = QDMP_GetPixel(gSplineContext.pixmap, short(x), short(y));
                        float c = 1.0f - v;
                        auto mix = [c, v](uint16_t f, uint16_t o) { return uint16_t(c * float(f) + v * float(o)); };
                        QDMP_SetPixel(gSplineContext.pixmap, short(x), short(y),
                                      RGBColor{mix(fore.red, old.red), mix(fore.green, old.green),
                                               mix(fore.blue, old.blue)});
                    }
                }
            } else {
                belongs = v <= 0.5f;
            }
            if (belongs && !inRun) {
                inRun = true;
                runStart = along;
            } else if (!belongs && inRun) {
                inRun = false;
                drawRun(runStart, along - 1);
            }
        }
        if (inRun) drawRun(runStart, alongLast);
    }
    DisposePtrMem(segment);
}

// ---- The direct path ----

void AppendPiece(const SplinePoint& p0, const SplinePoint& p1, Vec t0)
{
    PolySplinePiece piece = {p0.x, p0.y, p1.x, p1.y, p0.width, p1.width, t0.x, t0.y, 0};
    PtrAndHandMem(&piece, polyspline, sizeof piece);  // a piece without memory is left out
}

void DrawPiece(const SplinePoint& p0, Vec t0, const SplinePoint& p1, Vec t1, int antialias)
{
    if (TypeAction == kDotted) {
        int d = std::max(1, int(2.0f * p0.width));
        int X = Trunc16(p0.x), Y = Trunc16(p0.y);
        int spacing = (std::abs(int(float(X) - lastPt.x)) + std::abs(int(float(Y) - lastPt.y))) / 2;
        if (d < spacing) {
            Rect dot = {short(Y), short(X), Trunc16(float(Y + d)), Trunc16(float(X + d))};
            PaintOval(&dot);
            lastPt.x = float(X);
            lastPt.y = float(Y);
        }
        return;
    }
    if (polyspline != nullptr) {
        AppendPiece(p0, p1, t0);
        return;
    }
    const float w0 = p0.width, w1 = p1.width;
    if (!antialias) {
        float average = (w0 + w1) / 2.0f;
        short n = Round16(average);
        if (n == 0 && average != 0.0f) n = 1;
        PenSize(n, n);
        float o = -(w0 + w1) / 4.0f;
        MoveTo(Round16(p0.x + o), Round16(p0.y + o));
        LineTo(Round16(p1.x + o), Round16(p1.y + o));
        return;
    }
    PenSize(1, 1);
    const RGBColor colour = gSplineContext.rgbForeColor;
    const bool flat = std::fabs(t0.y) + std::fabs(t1.y) <= std::fabs(t0.x) + std::fabs(t1.x);
    const long first = flat ? std::lround(p0.x) : std::lround(p0.y);
    const long last = flat ? std::lround(p1.x) : std::lround(p1.y);
    const long steps = std::labs(last - first);
    const long dir = last >= first ? 1 : -1;
    float across = flat ? p0.y : p0.x;
    const float acrossEnd = flat ? p1.y : p1.x;
    float w = w0;
    const float dAcross = steps > 0 ? (acrossEnd - across) / float(steps) : 0.0f;
    const float dw = steps > 0 ? (w1 - w0) / float(steps) : 0.0f;
    for (long i = 0, at = first; i <= steps; ++i, at += dir) {
        if (at >= -32768 && at <= 32767) {
            if (flat)
                AALineV(short(at), across - w / 2.0f, across + w / 2.0f, colour);
            else
                AALineH(short(at), across - w / 2.0f, across + w / 2.0f, colour);
        }
        across += dAcross;
        w += dw;
    }
    RGBForeColor(&colour);
}

void TraceDirect(SplinePoint p0, Vec t0, SplinePoint p1, Vec t1, int tension, int depth, int antialias)
{
    if (polyspline != nullptr)
        depth = std::min(depth, 8);
    else if (!antialias)
        depth = std::min(depth, 10);
    if (depth > 0) {
        SplinePoint n;
        Vec tn;
        Subdivide(p0, t0, p1, t1, tension, &n, &tn);
        TraceDirect(p0, t0, n, tn, tension, depth - 1, antialias);
        TraceDirect(n, -tn, p1, t1, tension, depth - 1, antialias);
        return;
    }
    DrawPiece(p0, t0, p1, t1, antialias);
}

// ---- The collected outline ----

Point PolySplinePoint(const PolySplinePiece& piece, bool fromStart, int side)
{
    float bx = fromStart ? piece.x0 : piece.x1, by = fromStart ? piece.y0 : piece.y1;
    float h = (fromStart ? piece.w0 : piece.w1) / 2.0f;
    float dx = piece.x1 - piece.x0, dy = piece.y1 - piece.y0;
    float l = std::sqrt(dx * dx + dy * dy);
    float ox = l != 0.0f ? dy * h / l : h, oy = l != 0.0f ? -dx * h / l : h;
    if (side == 0) {
        ox = -ox;
        oy = -oy;
    }
    return Point{Round16(by + oy), Round16(bx + ox)};
}

void PaintPolySpline()
{
    const long n = long(GetTailleHandle(polyspline) / sizeof(PolySplinePiece));
    if (n <= 1) return;
    auto* pieces = reinterpret_cast<PolySplinePiece*>(*polyspline);
    auto clearMarks = [&] {
        for (long i = 0; i < n; ++i) pieces[i].used = 0;
    };
    auto findEndingAt = [&](float x, float y) -> long {
        for (long i = 0; i < n; ++i)
            if (!pieces[i].used && pieces[i].x1 == x && pieces[i].y1 == y) return i;
        return -1;
    };
    auto findStartingAt = [&](float x, float y) -> long {
        for (long i = 0; i < n; ++i)
            if (!pieces[i].used && pieces[i].x0 == x && pieces[i].y0 == y) return i;
        return -1;
    };
    // The first piece of piece 0's chain.
    clearMarks();
    long current = 0;
    for (;;) {
        pieces[current].used = 1;
        long before = findEndingAt(pieces[current].x0, pieces[current].y0);
        if (before < 0) break;
        current = before;
    }
    const long first = current;

    PolyHandle poly = OpenPoly();
    if (poly == nullptr) return;
    clearMarks();
    Point at = PolySplinePoint(pieces[first], true, 1);
    MoveTo(at.h, at.v);
    for (;;) {
        pieces[current].used = 1;
        long next = findStartingAt(pieces[current].x1, pieces[current].y1);
        if (next < 0) break;
        at = PolySplinePoint(pieces[next], true, 1);
        LineTo(at.h, at.v);
        current = next;
    }
    at = PolySplinePoint(pieces[current], false, 1);
    LineTo(at.h, at.v);
    clearMarks();
    at = PolySplinePoint(pieces[current], false, 0);
    LineTo(at.h, at.v);
    for (;;) {
        pieces[current].used = 1;
        long before = findEndingAt(pieces[current].x0, pieces[current].y0);
        if (before < 0) break;
        at = PolySplinePoint(pieces[before], false, 0);
        LineTo(at.h, at.v);
        current = before;
    }
    at = PolySplinePoint(pieces[first], true, 0);
    LineTo(at.h, at.v);
    ClosePoly();
    PaintPoly(poly);
    KillPoly(poly);
}

void Mediane(float px, float py, float x, float y, float nx, float ny, float* sx, float* sy)
{
    Vec u1 = Unit(Vec{x - px, y - py}), u2 = Unit(Vec{nx - x, ny - y});
    Vec s = u1 + u2;
    if (s.x == 0.0f && s.y == 0.0f) s = u1;
    s = Unit(s);
    *sx = s.x;
    *sy = s.y;
}

void TraceOutline(const SplinePoint* points, short n, float tension, int antialias)
{
    if (2L * n > 32767) return;
    // Kept from one curve to the next: a page draws hundreds of slurs of three points each.
    static std::vector<BezierPoint> kept;  // main thread only, as all drawing
    kept.assign(size_t(2 * n), BezierPoint{});
    BezierPoint* outline = kept.data();
    for (short i = 0; i < n; ++i) {
        // The end points take the direction of their single segment: the point itself stands for
        // the missing neighbour.
        const SplinePoint& prev = points[i > 0 ? i - 1 : 0];
        const SplinePoint& next = points[i < n - 1 ? i + 1 : n - 1];
        float rx, ry;
        BzGetMedianeDroite(prev.x, prev.y, points[i].x, points[i].y, next.x, next.y, &rx, &ry);
        float half = points[i].width * 0.05f;
        outline[i].x = points[i].x + rx * half;
        outline[i].y = points[i].y + ry * half;
        outline[2 * n - 1 - i].x = points[i].x - rx * half;
        outline[2 * n - 1 - i].y = points[i].y - ry * half;
    }
    BzSmoothPolygon(outline, short(2 * n), tension, true);
    QorbDrawBezier(outline, short(2 * n), 0, 2, 0, 0.0f, antialias);
}

}  // namespace

void BzGetMedianeDroite(float px, float py, float x, float y, float nx, float ny, float* rx, float* ry)
{
    float sx, sy;
    Mediane(px, py, x, y, nx, ny, &sx, &sy);
    *rx = -sy;
    *ry = sx;
}

void BzGetMedianeGauche(float px, float py, float x, float y, float nx, float ny, float* rx, float* ry)
{
    float sx, sy;
    Mediane(px, py, x, y, nx, ny, &sx, &sy);
    *rx = sy;
    *ry = -sx;
}

void InitContext()
{
    CGrafPtr port = CarboniseGetCurrentPort();
    gSplineContext.port = port;
    gSplineContext.pixmap = port != nullptr ? GetPortPixMap(port) : nullptr;
    if (port != nullptr)
        CarboniseGetPortClipRect(port, &gSplineContext.aireDraw);
    else
        gSplineContext.aireDraw = Rect{0, 0, 0, 0};
    CarboniseGetRgbForeColor(&gSplineContext.rgbForeColor);
    if (gSplineContext.pixmap != nullptr) LockPixels(gSplineContext.pixmap);
}

void StartPolySplineSession() { isPolySplineEngaged = 1; }
void EndPolySplineSession() { isPolySplineEngaged = 0; }

void TraceSpline(SplinePoint* points, short count, float tension, int step, int antialias)
{
    if (points == nullptr || count < 2 || step <= 0) return;
    // Coordinates far beyond any port, or not numbers at all, are held to a range in which the
    // subdivision stays bounded.
    for (short i = 0; i < count; ++i) {
        points[i].x = Sane(points[i].x, kMaxCoordinate);
        points[i].y = Sane(points[i].y, kMaxCoordinate);
        points[i].width = Sane(points[i].width, kMaxWidth);
    }
    if (!std::isfinite(tension) || tension <= -2.0f || tension > 1e6f) tension = 6.0f;
    if (TypeAction == 0 && SystemDependantCanDrawBezier() && CarboniseGetPenMode() != patXor) {
        TraceOutline(points, count, tension, antialias);
        return;
    }

    if (CarboniseGetCurrentPort() == nullptr) return;
    InitContext();
    // Pixels blended straight into the port would be missing from a picture being recorded: such
    // a port gets the plain rasterisation, which goes through QuickDraw.
    if (CarboniseIsPicturePort(gSplineContext.port)) antialias = 0;
    if (isPolySplineEngaged) polyspline = NewHandleMem(0, kTagPolySpline);
    for (short i = 0; i < count; ++i)
        if (points[i].width != 0.0f) points[i].width = std::max(points[i].width * 0.1f, 0.5f);

    PointArray array;
    if (pref.lissageCourbes) {
        array.handle = NewHandleMem(uint32_t(kPointArrayStep * sizeof(SplinePoint)), kTagPointArray);
        array.capacity = array.handle != nullptr ? kPointArrayStep : 0;
    }
    const int t = int(tension);
    for (short i = 0; i + 1 < count; ++i) {
        SplinePoint& P = points[i];
        SplinePoint& Q = points[i + 1];
        Vec p = At(P), q = At(Q);
        Vec t0 = i > 0 ? Unit((Unit(q - p) + Unit(p - At(points[i - 1]))) * 0.5f) : Unit(q - p);
        Vec t1 = i < count - 2 ? Unit((Unit(p - q) + Unit(q - At(points[i + 2]))) * 0.5f) : Unit(p - q);
        float chord = Length(q - p);
        long L = std::isfinite(chord) ? long(std::min(chord, 1e9f)) : 0;
        if (i == 0) t0 = Unit(q + t1 * (float(L) * 0.5f) - p);
        if (i == count - 2) t1 = Unit(p + t0 * (float(L) * 0.5f) - q);
        long k = (10 * L) / step;
        int depth = 0;
        while (k > 1 && depth < kMaxDepth) {
            k >>= 1;
            ++depth;
        }
        if (array.handle != nullptr) {
            TraceInHandle(&array, i, P, t0, Q, t1, t, depth);
            Q.seg = i;
            array.append(Q);
        } else {
            TraceDirect(P, t0, Q, t1, t, depth, antialias);
        }
    }
    if (array.handle != nullptr) {
        RetailleHandle(array.handle, int32_t(array.count * long(sizeof(SplinePoint))));
        DrawCurvePointArray(reinterpret_cast<SplinePoint*>(*array.handle), array.count, antialias);
        LibereHandle(&array.handle);
    }
    if (polyspline != nullptr) {
        PaintPolySpline();
        LibereHandle(&polyspline);
    }
    if (gSplineContext.pixmap != nullptr) UnlockPixels(gSplineContext.pixmap);
}

void cspline(int antialias, SplinePoint* points, short count, float tension, int step)
{
    TypeAction = 0;
    CarboniseSetPatBlack();
    TraceSpline(points, count, tension, step, antialias);
}

void csplinepointille(int antialias, SplinePoint* points, short count, int tension, int step)
{
    TypeAction = kDotted;
    CarboniseSetPatBlack();
    if (!pref.lissageCourbes) antialias = 0;
    TraceSpline(points, count, float(tension), step, antialias);
}

void CSplineList(int antialias, int step, ...)
{
    SplinePoint points[16] = {};
    short n = 0;
    va_list args;
    va_start(args, step);
    while (n < 16) {
        int x = va_arg(args, int);
        if (x == -32768) break;
        int y = va_arg(args, int);
        int width = va_arg(args, int);
        points[n].x = float(short(x));
        points[n].y = float(short(y));
        points[n].width = float(short(width));
        ++n;
    }
    va_end(args);
    TypeAction = 0;
    CarboniseSetPatBlack();
    TraceSpline(points, n, 6.0f, step, antialias);
}
