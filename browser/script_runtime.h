// The browser's side of the plug-in scripting interface: identifiers, objects with their
// reference counts, calls through an object's class, variants, and the page's window and
// navigator objects the plug-in reads. Main thread only, as every scripting call of a browser.
#pragma once

#include "npapi/npapi.h"

#include <cstddef>
#include <functional>
#include <string>

namespace script_runtime {

// Fills the scripting entries of the browser's function table.
void Fill(NPNetscapeFuncs* functions);

NPIdentifier StringIdentifier(const char* name);
// The identifier's name ("" for a number identifier).
std::string IdentifierName(NPIdentifier identifier);
// The same, kept as long as the identifier (the process): "" for a number identifier.
const char* IdentifierText(NPIdentifier identifier);

NPObject* CreateObject(NPP npp, NPClass* aClass);
NPObject* Retain(NPObject* object);
void Release(NPObject* object);
void ReleaseVariant(NPVariant* variant);
bool Invoke(NPP npp, NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result);
bool GetProperty(NPP npp, NPObject* object, NPIdentifier name, NPVariant* result);
bool SetProperty(NPP npp, NPObject* object, NPIdentifier name, const NPVariant* value);
bool RemoveProperty(NPP npp, NPObject* object, NPIdentifier name);
bool HasProperty(NPP npp, NPObject* object, NPIdentifier name);
bool HasMethod(NPP npp, NPObject* object, NPIdentifier name);

// The objects made and not yet freed, whoever made them; and the releases of an object that
// was not alive (a count taken below zero), which a correct peer never makes.
size_t LiveObjects();
size_t BadReleases();

// What the page's window object tells and does: its navigator's texts, and `open`.
struct WindowInfo {
    std::string language;
    std::string userAgent;
    std::function<void(const std::string& url, const std::string& target)> open;
};
// A window object over `info` (which must outlive it), with a reference for the caller: its
// "navigator" property gives a navigator object ("language", "userAgent"), its "open" method
// calls `info.open`.
NPObject* CreateWindowObject(const WindowInfo* info);

}  // namespace script_runtime
