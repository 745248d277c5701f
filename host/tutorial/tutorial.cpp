// The tutorial player. Until it is built a tutorial downloads and its frames are read, but
// nothing is shown.
#include "host/tutorial/tutorial.h"

// stub: tutorials are not played yet
void PlugZvtIdle(PlugInInstance*) {}

// stub: the tutorial's area is not drawn yet
void PlugZvtRetraceAire(PlugInInstance*) {}
