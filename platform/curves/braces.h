// The shapes that join staves and the special lines of the notation: curly braces and square
// brackets (each also mirrored), dashed, dotted and wavy lines, and a thick straight line with
// smooth ends. Braces, bracket hooks and waves are variable-width curves (splines.h); the smooth
// line is a filled Bezier outline (bezier_shapes.h). Coordinates are pixels of the current port;
// the curves are antialiased when the smooth-rendering preference is on.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

// A brace opening to the right: its ends at the rectangle's right edge, its point at the left
// edge halfway down; `thickness` and `bend` in pixels. Nothing when the rectangle's bottom is
// negative. The inverse opens to the left.
void DrawAccolade(const Rect* rect, short thickness, short bend);
void DrawAccoladeInverse(const Rect* rect, short thickness, short bend);
// One half of a brace (the upper half with `upper` set), from its outer end to its point.
void DrawAccoladePart(const Rect* half, short thickness, short bend, short upper);
void DrawAccoladePartInverse(const Rect* half, short thickness, short bend, short upper);

// A square bracket on the left of the rectangle: a thick bar with curved hooks turning right at
// the ends that have them; `weight` sets the thickness and `hookOffset` (points) how far the
// hooks reach. The inverse stands at the right edge with hooks turning left.
void DrawBracket(const Rect* rect, short topHook, short bottomHook, short weight, short hookOffset);
void DrawBracketInverse(const Rect* rect, short topHook, short bottomHook, short weight, short hookOffset);

// A dashed line: dashes one step long, one step apart, the last joined to the end point; a line
// no longer than one step is solid. A step below 1 counts as 1.
void TraceLignePointillee(short x0, short y0, short x1, short y1, short step);
// A line of music-font dots, one every two steps; none for a line no longer than one step.
void TraceLigneDotted(short x0, short y0, short x1, short y1, short step);
// A wavy line of waves `period` long: curves in 8-bit text mode, rotated "~" glyphs of the music
// font in Unicode mode (at least one). A period below 1 counts as 1.
void TraceLigneOnde(short x0, short y0, short x1, short y1, short period);
// A straight line swept by a pen of `penWidth` x `penHeight` (a negative size takes 0.8 of the
// current pen's), filled smooth where the platform draws Bezier paths.
void DrawSmoothLine(double x0, double y0, double x1, double y1, double penWidth, double penHeight);
