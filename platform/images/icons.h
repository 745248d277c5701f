// The small pictures of panels, buttons and lists: colour icons ('cicn' resources of the plug-in's
// resource file) and 32 x 32 palette-indexed icons kept in instrument data, drawn into the current
// port. A missing icon is never an error: its rectangle is painted with the current pen instead,
// so that a layout stays visible.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

// Plots the colour icon into the rectangle, or paints the rectangle when it is missing.
void SonarelDrawIcon(const Rect* rect, short iconID);
// Plots the colour icon at its natural size with its top-left corner at (h, v), or paints the
// 32 x 32 square there when it is missing.
void DrawIconXY(short iconID, short h, short v);
// The icon at its natural size at (h, v); nothing at all when it is missing.
void DrawIconButtonXY(short iconID, short h, short v);
// For a positive id the icon in the rectangle (painted when missing); a disabled button is then
// greyed: every other pixel of the rectangle turns white. `state` is not read.
void DrawIconButton(const Rect* rect, short iconID, short state, short enabled);
// An indexed icon: width x height bytes, row after row, each an index into `palette` (entries of
// red, green, blue and an unused byte; `paletteCount` of them, indexes past it take the last).
// Entries whose three channels are all above 253 are transparent; channels below 2 draw as 0 and
// above 253 as 255.
void DrawIconCustom(short width, short height, const uint8_t* palette, const uint8_t* pixels, const Rect* destination,
                    short paletteCount = 256);
// The hook for icons registered at run time: none are, so nothing is drawn and the result is 0.
short DrawExtraIcon(const Rect* rect, short iconID);
