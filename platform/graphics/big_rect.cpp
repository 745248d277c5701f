// 32-bit rectangles and points, and the random integer of a range.
#include "platform/graphics/big_rect.h"

#include "toolbox/graphics/quickdraw.h"

#include <algorithm>

namespace {
// Keeps rectangles and points in 32-bit coordinates and passes to 16-bit QuickDraw rectangles for
// conversion and framing. Offsets and insets go through Add, which wraps on overflow; scaling goes
// through Scale, which stops at the ends of the range; conversion goes through Hold, which clamps
// and reports through a flag that it did. A null rectangle counts as empty, and the routines that
// write through a pointer do nothing when it is null.
short Hold(int32_t v, bool* held)
{
    if (v < -32767 || v > 32767) *held = true;
    return short(std::clamp<int32_t>(v, -32767, 32767));
}

// 32-bit coordinates wrap around as they did on the original machine.
int32_t Add(int32_t a, int64_t b) { return int32_t(uint32_t(int64_t(a) + b)); }

// Scales in single precision and truncates toward zero, held to the 32-bit range.
int32_t Scale(int32_t v, float factor)
{
    float scaled = float(v) * factor;
    // NaN is the one value unequal to itself; converting it to an integer is undefined, so it
    // becomes 0.
    if (!(scaled == scaled)) return 0;
    // As a float this bound is 2147483648, the first value that no longer fits, so the cast below
    // sees values in range.
    if (scaled >= 2147483647.0f) return INT32_MAX;
    if (scaled <= -2147483648.0f) return INT32_MIN;
    return int32_t(scaled);
}
}  // namespace

void SetBigRect(BigRect* r, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (r == nullptr) return;
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

short EmptyBigRect(const BigRect* r) { return r == nullptr || r->left >= r->right || r->top >= r->bottom ? 1 : 0; }

void CvtRectToBigRect(const Rect* rect, BigRect* r)
{
    if (rect == nullptr || r == nullptr) return;
    SetBigRect(r, rect->left, rect->top, rect->right, rect->bottom);
}

short CvtBigRectToRect(const BigRect* r, Rect* rect)
{
    if (r == nullptr || rect == nullptr) return 0;
    bool held = false;
    rect->top = Hold(r->top, &held);
    rect->left = Hold(r->left, &held);
    rect->bottom = Hold(r->bottom, &held);
    rect->right = Hold(r->right, &held);
    return held ? 0 : 1;
}

void FrameBigRect(const BigRect* r)
{
    Rect rect;
    // A null rectangle also converts to 0, so the unset local is never drawn.
    if (CvtBigRectToRect(r, &rect)) FrameRect(&rect);
}

void OffsetBigRect(BigRect* r, int32_t dh, int32_t dv)
{
    if (r == nullptr || (dh == 0 && dv == 0)) return;
    r->left = Add(r->left, dh);
    r->right = Add(r->right, dh);
    r->top = Add(r->top, dv);
    r->bottom = Add(r->bottom, dv);
}

void InsetBigRect(BigRect* r, int32_t dh, int32_t dv)
{
    if (r == nullptr) return;
    r->left = Add(r->left, dh);
    // Widened before the sign change, because the lowest 32-bit value has no 32-bit negative.
    r->right = Add(r->right, -int64_t(dh));
    r->top = Add(r->top, dv);
    r->bottom = Add(r->bottom, -int64_t(dv));
}

short SectBigRect(const BigRect* a, const BigRect* b, BigRect* out)
{
    // The comparisons are strict: rectangles that share just an edge, such as right 10 against
    // left 10, do not overlap. The result is computed before it is stored, so `out` may be one of
    // the inputs.
    if (a != nullptr && b != nullptr && !EmptyBigRect(a) && !EmptyBigRect(b) && a->bottom > b->top &&
        a->right > b->left && b->bottom > a->top && a->left < b->right) {
        if (out != nullptr)
            SetBigRect(out, std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                       std::min(a->bottom, b->bottom));
        return 1;
    }
    if (out != nullptr) SetBigRect(out, 0, 0, 0, 0);
    return 0;
}

void AppliqueEchelleBigRect(BigRect* r, float factor)
{
    if (r == nullptr) return;
    r->left = Scale(r->left, factor);
    r->right = Scale(r->right, factor);
    r->top = Scale(r->top, factor);
    r->bottom = Scale(r->bottom, factor);
}

void SetBigPt(BigPt* p, int32_t h, int32_t v)
{
    if (p == nullptr) return;
    p->h = h;
    p->v = v;
}

void OffsetBigPt(BigPt* p, int32_t dh, int32_t dv)
{
    if (p == nullptr) return;
    p->h = Add(p->h, dh);
    p->v = Add(p->v, dv);
}

short rnd(short low, short high)
{
    long r = long(Random()) + 32768;  // 1 .. 65535
    long span = long(high) - long(low);
    // For 0 to 10 the span is 10: r = 65535 gives 655350 / 65536 = 9 and r = 1 gives 0, so 10 is
    // not reached.
    return short(span * r / 65536 + low);
}
