// Fuzz target for the native score file reader: the input is read as a whole native file into a
// fresh document, which is then freed; every block the read took must be given back.
#include "fuzz/memory_file.h"
#include "platform/files/current_file.h"
#include "platform/core/memory.h"
#include "platform/files/sample_streams.h"
#include "platform/files/temp_files.h"
#include "registration/layer_hooks.h"
#include "score/document.h"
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
    if (!WriteMemoryFile(data, size)) return 0;
    long live = LiveBlockCount();
    if (!SonarelOpenFile(MemoryFilePath().c_str(), "rb")) return 0;
    DialogPartition document;
    std::memset(&document, 0, sizeof document);
    ChargeMusiqueStandard(&document);
    CloseFile();
    while (document.nbPartitions > 0) SupprimePartition(&document, document.partitions[0]);
    LiberePtr(&document.partitions);
    DisposeVuesDocument(&document);
    LibereHandle(&document.vues);
    LibereHandle(&document.miseEnPage);  // the page state the layout hooks make
    DisposeDocumentNatif(&document);
    // A digital track brings up the stream table and the temporary files, which stay for the
    // process: they go back here so that only the read's own blocks are counted.
    ResetSampleStreamsForTests();
    ResetTempFilesForTests();
    if (LiveBlockCount() != live) std::abort();  // a read, failed or not, leaves nothing behind
    return 0;
}
