// The mixer panel.
#include "host/mixer/mixer.h"

// stub: the mixer's values are not read from the document yet
void PlugMixerGetValues(PlugInInstance*) {}

// stub: no mixer record is made yet, so there is none to free
void PlugDisposeMixer(PlugInInstance*) {}

// stub: the mixer panel is not drawn yet
void PlugInMixerDocument(PlugInInstance*) {}
