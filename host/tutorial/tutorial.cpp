// The tutorial player. Until it is built a tutorial downloads into its cache file like any
// document and shows nothing.
#include "host/tutorial/tutorial.h"

#include "toolbox/files.h"

// stub: tutorials are not played yet
void PlugZvtIdle(PlugInInstance*) {}

// stub: tutorials are not decoded yet
Boolean PlugZvtChargeFichier(PlugInInstance*) { return false; }

// stub: the tutorial's two files are one plain download file until the tutorial format is read
FILE* PlugZvtNewFile(PlugInInstance*, const char* name) { return ToolboxOpenFile(name, "wbx"); }

// stub: the tutorial's blocks are not decoded while they arrive
Boolean PlugZvtNewBlock(PlugInInstance*) { return true; }

// stub: no tutorial files beyond the cache file yet
void PlugZvtDisposeFichier(PlugInInstance*) {}

// stub: the tutorial's area is not drawn yet
void PlugZvtRetraceAire(PlugInInstance*) {}
