// Speed of the sampler offline with the General MIDI base the build made: the sequencer plays a
// score on the virtual clock through the sampler and the chunk mixer, and the output is written
// to a WAV file, as the host's offline rendering does.
//
// - BM_SamplerFourStaves: piano melody, piano chords, bass and strings, 40 measures of 4/4 at
//   120 (80 s of music). Aim: above 300 times real time on one core.
// - BM_SamplerStress64: 64 voices sounding at once (eight staves of eight-note string chords,
//   whole notes, 20 measures at 120: 40 s). Aim: above 60 times real time.
// The counter "realtime" is seconds of music per second of computing (wall clock, so a loaded
// machine reads low); "realtime_cpu" is the same per second of the process's processor time,
// all threads together: the one-core figure.
#include "platform/files/paths.h"
#include "bench/playback/bench_staves.h"
#include "bench/playback/gm_base.h"
#include "playback/output/audio_output.h"
#include "playback/platform_hooks.h"
#include "playback/sampler/instruments.h"
#include "playback/sampler/sampler_device.h"
#include "playback/sampler/sound_base.h"
#include "playback/sequencer/clock_control.h"
#include "playback/stubs/later_parts.h"
#include "registration/layer_hooks.h"
#include "score/measure_table.h"
#include "score/native/native_score_records.h"
#include "score/partition.h"
#include "score/repeats/played_measures.h"
#include "score/staff.h"
#include "score/views.h"
#include "toolbox/clock.h"
#include "toolbox/files.h"
#include "toolbox/sound/sound_manager.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int32_t N = 40320;

struct Voix {
    int8_t hauteur;
    int32_t duree;
    bool accord;
};

void Remplit(PorteeHandle staff, const std::vector<Voix>& notes, short instrument)
{
    std::vector<Signe> signes;
    for (const Voix& v : notes) {
        Signe s;
        RazNote(&s, v.hauteur, v.duree);
        s.velocite = 90;
        if (v.accord) s.flags |= kFlagAccord;
        signes.push_back(s);
    }
    PoseSignes(staff, signes, instrument);
}

// Plays the score to its end into a WAV file; the real-time factor and the voices' peak.
void Joue(benchmark::State& state, int mesures, int voix, const std::vector<int>& ids,
          void (*remplit)(PartitionHandle score, int mesures))
{
    BaseGM base;
    if (!base.ok()) {
        state.SkipWithError("no General MIDI base in the installation folder");
        return;
    }
    DialogPartition document{};
    PartitionHandle score = PartitionGM(&document, mesures, ids.data(), int(ids.size()), voix);
    remplit(score, mesures);
    RemetRupturesEnForme(score, 0);
    std::string wav = base.file("bench.wav");

    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    double musique = 0, calcul = 0, processeur = 0;
    int busiest = 0;
    for (auto _ : state) {
        ToolboxSetSoundFile(wav.c_str());
        ToolboxSetSoundBackEnd("wav");
        uint64_t debut = ToolboxClockNanoseconds();
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpu();
        if (LanceMusique(&document) == 0) {
            state.SkipWithError("the score does not start");
            break;
        }
        while (!IsFinDeMusique()) {
            ToolboxClockWait(100000000ull);
            int busy = 0;
            for (int i = 0; i < VoixDigitCount(); i++) busy += VoixDigitTable()[i].state != kVoixLibre;
            busiest = std::max(busiest, busy);
        }
        auto t1 = std::chrono::steady_clock::now();
        processeur += cpu() - c0;
        musique += double(ToolboxClockNanoseconds() - debut) / 1e9;
        calcul += std::chrono::duration<double>(t1 - t0).count();
        ArreteMusique(1);
        ToolboxCloseSoundFile();
    }
    state.counters["realtime"] = calcul > 0 ? musique / calcul : 0;
    state.counters["realtime_cpu"] = processeur > 0 ? musique / processeur : 0;
    state.counters["voices"] = busiest;
    SupprimePartition(&document, score);
    DisposeVuesDocument(&document);
    EndDblBuffer(1);
    ToolboxSetSoundBackEnd(nullptr);
    ToolboxSetSoundFile(nullptr);
    ToolboxUseVirtualClock(false);
}

void QuatrePortees(PartitionHandle score, int mesures)
{
    std::vector<Voix> melodie, accords, basse, cordes;
    for (int m = 0; m < mesures; m++) {
        for (int i = 0; i < 8; i++) melodie.push_back({int8_t(67 + (m * 3 + i * 5) % 14), N / 2, false});
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 3; k++) accords.push_back({int8_t(55 + (m % 4) * 2 + k * 4), N, k > 0});
        for (int i = 0; i < 4; i++) basse.push_back({int8_t(36 + (m % 4) * 2 + (i % 2) * 7), N, false});
        for (int k = 0; k < 2; k++) cordes.push_back({int8_t(60 + (m % 4) * 2 + k * 7), 4 * N, k > 0});
    }
    Remplit(NewPortee(score, 0), melodie, 0);
    Remplit(NewPortee(score, 0), accords, 0);
    Remplit(NewPortee(score, 0), basse, 1);
    Remplit(NewPortee(score, 0), cordes, 2);
}

void HuitAccords(PartitionHandle score, int mesures)
{
    for (int p = 0; p < 8; p++) {
        std::vector<Voix> notes;
        for (int m = 0; m < mesures; m++)
            for (int k = 0; k < 8; k++) notes.push_back({int8_t(36 + p * 6 + k * 2 + m % 2), 4 * N, k > 0});
        Remplit(NewPortee(score, 0), notes, 0);
    }
}

void BM_SamplerFourStaves(benchmark::State& state) { Joue(state, 40, 32, {0, 3300, 4800}, QuatrePortees); }
BENCHMARK(BM_SamplerFourStaves)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SamplerStress64(benchmark::State& state) { Joue(state, 20, 64, {4800}, HuitAccords); }
BENCHMARK(BM_SamplerStress64)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
