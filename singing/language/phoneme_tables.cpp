// Phoneme tables (see the header). Main thread.
#include "singing/language/phoneme_tables.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "singing/language/dictionary.h"
#include "singing/singer/voice_files.h"
#include "text/charsets/charset_tables.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// Links Phonexa characters and SAMPA spellings to a voice's fragments, through a table held by the
// voice and read from a language's .p2f text. Lookups that are given a language load its table
// themselves when the voice holds another one, then scan it linearly; such a reload replaces the
// table, so entry pointers obtained earlier must not be kept. The table is sorted with the longest
// SAMPA spellings first, which the SAMPA conversion depends on. A name introduced by '+' bypasses
// the table: its result is built in this one shared entry, which the next such name overwrites.
LienPhoneme lienGlobal = {};

namespace {

constexpr uint32_t kTagLut = FourCC('l', 'u', 't', 'p');
constexpr int kMaxIdFragment = 9;

// Language 0 (undetermined) sings with the table of British English, as its words are converted.
int LangueLut(int langue) { return langue == 0 ? 3 : langue; }

// A Unicode character as a MacRoman byte ('?' when it has none).
char VersMacRoman(UniChar u)
{
    // ASCII has the same codes in both sets; only the upper 128 characters need the table.
    if (u < 0x80) return char(u);
    for (int i = 0; i < 128; i++)
        if (MacRoman2UnicodeTable[i] == u) return char(0x80 + i);
    return '?';
}

void MotVersMacRoman(const UniChar* mot, long n, char* destination, long taille)
{
    long k = 0;
    // One byte is kept for the terminator, so a longer word is cut to `taille` - 1 characters.
    for (; k < n && k < taille - 1; k++) destination[k] = VersMacRoman(mot[k]);
    destination[k] = 0;
}

LienPhoneme* Entrees(const VoixChanteur* voix, int32_t* nombre)
{
    *nombre = 0;
    if (voix == nullptr || voix->lutPhonemes == nullptr) return nullptr;
    *nombre = int32_t(GetTailleHandle(voix->lutPhonemes) / sizeof(LienPhoneme));
    // The pointer leads into the handle's block and holds only until the table is freed or
    // reloaded.
    return *nombre > 0 ? reinterpret_cast<LienPhoneme*>(*voix->lutPhonemes) : nullptr;
}

// Reads one line into `e`; true when its Phonexa character was set.
bool LitLigneLut(VoixChanteur* voix, const UniChar* ligne, long n, LienPhoneme* e)
{
    UniChar mot[kMaxLigneUnicode + 1];
    std::memset(e, 0, sizeof(*e));
    // Unused slots must hold -1, because the readers of this list stop at the first negative index
    // and 0 is a real fragment.
    for (short& f : e->fragments) f = -1;
    long position = 0;
    int numero = 0;
    int nbFragments = 0;
    bool pose = false;
    while (position < n) {
        long m = 0;
        position = GetWordUnicode(ligne, position, n, mot, &m);
        if (m == 0) break;
        // The first three columns go by position: character, half character, SAMPA spelling. After
        // them a word is a bracketed sample word, a '#' that ends the line, or a fragment name.
        if (numero == 0 || numero == 1) {
            if (m > 1) {
                // Stopping at the first column drops the line, as no character is set yet.
                // Stopping at the second keeps an entry with neither SAMPA spelling nor fragments.
                Avertissement(0, 0, numero == 0 ? "Character Phonexa too long in .p2f" : "Character half-Phonexa too long in .p2f");
                break;
            }
            // An underscore stands for the space character in these two columns.
            UniChar c = mot[0] == '_' ? UniChar(' ') : mot[0];
            if (numero == 0) {
                e->caractere = c;
                pose = c != 0;
            } else {
                e->demiCaractere = c;
            }
        } else if (numero == 2) {
            MotVersMacRoman(mot, m, e->sampa, kMaxSampaPhoneme + 1);
        } else if (mot[0] == '[') {
            long debut = 1, fin = m;
            // The closing bracket is optional; when present it is left out of the sample word.
            if (fin > debut && mot[fin - 1] == ']') fin--;
            if (fin - debut > kTailleMotExemple - 1) {
                Avertissement(0, 0, "Sample word too long in .p2f");
                break;
            }
            for (long k = debut; k < fin; k++) e->motExemple[k - debut] = mot[k];
            e->motExemple[fin - debut] = 0;
        } else if (mot[0] == '#') {
            break;
        } else {
            char id[kMaxLigneUnicode + 1];
            MotVersMacRoman(mot, m, id, sizeof(id));
            int16_t index = RechercheIndexFragmentVoix(voix, id);
            if (index < 0) {
                // An unknown fragment is only reported and takes no slot, so the following ones
                // close up and the list has no hole.
                Avertissement(0, 0, "Can't find fragment %s in voice", id);
            } else if (nbFragments >= kMaxFragmentsPhoneme) {
                Avertissement(0, 0, "Error: to many fragments in phoneme");
                break;
            } else {
                e->fragments[nbFragments++] = index;
            }
        }
        numero++;
    }
    return pose;
}

void ChargeSiBesoin(VoixChanteur* voix, int langue)
{
    // The voice's language says which table it holds. Callers pass it through LangueLut first; a
    // raw 0 would match a voice whose table was freed, and nothing would be loaded.
    if (voix != nullptr && voix->langue != langue) ChargeLutPhonemeFragment(voix, langue);
}

const LienPhoneme* Premiere(const VoixChanteur* voix, UniChar c)
{
    int32_t n = 0;
    const LienPhoneme* e = Entrees(voix, &n);
    for (int32_t i = 0; i < n; i++)
        if (e[i].caractere == c) return &e[i];
    return nullptr;
}

// A literal fragment name after the '+' at `*curseur` into `lienGlobal`; the cursor is left on the
// closing '+' or the end.
const LienPhoneme* Litteral(const VoixChanteur* voix, const UniChar** curseur)
{
    const UniChar* p = *curseur + 1;
    char id[kMaxIdFragment + 1];
    int n = 0;
    bool tropLong = false;
    for (; *p != 0 && *p != '+'; p++) {
        // Characters past the ninth are not stored but noted, so that a long name gives no
        // fragment instead of matching a shorter one by its beginning.
        if (n < kMaxIdFragment) id[n++] = char(*p & 0xFF);
        else tropLong = true;
    }
    id[n] = 0;
    std::memset(&lienGlobal, 0, sizeof(lienGlobal));
    for (short& f : lienGlobal.fragments) f = -1;
    lienGlobal.fragments[0] = tropLong ? int16_t(-1) : RechercheIndexFragmentVoix(voix, id);
    *curseur = p;
    // The cursor stays on the closing '+', which the next lookup takes as an opening one: "+a+b"
    // gives the fragment a, then b.
    return &lienGlobal;
}

}  // namespace

