// Speed of the ABC reader: a file of 200 tunes (a reel of eight bars each, with a repeat, an
// upbeat, triplets, a chord, grace notes, ties and slurs) read tune after tune into a fresh
// score, as the plug-in does when it makes the file's play list. The aim is under 50 µs a tune
// on average; the scan to a tune's X line is part of each read. In a file of 1,000 tunes, the
// list of its tunes (X and title) aims under 100 ms and the load of any one tune (the last is
// the farthest) under 5 ms.
#include "bench/staff_names.h"
#include "import/abc/abc_reader.h"
#include "platform/files/current_file.h"
#include "score/document.h"
#include "score/partition.h"
#include "tools/zv_dump/formats.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr int kTunes = 200;
constexpr int kTunesListe = 1000;

std::string Tunes(int nombre = kTunes)
{
    std::string s;
    for (int k = 0; k < nombre; k++) {
        s += "X:" + std::to_string(k + 1) + "\nT:Reel number " + std::to_string(k + 1) +
             "\nR:reel\nM:4/4\nL:1/8\nQ:1/4=112\nK:" + (k % 2 ? "D" : "G") + "\n";
        s += "|:A|FA (3AAA BAFA|dfed {e}dBAF|FA (3AAA BAFA|[1d2ef gedB:|[2d2ef g2-g2||\n";
        s += "fa (3aaa bfaf|gfed (Bd) d2|fa ^g=g fedB|A2 F2 D3|]\n\n";
    }
    return s;
}

void BM_ChargeMusiqueABC(benchmark::State& state)
{
    ScratchFolder scratch;
    short ressources = OuvreNomsPortees(scratch);
    const std::string chemin = scratch.write("tunes.abc", Tunes());
    for (auto _ : state) {
        for (int k = 0; k < kTunes; k++) {
            DialogPartition document;
            std::memset(&document, 0, sizeof document);
            CreePartitionVide(&document);
            SonarelOpenFile(chemin.c_str(), "rb");
            short r = ChargeMusiqueABC(&document, k, nullptr);
            CloseFile();
            if (r != 1) state.SkipWithError("a tune did not load");
            state.PauseTiming();
            LibereDocument(&document);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTunes);
    if (ressources > 0) CloseResFile(ressources);
}

void BM_ListeMusiquesABC(benchmark::State& state)
{
    ScratchFolder scratch;
    const std::string chemin = scratch.write("mille.abc", Tunes(kTunesListe));
    std::string liste(sizeof(EntreeListeABC) * kTunesListe, '\0');
    auto* entrees = reinterpret_cast<EntreeListeABC*>(liste.data());
    for (auto _ : state) {
        SonarelOpenFile(chemin.c_str(), "rb");
        int32_t n = ListeMusiquesABC(entrees, kTunesListe);
        CloseFile();
        if (n != kTunesListe) state.SkipWithError("the list is not whole");
    }
}

void BM_ChargeDerniereMusiqueABC(benchmark::State& state)
{
    ScratchFolder scratch;
    short ressources = OuvreNomsPortees(scratch);
    const std::string chemin = scratch.write("mille.abc", Tunes(kTunesListe));
    for (auto _ : state) {
        DialogPartition document;
        std::memset(&document, 0, sizeof document);
        CreePartitionVide(&document);
        SonarelOpenFile(chemin.c_str(), "rb");
        short r = ChargeMusiqueABC(&document, kTunesListe - 1, nullptr);
        CloseFile();
        if (r != 1) state.SkipWithError("the tune did not load");
        state.PauseTiming();
        LibereDocument(&document);
        state.ResumeTiming();
    }
    if (ressources > 0) CloseResFile(ressources);
}
}  // namespace

BENCHMARK(BM_ChargeMusiqueABC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListeMusiquesABC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChargeDerniereMusiqueABC)->Unit(benchmark::kMillisecond);
