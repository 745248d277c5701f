// Speed of the two most called conversions, measure to written time and written time to measure,
// on a score of 30 staves whose time signature changes every few measures: on the main thread
// (the working table, brought up to date first) and on another thread (the published copy, as the
// audio task reads it). Each query is a binary search over the start times: its cost grows with
// the logarithm of the measure count, which the three sizes show.
#include "score/measure_table.h"
#include "score/partition.h"
#include "score/staff.h"
#include "score/conversions/time_conversions.h"
#include "toolbox/threads.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {
constexpr int kPortees = 30;

struct Partition30 {
    PartitionHandle score = nullptr;
    int32_t fin = 0;
    std::vector<int32_t> temps;    // random written times inside the score
    std::vector<int32_t> mesures;  // random measures
};

// A score of `nbMesures` measures: 4/4, 3/4, 6/8 and 5/4 in turn every 7 measures, 30 staves of
// eighth notes filling them.
Partition30& Score(int nbMesures)
{
    static std::vector<std::pair<int, Partition30>> faites;
    for (auto& [n, p] : faites)
        if (n == nbMesures) return p;
    Partition30 p;
    p.score = NewPartition(nullptr);
    AddEltTabEltMesureRuban(p.score, short(nbMesures));
    (*p.score)->nbMesures = short(nbMesures);
    static const int16_t kSignatures[4][2] = {{4, 4}, {3, 4}, {6, 8}, {5, 4}};
    for (int m = 0; m < nbMesures; m += 7) {
        DivisionTemporelle d;
        InitDivisionTemporelleStd(&d);
        d.numerateur = d.numerateurAffiche = kSignatures[(m / 7) % 4][0];
        d.denominateur = d.denominateurAffiche = kSignatures[(m / 7) % 4][1];
        FixeDivisionMesurePartition(p.score, short(m), &d, 1, 0, 0);
    }
    UpdateTabEltMesure(p.score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    p.fin = CvtMesureEnTemps(p.score, nbMesures);
    int32_t croches = p.fin / (kDureeNoire / 2);
    for (int i = 0; i < kPortees; i++) {
        PorteeHandle staff = NewPortee(p.score, 0);
        int32_t blocs = (croches + kBlocSignes - 1) / kBlocSignes;
        RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), int32_t(sizeof(Signe)) * blocs * kBlocSignes);
        for (int32_t k = 0; k < croches; k++) RazNote(&(*(*staff)->signes)[k], int8_t(48 + (k + i) % 36), kDureeNoire / 2);
        (*staff)->nbSignes = croches;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; i++) {
        p.temps.push_back(int32_t(rng() % uint32_t(p.fin)));
        p.mesures.push_back(int32_t(rng() % uint32_t(nbMesures)));
    }
    // The queries below find the table built: no recomputation is timed.
    CvtTempsEnMesure(p.score, 0);
    faites.emplace_back(nbMesures, p);
    return faites.back().second;
}

// Runs the loop as the audio task does: on a thread that is not the main one.
class CommeLaTacheAudio {
public:
    CommeLaTacheAudio() { std::thread([] { ToolboxSetMainThread(); }).join(); }
    ~CommeLaTacheAudio() { ToolboxSetMainThread(); }
};

void BM_CvtTempsEnMesure(benchmark::State& state)
{
    Partition30& p = Score(int(state.range(0)));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(CvtTempsEnMesure(p.score, p.temps[i++ & 4095]));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CvtTempsEnMesure)->Arg(250)->Arg(2000)->Arg(7999);

void BM_CvtMesureEnTemps(benchmark::State& state)
{
    Partition30& p = Score(int(state.range(0)));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(CvtMesureEnTemps(p.score, p.mesures[i++ & 4095]));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CvtMesureEnTemps)->Arg(250)->Arg(2000)->Arg(7999);

void BM_CvtTempsEnMesureTacheAudio(benchmark::State& state)
{
    Partition30& p = Score(int(state.range(0)));
    CommeLaTacheAudio audio;
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(CvtTempsEnMesure(p.score, p.temps[i++ & 4095]));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CvtTempsEnMesureTacheAudio)->Arg(250)->Arg(2000)->Arg(7999);

void BM_CvtMesureEnTempsTacheAudio(benchmark::State& state)
{
    Partition30& p = Score(int(state.range(0)));
    CommeLaTacheAudio audio;
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(CvtMesureEnTemps(p.score, p.mesures[i++ & 4095]));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CvtMesureEnTempsTacheAudio)->Arg(250)->Arg(2000)->Arg(7999);
}  // namespace
