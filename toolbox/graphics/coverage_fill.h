// Antialiased fills of small outlines written straight into a port's 32-bit pixels. Music draws
// thousands of tiny filled shapes a page (dots, slurs, ties): going through cairo costs each one a
// context, a clip and a scan converter sized for large paths, many times what its few pixels cost.
// Here each pixel takes the colour in the share of its area that lies inside the outline (the
// signed areas of the outline's pieces, summed along each row: the non-zero rule, an overlap of
// the outline with itself counting once), clipped to the port's drawable region.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

// Fills one closed outline of `n` points (x0, y0, x1, y1, ... in the port's local coordinates,
// the last joined back to the first) with the colour; without `antialias` a pixel is filled whole
// when its centre lies inside (non-zero rule), as an aliased fill samples it. False, with nothing drawn, when the port
// cannot be drawn this way (no 32-bit pixels, a picture being recorded) or the outline is too
// large or not finite: the caller then fills it another way.
bool QDFillCoverage(CGrafPtr port, const float* xy, int n, const RGBColor& colour, bool antialias);
// The same for a caller that has made the points itself and knows them finite, with the box that
// holds them (smallest x, smallest y, largest x, largest y), so that they are not read twice.
bool QDFillCoverage(CGrafPtr port, const float* xy, int n, const float box[4], const RGBColor& colour, bool antialias);

// Blends the colour into the port's 32-bit pixels through a mask of w x h shares (row by row, 0
// none, 255 all) whose top left pixel is at (left, top) in local coordinates, clipped to the
// drawable region, as QDFillCoverage blends the shares it computes: a small shape's coverage found
// once and laid again wherever the shape recurs. False, with nothing drawn, when the port cannot
// be drawn this way.
bool QDBlendCoverageMask(CGrafPtr port, int left, int top, int w, int h, const uint8_t* mask, const RGBColor& colour);
