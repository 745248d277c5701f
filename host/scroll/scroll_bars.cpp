// The scroll bars of the document area.
#include "host/scroll/scroll_bars.h"

// stub: the scroll bars are not drawn yet
void PlugInDrawAscenseurs(PlugInInstance*) {}

// stub: the maxima stay as they are until the scroll bars are built
void PlugInitAscenseurs(PlugInInstance*, short) {}

// stub: without scroll bars the track is one unit long and every scroll value is 0
int16_t GetTailleUtileAscenseur(PlugInInstance*, short) { return 1; }
