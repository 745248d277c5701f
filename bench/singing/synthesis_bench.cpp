// The singing synthesisers on one core, as times real time (the "x_real_time" counter): one formant
// voice singing a vowel (aim over 200), a choir of 19 copies (aim over 20) and the spectral
// synthesiser singing a recorded-style spectrum with its 150 partials (aim over 50); and three
// minutes of sung syllables through the frame builder.
#include "singing/language/phoneme_elements.h"
#include "singing/language/syllables.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"
#include "singing/synthesis/frames.h"
#include "singing/synthesis/klatt.h"
#include "singing/synthesis/spectral.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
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

std::string LitFichier(const std::string& chemin)
{
    std::string texte;
    if (FILE* f = std::fopen(chemin.c_str(), "rb")) {
        char morceau[4096];
        size_t lu = 0;
        while ((lu = std::fread(morceau, 1, sizeof morceau, f)) > 0) texte.append(morceau, lu);
        std::fclose(f);
    }
    return texte;
}

// Three minutes of sung syllables ("ma" on alternating notes, a held vowel of 400 ms each) through
// the frame builder with the installation's voice: elements to samples, the part of a sung staff's
// pre-render the synthesisers take (aim: well under 2 s).
void BM_FrameBuilderThreeMinutes(benchmark::State& state)
{
    const std::string texte = LitFichier(std::string(ZV_BUNDLE_DIR) + "/Cantoril/Data/" + kFichierVoixDefaut);
    VoixChanteur voix;
    InitVoixChanteur(&voix);
    if (!ChargeVoixChanteurTexte(&voix, nullptr, texte.data(), uint32_t(texte.size()))) {
        state.SkipWithError("no installed voice");
        return;
    }
    const int16_t m = RechercheIndexFragmentVoix(&voix, "m"), a = RechercheIndexFragmentVoix(&voix, "a");
    VoixParam p = VoixParamDefaut();
    constexpr int kSyllabes = 180 * 1000 / 450;  // 450 ms a syllable
    std::vector<NoteChanson> notes(kSyllabes);
    std::vector<ElementPhoneme> elements;
    for (int i = 0; i < kSyllabes; ++i) {
        NoteChanson& n = notes[size_t(i)];
        std::memset(&n, 0, sizeof n);
        n.nbVoix = 1;
        n.dureeMs = 450;
        n.frequence[0] = (i & 1) ? 220.0f : 261.63f;
        n.velocite[0][0] = n.velocite[0][1] = n.velocite[0][2] = 90;
        for (int k = 0; k < 2; ++k) {
            ElementPhoneme e;
            std::memset(&e, 0, sizeof e);
            e.fragment = k == 0 ? m : a;
            e.fragmentTransition = e.demiPrecedent = -1;
            e.longueur = k == 0 ? 50 : 401;
            e.groupe = i;
            e.notes = &n;
            e.nbNotes = 1;
            e.etirement = 1.0f;
            e.noyau = k == 1;
            e.debutPhrase = i == 0 && k == 0;
            e.finPhrase = i == kSyllabes - 1 && k == 1;
            elements.push_back(e);
        }
    }
    TableauElementsPhoneme tableau{elements.data(), int32_t(elements.size()), int32_t(elements.size())};
    std::vector<int16_t> out(size_t(kFramesParAppel) * kKlattEchantillonsParFrame);
    int64_t echantillons = 0;
    for (auto _ : state) {
        KlattSeedGenerateur(1);
        klatt_global.outputGain = p.amplificationVoix * 0.85f;
        klatt_global.groupeId = -1;
        parwave_init(1, 0);
        VoixFrames v;
        InitVoixFrames(&v);
        echantillons = 0;
        for (int32_t i = 0; i < tableau.nb; ++i) {
            do echantillons += DefferedElementsPhonemesToSamples(&voix, &p, &v, &tableau, i, 1, out.data());
            while (v.elementEnCours);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["seconds_sung"] = double(echantillons) / kKlattFrequenceEchantillon;
    DisposeVoixChanteur(&voix);
}

}  // namespace

BENCHMARK(BM_FormantVoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormantChoir19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectralVoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameBuilderThreeMinutes)->Unit(benchmark::kMillisecond);
