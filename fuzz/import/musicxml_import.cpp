// Fuzz target for the whole MusicXML import: the input is read as a MusicXML document into a
// fresh document (parts, measures, events, notes and spanners), which is then freed; every block
// the import took must be given back, whatever the document held.
#include "import/musicxml/musicxml_import.h"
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
    // Every note is placed among the signs before it: a large document costs its square.
    if (size > (1u << 18)) return 0;
    long live = LiveBlockCount();
    Handle texte = NewHandleMem(uint32_t(size), FourCC('f', 'u', 'z', 'z'));
    if (texte == nullptr) return 0;
    if (size > 0) std::memcpy(*texte, data, size);
    DialogPartition document;
    std::memset(&document, 0, sizeof document);
    ChargeMusiqueXML(&document, texte);
    LibereHandle(&texte);
    while (document.nbPartitions > 0) SupprimePartition(&document, document.partitions[0]);
    LiberePtr(&document.partitions);
    DisposeVuesDocument(&document);
    LibereHandle(&document.vues);
    LibereHandle(&document.miseEnPage);  // the page setup a file's layout leaves with the document
    DisposeDocumentNatif(&document);
    ResetSampleStreamsForTests();
    ResetTempFilesForTests();
    if (LiveBlockCount() != live) std::abort();  // an import, whatever it met, leaves nothing behind
    return 0;
}
