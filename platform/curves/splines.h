// Smooth curves of varying width through a few points (slurs, ties, braces, bracket hooks, waves),
// solid or dotted, in the current port's foreground colour.
//
// A curve passes through every point; between two points it is a cubic arc whose end tangents
// come from the neighbouring points and whose bulge is set by the tension (6 gives the cubic
// Bezier with control points at a third of the chord). A solid curve is filled as a smooth
// outline when the platform draws Bezier paths and the pen mode is not pattern XOR; otherwise,
// with the curve-smoothing preference on, it is subdivided into a point array that is
// scan-converted as discs and tapered capsules; without it (or without memory for the array) each
// small piece is drawn at once as a thick line, an antialiased span run or a dot. While a
// poly-spline session is open (printing), the pieces of a directly drawn solid curve are
// collected and painted as one polygon.
//
// Widths are given in tenths of a pixel. Main thread only.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

// One point of a curve. `seg`, `box` and `active` are working fields.
struct SplinePoint {
    int32_t seg;   // the control segment a generated point belongs to
    float x;
    float y;
    float width;   // tenths of a pixel from the caller; rescaled in place while drawing
    short top, left, bottom, right;  // the pixel box of the point's disc
    uint8_t active;
};

// One straight piece of a curve collected during a poly-spline session.
struct PolySplinePiece {
    float x0, y0, x1, y1;  // start and end
    float w0, w1;          // widths in pixels at the start and the end
    float tx, ty;          // unit tangent at the start
    uint8_t used;          // visited mark of the outline walk
};

// What the rasterising paths draw into, taken from the current port by `InitContext`.
struct SplineContext {
    CGrafPtr port;
    PixMapHandle pixmap;
    Rect aireDraw;         // bounds of the port's clip region
    RGBColor rgbForeColor;
};
extern SplineContext gSplineContext;

// The style of the curve being drawn: 0 solid, 2 dotted.
extern short TypeAction;
extern uint8_t isPolySplineEngaged;
// The last dot painted by the direct dotted path; carried from one curve to the next.
extern SplinePoint lastPt;

// A solid curve.
void cspline(int antialias, SplinePoint* points, short count, float tension, int step);
// A dotted curve (no antialiasing while the curve-smoothing preference is off).
void csplinepointille(int antialias, SplinePoint* points, short count, int tension, int step);
// A solid curve through up to 16 points given as int triples x, y, width (tenths of a pixel),
// ended by -32768 in the place of an x; tension 6.
void CSplineList(int antialias, int step, ...);
// Draws one curve in the current style. The widths and `seg` fields of `points` are changed: a
// caller that draws the same array twice refills it. Nothing for fewer than two points or a step
// that is not positive.
void TraceSpline(SplinePoint* points, short count, float tension, int step, int antialias);

void StartPolySplineSession();
void EndPolySplineSession();
// Fills the drawing context from the current port and locks its pixels.
void InitContext();

// The unit normal on the right-hand (`Droite`) or left-hand side of the direction of travel at a
// point, from the previous point, the point and the next point (y pointing down).
void BzGetMedianeDroite(float px, float py, float x, float y, float nx, float ny, float* rx, float* ry);
void BzGetMedianeGauche(float px, float py, float x, float y, float nx, float ny, float* rx, float* ry);
