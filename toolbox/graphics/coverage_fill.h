// Antialiased fills of small outlines written straight into a port's 32-bit pixels. Music draws
// thousands of tiny filled shapes a page (dots, slurs, ties): going through cairo costs each one a
// context, a clip and a scan converter sized for large paths, many times what its few pixels cost.
// Here each pixel takes the colour in the share of its area that lies inside the outline (the
// signed areas of the outline's pieces, summed along each row: the non-zero rule, an overlap of
// the outline with itself counting once), clipped to the port's drawable region.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

// Fills one closed outline of `n` points (x0, y0, x1, y1, ... in the port's local coordinates,
// the last joined back to the first) with the colour; without `antialias` a pixel is filled whole
// when its centre lies inside (non-zero rule), as an aliased fill samples it. False, with nothing drawn, when the port
// cannot be drawn this way (no 32-bit pixels, a picture being recorded) or the outline is too
// large or not finite: the caller then fills it another way.
bool QDFillCoverage(CGrafPtr port, const float* xy, int n, const RGBColor& colour, bool antialias);
