// The position bar and the playing cursor.
#include "host/position_bar/position_bar.h"

// stub: the position bar is not drawn yet
void PlugInDrawBarrePosMusique(PlugInInstance*) {}

// stub: the playing cursor on the page is not drawn yet
void PlugReTracePosMusique(PlugInInstance*) {}

// stub: the playing cursor on the page is not drawn yet, so there is none to remove
void PlugEffacePosMusique(PlugInInstance*) {}

// stub: neither the cursor nor the position bar is drawn yet, so there is nothing to update
void PlugInGereMontreMusique(PlugInInstance*) {}
