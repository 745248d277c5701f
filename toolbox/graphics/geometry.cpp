// Rectangle and point arithmetic, mapping between rectangles and angles of points.
#include "toolbox/graphics/geometry.h"

#include <cmath>

namespace {
// Takes a long so that callers can add or subtract two shorts without wrapping and pin the result
// afterwards: 32760 + 100 becomes 32767 rather than a negative number.
short Clamp16(long value)
{
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return short(value);
}

// value mapped from the span [from0, from1) onto [to0, to1), rounding toward minus infinity as
// the classic mapping did for positive spans.
short MapCoordinate(long value, long from0, long from1, long to0, long to1)
{
    long fromSize = from1 - from0;
    // A source span of size zero has no scale and would divide by zero below, so the value only
    // moves with the origin.
    if (fromSize == 0) return Clamp16(value - from0 + to0);
    // Widened before multiplying: two 16-bit differences can give a product that needs more than
    // 32 bits, and long has only 32 on some platforms.
    long long scaled = (long long)(value - from0) * (to1 - to0);
    long long q = scaled / fromSize;
    // C++ division truncates toward zero, so a negative inexact quotient is stepped down by one.
    // Mapping -1 from [0, 2) onto [0, 3) gives scaled = -3 and q = -1 with a remainder, which
    // becomes -2.
    if ((scaled % fromSize != 0) && ((scaled < 0) != (fromSize < 0))) --q;
    return Clamp16(long(q + to0));
}
}  // namespace

