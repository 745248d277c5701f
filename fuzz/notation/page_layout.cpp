// Fuzz target for the page layout: the input is read as a native file, and whatever score the
// reader made is paginated under its first page setup, rescaled to 72 dpi and given its screen
// areas in print display; the document is then freed and must give back every block.
#include "fuzz/memory_file.h"
#include "notation/layout/page_setup.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/page_records.h"
#include "notation/pages/pagination.h"
#include "notation/score_hooks.h"
#include "platform/core/memory.h"
#include "platform/files/current_file.h"
#include "platform/files/sample_streams.h"
#include "platform/files/temp_files.h"
#include "platform/graphics/zoom.h"
#include "score/document.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/views.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool registered = false;
    if (!registered) {
        RegisterNotationScoreHooks();
        registered = true;
    }
    if (!WriteMemoryFile(data, size)) return 0;
    long live = LiveBlockCount();
    if (!SonarelOpenFile(MemoryFilePath().c_str(), "rb")) return 0;
    DialogPartition document;
    std::memset(&document, 0, sizeof document);
    // The reader lays the score out as it finishes it when the file asks for a page display; the
    // layout below runs in any case.
    short lu = ChargeMusiqueStandard(&document);
    CloseFile();
    if (lu == 1 && document.partitionEditee != nullptr) {
        PartitionHandle score = document.partitionEditee;
        // Far fewer pages than a fuzzed setup could ask for keep a run short: the scale is held.
        if (MiseEnPage* m = GetMiseEnPageSorte(&document, 0)) {
            if (!(m->echelle >= 0.3f && m->echelle <= 4.0f)) m->echelle = 0.7f;
            if (m->pagesBlanches > 20 || m->pagesBlanches < 0) m->pagesBlanches = 0;
        }
        (*score)->resolutionImpression = 300;
        SetModeEcran(score, 2);
        RecalculeMiseEnPage(&document);
        CalculeAiresGlobalePageDocument(&document);
        InitAiresEcranImpression(&document);
        SetModeEcran(score, 0);
    }
    while (document.nbPartitions > 0) SupprimePartition(&document, document.partitions[0]);
    LiberePtr(&document.partitions);
    DisposeVuesDocument(&document);
    LibereHandle(&document.vues);
    DisposeDocumentNatif(&document);
    LibereHandle(&document.miseEnPage);
    ResetSampleStreamsForTests();
    ResetTempFilesForTests();
    SetDpiDest(144);
    if (LiveBlockCount() != live) std::abort();  // nothing the layout made is left behind
    return 0;
}
