// The tutorial player as the rest of the host calls it.
#pragma once

#include "toolbox/mac_types.h"

#include <cstdio>

struct PlugInInstance;

void PlugZvtIdle(PlugInInstance* instance);
Boolean PlugZvtChargeFichier(PlugInInstance* instance);
FILE* PlugZvtNewFile(PlugInInstance* instance, const char* name);
Boolean PlugZvtNewBlock(PlugInInstance* instance);
void PlugZvtDisposeFichier(PlugInInstance* instance);
void PlugZvtRetraceAire(PlugInInstance* instance);
