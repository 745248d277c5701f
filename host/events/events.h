// Events, idle work and keyboard shortcuts.
#pragma once

#include "npapi/npapi.h"

#include <cstdint>

struct PlugInInstance;

int16_t MyNPP_HandleEvent(PlugInInstance* instance, NPClassicEvent* event);
void PlugInIdle(PlugInInstance* instance);
// Copies the score's millisecond tables into the instance for the position bar.
void PlugCalculeCvtSec(PlugInInstance* instance);
// The played position in milliseconds, negative when nothing plays.
int32_t PlugCalculePosTempsJoue(PlugInInstance* instance);
