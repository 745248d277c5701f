// Clicks in an instance's area: the icon bar's commands, the position bar, the scroll bars, the
// page and the contextual help.
#pragma once

#include "toolbox/mac_types.h"

struct PlugInInstance;

// A mouse down at `where` (the area's coordinates), inside a drawing pass.
void PlugInClick(PlugInInstance* instance, Point where);
