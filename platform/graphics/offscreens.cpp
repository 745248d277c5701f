// Offscreen worlds and the current port.
#include "platform/graphics/offscreens.h"

#include "platform/graphics/graphics_startup.h"
#include "toolbox/graphics/ports.h"

// Creates and describes offscreen worlds and switches the current port. QorbInitOffscreenSystem
// records the graphics device current at start-up, and QorbSetPortOffscreen pairs later ports with
// it, using the main device until then.
GDHandle OriginalGDevice = nullptr;

short QorbInitOffscreenSystem(Rect* bounds)
{
    OriginalGDevice = GetGDevice();
    if (bounds != nullptr) *bounds = (*OriginalGDevice)->gdRect;
    return GetPixDepth((*OriginalGDevice)->gdPMap);
}

GWorldPtr QorbCreatePortOffscreen(short width, short height, short depth, bool paintedWhole)
{
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // Rect order is top, left, bottom, right, so height comes before width.
    Rect bounds = {0, 0, height, width};
    GWorldPtr world = nullptr;
    OSErr err = NewGWorld(&world, depth, &bounds, nullptr, nullptr, paintedWhole ? useTempMem | unsetPix : useTempMem);
    // Restored before the error test, so failure also leaves the caller's port and device current.
    SetGWorld(savedPort, savedDevice);
    if (err != noErr || world == nullptr) return nullptr;
    // The pixels stay locked from here on, so the base address given by QorbGetInfoOffscreen does
    // not move.
    LockPixels(GetGWorldPixMap(world));
    return world;
}

void QorbClosePortOffscreen(GWorldPtr world)
{
    if (world != nullptr) DisposeGWorld(world);
}

Ptr QorbGetInfoOffscreen(GWorldPtr world, Rect* bounds, long* rowBytes, short* depth)
{
    if (world == nullptr) return nullptr;
    PixMapHandle pm = GetGWorldPixMap(world);
    // Masks off the top bit, a pixel map flag and not part of the length: 0x8190 gives 0x0190, or
    // 400 bytes.
    if (rowBytes != nullptr) *rowBytes = GetPixRowBytes(pm) & 0x7FFF;
    if (depth != nullptr) *depth = GetPixDepth(pm);
    if (bounds != nullptr) GetPortBounds(world, bounds);
    return GetPixBaseAddr(pm);
}

void QorbSetPortOffscreen(CGrafPtr port)
{
    SetGWorld(port, OriginalGDevice != nullptr ? OriginalGDevice : GetMainDevice());
}

CGrafPtr QorbGetPortOffscreen(CGrafPtr* port)
{
    CGrafPtr current = nullptr;
    GetGWorld(&current, nullptr);
    if (port != nullptr) *port = current;
    return current;
}

Boolean CarboniseIsSystemeOffscreen() { return isMacOsX; }
