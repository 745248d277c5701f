// The graphics start-up: what the system is (its version, the Appearance Manager), and the
// checks made once when the plug-in starts.
#pragma once

#include "toolbox/mac_types.h"

#include <cstdint>

extern uint8_t isMacOsX;          // the system version is 0x1000 or later
extern int32_t MacOsXVersion;     // the system version read at start-up
extern uint8_t haveAppearanceMgr; // the Appearance Manager is there at version 0x110 or later

// Reads the system's answers, registers as an Appearance client, chooses the path separator,
// checks the graphics system of an old system (alert 140; the answer ends nothing here) and saves
// the main device.
void CarboniseInitQuickdDraw();
Boolean CarboniseIsMacOsX();
Boolean CarboniseIsApparenceManager();
