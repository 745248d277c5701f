// Lyrics language detection and its statistics file (see the header).
// Runs on the main thread.
#include "singing/language/language_detection.h"

#include "platform/core/errors.h"
#include "platform/files/current_file.h"
#include "platform/files/file_system.h"
#include "platform/files/paths.h"
#include "singing/lyrics/karaoke_slots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Guesses the language of lyrics by comparing how often their syllables occur in sample texts of
// each language. The shared table holds one record per syllable with a count for each language,
// plus the totals per language. LoadBayesLanguage fills it from the statistics file or, failing
// that, builds it from the sample folders and saves it. DetermineLangageTexte then looks up each
// word of a text and adds up logarithmic scores. Records are appended unsorted while building, and
// must be sorted before detection, which uses a binary search.
const char* const kLangName[kNbLanguesChant] = {nullptr, "fr", nullptr, "en", nullptr, "la",
                                                "sp",    "it", "fi",    "jp", "de",    "oc"};

namespace {

std::vector<SyllabeBayes> gSyllabes;
// In a table built here, a language's total is the number of distinct syllables plus 100 for each
// occurrence in that language's samples. For a table read from a file, the totals are taken as
// written there.
uint32_t gTotaux[kNbLanguesChant] = {};
// While false, the next added syllable starts a new table. Reading a file sets it, so later
// additions extend the table that was read.
bool gTableCreee = false;

// A decoded statistics file larger than this is refused rather than read in part: the project's
// file holds a few thousand records of some 70 bytes.
constexpr size_t kMaxTexteStatistiques = 32u << 20;
// A sample lyrics file larger than this is reported and skipped.
constexpr long kMaxTexteLyrics = 4l << 20;

bool EstMotOctet(unsigned char c) { return c >= 128 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool EstChiffre(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes of 128 and above (accented letters) count as vowels.
bool EstVoyelle(unsigned char c) { return c >= 128 || (c != 0 && std::strchr("AEIOUYaeiouy", c) != nullptr); }
// Y is a vowel here, as EstVoyelle lists it, and so is every byte from 128 up.
bool EstConsonne(unsigned char c)
{
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && !EstVoyelle(c);
}

// The one ordering used by both the sort and the binary search; changing it for only one of them
// would make lookups miss existing syllables.
int CompareSyllabes(const char* a, const char* b) { return std::strcmp(a, b); }

// A count word of the file: decimal, an empty or non-numeric word giving 0.
uint32_t LitCompte(const char* mot) { return static_cast<uint32_t>(std::strtol(mot, nullptr, 10)); }

// The syllable arrives as a slice of a longer word without a terminator, hence the copy. One that
// is too long is dropped, not shortened. `contexte` points to the int holding the language.
void AjouteSyllabeCoupee(const char* syllabe, size_t longueur, void* contexte)
{
    if (longueur > static_cast<size_t>(kMaxSyllabeBayes)) return;
    char s[kMaxSyllabeBayes + 1];
    std::memcpy(s, syllabe, longueur);
    s[longueur] = '\0';
    AddSyllabeBayesLanguage(s, *static_cast<int*>(contexte));
}

}  // namespace

// The pointer is valid only until the table next grows, is sorted or is emptied.
const SyllabeBayes* SyllabesBayes() { return gSyllabes.data(); }
size_t NbSyllabesBayes() { return gSyllabes.size(); }
const uint32_t* TotauxBayes() { return gTotaux; }

void VideBayesLanguage()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<SyllabeBayes>().swap(gSyllabes);
    std::memset(gTotaux, 0, sizeof gTotaux);
    gTableCreee = false;
}

int AddSyllabeBayesLanguage(const char* syllabe, int langue)
{
    size_t longueur = std::strlen(syllabe);
    if (longueur == 0 || longueur > static_cast<size_t>(kMaxSyllabeBayes)) return -1;
    if (langue < 0 || langue >= kNbLanguesChant) return -1;
    if (!gTableCreee) {
        gSyllabes.clear();
        std::memset(gTotaux, 0, sizeof gTotaux);
        gTableCreee = true;
    }
    // The linear search is required here: new records go at the end, so the table is not in order
    // while it is being built.
    int index = SearchSyllabeBayesLanguage(syllabe, false);
    if (index < 0) {
        SyllabeBayes r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.syllabe, syllabe, longueur);
        // Each new syllable starts at 1 in every language, so a syllable unknown to a language
        // makes it unlikely but not impossible. A syllable first met in language 1 ends with 101
        // there and 1 elsewhere; a second occurrence makes it 201.
        for (int i = 0; i < kNbLanguesChant; ++i) {
            r.compte[i] = 1;
            gTotaux[i] += 1;
        }
        try {
            gSyllabes.push_back(r);
        } catch (const std::bad_alloc&) {
            // Takes back the starting counts so that the totals still match the records in the
            // table.
            for (int i = 0; i < kNbLanguesChant; ++i) gTotaux[i] -= 1;
            return -1;
        }
        index = static_cast<int>(gSyllabes.size() - 1);
    }
    gSyllabes[index].compte[langue] += 100;
    gTotaux[langue] += 100;
    return index;
}

