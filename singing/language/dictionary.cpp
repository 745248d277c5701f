// The singer's text files and the rule dictionary (see the header). Main thread.
#include "singing/language/dictionary.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/files/paths.h"
#include "text/charsets/unicode.h"
#include "toolbox/files.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Parses a language's rule text into nested groups, letter entries and rules, and turns one letter
// of a word into its phoneme cell by matching the letter's surroundings against them. ChargeDico
// drives a load: LitFichierLangue brings the file in as Unicode units and LitDicoTexte parses them
// line by line. RegleLettre then searches the rules, and EstDansExceptions searches the two word
// lists that are loaded along with languages 1 and 2. Rules and lists live in globals shared by
// these functions, so loading another language replaces what every lookup sees. lastLangue records
// the language last attempted, even when its load failed.
int lastLangue = -1;

namespace {

// A language file larger than this is refused: the largest rule file is some hundred kilobytes.
constexpr long kMaxFichierLangue = 4l << 20;
constexpr uint32_t kTagLangue = FourCC('d', 'i', 'c', 'o');

// The positions to compare are worked out once, at parse time. The pattern "a.?b" gives longueur
// 4, nbTestees 3 and testees {0, 1, 3}; the '.' is compared like any other character.
struct Regle {
    UniChar pattern[kMaxPatternRegle];
    UniChar phonemes[kTailleCellule];
    uint8_t longueur;     // pattern characters
    uint8_t nbPhonemes;
    // The positions of the pattern that are not '?', in order: only they are compared.
    uint8_t nbTestees;
    uint8_t testees[kMaxPatternRegle];
};

struct EntreeLettre {
    UniChar lettre;
    std::vector<Regle> regles;
};

// A rule can match only when its pattern has largeur + 1 characters: the context plus the '.' that
// stands for the letter itself.
struct Groupe {
    int16_t largeur;
    std::vector<EntreeLettre> lettres;
    // The first entry of each letter below 256 (its index in `lettres`), -1 when none.
    int16_t premiere[256];
};

std::vector<Groupe> gGroupes;
// Counts the rules of all groups together and is what DicoNonVide tests, so it must be reset
// whenever gGroupes is emptied.
long gNbRegles = 0;
std::vector<std::u16string> gExceptions[2];

void VideDico()
{
    gGroupes.clear();
    gNbRegles = 0;
}

// "%hd %ld" from a line's text after its two-character tag: the first two numbers, 0 when absent.
void LitDeuxNombres(const UniChar* s, long n, long* a, long* b)
{
    // "4 10" gives 4 and 10, while "4" alone gives 4 and 0.
    long valeurs[2] = {0, 0};
    int k = 0;
    long i = 0;
    while (k < 2 && i < n) {
        while (i < n && s[i] < 33) i++;
        bool negatif = false;
        if (i < n && (s[i] == '-' || s[i] == '+')) negatif = s[i++] == '-';
        // Anything but a digit here, even after a sign, ends the scan and leaves the remaining
        // values at 0.
        if (i >= n || s[i] < '0' || s[i] > '9') break;
        long v = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            // Once v has nine digits, further digits are consumed but ignored, so v stays at or
            // below 999999999 and fits a 32-bit long.
            if (v < 100000000) v = v * 10 + (s[i] - '0');
            i++;
        }
        valeurs[k++] = negatif ? -v : v;
    }
    *a = valeurs[0];
    *b = valeurs[1];
}

// The result points into the group's vector, so it holds only until the dictionary changes. Both
// paths return the first entry when a letter has several: the table for letters below 256, the
// scan for the others.
const EntreeLettre* EntreeDe(const Groupe& g, UniChar lettre)
{
    if (lettre < 256) {
        int16_t k = g.premiere[lettre];
        return k >= 0 ? &g.lettres[size_t(k)] : nullptr;
    }
    for (const EntreeLettre& e : g.lettres)
        if (e.lettre == lettre) return &e;
    return nullptr;
}

