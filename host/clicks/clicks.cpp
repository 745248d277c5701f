// Clicks in an instance's area.
#include "host/clicks/clicks.h"

// stub: the click dispatch (look cycling, icon commands, position bar, scroll bars, page drag)
// and the contextual help come with the clicks part of the host
void PlugInClick(PlugInInstance*, Point) {}