// Pass `trie` as true only after ClasseBayesSyllabes or for a table read in sorted order;
// otherwise the binary search can miss a syllable that is present.
int SearchSyllabeBayesLanguage(const char* syllabe, bool trie)
{
    if (!trie) {
        for (size_t i = 0; i < gSyllabes.size(); ++i)
            if (CompareSyllabes(gSyllabes[i].syllabe, syllabe) == 0) return static_cast<int>(i);
        return -1;
    }
    size_t bas = 0, haut = gSyllabes.size();
    while (bas < haut) {
        size_t milieu = bas + (haut - bas) / 2;
        int c = CompareSyllabes(gSyllabes[milieu].syllabe, syllabe);
        if (c == 0) return static_cast<int>(milieu);
        if (c < 0)
            bas = milieu + 1;
        else
            haut = milieu;
    }
    return -1;
}

void ClasseBayesSyllabes()
{
    std::sort(gSyllabes.begin(), gSyllabes.end(), [](const SyllabeBayes& a, const SyllabeBayes& b) {
        return CompareSyllabes(a.syllabe, b.syllabe) < 0;
    });
}

// `mot` needs room for maximum + 1 characters, and an empty word means the text is exhausted.
// Other bytes separate words, so "don't" gives "DON" then "T". A longer word is split, not cut
// short: with a maximum of 10, "international" gives "INTERNATIO" then "NAL". Only a to z are
// raised to capitals; bytes from 128 up stay as they are.
void ReadStr(const unsigned char* texte, size_t taille, size_t* position, char* mot, size_t maximum)
{
    size_t i = *position;
    while (i < taille && !EstMotOctet(texte[i])) ++i;
    size_t n = 0;
    while (i < taille && n < maximum && EstMotOctet(texte[i])) {
        unsigned char c = texte[i++];
        mot[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    mot[n] = '\0';
    *position = i;
}

// Each syllable takes its leading consonants, then a run of vowels, then perhaps closing
// consonants. "BONJOUR" gives "BON" and "JOUR": N and J stand between vowels, so N closes the
// first, and the final R stays with the last. "PARIS" gives "PA" and "RIS", as the lone R opens
// the next. Digits are dropped and end a syllable.
void CoupeSyllabes(const char* mot, size_t longueur, void (*action)(const char* syllabe, size_t longueur, void* contexte),
                   void* contexte)
{
    const auto* w = reinterpret_cast<const unsigned char*>(mot);
    size_t p = 0;
    while (p < longueur) {
        if (EstChiffre(w[p])) {
            ++p;
            continue;
        }
        size_t q = p;
        while (q < longueur && EstConsonne(w[q])) ++q;
        while (q < longueur && EstVoyelle(w[q])) ++q;
        if (q < longueur && EstConsonne(w[q])) {
            size_t r = q;
            while (r < longueur && EstConsonne(w[r])) ++r;
            if (r < longueur && EstVoyelle(w[r])) {
                // Two consonants or more between vowels: the first closes this syllable; a lone one
                // opens the next.
                if (r - q >= 2) ++q;
            } else {
                // No vowel follows these consonants, so they can't open a syllable and all stay
                // with this one.
                q = r;
            }
        }
        if (q == p) {  // neither letter nor digit: not a word byte, passed over
            ++p;
            continue;
        }
        action(mot + p, q - p, contexte);
        p = q;
    }
}

void CompteTexteLyrics(const unsigned char* texte, size_t taille, bool full, int langue)
{
    // The comment lines name each text's source; they are blanked before the words are read.
    std::vector<unsigned char> propre(texte, texte + taille);
    // The first three bytes are skipped whatever they hold. `debutLigne` starts out true, so a '#'
    // in the fourth byte still opens a comment.
    size_t debut = std::min<size_t>(3, taille);
    bool debutLigne = true;
    for (size_t i = debut; i < propre.size(); ++i) {
        if (debutLigne && propre[i] == '#') {
            while (i < propre.size() && propre[i] != '\n' && propre[i] != '\r') propre[i++] = ' ';
        }
        // After a comment, i stands on the line end or past the last byte, hence the bounds test;
        // the line end makes a '#' on the next line count as well.
        debutLigne = i < propre.size() && (propre[i] == '\n' || propre[i] == '\r');
    }
    size_t position = debut;
    if (!full) {
        char mot[11];
        for (;;) {
            // Without `full`, each word of the file is counted whole as one entry. The limit of 10
            // is the one DetermineLangageTexte reads with, so a longer word is split the same way
            // on both sides.
            ReadStr(propre.data(), propre.size(), &position, mot, 10);
            if (mot[0] == '\0') break;
            AddSyllabeBayesLanguage(mot, langue);
        }
        return;
    }
    // Whole words are needed before they can be cut into syllables, hence the larger buffer.
    std::vector<char> mot(1024);
    for (;;) {
        ReadStr(propre.data(), propre.size(), &position, mot.data(), 1023);
        size_t n = std::strlen(mot.data());
        if (n == 0) break;
        CoupeSyllabes(mot.data(), n, AjouteSyllabeCoupee, &langue);
    }
}

int ConstruitBayesLanguage(const char* dossier)
{
    VideBayesLanguage();
    int fichiers = 0;
    for (int langue = 0; langue < kNbLanguesChant; ++langue) {
        // Languages without a name have no sample folder; their counts stay at the starting value
        // of 1 per syllable.
        if (kLangName[langue] == nullptr) continue;
        std::string sousDossier = std::string(dossier) + "/" + kLangName[langue];
        std::string motif = sousDossier + "/*.*";
        FindFileRecord fiche;
        std::vector<std::string> noms;
        if (SystemDependantFindFirstFile(motif.c_str(), 0, &fiche)) {
            do {
                if (fiche.attribute != kAttribDossier) noms.push_back(fiche.name);
            } while (SystemDependantFindNextFile(&fiche));
            SystemDependantFindClose(&fiche);
        }
        // The counts do not depend on the order; sorting keeps the report order stable.
        std::sort(noms.begin(), noms.end());
        for (const std::string& nom : noms) {
            std::string chemin = sousDossier + "/" + nom;
            FILE* f = OuvreFichier(chemin.c_str(), "rb");
            std::vector<unsigned char> texte;
            bool lu = false;
            if (f != nullptr) {
                if (std::fseek(f, 0, SEEK_END) == 0) {
                    long taille = std::ftell(f);
                    if (taille >= 0 && taille <= kMaxTexteLyrics && std::fseek(f, 0, SEEK_SET) == 0) {
                        texte.resize(static_cast<size_t>(taille));
                        lu = std::fread(texte.data(), 1, texte.size(), f) == texte.size();
                    }
                }
                std::fclose(f);
            }
            if (!lu) {
                Collapse("Impossible d'ouvrir le fichier  %s\\%s", sousDossier.c_str(), nom.c_str());
                // An unreadable file is reported and left out of the returned count, and the build
                // goes on with the next.
                continue;
            }
            // The file name decides how the text is read: a name starting with "FULL", in
            // capitals, holds running text to be cut into syllables.
            CompteTexteLyrics(texte.data(), texte.size(), nom.compare(0, 4, "FULL") == 0, langue);
            ++fichiers;
        }
    }
    // Must come after the last addition, since detection searches the table by halves.
    ClasseBayesSyllabes();
    return fichiers;
}

// Writes the totals on the first line, then one line per syllable with its counts in language
// order, such as "BON 1 101 1 ...". LitTexteBayesLanguage relies on this order of fields, not on
// the line ends, which it skips as separators.
OSErr EcritTexteBayesLanguage(Handle h)
{
    std::string texte;
    char nombre[16];
    for (uint32_t total : gTotaux) {
        std::snprintf(nombre, sizeof nombre, "%ld ", static_cast<long>(total));
        texte += nombre;
    }
    texte += "\r\n";
    for (const SyllabeBayes& r : gSyllabes) {
        texte += r.syllabe;
        texte += ' ';
        for (uint32_t compte : r.compte) {
            std::snprintf(nombre, sizeof nombre, "%ld ", static_cast<long>(compte));
            texte += nombre;
        }
        texte += "\r\n";
    }
    return PtrAndHandMem(texte.data(), h, static_cast<uint32_t>(texte.size()));
}

// Records keep the order of the text and are not sorted again, so the text must have been written
// from a sorted table. Numbers missing at the end read as 0.
OSErr LitTexteBayesLanguage(const unsigned char* texte, size_t taille)
{
    VideBayesLanguage();
    size_t position = 0;
    char mot[11];
    for (uint32_t& total : gTotaux) {
        ReadStr(texte, taille, &position, mot, 9);
        total = LitCompte(mot);
    }
    gTableCreee = true;
    try {
        for (;;) {
            ReadStr(texte, taille, &position, mot, 10);
            if (mot[0] == '\0') break;
            SyllabeBayes r;
            std::memset(&r, 0, sizeof r);
            std::memcpy(r.syllabe, mot, std::strlen(mot));
            for (uint32_t& compte : r.compte) {
                ReadStr(texte, taille, &position, mot, 9);
                compte = LitCompte(mot);
            }
            gSyllabes.push_back(r);
        }
    } catch (const std::bad_alloc&) {
        // A partial table would skew the scores, so a memory failure leaves none.
        VideBayesLanguage();
        return memFullErr;
    }
    return noErr;
}

OSErr LitFichierBayesLanguage(const char* chemin)
{
    SonarelOpenFile(chemin, "rb");
    // Returning here leaves the current table untouched; later failures empty it.
    if (GetCurrentOpenFile() == nullptr) return fnfErr;
    // The writer sets the same mode before its first byte; the two must agree for the file to read
    // back.
    SetLZWMode(1);
    std::string texte;
    OSErr err = noErr;
    try {
        for (int c; (c = ReadCar()) >= 0;) {
            if (texte.size() >= kMaxTexteStatistiques) {
                err = ioErr;
                break;
            }
            texte += static_cast<char>(c);
        }
    } catch (const std::bad_alloc&) {
        err = memFullErr;
    }
    CloseFile();
    if (err != noErr) {
        VideBayesLanguage();
        Avertissement(0, 0, "The language statistics '%s' are too large to read.", chemin);
        return err;
    }
    return LitTexteBayesLanguage(reinterpret_cast<const unsigned char*>(texte.data()), texte.size());
}

OSErr EcritFichierBayesLanguage(const char* chemin)
{
    Handle h = NewHandleMem(0, FourCC('s', 'c', 'n', 't'));
    if (h == nullptr) return memFullErr;
    // The whole text is built before the file is opened for writing, so running out of memory here
    // does not touch an existing file.
    OSErr err = EcritTexteBayesLanguage(h);
    if (err == noErr) {
        SonarelOpenFile(chemin, "wb");
        if (GetCurrentOpenFile() == nullptr) {
            err = wrPermErr;
        } else {
            SetLZWMode(1);
            uint32_t n = GetTailleHandle(h);
            for (uint32_t i = 0; i < n && err == noErr; ++i)
                if (WriteCar(static_cast<unsigned char>((*h)[i])) != 1) err = ioErr;
            CloseFile();
        }
    }
    DisposeHandleMem(h);
    return err;
}

// Paths are relative to the folder selected just before each access, so the folder changes must
// stay in this order: data to read, application to build from the samples, data again to save.
void LoadBayesLanguage()
{
    CheminCourantGarde garde;
    if (SetPathCantorilData() == noErr && LitFichierBayesLanguage(kFichierBayesLanguage) == noErr) return;
    if (SetPathApplication() != noErr) return;
    ConstruitBayesLanguage(kDossierLyrics);
    // An empty table is not saved: the file would read back without error and keep the next load
    // from building the table.
    if (NbSyllabesBayes() == 0) return;
    // Without a writable Data folder the table stays in memory until the program ends.
    if (SetPathCantorilData() == noErr) EcritFichierBayesLanguage(kFichierBayesLanguage);
}

// The text is not cut into syllables here: each run of word bytes is looked up as it stands, so
// syllables must already be separated. The result is a language number, 0 when nothing can be
// decided.
short DetermineLangageTexte(const unsigned char* texte, long longueur)
{
    if (texte == nullptr || longueur <= 0 || gSyllabes.empty()) return 0;
    // The floor of a language's rate is one count in the smallest total. A zero total (a file that
    // says so) would make it infinite: such a language takes the floor, from the smallest total
    // that is not zero; with every total zero there is nothing to go on.
    uint32_t m = 0;
    for (uint32_t total : gTotaux)
        if (total != 0 && (m == 0 || total < m)) m = total;
    if (m == 0) return 0;
    const double plancher = 1.0 / m;
    double score[kNbLanguesChant] = {};
    bool trouve = false;
    size_t position = 0, taille = static_cast<size_t>(longueur);
    char mot[11];
    for (;;) {
        ReadStr(texte, taille, &position, mot, 10);
        if (mot[0] == '\0') break;
        int index = SearchSyllabeBayesLanguage(mot, true);
        if (index < 0) continue;
        trouve = true;
        const SyllabeBayes& r = gSyllabes[index];
        double s = 0;
        for (uint32_t compte : r.compte) s += compte;
        // A record read from a file may hold only zeros; skipping it avoids a division by zero.
        if (s == 0) continue;
        for (int i = 0; i < kNbLanguesChant; ++i) {
            // Dividing by the language's total makes up for samples of unequal size. With 500
            // distinct syllables, a language without samples totals 500, so the floor is 1/500 =
            // 0.002; one with 200 sample syllables totals 20500, and a count of 101 gives about
            // 0.0049, above the floor, while a count of 1 is raised to it. `s` is the same for
            // every language, so it does not affect the ranking.
            double taux = gTotaux[i] != 0 ? static_cast<double>(r.compte[i]) / gTotaux[i] : plancher;
            score[i] += std::log(std::max(taux, plancher) / s);
        }
    }
    if (!trouve) return 0;
    int meilleure = 0;
    for (int i = 1; i < kNbLanguesChant; ++i)
        if (score[i] > score[meilleure]) meilleure = i;
    return static_cast<short>(meilleure);
}

// Uses the table already in memory and does not load it, so LoadBayesLanguage must have run first;
// with an empty table the answer is 0.
short DetermineLangagePortee(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    const std::string texte = ConstruitTexteKaraoke(staff, kLigneParoles, 0, 1, nullptr, 0, 0, 0);
    return DetermineLangageTexte(reinterpret_cast<const unsigned char*>(texte.data()), static_cast<long>(texte.size()));
}
