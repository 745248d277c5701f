// The destination resolution and the scaling of lengths to it. Drawing code holds every length
// in points at 72 dpi and scales it to the current destination (the screen at the score's zoom, a
// printer page, a picture being recorded) on its way to the port. A length that is not zero
// never scales to zero, so that a hairline stays visible at every resolution.
//
// The operations that read a score's own zoom and screen scale live with the score model
// (score/zoom_partition.h); this file holds what needs no score.
#pragma once

#include "toolbox/mac_types.h"

#include <cstdint>

// a * b / c rounded to the nearest integer, halves away from zero. A zero divisor gives 0 when a
// or b is 0, else 0x7fffffff (whatever the sign of a * b). The product is exact over the whole
// 32-bit range; a quotient beyond 32 bits is held to the nearest 32-bit value.
int32_t LMulDiv(int32_t a, int32_t b, int32_t c);

// The destination resolution in dots per inch; 144 at start-up. Setting 0 stores 1.
short GetDpiDest();
short SetDpiDest(short dpi);  // returns the value stored

// A 72-dpi length at the destination resolution, and back. 0 stays 0; any other length gives at
// least 1 (a negative length that rounds to 0 also gives +1).
int32_t Zoom(int32_t v);
int32_t DeZoom(int32_t v);

// Multiplies the four coordinates by the factor in single precision, each truncated toward zero.
void AppliqueEchelleRect(Rect* r, float facteur);
