// Rectangles and points in 32-bit coordinates, for ribbon and page coordinates beyond the 16-bit
// range of QuickDraw rectangles, their conversion to and from QuickDraw rectangles, and a small
// random-number operation.
#pragma once

#include "toolbox/mac_types.h"

#include <cstdint>

// Stored left, right, top, bottom (not QuickDraw's order). Empty when left >= right or
// top >= bottom.
struct BigRect {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

struct BigPt {
    int32_t h;
    int32_t v;
};

void SetBigRect(BigRect* r, int32_t left, int32_t top, int32_t right, int32_t bottom);
short EmptyBigRect(const BigRect* r);
void CvtRectToBigRect(const Rect* rect, BigRect* r);
// Each coordinate held to -32767 .. 32767; 1 when none had to be held, else 0.
short CvtBigRectToRect(const BigRect* r, Rect* rect);
// Frames the rectangle in the current port, unless it lies beyond the 16-bit range.
void FrameBigRect(const BigRect* r);
void OffsetBigRect(BigRect* r, int32_t dh, int32_t dv);
void InsetBigRect(BigRect* r, int32_t dh, int32_t dv);
// 1 and the intersection when the rectangles overlap; else 0 and `out` (which may be null) zeroed.
short SectBigRect(const BigRect* a, const BigRect* b, BigRect* out);
// Each coordinate times the factor in single precision, truncated toward zero.
void AppliqueEchelleBigRect(BigRect* r, float factor);
void SetBigPt(BigPt* p, int32_t h, int32_t v);
void OffsetBigPt(BigPt* p, int32_t dh, int32_t dv);

// A random integer from low to high - 1, from QuickDraw's `Random`.
short rnd(short low, short high);