const char* FichierLutLangue(int langue)
{
    static const char* const kFichiers[12] = {
        nullptr,
        ":French:FrancaisNord.p2f",
        ":French:FrancaisSud.p2f",
        ":English:EnglishGb.p2f",
        ":English:EnglishUs.p2f",
        ":Latin:Latin.p2f",
        ":Spanish:Espanol.p2f",
        ":Italian:Italiano.p2f",
        ":Finnish:Finnish.p2f",
        ":Japanese:Japanese.p2f",
        ":German:German.p2f",
        ":Occitan:Occitan.p2f",
    };
    // Language 0 is mapped to 3 before the range test, so null is returned only for numbers
    // outside 0 to 11.
    langue = LangueLut(langue);
    return langue >= 1 && langue < 12 ? kFichiers[langue] : nullptr;
}

int32_t LitLutPhonemeTexte(VoixChanteur* voix, int langue, const UniChar* texte, long longueur)
{
    if (voix == nullptr) return 0;
    LibereLutPhonemeFragment(voix);
    // Set after the release, which resets it to 0, and before parsing, so the voice counts as
    // loaded even when the text gives no entry.
    voix->langue = LangueLut(langue);
    std::vector<LienPhoneme> lues;
    UniChar ligne[kMaxLigneUnicode + 1];
    long position = 0;
    try {
        while (texte != nullptr && position < longueur) {
            long n = 0;
            position = GetLigneUnicode(texte, position, longueur, ligne, &n);
            if (n == 0 || ligne[0] == '#') continue;
            LienPhoneme e;
            if (LitLigneLut(voix, ligne, n, &e)) lues.push_back(e);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory gives an empty table, not a partial one.
        lues.clear();
    }
    // Longest first, so that the prefix search meets "a~" before "a"; in the other order "a" would
    // match and leave "~" behind. A stable sort keeps the file's order among equal lengths.
    std::stable_sort(lues.begin(), lues.end(), [](const LienPhoneme& a, const LienPhoneme& b) {
        return std::strlen(a.sampa) > std::strlen(b.sampa);
    });
    if (lues.empty()) return 0;
    Handle h = NewHandleMem(uint32_t(lues.size() * sizeof(LienPhoneme)), kTagLut);
    if (h == nullptr) return 0;
    std::memcpy(*h, lues.data(), lues.size() * sizeof(LienPhoneme));
    voix->lutPhonemes = h;
    return int32_t(lues.size());
}

bool ChargeLutPhonemeFragment(VoixChanteur* voix, int langue)
{
    if (voix == nullptr) return false;
    LibereLutPhonemeFragment(voix);
    langue = LangueLut(langue);
    // Recorded even if the file then cannot be read, so later lookups in the same language do not
    // try the file again each time.
    voix->langue = langue;
    const char* fichier = FichierLutLangue(langue);
    if (fichier == nullptr) {
        Collapse("Fichier de lien non trouve pour la langue");
        fichier = "";
    }
    long n = 0;
    UniChar* texte = LitFichierLangue(fichier, &n);
    if (texte == nullptr) {
        Avertissement(0, 0, "File lut phoneme->fragment '%s' not found", fichier);
        return false;
    }
    LitLutPhonemeTexte(voix, langue, texte, n);
    DisposePtrMem(texte);
    // True means the file was read; the table may still be empty.
    return true;
}

void LibereLutPhonemeFragment(VoixChanteur* voix)
{
    if (voix == nullptr) return;
    LibereHandle(&voix->lutPhonemes);
    // Lookups never ask for 0, as it is mapped to 3, so the next one after a release loads a table
    // again.
    voix->langue = 0;
}

const LienPhoneme* EntreesLutPhoneme(const VoixChanteur* voix, int32_t* nombre) { return Entrees(voix, nombre); }

const LienPhoneme* RechercheLienPhoneme(VoixChanteur* voix, int langue, const UniChar** curseur)
{
    if (voix == nullptr || curseur == nullptr || *curseur == nullptr) return nullptr;
    ChargeSiBesoin(voix, LangueLut(langue));
    if (**curseur == '+') return Litteral(voix, curseur);
    const LienPhoneme* e = Premiere(voix, **curseur);
    // The cursor moves only on a match, so on null the caller has to step over the character
    // itself.
    if (e != nullptr) (*curseur)++;
    return e;
}

UniChar CvtSampaToPhonexa(VoixChanteur* voix, int langue, const char** curseur)
{
    if (voix == nullptr || curseur == nullptr || *curseur == nullptr || **curseur == 0) return 0;
    ChargeSiBesoin(voix, LangueLut(langue));
    int32_t n = 0;
    const LienPhoneme* e = Entrees(voix, &n);
    for (int32_t i = 0; i < n; i++) {
        size_t l = std::strlen(e[i].sampa);
        // Entries without a SAMPA spelling are skipped: a zero-length comparison would match
        // everywhere without moving the cursor.
        if (l > 0 && std::strncmp(*curseur, e[i].sampa, l) == 0) {
            *curseur += l;
            return e[i].caractere;
        }
    }
    // Zero can only mean no match, since lines without a character never enter the table; the
    // cursor has not moved.
    return 0;
}

void CvtStrSampaToStrPhonexa(VoixChanteur* voix, int langue, const char* sampa, UniChar* destination, size_t taille)
{
    if (destination == nullptr || taille == 0) return;
    size_t k = 0;
    // A literal fragment name is widened byte by byte with its '+' signs, so that the later lookup
    // recognises it.
    if (sampa != nullptr && sampa[0] == '+') {
        for (; sampa[k] != 0 && k + 1 < taille; k++) destination[k] = UniChar(static_cast<unsigned char>(sampa[k]));
    } else if (sampa != nullptr) {
        const char* p = sampa;
        while (*p != 0 && k + 1 < taille) {
            // The cursor advances by the whole spelling found. Without a match one byte is skipped
            // and nothing is written, so unknown symbols disappear from the result.
            UniChar c = CvtSampaToPhonexa(voix, langue, &p);
            if (c != 0) destination[k++] = c;
            else p++;
        }
    }
    destination[k] = 0;
}

bool IsPhonemeVocalise(VoixChanteur* voix, int langue, const UniChar* phonexa)
{
    if (voix == nullptr || phonexa == nullptr) return false;
    ChargeSiBesoin(voix, LangueLut(langue));
    int32_t n = 0;
    const LienPhoneme* e = Entrees(voix, &n);
    for (const UniChar* p = phonexa; *p != 0; p++)
        for (int32_t i = 0; i < n; i++) {
            // Every entry sharing the character is examined here, not only the first one as in the
            // fragment lookup.
            if (e[i].caractere != *p) continue;
            for (int f = 0; f < kMaxFragmentsPhoneme && e[i].fragments[f] >= 0; f++)
                if (IsFragmentVocalise(voix, e[i].fragments[f])) return true;
        }
    return false;
}

int32_t GetDureeStandardPhonexa(VoixChanteur* voix, int langue, const UniChar** curseur)
{
    if (curseur == nullptr || *curseur == nullptr || **curseur == 0) return 0;
    // One call consumes one character or one literal name. An unknown character counts 0 but is
    // still stepped over, so a caller looping to the end of the string always gets there.
    const LienPhoneme* e = RechercheLienPhoneme(voix, langue, curseur);
    if (e == nullptr) {
        (*curseur)++;
        return 0;
    }
    int32_t d = 0;
    for (int f = 0; f < kMaxFragmentsPhoneme && e->fragments[f] >= 0; f++) d += GetDureeStdFragment(voix, e->fragments[f]);
    return d;
}
