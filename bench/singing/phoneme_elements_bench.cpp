// A three-minute song's phoneme elements (aim under 20 ms): 540 syllables of a consonant and a
// vowel on the installed voice, sized and cut into elements in groups of eight, as the song
// builder does before anything is rendered.
#include "singing/language/phoneme_elements.h"
#include "singing/language/phoneme_tables.h"
#include "singing/language/phonemes.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kLangue = 7;
constexpr int32_t kSyllabes = 540;  // three a second for three minutes
constexpr int32_t kGroupe = 8;

bool ChargeVoixInstallee(VoixChanteur* voix)
{
    const std::string chemin = std::string(ZV_BUNDLE_DIR) + "/Cantoril/Data/" + kFichierVoixDefaut;
    FILE* f = std::fopen(chemin.c_str(), "rb");
    if (f == nullptr) return false;
    std::string texte;
    char morceau[4096];
    size_t lu = 0;
    while ((lu = std::fread(morceau, 1, sizeof morceau, f)) > 0) texte.append(morceau, lu);
    std::fclose(f);
    if (!ChargeVoixChanteurTexte(voix, nullptr, texte.data(), uint32_t(texte.size()))) return false;
    const char table[] = "t _ t t [t]\nl _ l l [l]\nm _ m m [m]\ns _ s s [s]\na _ a a [a]\ne _ e e [e]\n"
                         "i _ i i [i]\no _ o o [o]\nu _ u u [u]\n";
    std::vector<UniChar> unites(table, table + sizeof table - 1);
    return LitLutPhonemeTexte(voix, kLangue, unites.data(), long(unites.size())) > 0;
}

void ElementsChanson(benchmark::State& state)
{
    VoixChanteur voix;
    InitVoixChanteur(&voix);
    if (!ChargeVoixInstallee(&voix)) {
        state.SkipWithError("the installed voice does not load");
        return;
    }
    std::vector<SyllabePhonexa> modeles(kSyllabes);
    const char* const kSons[] = {"ta", "le", "mi", "so", "lu", "sa", "me", "ti"};
    for (int32_t i = 0; i < kSyllabes; i++) {
        SyllabePhonexa& s = modeles[size_t(i)];
        std::memset(&s, 0, sizeof s);
        s.langue = kLangue;
        s.phonemes[0] = UniChar(kSons[i % 8][0]);
        s.phonemes[1] = UniChar(kSons[i % 8][1]);
        s.dureeMs = 333;
        s.silenceMs = i % kGroupe == 0 ? 120 : 0;
        s.etirable = 1;
        s.nbNotes = 1;
        s.notes[0].nbVoix = 1;
        s.notes[0].dureeMs = 333;
        s.notes[0].frequence[0] = 220.0f;
    }
    std::vector<SyllabePhonexa> syllabes;
    for (auto _ : state) {
        state.PauseTiming();
        syllabes = modeles;
        state.ResumeTiming();
        TableauElementsPhoneme elements;
        InitTableauElements(&elements);
        for (SyllabePhonexa& s : syllabes) CalculeTailleSyllabe(&voix, &s);
        int64_t frames = 0;
        for (int32_t g = 0; g < kSyllabes; g += kGroupe) {
            int32_t attaque = 0;
            frames += SyllabesPhonexaToElementsPhoneme(&voix, &syllabes[size_t(g)], kGroupe, g + kGroupe >= kSyllabes,
                                                       &elements, &attaque);
        }
        benchmark::DoNotOptimize(frames);
        LibereTableauElements(&elements);
    }
    DisposeVoixChanteur(&voix);
}
BENCHMARK(ElementsChanson)->Unit(benchmark::kMillisecond);

}  // namespace
