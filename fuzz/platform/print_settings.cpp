// Fuzz target for the reader of the saved print setup ("TPRINT.PRM": a signature, then the page
// format's and the print settings' flattened blocks, each after its 32-bit length): the input is
// the file. Whatever it holds, the print record must end with either both references or none it
// did not have, a validated record must give at least one copy from a first page of 1 or more, and
// every block taken is given back once the record's references are released.
#include "fuzz/memory_file.h"
#include "platform/core/memory.h"
#include "platform/graphics/printing.h"
#include "registration/layer_hooks.h"
#include "toolbox/alerts.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    ToolboxSetAlertEcho(false);  // a damaged block is reported by an alert each
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteMemoryFile(data, size)) return 0;
    long before = LiveBlockCount();
    Handle record = NewHandleMemClear(sizeof(TPrint), FourCC('P', 'R', 'N', 'T'));
    if (record == nullptr) return 0;
    PrOpen();
    FILE* file = std::fopen(MemoryFilePath().c_str(), "rb");
    if (file != nullptr) {
        OSErr err = CarboniseReadHPrint(file, record);
        std::fclose(file);
        TPrint* r = reinterpret_cast<TPrint*>(*record);
        if (err == noErr && (r->pageFormat == 0 || r->printSettings == 0)) std::abort();
        if (err == noErr && PrValidate(record)) {
            r = reinterpret_cast<TPrint*>(*record);
            if (r->iFstPage < 1 || r->iCopies < 1) std::abort();
        }
        r = reinterpret_cast<TPrint*>(*record);
        if (r->pageFormat != 0) PMReleasePageFormat(r->pageFormat);
        if (r->printSettings != 0) PMReleasePrintSettings(r->printSettings);
    }
    PrClose();
    LibereHandle(&record);
    if (LiveBlockCount() != before) std::abort();
    return 0;
}
