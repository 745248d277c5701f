// The singing synthesisers on one core, as times real time (the "x_real_time" counter): one formant
// voice singing a vowel (aim over 200), a choir of 19 copies (aim over 20) and the spectral
// synthesiser singing a recorded-style spectrum with its 150 partials (aim over 50).
#include "singing/singer/singer_params.h"
#include "singing/synthesis/klatt.h"
#include "singing/synthesis/spectral.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kFrames = 1000;  // about one second

void Formant(benchmark::State& state, int16_t choeur)
{
    KlattSeedGenerateur(1);
    klatt_global.outputGain = 0.85f;
    parwave_init(choeur, 20);
    FrameKlatt f = def_pars;
    f.F0 = 22000;
    f.F1 = 730;
    f.F2 = 1090;
    f.F3 = 2440;
    f.ASP = 20;
    f.gainPrecedent = f.gain;
    std::vector<int16_t> out(kKlattEchantillonsParFrame);
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            parwave(&f, out.data(), 1);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["x_real_time"] =
        benchmark::Counter(double(kFrames) * kKlattEchantillonsParFrame / kKlattFrequenceEchantillon,
                           benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FormantVoice(benchmark::State& state) { Formant(state, 1); }
void BM_FormantChoir19(benchmark::State& state) { Formant(state, 19); }

void BM_SpectralVoice(benchmark::State& state)
{
    TimbrexSeedGenerateur(1);
    VoixParam v = VoixParamDefaut();
    float s[kTimbrexBins];
    for (int i = 0; i < kTimbrexBins; ++i) {
        const double hz = i * 44100.0 / 512.0;
        s[i] = float(2e4 / (1 + hz / 1000) + 4e5 / (1 + std::pow((hz - 700) / 60, 2)) + 3e5 / (1 + std::pow((hz - 1200) / 80, 2)));
    }
    EtatTimbrex e;
    std::memset(&e, 0, sizeof e);
    std::vector<int16_t> out(kKlattEchantillonsParFrame);
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            // 110 Hz: more partials below 15000 Hz than any higher voice.
            GenerateSamplesFromSpectre(110.0f, 0.5f, 0.03f, &v, &e, s, kTimbrexBins, out.data(), kKlattEchantillonsParFrame, 1);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["x_real_time"] =
        benchmark::Counter(double(kFrames) * kKlattEchantillonsParFrame / kKlattFrequenceEchantillon,
                           benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_FormantVoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormantChoir19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectralVoice)->Unit(benchmark::kMillisecond);
