// Fuzz target for the ABC reader and the transfer of its parts into staves: the input is read as
// an ABC file, its first two tunes each into a fresh empty score, and everything is freed; every
// block taken must be given back.
#include "fuzz/memory_file.h"
#include "import/abc/abc_reader.h"
#include "platform/core/memory.h"
#include "platform/files/current_file.h"
#include "registration/layer_hooks.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/views.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs past this size only make the run slower, not deeper.
    if (size > 65536) return 0;
    if (!WriteMemoryFile(data, size)) return 0;
    long live = LiveBlockCount();
    for (int tune = 0; tune < 2; tune++) {
        DialogPartition document;
        std::memset(&document, 0, sizeof document);
        if (CreePartitionVide(&document) == nullptr) continue;
        if (SonarelOpenFile(MemoryFilePath().c_str(), "rb")) {
            ChargeMusiqueABC(&document, tune, nullptr);
            CloseFile();
        }
        while (document.nbPartitions > 0 && document.partitions != nullptr)
            SupprimePartition(&document, document.partitions[0]);
        LiberePtr(&document.partitions);
        DisposeVuesDocument(&document);
        LibereHandle(&document.vues);
        LibereHandle(&document.miseEnPage);  // the page state the layout hooks make
        DisposeDocumentNatif(&document);
    }
    if (LiveBlockCount() != live) std::abort();
    return 0;
}
