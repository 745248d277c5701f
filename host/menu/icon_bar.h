// The icon bar: which icons are shown, its geometry, and its drawing.
#pragma once

#include <cstdint>

struct PlugInInstance;

int16_t PlugInAdjustMenu(PlugInInstance* instance);
void PlugInDrawMenu(PlugInInstance* instance);
