// English words to phonemes through the installed British rules: the aim is 200,000 words a
// second. The words are a fixed sample of common English words of every length, converted with
// their neighbours as context, as the song builder converts lyrics.
#include "singing/language/dictionary.h"
#include "singing/language/phonemes.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kMots[] = {
    "the", "of", "and", "to", "in", "you", "that", "it", "he", "was", "for", "on", "are", "as", "with",
    "his", "they", "at", "be", "this", "have", "from", "or", "one", "had", "by", "word", "but", "not",
    "what", "all", "were", "we", "when", "your", "can", "said", "there", "use", "each", "which", "she",
    "do", "how", "their", "if", "will", "up", "other", "about", "out", "many", "then", "them", "these",
    "so", "some", "her", "would", "make", "like", "him", "into", "time", "has", "look", "two", "more",
    "write", "go", "see", "number", "no", "way", "could", "people", "my", "than", "first", "water",
    "been", "call", "who", "oil", "its", "now", "find", "long", "down", "day", "did", "get", "come",
    "made", "may", "part", "over", "new", "sound", "take", "only", "little", "work", "know", "place",
    "year", "live", "me", "back", "give", "most", "very", "after", "thing", "our", "just", "name",
    "good", "sentence", "man", "think", "say", "great", "where", "help", "through", "much", "before",
    "line", "right", "too", "mean", "old", "any", "same", "tell", "boy", "follow", "came", "want",
    "show", "also", "around", "form", "three", "small", "set", "put", "end", "does", "another", "well",
    "large", "must", "big", "even", "such", "because", "turn", "here", "why", "ask", "went", "men",
    "read", "need", "land", "different", "home", "us", "move", "try", "kind", "hand", "picture",
    "again", "change", "off", "play", "spell", "air", "away", "animal", "house", "point", "page",
    "letter", "mother", "answer", "found", "study", "still", "learn", "should", "america", "world",
    "singing", "beautiful", "morning", "evening", "together", "remember", "heart", "love", "night",
};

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
        for (const char* m : kMots) mots.emplace_back(m, m + std::char_traits<char>::length(m));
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
