// The destination resolution, the scaling primitive and the 72-dpi scaling of lengths.
#include "platform/zoom.h"

#include <cmath>
#include <cstdint>

namespace {
// Only the main thread draws; the resolution has no lock.
short gDpiDest = 144;

int32_t Tient32(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

short TronqueEn16(float f)
{
    // Truncation toward zero; a value past the 16-bit range is held at its end.
    if (!(f > -32768.0f)) return -32768;
    if (f > 32767.0f) return 32767;
    return short(f);
}
}  // namespace

int32_t LMulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0) return (a == 0 || b == 0) ? 0 : 0x7fffffff;
    // 64-bit integers keep the product exact; single precision would lose it past 2^24.
    int64_t p = int64_t(a) * int64_t(b);
    int64_t q = p / c;
    int64_t r = p % c;
    // |r| < |c| <= 2^31, so twice it still fits.
    int64_t ar = r < 0 ? -r : r;
    int64_t ac = c < 0 ? -int64_t(c) : int64_t(c);
    if (2 * ar >= ac) q += ((p < 0) != (c < 0)) ? -1 : 1;
    return Tient32(q);
}

short GetDpiDest() { return gDpiDest; }

short SetDpiDest(short dpi)
{
    gDpiDest = dpi == 0 ? 1 : dpi;
    return gDpiDest;
}

int32_t Zoom(int32_t v)
{
    if (v == 0) return 0;
    int32_t r = LMulDiv(v, gDpiDest, 72);
    return r == 0 ? 1 : r;
}

int32_t DeZoom(int32_t v)
{
    if (v == 0) return 0;
    int32_t r = LMulDiv(v, 72, gDpiDest);
    return r == 0 ? 1 : r;
}

void AppliqueEchelleRect(Rect* r, float facteur)
{
    if (r == nullptr) return;
    r->top = TronqueEn16(float(r->top) * facteur);
    r->left = TronqueEn16(float(r->left) * facteur);
    r->bottom = TronqueEn16(float(r->bottom) * facteur);
    r->right = TronqueEn16(float(r->right) * facteur);
}
