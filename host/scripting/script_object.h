// The scripting object of an instance and the browser's language as the page's window gives it.
#pragma once

#include "npapi/npapi.h"

#include <cstdint>

NPObject* CreatePluginObject(NPP instance);
void DisposePluginObject(NPObject* object);
NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value);
// The interface language (0 French, 1 English ...) of the browser; 1 when it cannot be had.
int16_t GetBrowserLanguage(NPP instance);
