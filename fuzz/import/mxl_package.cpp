// Fuzz target for "mxl" packages: the input is taken as a zip archive and its root document found
// through its container (or its first MusicXML entry), as the importer's unpacking does; the
// document itself is the musicxml_import target's. Whatever the archive holds, a failure says why,
// the root document stays within the expansion limit and every block is given back.
#include "fuzz/memory_file.h"
#include "import/musicxml/musicxml_import.h"
#include "platform/codecs/archives.h"
#include "platform/core/memory.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdlib>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteMemoryFile(data, size)) return 0;
    long live = LiveBlockCount();
    Handle racine = LoadMXL(MemoryFilePath().c_str());
    if (racine == nullptr && XMLGetDerniereErreur()[0] == 0) std::abort();
    if (racine != nullptr && GetTailleHandle(racine) > kTailleMaxEntreeZip) std::abort();
    LibereHandle(&racine);
    if (LiveBlockCount() != live) std::abort();
    return 0;
}
