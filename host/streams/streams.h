// Streams, windows and cache files: every download is written to a new file of the cache folder,
// which stays the lasting copy of the document; the window changes, printing and the destruction
// of an instance.
#pragma once

#include "npapi/npapi.h"
#include "toolbox/mac_types.h"

#include <cstddef>
#include <cstdint>

struct PlugInInstance;

extern short volumeCache;
extern long PathCache;   // 0 until looked up
extern long idFileCache; // the next cache file number to try

NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
int32_t NPP_WriteReady(NPP instance, NPStream* stream);
int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
// A complete stream is read at once: the answer is NPERR_GENERIC_ERROR when the readers could not
// load the document (the alert said why), so that a browser can tell the page did not show it.
NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
NPError NPP_SetWindow(NPP instance, NPWindow* window);
void NPP_Print(NPP instance, NPPrint* platformPrint);
NPError NPP_Destroy(NPP instance, NPSavedData** save);

void InitPathCache();
OSErr SetPathCache();
// Writes into `name` the first "F%08ld.<extension>" that names no file of the current folder.
void NewCacheFile(char* name, size_t size, const char* extension);
Boolean PlugOpenFile(PlugInInstance* instance);
void DeleteFichierCache(PlugInInstance* instance);
// Makes the document usable (reading it from the cache file when it is not in memory); true when
// a document is loaded afterwards. Every use of a document is bracketed by these two.
Boolean PlugBeginFile(PlugInInstance* instance);
void PlugEndFile(PlugInInstance* instance);

// Puts the instance at its place in the list, sorted by the top, then the left, of its area.
void PlugInsereInstanceDansListe(PlugInInstance* instance);
void PlugRetireInstanceDeListe(PlugInInstance* instance);
// For tests: forgets the cache folder and restarts the file numbers, as at start-up.
void ResetCacheForTests();
