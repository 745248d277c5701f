// A page that shows a digital-track staff: four staves of quarter notes over a five-minute track
// (a decaying tone on every beat), laid out in print display at 72 dpi and its first page drawn
// into an offscreen, the track's cells reading their measures' samples from the stream at every
// drawing; the aim: under 10 ms.
#include "bench/notation/print_pages.h"
#include "bench/playback/bench_staves.h"
#include "bench/playback/tracks_bench_staff.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/page_drawing.h"
#include "notation/pages/page_records.h"
#include "notation/pages/pagination.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "registration/layer_hooks.h"
#include "score/measure_table.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/staff.h"
#include "score/views.h"
#include "toolbox/graphics/quickdraw.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr int kMesuresPiste = 150;

void BM_DrawTrackStaffPage(benchmark::State& state)
{
    DialogPartition doc;
    PartitionHandle score = NewPrintScore(&doc);
    // 150 measures of 4/4 at 120: the five minutes of the track.
    AddEltTabEltMesureRuban(score, short(kMesuresPiste));
    (*score)->nbMesures = short(kMesuresPiste);
    (*score)->tempo = 120;
    for (int p = 0; p < 4; p++) {
        std::vector<Signe> signes;
        for (int m = 0; m < kMesuresPiste; m++)
            for (int i = 0; i < 4; i++) {
                Signe s;
                RazNote(&s, int8_t(55 + p * 3 + (m + i) % 5), kDureeNoire);
                signes.push_back(s);
            }
        PoseSignes(NewPortee(score, kPorteeSolfege), signes, 0);
    }
    PorteeHandle piste = PisteTonaleBench(score, "FlxTraceBench");
    // Shown on the pages (a new track staff is not), framed, with its waveform and time stamps.
    (*piste)->cacheeEnPage = 0;
    PisteNumerique& reglages = (*piste)->fichier.piste;
    reglages.cadre = reglages.onde = reglages.horodatage = 1;
    FixeTextStyleStd(&reglages.styleHorodatage);
    reglages.styleHorodatage.tsSize = 9;

    LayOutForPrint(&doc, score);
    TimeFirstPage(state, &doc);
    state.counters["pages"] = CombienDePages(score);
    state.counters["track_shown"] = (*piste)->cacheeEnPage == 0;
    FreeDocument(&doc);
}
BENCHMARK(BM_DrawTrackStaffPage)->Unit(benchmark::kMillisecond);

}  // namespace
