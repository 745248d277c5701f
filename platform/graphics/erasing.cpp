// Erasing with the theme drawing state normalised.
#include "platform/graphics/erasing.h"

#include "platform/graphics/patterns.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

namespace {
// Fills a rectangle, region or polygon with a colour by making it the background colour and
// running the matching QuickDraw erase. The shared helper saves both colours and the theme state,
// normalises the port, erases, then restores the theme state and finally the colours. A null
// colour does nothing, and the erase runs only if the theme state could be saved.
template <typename Erase>
void EraseInColour(const RGBColor* colour, Erase&& erase)
{
    if (colour == nullptr) return;
    RGBColor savedBack, savedFore;
    GetBackColor(&savedBack);
    RGBBackColor(colour);
    GetForeColor(&savedFore);
    ThemeDrawingState state = nullptr;
    if (GetThemeDrawingState(&state) == noErr) {
        NormalizeThemeDrawingState();
        PenPat(&PatWhite);
        // Set again because normalising the state replaces the background colour.
        RGBBackColor(colour);
        erase();
        // The `true` also releases the saved state, so it must not be used afterwards.
        SetThemeDrawingState(state, true);
    }
    RGBBackColor(&savedBack);
    RGBForeColor(&savedFore);
}
}  // namespace

void CarboniseEraseColorRect(const Rect* rect, const RGBColor* colour)
{
    EraseInColour(colour, [rect] { EraseRect(rect); });
}

void CarboniseEraseColorRgn(RgnHandle region, const RGBColor* colour)
{
    EraseInColour(colour, [region] { EraseRgn(region); });
}

void CarboniseErasePoly(PolyHandle polygon, const RGBColor* colour)
{
    EraseInColour(colour, [polygon] { ErasePoly(polygon); });
}

void CarboniseEraseRect(const Rect* rect)
{
    RGBColor back;
    GetBackColor(&back);
    CarboniseEraseColorRect(rect, &back);
}
