// Rectangles and points in 16-bit QuickDraw coordinates: building, moving, intersecting, testing,
// mapping between rectangles and angles of points.
//
// A rectangle (top, left, bottom, right) is empty when bottom <= top or right <= left; its pixels
// are left <= h < right and top <= v < bottom. `SetRect` takes left, top, right, bottom.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

void SetRect(Rect* r, short left, short top, short right, short bottom);
void OffsetRect(Rect* r, short dh, short dv);
void InsetRect(Rect* r, short dh, short dv);  // an inverted result becomes (0, 0, 0, 0)
// The intersection; false (and dstRect set to (0, 0, 0, 0)) when it is empty.
Boolean SectRect(const Rect* src1, const Rect* src2, Rect* dstRect);
// The smallest rectangle holding both (empty rectangles count by their coordinates, as classic).
void UnionRect(const Rect* src1, const Rect* src2, Rect* dstRect);
Boolean PtInRect(Point pt, const Rect* r);
// The rectangle with the two points as opposite corners.
void Pt2Rect(Point pt1, Point pt2, Rect* dstRect);
Boolean EqualRect(const Rect* rect1, const Rect* rect2);
Boolean EmptyRect(const Rect* r);
// The angle of `pt` seen from the centre of `r`, in degrees clockwise from 12 o'clock (0..359),
// measured as if r were square (45 points to the top-right corner).
void PtToAngle(const Rect* r, Point pt, short* angle);

void SetPt(Point* pt, short h, short v);
void AddPt(Point src, Point* dst);
void SubPt(Point src, Point* dst);  // dst - src
Boolean EqualPt(Point pt1, Point pt2);
Point DeltaPoint(Point ptA, Point ptB);  // ptA - ptB

// Mapping from srcRect's coordinates to dstRect's: MapPt maps a point, MapRect both corners,
// ScalePt a width and height (at least 1 each when not 0), MapPoly every point of a polygon.
void MapPt(Point* pt, const Rect* srcRect, const Rect* dstRect);
void MapRect(Rect* r, const Rect* srcRect, const Rect* dstRect);
void ScalePt(Point* pt, const Rect* srcRect, const Rect* dstRect);
