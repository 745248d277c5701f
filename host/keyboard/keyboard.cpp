// The on-screen keyboard's key slots.
#include "host/keyboard/keyboard.h"

// stub: the on-screen keyboard's key slots are missing
void RazTouchesClavier(PlugInInstance*) {}
