// Pagination of a score of 20 staves of 4/4 measures of quarter notes, from 125 to 1000 measures,
// at the printer's 300 dpi on an A4 page, under the default page setup.
#include "notation/layout/page_setup.h"
#include "notation/pages/page_records.h"
#include "notation/pages/pagination.h"
#include "notation/score_hooks.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "registration/layer_hooks.h"
#include "score/measure_table.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/staff.h"
#include "score/upcalls.h"
#include "score/views.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

// Construction fills the whole score and its measure tables, so a benchmark that makes one before
// its loop times pagination alone; destruction releases what the score and document hold.
struct Document {
    DialogPartition doc;
    PartitionHandle score = nullptr;

    explicit Document(int measures)
    {
        std::memset(&doc, 0, sizeof doc);
        RegisterLayerHooks();
        // Every text measures 10 wide, so no font work enters the timing. This must follow the
        // registration, which would put the layers' own hook back.
        gScoreUpcalls.largeurTexteMusical = [](const char*, short) -> int32_t { return 10; };
        GetMisesEnPageDocument(&doc);
        score = NewPartition(&doc);
        for (int s = 0; s < 20; s++) {
            PorteeHandle staff = NewPortee(score, kPorteeSolfege);
            int32_t n = measures * 4;
            // Rounded up to whole blocks: 125 measures give 500 signs, and a partly filled last
            // block still gets its full room.
            int32_t blocks = (n + kBlocSignes - 1) / kBlocSignes;
            RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), int32_t(sizeof(Signe)) * blocks * kBlocSignes);
            for (int32_t k = 0; k < n; k++) {
                Signe& sign = (*(*staff)->signes)[k];
                RazNote(&sign, int8_t(60 + k % 4), kDureeNoire);
            }
            (*staff)->nbSignes = n;
            (*staff)->dureeCache = -1;
        }
        // The notes were written straight into the sign handles, so the tables are marked stale
        // first, then rebuilt from them.
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltTemps);
    }
    ~Document()
    {
        while (doc.nbPartitions > 0 && doc.partitions != nullptr) SupprimePartition(&doc, doc.partitions[0]);
        LiberePtr(&doc.partitions);
        DisposeVuesDocument(&doc);
        DisposeDocumentNatif(&doc);
        LibereHandle(&doc.miseEnPage);
    }
};

void BM_Paginate20Staves(benchmark::State& state)
{
    Document d(int(state.range(0)));
    // The rectangle runs top, left, bottom, right: 3504 by 2475 dots at 300 dpi is 11.68 by 8.25
    // inches.
    PrInfo a4 = {300, 300, Rect{0, 0, 3504, 2475}};
    MiseEnPage* m = GetMiseEnPageSorte(&d.doc, 0);
    for (auto _ : state) {
        MetsEnPageDocument(&d.doc, m, &a4);
        benchmark::DoNotOptimize(CombienDePages(d.score));
    }
    state.counters["pages"] = CombienDePages(d.score);
    // The fit is against measures, with staves fixed at 20: 1000 measures mean 80,000 notes.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Paginate20Staves)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
