// The program's offscreen layer: offscreen worlds made with their pixels locked for life, what
// they hold, and the switch of the current port, which always pairs a port with the main device.
#pragma once

#include "toolbox/mac_types.h"
#include "toolbox/graphics/quickdraw_types.h"

// The main graphics device, saved by QorbInitOffscreenSystem.
extern GDHandle OriginalGDevice;

// Saves the main device; `bounds` (optional) receives its bounds. The device's pixel depth.
short QorbInitOffscreenSystem(Rect* bounds);
// A world of width x height pixels at `depth` (24 gives 32-bit pixels) in temporary memory, its
// pixels locked; null when it cannot be made. The current port is left as it was. Its pixels are
// white, or, when `paintedWhole` (the caller paints them all before reading any), left unset: a
// page's enlarged offscreen is 30 MB that the white would only fill for the erase to fill again.
GWorldPtr QorbCreatePortOffscreen(short width, short height, short depth, bool paintedWhole = false);
void QorbClosePortOffscreen(GWorldPtr world);  // null is ignored
// The world's base address; `bounds`, `rowBytes` (without the pixel-map flag) and `depth` are
// filled when given. Null for a null world.
Ptr QorbGetInfoOffscreen(GWorldPtr world, Rect* bounds, long* rowBytes, short* depth);
// Makes a window's, dialog's or offscreen's port current, with the main device.
void QorbSetPortOffscreen(CGrafPtr port);
// The current port, also written to `port` when given.
CGrafPtr QorbGetPortOffscreen(CGrafPtr* port = nullptr);

// True on a system of the Mac OS X kind, as this one is; the preference for system offscreen
// drawing is then off.
Boolean CarboniseIsSystemeOffscreen();
