// The scripting object and the page's language.
#include "host/scripting/script_object.h"

// stub: the scriptable object with its four properties is missing
NPObject* CreatePluginObject(NPP) { return nullptr; }

void DisposePluginObject(NPObject*) {}

// stub: the scriptable object is not offered yet
NPError NPP_GetValue(NPP, NPPVariable, void*) { return NPERR_GENERIC_ERROR; }

// stub: the language is not read from the page's navigator object yet
int16_t GetBrowserLanguage(NPP) { return 1; }
