// A page of 12 staves of 40 measures in print display at 72 dpi drawn into an offscreen: staff
// lines, clefs, keys, time signatures and bar lines (the signs are not drawn yet).
#include "notation/pages/display_modes.h"
#include "notation/pages/page_drawing.h"
#include "notation/pages/page_records.h"
#include "notation/pages/pagination.h"
#include "notation/score_hooks.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/staff.h"
#include "score/upcalls.h"
#include "score/views.h"
#include "toolbox/graphics/quickdraw.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

void BM_DrawPage12Staves40Measures(benchmark::State& state)
{
    DialogPartition doc;
    std::memset(&doc, 0, sizeof doc);
    RegisterNotationScoreHooks();
    SetDpiDest(72);
    GetMisesEnPageDocument(&doc);
    PartitionHandle score = NewPartition(&doc);
    for (int s = 0; s < 12; s++) {
        PorteeHandle staff = NewPortee(score, kPorteeSolfege);
        const int32_t n = 40 * 4;
        RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), int32_t(sizeof(Signe)) * kBlocSignes);
        for (int32_t k = 0; k < n; k++) RazNote(&(*(*staff)->signes)[k], int8_t(60 + k % 4), kDureeNoire);
        (*staff)->nbSignes = n;
        (*staff)->dureeCache = -1;
        Tonalite key;
        CvtTonaliteStdEnTonalite(short(s % 15), 1, &key);
        InsereEltTabTonalite(staff, 0, &key, nullptr, 7, 0, -1);
    }
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltTemps);
    (*score)->resolutionImpression = 72;
    SetModeEcran(score, 2);
    RecalculeMiseEnPage(&doc);
    CalculeAiresGlobalePageDocument(&doc);
    InitAiresEcranImpression(&doc);

    Rect bounds = {0, 0, 1200, 900};
    GWorldPtr sheet = nullptr;
    CGrafPtr before = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&before, &device);
    NewGWorld(&sheet, 32, &bounds, nullptr, nullptr, 0);
    SetGWorld(sheet, nullptr);
    for (auto _ : state) {
        EraseRect(&bounds);
        benchmark::DoNotOptimize(TracePageDocument(&doc, 1, 1.0f, 1, 1));
    }
    state.counters["pages"] = CombienDePages(score);
    SetGWorld(before, device);
    DisposeGWorld(sheet);
    while (doc.nbPartitions > 0 && doc.partitions != nullptr) SupprimePartition(&doc, doc.partitions[0]);
    LiberePtr(&doc.partitions);
    DisposeVuesDocument(&doc);
    DisposeDocumentNatif(&doc);
    LibereHandle(&doc.miseEnPage);
}
BENCHMARK(BM_DrawPage12Staves40Measures)->Unit(benchmark::kMillisecond);

}  // namespace
