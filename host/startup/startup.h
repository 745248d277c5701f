// Start-up and shutdown of the plug-in: the one-time set-up of every subsystem before the first
// instance, and the release of the shared resources after the last.
#pragma once

#include "npapi/npapi.h"

#include <cstdint>

extern short resFilePlugIn;  // the plug-in's resource file, 0 when closed

NPError NPP_Initialize();
NPError NPP_Shutdown();
short PlugInInit();
void PlugInInitDiagrammesAccords();
void PlugInDispose();

// Every layer's upward calls and the plug-in's own entries in the score model's table.
void PlugInRegisterHooks();
// The registration of the readers and layout calls of the layers that provide them.
void PlugInRegisterReaders();
