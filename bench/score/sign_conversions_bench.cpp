// Sign index and time conversions on a large score: 2000 measures of 4/4 on 30 staves of varied
// rhythms (chords, triplets, filler rests), some 15000 signs a staff. Random times and indexes
// once the start times are cached, sequential times through the last-search pair, the first fill
// after a clear, and random times on staves of growing length (the search is logarithmic).
#include "platform/core/memory.h"
#include "score/measure_table.h"
#include "score/partition.h"
#include "score/conversions/sign_conversions.h"
#include "score/staff.h"
#include "score/editing/staff_management.h"
#include "toolbox/threads.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {
constexpr int kMesures = 2000;
constexpr int kPortees = 30;
constexpr int32_t q = kDureeNoire;

Signe Note(int8_t hauteur, int32_t duree, bool accord = false)
{
    Signe s;
    RazNote(&s, hauteur, duree);
    if (accord) s.flags |= kFlagAccord;
    return s;
}

// A measure of 4/4 in one of a few rhythms.
void Mesure(std::mt19937& rng, std::vector<Signe>& s)
{
    int8_t h = int8_t(48 + rng() % 30);
    switch (rng() % 6) {
    case 0:
        for (int k = 0; k < 4; k++) s.push_back(Note(int8_t(h + k), q));
        break;
    case 1:
        for (int k = 0; k < 8; k++) s.push_back(Note(int8_t(h + k % 3), q / 2));
        break;
    case 2:  // a chord, a triplet of quarters
        s.push_back(Note(h, 2 * q, true));
        s.push_back(Note(int8_t(h + 4), 2 * q, true));
        s.push_back(Note(int8_t(h + 7), 2 * q));
        for (int k = 0; k < 3; k++) s.push_back(Note(int8_t(h + k), 2 * q / 3));
        break;
    case 3:  // sixteenths and a filler rest
        for (int k = 0; k < 8; k++) s.push_back(Note(int8_t(h + k), q / 4));
        s.push_back(Note(kSigneBlanc, 2 * q));
        break;
    case 4:
        s.push_back(Note(h, 3 * q));
        s.push_back(Note(kSigneSilence, q));
        break;
    default:
        for (int k = 0; k < 16; k++) s.push_back(Note(int8_t(h + k % 5), q / 4, k % 4 == 0 && k < 15));
        break;
    }
}

PorteeHandle NouvellePortee(PartitionHandle score, const std::vector<Signe>& s)
{
    PorteeHandle staff = AllouePortee();
    int32_t blocs = (int32_t(s.size()) + kBlocSignes - 1) / kBlocSignes;
    (*staff)->signes = reinterpret_cast<SigneHandle>(
        NewHandleMem(uint32_t(sizeof(Signe)) * uint32_t(blocs * kBlocSignes), FourCC('b', 'n', 'c', 'h')));
    std::memcpy(*(*staff)->signes, s.data(), sizeof(Signe) * s.size());
    (*staff)->nbSignes = int32_t(s.size());
    (*staff)->visible = 1;
    InserePorteeDansTabPortee(score, staff, -1);
    return staff;
}

struct Partition2000 {
    PartitionHandle score = nullptr;
    std::vector<PorteeHandle> staves;
    std::vector<int32_t> fins;

    Partition2000()
    {
        score = NewPartition(nullptr);
        AddEltTabEltMesureRuban(score, kMesures);
        (*score)->nbMesures = kMesures;
        std::mt19937 rng(2000);
        for (int p = 0; p < kPortees; p++) {
            std::vector<Signe> s;
            for (int m = 0; m < kMesures; m++) Mesure(rng, s);
            staves.push_back(NouvellePortee(score, s));
            fins.push_back(CvtIndexNoteEnTemps(staves.back(), int32_t(s.size())));
        }
        UpdateTabEltMesure(score, kTabEltTemps);
    }
};

Partition2000& Grande()
{
    static Partition2000* p = new Partition2000;  // kept to the end of the run
    return *p;
}

