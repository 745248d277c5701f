// Speed of the chord-diagram library and its drawing: loading the shipped library and looking up
// 10,000 chords (every root of every quality, over and over; the aim is under 5 ms together), and
// a page of 48 named diagrams drawn into an offscreen at 72 dpi (the aim is under 10 ms).
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/native/native_subsystem_records.h"
#include "tablature_chords/chords/chord_model.h"
#include "tablature_chords/diagrams/chord_drawing.h"
#include "tablature_chords/diagrams/chord_library.h"
#include "toolbox/graphics/quickdraw.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {
std::vector<DefAccord> Accords()
{
    const char* racines[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    const char* qualites[] = {"", "m", "7", "m7", "M7", "6", "m6", "9", "sus4", "sus", "add9", "m7-5", "7dim", "+5"};
    std::vector<DefAccord> v;
    for (const char* q : qualites)
        for (const char* r : racines) {
            DefAccord a{};
            CvtChaineEnAccord((std::string(r) + q).c_str(), &a);
            v.push_back(a);
        }
    return v;
}

void BM_ChordLibraryLoadAnd10000Lookups(benchmark::State& state)
{
    const std::vector<DefAccord> accords = Accords();
    int64_t trouves = 0;
    for (auto _ : state) {
        ViderTableNecks();
        if (ChargeDiagrammesAccordGeneral(ZV_CHORD_LIBRARY) != 1) {
            state.SkipWithError("no library");
            break;
        }
        for (int k = 0; k < 10000; k++) {
            short decalage = 0;
            trouves += CvtDefAccordEnIndexBibliotheque(&accords[size_t(k) % accords.size()], &decalage) >= 0;
        }
    }
    benchmark::DoNotOptimize(trouves);
    DisposeAccords();
}
BENCHMARK(BM_ChordLibraryLoadAnd10000Lookups)->Unit(benchmark::kMillisecond);

void BM_PageOf48ChordDiagrams(benchmark::State& state)
{
    ViderTableNecks();
    if (ChargeDiagrammesAccordGeneral(ZV_CHORD_LIBRARY) != 1) {
        state.SkipWithError("no library");
        return;
    }
    SetDpiDest(72);
    pref.stylesTexte[kStyleAccords].tsFont = 20;
    const std::vector<DefAccord> accords = Accords();
    std::vector<std::pair<short, short>> diagrammes;
    for (size_t k = 0; k < 48; k++) {
        short decalage = 0;
        const short index = CvtDefAccordEnIndexBibliotheque(&accords[(k * 7) % accords.size()], &decalage);
        diagrammes.push_back({index, decalage});
    }
    Rect page = {0, 0, 842, 595};
    GWorldPtr monde = nullptr;
    CGrafPtr avant = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&avant, &device);
    if (NewGWorld(&monde, 32, &page, nullptr, nullptr, 0) != noErr) {
        state.SkipWithError("no offscreen");
        return;
    }
    SetGWorld(monde, nullptr);
    for (auto _ : state) {
        EraseRect(&page);
        for (int k = 0; k < 48; k++) {
            const Rect aire = {short(20 + (k / 6) * 100), short(20 + (k % 6) * 95), short(20 + (k / 6) * 100 + 90),
                               short(20 + (k % 6) * 95 + 70)};
            AfficheDiagrammeAccord(diagrammes[size_t(k)].first, nullptr, diagrammes[size_t(k)].second, &aire, 1, 0, 0,
                                   0, 2);
        }
    }
    SetGWorld(avant, device);
    DisposeGWorld(monde);
    DisposeAccords();
}
BENCHMARK(BM_PageOf48ChordDiagrams)->Unit(benchmark::kMillisecond);
}  // namespace
