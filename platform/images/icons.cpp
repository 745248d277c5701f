// Colour icons from the resource file and palette-indexed icons from instrument data.
#include "platform/images/icons.h"

#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/offscreens.h"
#include "platform/images/platform_images.h"
#include "platform/curves/rotated_rects.h"
#include "toolbox/graphics/images.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

namespace {
// Draws icons into the current port from two sources: colour icon resources, loaded, plotted and
// disposed of on each call, and palette-indexed pixels, built into a temporary offscreen and
// copied out. The resource routines first offer the icon to DrawExtraIcon and go on to the
// resource when it returns 0. A missing resource generally shows as a painted rectangle, except in
// DrawIconButtonXY, which draws nothing.
Rect NaturalRect(CIconHandle icon, short h, short v)
{
    const Rect& bounds = (**icon).iconPMap.bounds;
    Rect r = {v, h, short(v + bounds.bottom - bounds.top), short(h + bounds.right - bounds.left)};
    return r;
}

// Plots the icon into the rectangle, or paints the rectangle when it cannot be loaded.
void PlotOrPaint(const Rect* rect, short iconID)
{
    CIconHandle icon = GetCIcon(iconID);
    if (icon == nullptr) {
        PaintRect(rect);
        return;
    }
    PlotCIcon(rect, icon);
    DisposeCIcon(icon);
}

// Pulls near-extreme values to the ends: 1 becomes 0 and 254 becomes 255, while 2 and 253 stay.
short Snap(uint8_t channel) { return channel < 2 ? 0 : channel > 253 ? 255 : channel; }
}  // namespace

short DrawExtraIcon(const Rect*, short) { return 0; }

void SonarelDrawIcon(const Rect* rect, short iconID)
{
    if (rect == nullptr || DrawExtraIcon(rect, iconID)) return;
    PlotOrPaint(rect, iconID);
}

void DrawIconXY(short iconID, short h, short v)
{
    // Stands in for the icon's size, unknown until it is loaded; also the area painted when
    // loading fails.
    Rect square = {v, h, short(v + 32), short(h + 32)};
    if (DrawExtraIcon(&square, iconID)) return;
    CIconHandle icon = GetCIcon(iconID);
    if (icon == nullptr) {
        PaintRect(&square);
        return;
    }
    Rect r = NaturalRect(icon, h, v);
    PlotCIcon(&r, icon);
    DisposeCIcon(icon);
}

void DrawIconButtonXY(short iconID, short h, short v)
{
    // Loaded here only to measure it; PlotOrPaint loads it again to draw.
    CIconHandle icon = GetCIcon(iconID);
    if (icon == nullptr) return;
    Rect r = NaturalRect(icon, h, v);
    DisposeCIcon(icon);
    if (iconID <= 0 || DrawExtraIcon(&r, iconID)) return;
    PlotOrPaint(&r, iconID);
}

void DrawIconButton(const Rect* rect, short iconID, short, short enabled)
{
    if (rect == nullptr) return;
    if (iconID > 0 && !DrawExtraIcon(rect, iconID)) PlotOrPaint(rect, iconID);
    // Applied even when iconID is 0 or less and no icon was drawn.
    if (!enabled) PaintWhiteBicRect(rect);
}

void DrawIconCustom(short width, short height, const uint8_t* palette, const uint8_t* pixels, const Rect* destination,
                    short paletteCount)
{
    if (palette == nullptr || pixels == nullptr || destination == nullptr || width <= 0 || height <= 0 ||
        paletteCount <= 0)
        return;
    Rect bounds = {0, 0, height, width};
    GWorldPtr world = OffscreenCreate(&bounds);
    if (world == nullptr) return;
    for (short y = 0; y < height; ++y)
        for (short x = 0; x < width; ++x) {
            int index = pixels[long(y) * width + x];
            // An index past the palette takes the last entry: 20 with 16 colours reads entry 15.
            if (index >= paletteCount) index = paletteCount - 1;
            const uint8_t* entry = palette + 4 * index;
            // All three channels must exceed 253 for the final argument to be 0; 254, 254, 100 is
            // stored as 255, 255, 100 with 255.
            if (entry[0] > 253 && entry[1] > 253 && entry[2] > 253)
                OffscreenSetPixel(world, x, y, 255, 255, 255, 0);
            else
                OffscreenSetPixel(world, x, y, Snap(entry[0]), Snap(entry[1]), Snap(entry[2]), 255);
        }
    ForeColor(blackColor);
    BackColor(whiteColor);
    OffscreenCopyBits(world, &bounds, destination, 0);
    QorbClosePortOffscreen(world);
}