void BM_CvtTempsEnIndexNoteAleatoire(benchmark::State& state)
{
    Partition2000& g = Grande();
    std::mt19937 rng(1);
    std::vector<std::pair<int, int32_t>> requetes;
    for (int k = 0; k < 4096; k++) {
        int p = int(rng() % kPortees);
        requetes.push_back({p, int32_t(rng() % uint32_t(g.fins[size_t(p)]))});
    }
    size_t k = 0;
    for (auto _ : state) {
        const auto& r = requetes[k++ & 4095];
        benchmark::DoNotOptimize(CvtTempsEnIndexNote(g.staves[size_t(r.first)], r.second));
    }
}
BENCHMARK(BM_CvtTempsEnIndexNoteAleatoire);

// Runs a benchmark as the audio task does: on a thread that is not the main one.
class CommeLaTacheAudio {
public:
    explicit CommeLaTacheAudio(bool oui) : oui_(oui)
    {
        if (oui_) std::thread([] { ToolboxSetMainThread(); }).join();
    }
    ~CommeLaTacheAudio()
    {
        if (oui_) ToolboxSetMainThread();
    }

private:
    bool oui_;
};

void BM_CvtTempsEnIndexNoteSequentiel(benchmark::State& state)
{
    // range(0) staves in turn, each at the next eighth of its own: as drawing and playback go;
    // range(1): on another thread than the main one (through that thread's own pairs).
    Partition2000& g = Grande();
    const int portees = int(state.range(0));
    CommeLaTacheAudio audio(state.range(1) != 0);
    std::vector<int32_t> t(size_t(portees), 0);
    int p = 0;
    for (auto _ : state) {
        PorteeHandle staff = g.staves[size_t(p)];
        benchmark::DoNotOptimize(CvtTempsEnIndexNote(staff, t[size_t(p)]));
        t[size_t(p)] += q / 2;
        if (t[size_t(p)] > g.fins[size_t(p)]) t[size_t(p)] = 0;
        if (++p == portees) p = 0;
    }
}
BENCHMARK(BM_CvtTempsEnIndexNoteSequentiel)->Args({1, 0})->Args({kPortees, 0})->Args({1, 1})->Args({kPortees, 1});

void BM_CvtIndexNoteEnTempsAleatoire(benchmark::State& state)
{
    Partition2000& g = Grande();
    std::mt19937 rng(2);
    std::vector<std::pair<int, int32_t>> requetes;
    for (int k = 0; k < 4096; k++) {
        int p = int(rng() % kPortees);
        requetes.push_back({p, int32_t(rng() % uint32_t((*g.staves[size_t(p)])->nbSignes + 1))});
    }
    size_t k = 0;
    for (auto _ : state) {
        const auto& r = requetes[k++ & 4095];
        benchmark::DoNotOptimize(CvtIndexNoteEnTemps(g.staves[size_t(r.first)], r.second));
    }
}
BENCHMARK(BM_CvtIndexNoteEnTempsAleatoire);

void BM_CvtIndexNoteEnTempsApresEffacement(benchmark::State& state)
{
    // The first pass over a staff after an edit at its start: the times are filled as they are
    // asked for, sign after sign.
    Partition2000& g = Grande();
    PorteeHandle staff = g.staves[0];
    int32_t n = (*staff)->nbSignes;
    int32_t i = 0;
    for (auto _ : state) {
        if (i == 0) {
            state.PauseTiming();
            ClrTurboCvtTempsEnIndexNote(staff, 0);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(CvtIndexNoteEnTemps(staff, i));
        if (++i > n) i = 0;
    }
    CvtIndexNoteEnTemps(staff, n);
}
BENCHMARK(BM_CvtIndexNoteEnTempsApresEffacement);

void BM_CvtTempsEnIndexNoteLongueur(benchmark::State& state)
{
    // One staff of range(0) signs, its start times cached: the cost grows with the logarithm.
    PartitionHandle score = NewPartition(nullptr);
    std::mt19937 rng(3);
    std::vector<Signe> s;
    while (int64_t(s.size()) < state.range(0)) Mesure(rng, s);
    PorteeHandle staff = NouvellePortee(score, s);
    int32_t fin = CvtIndexNoteEnTemps(staff, int32_t(s.size()));
    std::vector<int32_t> temps;
    for (int k = 0; k < 4096; k++) temps.push_back(int32_t(rng() % uint32_t(fin)));
    size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(CvtTempsEnIndexNote(staff, temps[k++ & 4095]));
    DisposePartition(score);
}
BENCHMARK(BM_CvtTempsEnIndexNoteLongueur)->RangeMultiplier(16)->Range(1 << 10, 1 << 22);
}  // namespace
