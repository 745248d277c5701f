// The native document a notation fuzz target works on: the input read as a native file, its
// score laid out in print display at a resolution, and everything freed again.
#pragma once

#include "fuzz/memory_file.h"
#include "notation/layout/page_setup.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/page_records.h"
#include "notation/pages/pagination.h"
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
#include <cstring>

// Reads the input into the document; its score, or null when the reader made none.
inline PartitionHandle ReadFuzzedDocument(const uint8_t* data, size_t size, DialogPartition* document)
{
    std::memset(document, 0, sizeof *document);
    if (!WriteMemoryFile(data, size) || !SonarelOpenFile(MemoryFilePath().c_str(), "rb")) return nullptr;
    // The reader lays the score out as it finishes it when the file asks for a page display.
    short lu = ChargeMusiqueStandard(document);
    CloseFile();
    return lu == 1 ? document->partitionEditee : nullptr;
}

// Paginates the score under its first page setup in print display at `dpi`.
inline void LayOutFuzzedDocument(DialogPartition* document, PartitionHandle score, short dpi)
{
    // Far fewer pages than a fuzzed setup could ask for keep a run short: the scale is held.
    if (MiseEnPage* m = GetMiseEnPageSorte(document, 0)) {
        if (!(m->echelle >= 0.3f && m->echelle <= 4.0f)) m->echelle = 0.7f;
        if (m->pagesBlanches > 20 || m->pagesBlanches < 0) m->pagesBlanches = 0;
    }
    (*score)->resolutionImpression = dpi;
    SetModeEcran(score, 2);
    RecalculeMiseEnPage(document);
    CalculeAiresGlobalePageDocument(document);
    InitAiresEcranImpression(document);
}

inline void FreeFuzzedDocument(DialogPartition* document)
{
    while (document->nbPartitions > 0) SupprimePartition(document, document->partitions[0]);
    LiberePtr(&document->partitions);
    DisposeVuesDocument(document);
    LibereHandle(&document->vues);
    DisposeDocumentNatif(document);
    LibereHandle(&document->miseEnPage);
    ResetSampleStreamsForTests();
    ResetTempFilesForTests();
    SetDpiDest(144);
}