// The parser's only state is the last group and the last letter entry of that group: a "#L" line
// attaches to the former, a rule line to the latter. It may throw bad_alloc, which LitDicoTexte
// catches.
bool LitDicoTexteSansGarde(const UniChar* texte, long longueur)
{
    UniChar ligne[kMaxLigneUnicode + 1];
    UniChar mot[kMaxLigneUnicode + 1];
    long position = 0;
    while (position < longueur) {
        long n = 0;
        // Each call moves forward by at least one character while text remains, either over a line
        // end or into a line, so the loop ends.
        position = GetLigneUnicode(texte, position, longueur, ligne, &n);
        if (n == 0) continue;
        if (ligne[0] == '#') {
            if (n >= 2 && ligne[1] == 'T') {
                long largeur = 0, pas = 0;
                LitDeuxNombres(ligne + 2, n - 2, &largeur, &pas);
                // A pattern holds at most 13 characters; a wider group could never match.
                if (largeur < 0) largeur = 0;
                if (largeur > kMaxPatternRegle - 1) largeur = kMaxPatternRegle - 1;
                gGroupes.emplace_back();
                Groupe& g = gGroupes.back();
                g.largeur = int16_t(largeur);
                // Filling every byte with 0xFF sets each int16_t to -1, the mark for "no entry".
                std::memset(g.premiere, 0xFF, sizeof(g.premiere));
            } else if (n >= 2 && ligne[1] == 'L') {
                if (gGroupes.empty()) return false;
                long p = 2;
                while (p < n && ligne[p] < 33) p++;
                if (p >= n) continue;  // no letter: a comment
                Groupe& g = gGroupes.back();
                // Keeps every index within int16_t, the type of `premiere`.
                if (g.lettres.size() >= 0x7FFF) continue;
                // Letters are stored in lower case because RegleLettre looks them up exactly as
                // they appear in a lower-case word.
                UniChar lettre = UnicodeCharMinuscule(ligne[p]);
                g.lettres.push_back(EntreeLettre{lettre, {}});
                // Only the first entry of a letter is recorded. A repeated "#L" still collects its
                // rules, but lookups do not reach them.
                if (lettre < 256 && g.premiere[lettre] < 0) g.premiere[lettre] = int16_t(g.lettres.size() - 1);
            }
            continue;
        }
        long p = 0, nPattern = 0;
        p = GetWordUnicode(ligne, p, n, mot, &nPattern);
        if (nPattern == 0) continue;  // blank line
        if (gGroupes.empty() || gGroupes.back().lettres.empty()) return false;
        Regle r{};
        // A length of 0 can't match because RegleLettre compares it with largeur + 1, which is at
        // least 1.
        r.longueur = uint8_t(nPattern > kMaxPatternRegle ? 0 : nPattern);  // an over-long pattern matches nothing
        for (long k = 0; k < nPattern && k < kMaxPatternRegle; k++) {
            r.pattern[k] = mot[k];
            if (mot[k] != '?') r.testees[r.nbTestees++] = uint8_t(k);
        }
        long nPhonemes = 0;
        GetWordUnicode(ligne, p, n, mot, &nPhonemes);
        // Phonemes beyond the fourth character are dropped; a missing second word leaves a count
        // of 0, the silent rule.
        if (nPhonemes > kTailleCellule) nPhonemes = kTailleCellule;
        for (long k = 0; k < nPhonemes; k++) r.phonemes[k] = mot[k];
        r.nbPhonemes = uint8_t(nPhonemes);
        gGroupes.back().lettres.back().regles.push_back(r);
        gNbRegles++;
    }
    return true;
}

}  // namespace

long GetLigneUnicode(const UniChar* texte, long position, long longueur, UniChar* ligne, long* longueurLigne)
{
    long n = 0;
    if (texte != nullptr) {
        while (position < longueur && (texte[position] == '\r' || texte[position] == '\n')) position++;
        // The line end itself is not consumed; the next call skips it, together with any blank
        // lines. A line of 300 characters comes back as two, of 254 and 46.
        while (position < longueur && texte[position] != '\r' && texte[position] != '\n' && n < kMaxLigneUnicode)
            ligne[n++] = texte[position++];
    }
    ligne[n] = 0;
    if (longueurLigne != nullptr) *longueurLigne = n;
    return position;
}

long GetWordUnicode(const UniChar* ligne, long position, long longueur, UniChar* mot, long* longueurMot)
{
    // A null line gives an empty word. At most 254 characters are copied, which leaves room for
    // the terminator, and the rest of a longer word is returned by the next call.
    long n = 0;
    if (ligne != nullptr) {
        while (position < longueur && ligne[position] < 33) position++;
        while (position < longueur && ligne[position] > 32 && n < kMaxLigneUnicode) mot[n++] = ligne[position++];
    }
    mot[n] = 0;
    if (longueurMot != nullptr) *longueurMot = n;
    return position;
}

