// Offscreen drawing.
#include "platform/offscreens.h"

// stub: the graphics start-up that records what the system is has not been built; this system
// answers as Mac OS X did
Boolean CarboniseIsSystemeOffscreen() { return 1; }
