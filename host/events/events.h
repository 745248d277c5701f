// Events, idle work and keyboard shortcuts.
#pragma once

#include "npapi/npapi.h"

#include <cstdint>

struct PlugInInstance;
struct Point;

// Has the program's input polls (GetMouse, Button, GetKeys) read the browser's input record when
// the browser offers one, and the host's own state otherwise.
void PlugInstallInputPoll();
// True when the browser's record gives the mouse: `where` receives it in the instance's area.
bool PlugPolledMouse(PlugInInstance* instance, Point* where);

int16_t MyNPP_HandleEvent(PlugInInstance* instance, NPClassicEvent* event);
void PlugInIdle(PlugInInstance* instance);
// Copies the score's millisecond tables into the instance for the position bar.
void PlugCalculeCvtSec(PlugInInstance* instance);
// The played position in milliseconds, negative when nothing plays.
int32_t PlugCalculePosTempsJoue(PlugInInstance* instance);