UniChar* TexteUnicodeDepuisOctets(const void* octets, long taille, long* longueur)
{
    *longueur = 0;
    if (octets == nullptr || taille <= 0 || taille > kMaxFichierLangue) return nullptr;
    const auto* b = static_cast<const unsigned char*>(octets);
    long marque = 0;
    long code = EvalueCharsetBuffer(b, taille, &marque);
    // A mark length outside the buffer is taken as no mark, so `reste` can't go negative or exceed
    // the data.
    if (marque < 0 || marque > taille) marque = 0;
    long reste = taille - marque;
    long unites = 0;
    UniChar* resultat = nullptr;
    if ((code & kCharsetMask) == kCharsetUTF16BE || (code & kCharsetMask) == kCharsetUTF16LE ||
        (code & kCharsetMask) > kCharsetUTF16LE) {
        // 16-bit text: the units in the file's byte order (little-endian for 7, big for the rest).
        bool petit = (code & kCharsetMask) == kCharsetUTF16LE;
        // An odd last byte is dropped: 7 bytes give 3 units.
        unites = reste / 2;
        resultat = reinterpret_cast<UniChar*>(NewPtrMem(uint32_t(unites + 1) * sizeof(UniChar), kTagLangue));
        if (resultat == nullptr) return nullptr;
        for (long i = 0; i < unites; i++) {
            const unsigned char* u = b + marque + 2 * i;
            // Units are assembled by shifts, so the result is in host order on any machine: the
            // bytes 41 00 give 0x0041 when little-endian and 0x4100 when big-endian.
            resultat[i] = petit ? UniChar(u[0] | (u[1] << 8)) : UniChar((u[0] << 8) | u[1]);
        }
    } else {
        // 8-bit text through the character-set conversion, into big-endian units.
        long n = 0;
        char* converti = ChangeTextEncoding(b + marque, 0, reste, code & kCharsetMask, kCharsetUTF16BE, &n);
        if (converti == nullptr) return nullptr;
        unites = n;
        resultat = reinterpret_cast<UniChar*>(NewPtrMem(uint32_t(unites + 1) * sizeof(UniChar), kTagLangue));
        if (resultat != nullptr) {
            const auto* u = reinterpret_cast<const unsigned char*>(converti);
            for (long i = 0; i < unites; i++) resultat[i] = UniChar((u[2 * i] << 8) | u[2 * i + 1]);
        }
        // Released before the allocation is tested, so the converted text is freed on both
        // outcomes.
        DisposeEncodedStr(converti);
        if (resultat == nullptr) return nullptr;
    }
    resultat[unites] = 0;
    *longueur = unites;
    return resultat;
}

UniChar* LitFichierLangue(const char* chemin, long* longueur)
{
    *longueur = 0;
    if (chemin == nullptr) return nullptr;
    std::string posix;
    // Drops a leading ':' and turns the others into '/': ":French:Francais.dic" becomes
    // "French/Francais.dic", relative to the folder selected just below.
    for (const char* p = chemin[0] == ':' ? chemin + 1 : chemin; *p != 0; p++) posix += *p == ':' ? '/' : *p;
    CheminCourantGarde garde;
    if (SetPathCantorilLanguages() != noErr) return nullptr;
    FILE* f = ToolboxOpenFile(posix.c_str(), "rb");
    if (f == nullptr) return nullptr;
    std::vector<unsigned char> octets;
    long taille = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) taille = std::ftell(f);
    // When the size can't be read or exceeds the limit, `octets` stays empty and the caller gets
    // an empty text, not null. Null for a named file means the folder, the opening, the allocation
    // or the conversion failed.
    if (taille > 0 && taille <= kMaxFichierLangue && std::fseek(f, 0, SEEK_SET) == 0) {
        octets.resize(size_t(taille));
        // Shrinks to the bytes actually read, so a short read leaves no zero padding at the end.
        octets.resize(std::fread(octets.data(), 1, octets.size(), f));
    }
    std::fclose(f);
    if (octets.empty()) {
        // An empty file reads as an empty text.
        auto* vide = reinterpret_cast<UniChar*>(NewPtrMemClear(sizeof(UniChar), kTagLangue));
        return vide;
    }
    return TexteUnicodeDepuisOctets(octets.data(), long(octets.size()), longueur);
}

// Languages 1 and 2 share the French file, and 0 and 3 the British English one. Numbers outside 0
// to 11 give null.
const char* FichierDicoLangue(int langue)
{
    static const char* const kFichiers[12] = {
        ":English:EnglishGb.dic", ":French:Francais.dic", ":French:Francais.dic", ":English:EnglishGb.dic",
        ":English:EnglishUs.dic", ":Latin:Latin.dic",      ":Spanish:Espanol.dic", ":Italian:Italiano.dic",
        ":Finnish:Finnish.dic",   ":Japanese:Japanese.dic", ":German:German.dic",  ":Occitan:Occitan.dic",
    };
    return langue >= 0 && langue < 12 ? kFichiers[langue] : nullptr;
}

bool LitDicoTexte(const UniChar* texte, long longueur)
{
    // The old rules go first, whatever the outcome. A malformed text keeps the rules read before
    // the bad line, whereas a memory failure empties the dictionary again.
    VideDico();
    try {
        return LitDicoTexteSansGarde(texte, longueur);
    } catch (const std::bad_alloc&) {
        VideDico();
        return false;
    }
}

