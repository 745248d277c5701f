// Drop shadows under panels, icons, help balloons and the magnifier and speech-bubble objects: a
// soft shadow (a grey mask of the shape blurred twice, lightened by an opacity, and used to darken
// the port through a deep mask) of a rectangle or of a colour icon's mask, and a stacked shadow
// (the shape painted several times in the blend mode, each layer one pixel nearer its place) of a
// polygon or an oval.
//
// Softness and opacity are percentages: softness 100 spreads the most, opacity 100 is the
// darkest; values outside 0..100 are held to it.
#pragma once

#include "toolbox/graphics/images.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

// The soft shadow of the rectangle moved by (dx, dy).
void PlotRectShadow(const Rect* rect, short dx, short dy, short softness, short opacity);
// The soft shadow of the icon's mask, for the icon drawn at (h, v), moved by (dx, dy).
void PlotCicnShadow(CIconHandle icon, short h, short v, short softness, short opacity, short dx, short dy);
// Blurs and lightens the mask (width x height bytes, row after row; 0 full shadow, 255 none) in
// place, then darkens the current port through it with its top-left corner at (left, top).
// Nothing is drawn when the offscreens cannot be made.
void CreateAndPlotShadow(uint8_t* mask, short width, short height, short left, short top, short softness,
                         short opacity);
// The stacked shadow of the polygon or the oval, `depth` layers deep (nothing for 0 or less); the
// shape is left where it was.
void TraceOmbrePoly(PolyHandle polygon, short depth);
void TraceOmbreCercle(const Rect* oval, short depth);
