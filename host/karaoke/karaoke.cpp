// The karaoke panel.
#include "host/karaoke/karaoke.h"

// stub: no karaoke text is made yet, so there is none to free
void PlugInDisposeTexteKaraoke(PlugInInstance*) {}

// stub: the staves with lyrics are not looked for yet
Boolean PlugInIskaraokePossible(PlugInInstance*) { return false; }

// stub: the staves with lyrics are not counted yet
int16_t PlugInNbPorteesKaraoke(PlugInInstance*) { return 0; }
