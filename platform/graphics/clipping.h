// Clip regions of ports: copies of a port's clip, its bounds, and narrowing the current clip to a
// rectangle with the previous clip saved for the matching restore.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

void CarboniseGetRegionBounds(RgnHandle region, Rect* bounds);
// A new region holding a copy of the port's clip; the caller disposes of it. Null when memory fails.
RgnHandle CarboniseGetPortClipRegion(CGrafPtr port);
RgnHandle CarboniseGetCurrentPortClipRegion();
// The bounding rectangle of the port's clip region.
void CarboniseGetPortClipRect(CGrafPtr port, Rect* bounds);
// Intersects the current clip with the rectangle and returns the previous clip (a new region that
// RestaureClip gives back and disposes of). Pairs nest. Null when memory fails (the clip is then
// left as it was).
RgnHandle AddRectAuClip(const Rect* rect);
void RestaureClip(RgnHandle saved);
