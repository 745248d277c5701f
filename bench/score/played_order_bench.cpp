// Speed of the played-order computation on a 500-measure score carrying 40 repeat and jump
// records: six repeated sections with first and second endings, a segno, a To Coda, a Dal Segno
// al Coda and the coda. The order it computes holds 996 entries; the aim is well under a
// millisecond per computation.
#include "score/measure_table.h"
#include "score/partition.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <initializer_list>

namespace {
void Pose(PartitionHandle score, short sorte, short mesure, std::initializer_list<int> passes = {})
{
    short i = NewRupture(score);
    if (i < 0) return;
    Rupture r = TabPredefRupture[sorte];
    r.mesure = mesure;
    if (passes.size() != 0) {
        std::memset(r.passagesVolta, 0, sizeof(r.passagesVolta));
        for (int p : passes) r.passagesVolta[p] = 1;
    }
    if (r.action == kActionSegno || r.action == kActionCoda) r.cible = 0;
    GetRuptures(score)[i] = r;
}

PartitionHandle Score500()
{
    PartitionHandle score = NewPartition(nullptr);
    AddEltTabEltMesureRuban(score, 500);
    (*score)->nbMesures = 500;
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    for (short s = 0; s < 6; s++) {
        short debut = short(10 + s * 70);
        Pose(score, 3, debut);              // repeat start
        Pose(score, 9, short(debut + 20), {0});   // first ending
        Pose(score, 10, short(debut + 20));
        Pose(score, 4, short(debut + 20));  // repeat end
        Pose(score, 9, short(debut + 21), {1});   // second ending
        Pose(score, 10, short(debut + 21));
    }
    Pose(score, 11, 5);     // segno
    Pose(score, 14, 300);   // To Coda
    Pose(score, 20, 460);   // Dal Segno al Coda
    Pose(score, 12, 461);   // coda
    RecalculeMesureMaxRuptures(score);
    ClasseRuptures(score, -1);
    return score;
}

void BM_PlayedOrder500Measures40Records(benchmark::State& state)
{
    PartitionHandle score = Score500();
    for (auto _ : state) {
        CalculeTabCvtMesure(score);
        benchmark::DoNotOptimize((*score)->nbMesuresJouees);
    }
    state.counters["entries"] = (*score)->nbMesuresJouees;
    state.counters["records"] = (*score)->nbRuptures;
    DisposePartition(score);
}
BENCHMARK(BM_PlayedOrder500Measures40Records)->Unit(benchmark::kMicrosecond);
}  // namespace
