// Regions: sets of pixels kept as rectangles (a cairo region underneath), their set operations and
// tests, and regions recorded from outlines between OpenRgn and CloseRgn.
//
// A region holds the pixels (h, v) with h and v in 16-bit coordinates; a rectangle (top, left,
// bottom, right) holds the pixels left <= h < right, top <= v < bottom, and an empty or inverted
// rectangle none. The calls take the destination last as the classic ones do, and the destination
// may be one of the sources. A failed allocation leaves the destination empty (QDError tells
// rgnOverflowErr or cNoMemErr).
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void CopyRgn(RgnHandle srcRgn, RgnHandle dstRgn);
void SetEmptyRgn(RgnHandle rgn);
void SetRectRgn(RgnHandle rgn, short left, short top, short right, short bottom);
void RectRgn(RgnHandle rgn, const Rect* r);
void OffsetRgn(RgnHandle rgn, short dh, short dv);
// Shrinks the region by dh on the left and the right and dv at the top and the bottom (a pixel
// stays when the (2dh + 1) x (2dv + 1) box around it lies in the region); negative values grow it.
void InsetRgn(RgnHandle rgn, short dh, short dv);
void SectRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
void UnionRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
void DiffRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);  // A minus B
void XorRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
Boolean PtInRgn(Point pt, RgnHandle rgn);
Boolean RectInRgn(const Rect* r, RgnHandle rgn);  // true when they share a pixel
Boolean EqualRgn(RgnHandle rgnA, RgnHandle rgnB);
Boolean EmptyRgn(RgnHandle rgn);
Boolean IsRegionRectangular(RgnHandle rgn);
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds);
// Maps the region from srcRect's coordinates to dstRect's (scaling each rectangle's edges).
void MapRgn(RgnHandle rgn, const Rect* srcRect, const Rect* dstRect);
// The region's rectangles, top to bottom and left to right within a band; `count` of them are
// written (at most `capacity`); returns the total number.
long QDGetRegionRects(RgnHandle rgn, Rect* rects, long capacity);

// Outline recording into the current port. Between OpenRgn and CloseRgn the pen is hidden, and
// every line (LineTo, Line), framed rectangle, oval, round rectangle, polygon and region adds its
// outline instead of drawing: lines are edges between grid points, and CloseRgn makes the region
// of the pixels whose centres lie inside an odd number of the closed outlines (so a closed path of
// lines gives its inside, and a frame inside another gives a ring). `CloseRgn` puts the result in
// `dstRgn` and shows the pen again.
void OpenRgn();
void CloseRgn(RgnHandle dstRgn);

// A region of the pixels inside a polygon (the same rule as PaintPoly).
void QDPolygonRegion(const Point* points, long count, RgnHandle dstRgn);

// The result of the last region or world call: noErr, cNoMemErr, rgnOverflowErr, paramErr.
OSErr QDError();
