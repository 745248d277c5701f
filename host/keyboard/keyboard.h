// The on-screen keyboard.
#pragma once

struct PlugInInstance;

void RazTouchesClavier(PlugInInstance* instance);
