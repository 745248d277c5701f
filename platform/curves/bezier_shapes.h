// Bezier shapes in pictures: shapes recorded as text comments of kind 5479 beside fallback lines,
// and the replay that draws them again in place of the lines; the geometry that builds shapes
// (polygon smoothing, round caps, bounding box).
//
// A shape drawn while the current port records a picture is written as start comments ("START "
// then the header draw type, line cap, line join, miter limit and anchor count, then six numbers an
// anchor: inX inY x y outX outY, each followed by one blank; at most 100 anchors a comment), the
// shape rasterised as horizontal fallback lines, and the comment "STOP". A replay through
// `QorbDrawPicture` collects the start comments, moves the pen instead of drawing the fallback
// lines, and at "STOP" draws the whole shape, scaled to the destination, smooth and antialiased.
// Into a port that records a picture itself the comments are written again, scaled, and the
// fallback lines are kept.
//
// Main thread only; replays do not nest.
#pragma once

#include "toolbox/graphics/pictures.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cmath>
#include <cstdint>

constexpr short kBezierComment = 5479;

// One anchor of a shape: x, y, the control point before it (inX, inY) and after it (outX, outY).
// Segment i runs from anchor i (its after-control) to anchor i + 1 (its before-control); a closed
// shape also runs from the last anchor back to the first.
struct BezierPoint {
    float x, y;
    float inX, inY;
    float outX, outY;
};

// Draws the shape in the current port in its foreground colour (draw type 0 fill, 1 open stroke,
// 2 closed stroke; strokes as wide as the larger side of the pen); while the port records a
// picture, writes the comments and the fallback lines as well.
void QorbDrawBezier(const BezierPoint* anchors, short count, int drawType, int lineCap, int lineJoin,
                    float miterLimit, int antialias);
// A new platform handle holding the text of one start comment; null when memory fails.
SysHandle BzGetDataHandle(const BezierPoint* anchors, short count, int drawType, int lineCap, int lineJoin,
                          float miterLimit);
// Appends the value, printed with three decimals less its trailing zeros and point, and a blank.
// False when memory fails.
bool BzAddVal(float value, SysHandle handle);
// The integer box of every anchor and control point; right and bottom are exclusive.
void BzGetBBox(const BezierPoint* anchors, short count, Rect* box);
// Control points that make the closed polygon of the anchors smooth; with `caps` the two ends of
// an outline built forwards along one edge and back along the other become round.
void BzSmoothPolygon(BezierPoint* anchors, short count, float tension, bool caps);
// The length of (x, y) exactly as the library's float hypot gives it (for finite values the squares
// summed and rooted in double, then rounded to float), without its call: the geometry of every
// slur asks for a few dozen.
inline float BzLength(float x, float y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) return std::hypot(x, y);
    return float(std::sqrt(double(x) * double(x) + double(y) * double(y)));
}
// Makes the segment from anchor a to anchor b a half-round bulge on its right-hand side.
void BzRoundCaps(BezierPoint* anchors, short a, short b);

// Draws the picture scaled into `destination` in the current port with the Bezier comment and
// line procedures put in front of the port's own, which receive whatever those do not consume.
void QorbDrawPicture(PicHandle picture, const Rect* destination);
// The procedures installed during a replay.
void BzProcessPictComment(short kind, short dataSize, SysHandle dataHandle);
void BzProcessLine(Point newPt);
// Reads one comment text of `length` bytes; the anchors' points pass through `map`. True when the
// comment was a start or a stop comment and has been consumed. Never reads past `length`: a
// number missing at the end drops the anchor it belonged to.
bool BzProcessBezierCommand(const char* text, long length, bool recording, void (*map)(float* x, float* y));
// Maps a point from the frame of the picture being replayed to its destination.
void BzScalePt(float* x, float* y);

// Native drawing of shapes, owned by the platform image layer (platform/platform_images.*).
Boolean SystemDependantCanDrawBezier();
void SystemDependantBezierShape(CGrafPtr port, const BezierPoint* anchors, short count, uint16_t red, uint16_t green,
                                uint16_t blue, short penMode, short drawType, short lineCap, short lineJoin,
                                float miterLimit, short antialias);
