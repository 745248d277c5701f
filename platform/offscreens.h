// Offscreen drawing: what the system offers for drawing off the screen.
#pragma once

#include "toolbox/mac_types.h"

// True on a system of the Mac OS X kind, as this one is; the preference for system offscreen
// drawing is then off.
Boolean CarboniseIsSystemeOffscreen();