void SetRect(Rect* r, short left, short top, short right, short bottom)
{
    if (r == nullptr) return;
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

// Each side is clamped on its own, so a rectangle pushed against the coordinate limit loses size:
// left 32700 and right 32760 moved by 100 both end at 32767.
void OffsetRect(Rect* r, short dh, short dv)
{
    if (r == nullptr) return;
    r->left = Clamp16(long(r->left) + dh);
    r->right = Clamp16(long(r->right) + dh);
    r->top = Clamp16(long(r->top) + dv);
    r->bottom = Clamp16(long(r->bottom) + dv);
}

void InsetRect(Rect* r, short dh, short dv)
{
    if (r == nullptr) return;
    r->left = Clamp16(long(r->left) + dh);
    r->right = Clamp16(long(r->right) - dh);
    r->top = Clamp16(long(r->top) + dv);
    r->bottom = Clamp16(long(r->bottom) - dv);
    // Sides that meet count as inverted too: (0, 0, 10, 10) inset by 5 has left = right = 5 and
    // becomes all zero. Negative amounts grow the rectangle instead.
    if (r->left >= r->right || r->top >= r->bottom) *r = {0, 0, 0, 0};
}

Boolean SectRect(const Rect* src1, const Rect* src2, Rect* dstRect)
{
    if (src1 == nullptr || src2 == nullptr) {
        if (dstRect != nullptr) *dstRect = {0, 0, 0, 0};
        return 0;
    }
    // Built in a local, so dstRect may be the same rectangle as either source.
    Rect r;
    r.top = src1->top > src2->top ? src1->top : src2->top;
    r.left = src1->left > src2->left ? src1->left : src2->left;
    r.bottom = src1->bottom < src2->bottom ? src1->bottom : src2->bottom;
    r.right = src1->right < src2->right ? src1->right : src2->right;
    bool empty = r.top >= r.bottom || r.left >= r.right || EmptyRect(src1) || EmptyRect(src2);
    if (empty) r = {0, 0, 0, 0};
    if (dstRect != nullptr) *dstRect = r;
    return empty ? 0 : 1;
}

void UnionRect(const Rect* src1, const Rect* src2, Rect* dstRect)
{
    if (src1 == nullptr || src2 == nullptr || dstRect == nullptr) return;
    // The local lets dstRect be one of the sources, whose sides are still being read here.
    Rect r;
    r.top = src1->top < src2->top ? src1->top : src2->top;
    r.left = src1->left < src2->left ? src1->left : src2->left;
    r.bottom = src1->bottom > src2->bottom ? src1->bottom : src2->bottom;
    r.right = src1->right > src2->right ? src1->right : src2->right;
    *dstRect = r;
}

Boolean PtInRect(Point pt, const Rect* r)
{
    if (r == nullptr) return 0;
    return pt.h >= r->left && pt.h < r->right && pt.v >= r->top && pt.v < r->bottom;
}

// The larger coordinates become right and bottom unchanged, so PtInRect does not count the lower
// right point as inside, and two points on one horizontal or vertical line give an empty
// rectangle.
void Pt2Rect(Point pt1, Point pt2, Rect* dstRect)
{
    if (dstRect == nullptr) return;
    dstRect->left = pt1.h < pt2.h ? pt1.h : pt2.h;
    dstRect->right = pt1.h < pt2.h ? pt2.h : pt1.h;
    dstRect->top = pt1.v < pt2.v ? pt1.v : pt2.v;
    dstRect->bottom = pt1.v < pt2.v ? pt2.v : pt1.v;
}

Boolean EqualRect(const Rect* rect1, const Rect* rect2)
{
    if (rect1 == nullptr || rect2 == nullptr) return 0;
    return rect1->top == rect2->top && rect1->left == rect2->left && rect1->bottom == rect2->bottom &&
           rect1->right == rect2->right;
}

// A null rectangle counts as empty.
Boolean EmptyRect(const Rect* r) { return r == nullptr || r->bottom <= r->top || r->right <= r->left; }

void PtToAngle(const Rect* r, Point pt, short* angle)
{
    if (angle == nullptr) return;
    if (r == nullptr) {
        *angle = 0;
        return;
    }
    double width = r->right - r->left, height = r->bottom - r->top;
    double dx = pt.h - (r->left + r->right) / 2.0;
    double dy = pt.v - (r->top + r->bottom) / 2.0;
    // Dividing by the sides makes a corner of any rectangle lie on a diagonal. A side that is not
    // positive is left unscaled, which avoids dividing by zero.
    if (width > 0) dx /= width;
    if (height > 0) dy /= height;
    if (dx == 0 && dy == 0) {
        *angle = 0;
        return;
    }
    // The arguments are swapped against the usual order and dy is negated because v grows
    // downward, so zero points up and angles grow clockwise: a point straight to the right has dy
    // = 0 and gives 90.
    double degrees = std::atan2(dx, -dy) * 180.0 / M_PI;
    if (degrees < 0) degrees += 360.0;
    // Rounding can reach a full turn, as 359.7 gives 360, and the remainder below brings that back
    // to 0.
    long a = std::lround(degrees);
    *angle = short(a % 360);
}

void SetPt(Point* pt, short h, short v)
{
    if (pt == nullptr) return;
    pt->h = h;
    pt->v = v;
}

void AddPt(Point src, Point* dst)
{
    if (dst == nullptr) return;
    dst->h = short(dst->h + src.h);
    dst->v = short(dst->v + src.v);
}

void SubPt(Point src, Point* dst)
{
    if (dst == nullptr) return;
    dst->h = short(dst->h - src.h);
    dst->v = short(dst->v - src.v);
}

Boolean EqualPt(Point pt1, Point pt2) { return pt1.h == pt2.h && pt1.v == pt2.v; }

// The vertical difference comes first because v is the first member of Point.
Point DeltaPoint(Point ptA, Point ptB) { return Point{short(ptA.v - ptB.v), short(ptA.h - ptB.h)}; }

void MapPt(Point* pt, const Rect* srcRect, const Rect* dstRect)
{
    if (pt == nullptr || srcRect == nullptr || dstRect == nullptr) return;
    pt->h = MapCoordinate(pt->h, srcRect->left, srcRect->right, dstRect->left, dstRect->right);
    pt->v = MapCoordinate(pt->v, srcRect->top, srcRect->bottom, dstRect->top, dstRect->bottom);
}

void MapRect(Rect* r, const Rect* srcRect, const Rect* dstRect)
{
    if (r == nullptr || srcRect == nullptr || dstRect == nullptr) return;
    Point topLeft = {r->top, r->left}, bottomRight = {r->bottom, r->right};
    MapPt(&topLeft, srcRect, dstRect);
    MapPt(&bottomRight, srcRect, dstRect);
    r->top = topLeft.v;
    r->left = topLeft.h;
    r->bottom = bottomRight.v;
    r->right = bottomRight.h;
}

// Scales a size and not a position, so only the spans of the rectangles count and their origins
// play no part. A direction whose source span is zero leaves its value alone.
void ScalePt(Point* pt, const Rect* srcRect, const Rect* dstRect)
{
    if (pt == nullptr || srcRect == nullptr || dstRect == nullptr) return;
    long sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
    long dw = dstRect->right - dstRect->left, dh = dstRect->bottom - dstRect->top;
    if (sw != 0) {
        long h = long(pt->h) * dw / sw;
        // Keeps something thin from vanishing: 3 scaled from a span of 100 to one of 10 truncates
        // to 0 and is raised to 1.
        if (h == 0 && pt->h != 0) h = 1;
        pt->h = Clamp16(h);
    }
    if (sh != 0) {
        long v = long(pt->v) * dh / sh;
        if (v == 0 && pt->v != 0) v = 1;
        pt->v = Clamp16(v);
    }
}
