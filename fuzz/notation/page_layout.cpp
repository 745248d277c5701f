// Fuzz target for the page layout: the input is read as a native file, and whatever score the
// reader made is paginated under its first page setup, rescaled to 72 dpi and given its screen
// areas in print display; the document is then freed and must give back every block.
#include "fuzz/notation/fuzzed_document.h"
#include "registration/layer_hooks.h"

#include <cstdlib>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    long live = LiveBlockCount();
    DialogPartition document;
    if (PartitionHandle score = ReadFuzzedDocument(data, size, &document)) {
        // The reader's own finishing layout has run when the file asked for it; this one runs in
        // any case.
        LayOutFuzzedDocument(&document, score, 300);
        SetModeEcran(score, 0);
    }
    FreeFuzzedDocument(&document);
    if (LiveBlockCount() != live) std::abort();  // nothing the layout made is left behind
    return 0;
}
