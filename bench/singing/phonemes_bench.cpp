// English words to phonemes through the installed British rules: the aim is 200,000 words a
// second. The words are the fixed sample of common English words the rules are measured on
// (resources/singing/Languages/rules/english_sample.txt), converted with their neighbours as
// context, as the song builder converts lyrics.
#include "singing/language/dictionary.h"
#include "singing/language/phonemes.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Mots {
    std::vector<std::u16string> mots;
    bool pret = false;
    Mots()
    {
        std::ifstream f(ZV_BUNDLE_DIR "/Cantoril/Languages/English/EnglishGb.dic", std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string octets = ss.str();
        long n = 0;
        UniChar* texte = TexteUnicodeDepuisOctets(octets.data(), long(octets.size()), &n);
        if (texte == nullptr) return;
        LibereDico();
        pret = LitDicoTexte(texte, n) && DicoNonVide();
        DisposePtrMem(texte);
        std::ifstream echantillon(ZV_ENGLISH_SAMPLE);
        std::string ligne;
        while (std::getline(echantillon, ligne))
            if (!ligne.empty() && ligne[0] != '%') mots.emplace_back(ligne.begin(), ligne.end());
        pret = pret && !mots.empty();
    }
};

void BM_EnglishWordsToPhonemes(benchmark::State& state)
{
    Mots m;
    if (!m.pret) {
        state.SkipWithError("the installed English rules do not read");
        return;
    }
    std::vector<UniChar> cellules(kTailleCellulesMot), precedentes(kTailleCellulesMot);
    UniChar liaison[kTailleLiaison];
    const size_t n = m.mots.size();
    size_t i = 0;
    for (auto _ : state) {
        lastLangue = 3;
        const std::u16string& mot = m.mots[i % n];
        const std::u16string& avant = m.mots[(i + n - 1) % n];
        const std::u16string& apres = m.mots[(i + 1) % n];
        bool ok = CvtMotEnPhonemesPhonexa(nullptr, 3, reinterpret_cast<const UniChar*>(mot.c_str()), nullptr,
                                          reinterpret_cast<const UniChar*>(avant.c_str()),
                                          reinterpret_cast<const UniChar*>(apres.c_str()), precedentes.data(),
                                          cellules.data(), liaison);
        benchmark::DoNotOptimize(ok);
        std::swap(cellules, precedentes);
        i++;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    LibereDico();
}
BENCHMARK(BM_EnglishWordsToPhonemes);

}  // namespace
