// The destination resolution and the scaling of lengths to it. Drawing code holds every length
// in points at 72 dpi and scales it to the current destination (the screen at the score's zoom, a
// printer page, a picture being recorded) on its way to the port. A length that is not zero
// never scales to zero, so that a hairline stays visible at every resolution.
//
// The operations that read a score's own zoom and screen scale live with the score model
// (score/conversions/zoom_partition.h); this file holds what needs no score.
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

// ---- Pen and text at the destination resolution (on the current port) ----

struct TextStyle;

// Sets the pen to the two lengths, given in units per inch (72 points, 288 quarter points, 576
// eighth points), at the destination resolution: a length that is not zero gives at least 1, a
// zero length stays 0. The height is remembered for GetLastPnSizeV.
void PenSizeZoom(short largeur, short hauteur, short unitesParPouce);
// The vertical pen size last set by PenSizeZoom or FixeEpaisseurCouleur (scaled).
short GetLastPnSizeV();
// Moves the pen by two 72-dpi offsets scaled as by Zoom (a zero offset stays 0).
void MoveZoom(short dh, short dv);
// The style's font, face and colour, with the height (0 means 12) scaled as by Zoom in place of
// the style's own size.
void SetTextStyleHauteurZoom(const TextStyle* style, short hauteur);
// The pen size and palette colour of a score element (a negative index keeps the colour). With
// the smooth-rendering preference on, a line thinner than a device pixel keeps a 1-pixel pen and
// its colour is lightened toward white in proportion to how thin it is.
void FixeEpaisseurCouleur(short largeur, short hauteur, short unitesParPouce, short couleur);