bool ChargeDico(int langue)
{
    if (langue == 0) langue = 3;
    // A repeated request does not touch the disk, even after a failed load, so the failure is not
    // reported again for each word.
    if (langue == lastLangue) return DicoNonVide();
    LibereDico();
    // Must follow LibereDico, which resets lastLangue to -1, and precede the early return below so
    // that an unknown language is remembered too.
    lastLangue = langue;
    const char* fichier = FichierDicoLangue(langue);
    if (fichier == nullptr) {
        Avertissement(0, 0, "No dictionary for the singing language %d", langue);
        return false;
    }
    long n = 0;
    UniChar* texte = LitFichierLangue(fichier, &n);
    bool lu = texte != nullptr && LitDicoTexte(texte, n);
    DisposePtrMem(texte);
    if (!lu || !DicoNonVide()) Collapse("Can't read dictionary '%s'", fichier);
    if (langue == 1 || langue == 2) {
        // The results are ignored: a list that can't be read is left empty and does not fail the
        // load.
        LitDicoExceptions(kExceptionsEnH, kFichierExceptionsEnH);
        LitDicoExceptions(kExceptionsLiaisons, kFichierExceptionsLiaisons);
    }
    return DicoNonVide();
}

bool DicoNonVide() { return gNbRegles > 0; }

void LibereDico()
{
    VideDico();
    gGroupes.shrink_to_fit();
    for (auto& l : gExceptions) {
        l.clear();
        l.shrink_to_fit();
    }
    lastLangue = -1;
}

// `i` must lie within the word, as mot[i] is read without a check. A group that lacks the letter,
// or has no matching rule for it, hands over to the group before it.
bool RegleLettre(const UniChar* mot, long n, long i, UniChar* cellule)
{
    UniChar contexte[kMaxPatternRegle];
    const UniChar lettre = mot[i];
    for (size_t gi = gGroupes.size(); gi-- > 0;) {
        const Groupe& g = gGroupes[gi];
        const EntreeLettre* e = EntreeDe(g, lettre);
        if (e == nullptr) continue;
        const long avant = g.largeur / 2;
        const long longueur = g.largeur + 1;
        // Builds the window the patterns are compared with. For the 'a' of "chat" (i = 2) and a
        // width of 4, `avant` is 2 and the window is "ch.t*": the last position falls past the
        // end. An odd width puts the extra character after the letter.
        for (long k = 0; k < longueur; k++) {
            long j = i + k - avant;
            if (k == avant) contexte[k] = '.';
            else {
                if (k > avant) j = i + (k - avant);
                contexte[k] = j >= 0 && j < n ? mot[j] : UniChar('*');
            }
        }
        for (const Regle& r : e->regles) {
            if (r.longueur != longueur) continue;
            // A pattern made only of '?' has no tested positions, so it matches any context of its
            // length.
            int k = 0;
            while (k < r.nbTestees && r.pattern[r.testees[k]] == contexte[r.testees[k]]) k++;
            if (k < r.nbTestees) continue;
            // A silent rule fills the cell with four spaces and still returns true, which tells it
            // apart from a letter no rule covers.
            for (int c = 0; c < kTailleCellule; c++) cellule[c] = c < r.nbPhonemes ? r.phonemes[c] : UniChar(' ');
            return true;
        }
    }
    return false;
}

void LitExceptionsTexte(ListeExceptions liste, const UniChar* texte, long longueur)
{
    auto& l = gExceptions[liste];
    l.clear();
    UniChar ligne[kMaxLigneUnicode + 1];
    UniChar mot[kMaxLigneUnicode + 1];
    long position = 0;
    try {
        while (position < longueur) {
            long n = 0;
            position = GetLigneUnicode(texte, position, longueur, ligne, &n);
            if (n == 0 || ligne[0] < 'A') continue;
            long m = 0;
            GetWordUnicode(ligne, 0, n, mot, &m);
            // Words are stored in lower case because EstDansExceptions compares exactly.
            UnicodeTextToMinuscule(mot, 0, m);
            l.emplace_back(reinterpret_cast<const char16_t*>(mot), size_t(m));
        }
    } catch (const std::bad_alloc&) {
        // A memory failure leaves the list empty, not partly filled.
        l.clear();
    }
}

bool LitDicoExceptions(ListeExceptions liste, const char* nomFichier)
{
    // Emptied before the file is read, so a failed read can't leave the previous words in use.
    gExceptions[liste].clear();
    long n = 0;
    UniChar* texte = LitFichierLangue(nomFichier, &n);
    if (texte == nullptr) return false;
    LitExceptionsTexte(liste, texte, n);
    DisposePtrMem(texte);
    return true;
}

bool EstDansExceptions(ListeExceptions liste, const UniChar* mot)
{
    if (mot == nullptr) return false;
    std::u16string m(reinterpret_cast<const char16_t*>(mot));
    for (const auto& e : gExceptions[liste])
        if (e == m) return true;
    return false;
}
