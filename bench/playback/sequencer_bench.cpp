// Speed of the sequencer offline: a score of 4 staves and 200 measures of 4/4 at 120 (400 s of
// music, eighth notes, chords and a repeat) played to its end on the virtual clock through the
// null back end, with an output device that only counts what it is sent and the silent mixer.
// The counter "realtime" is the real-time factor: seconds of music per second of computing. The
// aim is above 500.
#include "bench/playback/bench_staves.h"
#include "playback/output/audio_output.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/output_devices.h"
#include "playback/stubs/later_parts.h"
#include "registration/layer_hooks.h"
#include "score/measure_table.h"
#include "score/native/native_score_records.h"
#include "score/partition.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"
#include "score/staff.h"
#include "toolbox/clock.h"
#include "toolbox/sound/sound_manager.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t N = 40320;
std::atomic<long> gNotes{0};

short Nouveau(PorteeHandle, ZoneOrgane*, Signe*, int32_t) { return InitDblBuffer(partitionEnCours, &GlobalDigitParam); }
void Envoie(PorteeHandle, ZoneOrgane*, Signe*, int8_t, int8_t, short, int32_t) { gNotes++; }
void Arrete(PorteeHandle, ZoneOrgane*, Signe*, short) {}
short Acquitte(PorteeHandle, ZoneOrgane*) { return 1; }

short Installe(PorteeHandle, ZoneOrgane* zone)
{
    zone->organe = {Nouveau, Envoie, Arrete, Acquitte, nullptr, nullptr, nullptr, nullptr, nullptr};
    return 1;
}

void Remplit(PorteeHandle staff, int mesures, int variante)
{
    std::vector<Signe> signes;
    for (int m = 0; m < mesures; m++) {
        for (int i = 0; i < 8; i++) {
            Signe s;
            RazNote(&s, int8_t(48 + (m * 3 + i * 5 + variante * 7) % 36), N / 2);
            if (variante == 1 && i % 2 == 0) {
                Signe a = s;
                a.flags |= kFlagAccord;
                a.hauteur = int8_t(a.hauteur + 4);
                signes.push_back(a);
            }
            signes.push_back(s);
        }
    }
    PoseSignes(staff, signes, 0);
}

void BM_SequencerOffline(benchmark::State& state)
{
    constexpr int kMesures = 200;
    ToolboxUseVirtualClock(true, 0);
    ToolboxSetSoundBackEnd("null");
    InitDefautConfigSortieNumerique();
    SetParamDigitPreset(&GlobalDigitParam, 0);
    RegisterLayerHooks();
    RegisterOrganeEchantillons(Installe);
    DialogPartition document{};
    PartitionHandle score = NewPartition(&document);
    AddEltTabEltMesureRuban(score, kMesures);
    (*score)->nbMesures = kMesures;
    (*score)->tempo = 120;
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    CreeTableauInstrumentNatif(score, 1);
    // The staves' one instrument, in use and played by the sampler (an instrument not in use
    // refuses its staves, and the score does not start).
    Instrument& instrument = reinterpret_cast<Instrument*>(*(*score)->instruments)[0];
    instrument.utilise = 1;
    instrument.organe = kOrganeEchantillons;
    for (int p = 0; p < 4; p++) Remplit(NewPortee(score, 0), kMesures, p);
    short i = NewRupture(score);
    Rupture r = TabPredefRupture[4];  // a repeat of the first 100 measures would double the length:
    r.mesure = 9;                     // repeat the first ten instead
    GetRuptures(score)[i] = r;
    RemetRupturesEnForme(score, 0);

    double musique = 0;
    double calcul = 0;
    for (auto _ : state) {
        uint64_t debut = ToolboxClockNanoseconds();
        auto t0 = std::chrono::steady_clock::now();
        if (LanceMusique(&document) == 0) {
            state.SkipWithError("the score does not start");
            break;
        }
        while (!IsFinDeMusique()) ToolboxClockWait(1000000000ull);
        auto t1 = std::chrono::steady_clock::now();
        musique += double(ToolboxClockNanoseconds() - debut) / 1e9;
        calcul += std::chrono::duration<double>(t1 - t0).count();
        ArreteMusique(1);
    }
    state.counters["realtime"] = calcul > 0 ? musique / calcul : 0;
    state.counters["notes"] = double(gNotes.load()) / double(state.iterations());
    SupprimePartition(&document, score);
    RegisterOrganeEchantillons(nullptr);
    ToolboxSetSoundBackEnd(nullptr);
    ToolboxUseVirtualClock(false);
}
BENCHMARK(BM_SequencerOffline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
