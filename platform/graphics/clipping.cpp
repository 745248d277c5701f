// Clip regions of ports.
#include "platform/graphics/clipping.h"

#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/regions.h"

// Reads and narrows clip regions, handing them out as new regions that the receiver owns.
// AddRectAuClip saves the current clip and sets a narrower one; its result must go to RestaureClip
// once, innermost pair first, which puts the clip back and frees the region.
void CarboniseGetRegionBounds(RgnHandle region, Rect* bounds) { GetRegionBounds(region, bounds); }

RgnHandle CarboniseGetPortClipRegion(CGrafPtr port)
{
    RgnHandle copy = NewRgn();
    if (copy != nullptr) GetPortClipRegion(port, copy);
    return copy;
}

RgnHandle CarboniseGetCurrentPortClipRegion() { return CarboniseGetPortClipRegion(GetQDGlobalsThePort()); }

void CarboniseGetPortClipRect(CGrafPtr port, Rect* bounds)
{
    // Zeroed first, so a failed allocation yields an empty rectangle.
    if (bounds == nullptr) return;
    *bounds = {0, 0, 0, 0};
    RgnHandle clip = CarboniseGetPortClipRegion(port);
    if (clip == nullptr) return;
    GetRegionBounds(clip, bounds);
    DisposeRgn(clip);
}

RgnHandle AddRectAuClip(const Rect* rect)
{
    RgnHandle saved = NewRgn();
    RgnHandle narrowed = NewRgn();
    if (saved == nullptr || narrowed == nullptr) {
        DisposeRgn(saved);
        DisposeRgn(narrowed);
        return nullptr;
    }
    GetClip(saved);
    RectRgn(narrowed, rect);
    SectRgn(saved, narrowed, narrowed);
    SetClip(narrowed);
    // SetClip copies the region into the port, so this one can go.
    DisposeRgn(narrowed);
    return saved;
}

void RestaureClip(RgnHandle saved)
{
    if (saved == nullptr) return;
    SetClip(saved);
    DisposeRgn(saved);
}
