// Erasing in a given colour with the theme drawing state normalised, so that no theme pattern or
// pen state of the port shows through.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

void CarboniseEraseColorRect(const Rect* rect, const RGBColor* colour);
void CarboniseEraseColorRgn(RgnHandle region, const RGBColor* colour);
void CarboniseErasePoly(PolyHandle polygon, const RGBColor* colour);
// In the current background colour.
void CarboniseEraseRect(const Rect* rect);
