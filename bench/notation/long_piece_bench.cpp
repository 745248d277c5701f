// Page layout of a long piece that has measures but no staves, read from a native file of 1000 to
// 7999 measures (the most a score holds), each measure without width and ending its line: no
// width ever stops a line's positions, so a layout whose cost grows with the measures left after
// each line shows here at once. The aim is linear growth.
#include "bench/staff_names.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/pagination.h"
#include "notation/score_hooks.h"
#include "platform/core/memory.h"
#include "platform/files/current_file.h"
#include "platform/graphics/zoom.h"
#include "registration/layer_hooks.h"
#include "score/document.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/upcalls.h"
#include "score/views.h"
#include "tests/support/native_writer.h"
#include "tests/support/scratch.h"
#include "toolbox/resources.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>

namespace {

void BM_LayOutLongPieceWithoutStaves(benchmark::State& state)
{
    ScratchFolder scratch;
    short ressources = OuvreNomsPortees(scratch);
    RegisterLayerHooks();

    NativeDocument d;
    NativeScore s;
    NativeMeasure mesure;
    mesure.width = 0;
    mesure.marginLeft = 0;
    mesure.breaks = 1;  // a line ends after every measure
    s.measures.assign(size_t(state.range(0)), mesure);
    d.scores.push_back(s);
    NativeWriter w;
    WriteNativeFile(w, d);
    const std::string chemin = scratch.file("long.mus");
    DialogPartition document;
    std::memset(&document, 0, sizeof document);
    // The reader's own finishing layout is left out: the loop lays the piece out below.
    auto recalcule = gScoreUpcalls.recalculeMiseEnPage;
    gScoreUpcalls.recalculeMiseEnPage = nullptr;
    short lu = 0;
    if (w.SaveFile(chemin) && SonarelOpenFile(chemin.c_str(), "rb")) {
        lu = ChargeMusiqueStandard(&document);
        CloseFile();
    }
    gScoreUpcalls.recalculeMiseEnPage = recalcule;
    if (lu != 1 || document.partitionEditee == nullptr) {
        state.SkipWithError("the file did not load");
    } else {
        PartitionHandle score = document.partitionEditee;
        (*score)->resolutionImpression = 300;
        SetModeEcran(score, 2);
        for (auto _ : state) {
            RecalculeMiseEnPage(&document);
            benchmark::DoNotOptimize(CombienDePages(score));
        }
        state.counters["measures"] = (*score)->nbMesures;
        state.counters["pages"] = CombienDePages(score);
        SetModeEcran(score, 0);
    }
    state.SetComplexityN(state.range(0));
    while (document.nbPartitions > 0 && document.partitions != nullptr)
        SupprimePartition(&document, document.partitions[0]);
    LiberePtr(&document.partitions);
    DisposeVuesDocument(&document);
    LibereHandle(&document.vues);
    DisposeDocumentNatif(&document);
    LibereHandle(&document.miseEnPage);
    SetDpiDest(72);
    if (ressources > 0) CloseResFile(ressources);
}
BENCHMARK(BM_LayOutLongPieceWithoutStaves)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(7999)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
