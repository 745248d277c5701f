// The karaoke panel.
#pragma once

#include "toolbox/mac_types.h"

#include <cstdint>

// Declares karaoke queries and text disposal on an instance, needing only its incomplete type.
struct PlugInInstance;

void PlugInDisposeTexteKaraoke(PlugInInstance* instance);
Boolean PlugInIskaraokePossible(PlugInInstance* instance);
int16_t PlugInNbPorteesKaraoke(PlugInInstance* instance);
