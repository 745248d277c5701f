// A song's lyrics told apart by language: 2,000 syllables of an English text against the installed
// statistics, the aim under 2 ms. The text is a public-domain verse repeated, cut into syllables
// and words as a lyrics line gives them to the detection.
#include "singing/language/language_detection.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

// Twenty-eight syllables a verse.
constexpr const char* kVers =
    "Twin-kle, twin-kle, lit-tle star, how I won-der what you are! Up a-bove the world so high, "
    "like a dia-mond in the sky. ";

void BM_DetermineLangage2000Syllables(benchmark::State& state)
{
    if (LitFichierBayesLanguage(ZV_BUNDLE_DIR "/Cantoril/Data/BayesLanguage.txt") != 0) {
        state.SkipWithError("the installed language statistics do not read");
        return;
    }
    std::string texte;
    for (int k = 0; k < 2000 / 28 + 1; k++) texte += kVers;
    short langue = 0;
    for (auto _ : state) {
        langue = DetermineLangageTexte(reinterpret_cast<const unsigned char*>(texte.data()), long(texte.size()));
        benchmark::DoNotOptimize(langue);
    }
    if (langue != 3 && langue != 4) state.SkipWithError("the English verse was not told English");
    state.counters["language"] = langue;
}
BENCHMARK(BM_DetermineLangage2000Syllables)->Unit(benchmark::kMicrosecond);

}  // namespace
