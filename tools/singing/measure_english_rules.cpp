// zv-measure-english DICTIONARY.dic CMUDICT [WORDS.txt]: the share of English words whose phonemes
// by the rules of DICTIONARY equal those of the CMU pronouncing dictionary (the Festival form of
// Debian's festlex-cmu, "cmudict-0.4.out"). The sample is every 97th plain word of the CMU
// dictionary, or the words of WORDS.txt (one or more a line; a line starting with "%" is a
// comment) that it holds, such as resources/singing/Languages/rules/english_sample.txt. The CMU
// phonemes are American: measure the US rules. Stress is not compared; an unstressed "ah" counts as a schwa.
// A measuring tool of the project, never installed.
#include "singing/language/dictionary.h"
#include "singing/language/phonemes.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ARPAbet to the rules' Phonexa (one-character SAMPA; J = dZ, º = tS written as UTF-8).
std::string Phonexa(const std::string& p, int accent)
{
    static const std::map<std::string, std::string> k = {
        {"aa", "A"},  {"ae", "{"},   {"ah", "V"},  {"ao", "O"},  {"aw", "aU"}, {"ax", "@"},  {"ay", "aI"},
        {"eh", "e"},  {"er", "3r"},  {"ey", "eI"}, {"ih", "I"},  {"iy", "i"},  {"ow", "@U"}, {"oy", "OI"},
        {"uh", "U"},  {"uw", "u"},   {"b", "b"},   {"ch", "\xc2\xba"}, {"d", "d"}, {"dh", "D"}, {"f", "f"},
        {"g", "g"},   {"hh", "h"},   {"jh", "J"},  {"k", "k"},   {"l", "l"},   {"m", "m"},   {"n", "n"},
        {"ng", "N"},  {"p", "p"},    {"r", "r"},   {"s", "s"},   {"sh", "S"},  {"t", "t"},   {"th", "T"},
        {"v", "v"},   {"w", "w"},    {"y", "j"},   {"z", "z"},   {"zh", "Z"},
    };
    if (accent == 0 && p == "ah") return "@";
    if (accent == 0 && p == "er") return "@r";
    auto i = k.find(p);
    return i != k.end() ? i->second : "";
}

// One line of the Festival lexicon: ("word" pos (((ph ph) stress) ((ph) stress))).
bool LitEntree(const std::string& ligne, std::string* mot, std::string* phonemes)
{
    if (ligne.size() < 4 || ligne[0] != '(' || ligne[1] != '"') return false;
    size_t fin = ligne.find('"', 2);
    if (fin == std::string::npos) return false;
    *mot = ligne.substr(2, fin - 2);
    for (char c : *mot)
        if (c < 'a' || c > 'z') return false;
    phonemes->clear();
    size_t p = ligne.find("(((", fin);
    if (p == std::string::npos) return false;
    p += 1;
    // Each syllable: "((ph ph) s)".
    while ((p = ligne.find("((", p)) != std::string::npos) {
        size_t f = ligne.find(')', p);
        if (f == std::string::npos) break;
        std::string sons = ligne.substr(p + 2, f - p - 2);
        int accent = f + 2 < ligne.size() ? ligne[f + 2] - '0' : 0;
        std::istringstream s(sons);
        std::string ph;
        while (s >> ph) *phonemes += Phonexa(ph, accent);
        p = f + 1;
    }
    return true;
}

std::string Convertit(const std::string& mot)
{
    std::u16string m(mot.begin(), mot.end());
    std::vector<UniChar> cellules(kTailleCellulesMot);
    UniChar liaison[kTailleLiaison];
    lastLangue = 4;
    CvtMotEnPhonemesPhonexa(nullptr, 4, reinterpret_cast<const UniChar*>(m.c_str()), nullptr, nullptr, nullptr,
                            nullptr, cellules.data(), liaison);
    std::string r;
    for (const UniChar* c = cellules.data(); *c != 0; c++) {
        if (*c == ' ' || *c == '?') continue;
        if (*c < 0x80) r += char(*c);
        else {
            r += char(0xC0 | (*c >> 6));
            r += char(0x80 | (*c & 0x3F));
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: zv-measure-english DICTIONARY.dic CMUDICT [WORDS.txt]\n");
        return 2;
    }
    std::ifstream d(argv[1], std::ios::binary);
    std::stringstream ds;
    ds << d.rdbuf();
    std::string octets = ds.str();
    long n = 0;
    UniChar* texte = TexteUnicodeDepuisOctets(octets.data(), long(octets.size()), &n);
    if (texte == nullptr || !LitDicoTexte(texte, n) || !DicoNonVide()) {
        std::fprintf(stderr, "%s: not a rule file\n", argv[1]);
        return 1;
    }
    DisposePtrMem(texte);

    std::ifstream cmu(argv[2]);
    if (!cmu) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[2]);
        return 1;
    }
    std::map<std::string, std::string> lexique;  // the first pronunciation of each word
    std::vector<std::string> ordre;
    std::string ligne, mot, phonemes;
    while (std::getline(cmu, ligne))
        if (LitEntree(ligne, &mot, &phonemes) && lexique.emplace(mot, phonemes).second) ordre.push_back(mot);

    std::vector<std::string> echantillon;
    if (argc > 3) {
        std::ifstream w(argv[3]);
        std::string l, x;
        while (std::getline(w, l)) {
            if (!l.empty() && l[0] == '%') continue;
            std::istringstream mots(l);
            while (mots >> x) {
                std::string propre;
                for (char c : x)
                    if (std::isalpha(static_cast<unsigned char>(c))) propre += char(std::tolower(static_cast<unsigned char>(c)));
                if (lexique.count(propre) != 0) echantillon.push_back(propre);
            }
        }
    } else {
        for (size_t i = 0; i < ordre.size(); i += 97) echantillon.push_back(ordre[i]);
    }
    size_t justes = 0;
    for (const std::string& m : echantillon) {
        std::string a = Convertit(m), b = lexique[m];
        if (a == b) justes++;
        else if (std::getenv("ZV_MEASURE_VERBOSE") != nullptr) std::printf("%-16s %-16s %s\n", m.c_str(), a.c_str(), b.c_str());
    }
    std::printf("%zu of %zu words right: %.1f %%\n", justes, echantillon.size(),
                echantillon.empty() ? 0.0 : 100.0 * double(justes) / double(echantillon.size()));
    LibereDico();
    return 0;
}
