#include "import/abc/abc_reader.h"

#include "import/abc/abc_transfer.h"
#include "platform/core/errors.h"
#include "platform/core/string_utils.h"
#include "platform/files/current_file.h"
#include "platform/graphics/zoom.h"
#include "score/measure_table.h"
#include "score/partition.h"
#include "score/repeats/played_measures.h"
#include "text/charsets/charsets.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

ABCTune* MusiqueABCCourante = nullptr;
int16_t nbMusiqueABC = 0;
uint8_t displayErrorABC = 1;

namespace {

constexpr uint32_t kTagTune = FourCC('a', 'b', 'c', 't');
constexpr uint32_t kTagParties = FourCC('a', 'b', 'c', 'p');
constexpr uint32_t kTagTexte = FourCC('a', 'b', 'c', 'x');
constexpr uint32_t kTagLigne = FourCC('a', 'b', 'c', 'l');
constexpr int kMaxStocke = 2046;
// A part text never grows past this: a file cannot make the reader hold more than a few of them.
constexpr int32_t kMaxTextePartie = 8 * 1024 * 1024;

char divisionKeyRefPartie[kTailleChampABC] = "C";
char divisionMesureRefPartie[kTailleChampABC] = "4/4";
char divisionLongueurNotePartie[kTailleChampABC] = "";
char* localString = nullptr;
// The tune declares its text in ISO 8859-1 ("I:abc-charset iso-8859-1"); else UTF-8.
bool charsetLatin1 = false;

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool EstUTF8(const char* texte, size_t n)
{
    const auto* s = reinterpret_cast<const uint8_t*>(texte);
    for (size_t i = 0; i < n;) {
        uint8_t c = s[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t suite;
        uint32_t v;
        if (c >= 0xC2 && c <= 0xDF) {
            suite = 1;
            v = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            suite = 2;
            v = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            suite = 3;
            v = c & 0x07;
        } else {
            return false;
        }
        if (i + suite >= n) return false;
        for (size_t k = 1; k <= suite; k++) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            v = (v << 6) | (s[i + k] & 0x3F);
        }
        if ((suite == 2 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) || (suite == 3 && (v < 0x10000 || v > 0x10FFFF)))
            return false;
        i += suite + 1;
    }
    return true;
}

void CopieBornee(char* champ, const char* valeur)
{
    size_t n = strnlen(valeur, kTailleChampABC - 1);
    std::memcpy(champ, valeur, n);
    champ[n] = 0;
}

// The letter an escape names, coded in Windows-1252, or 0.
uint8_t LettreEchappee(int accent, int lettre)
{
    struct Entree {
        char accent, lettre;
        uint8_t code;
    };
    static const Entree kTable[] = {
        {'c', 'C', 0xC7}, {'c', 'c', 0xE7},
        {'\'', 'A', 0xE1}, {'\'', 'a', 0xE1}, {'\'', 'E', 0xC9}, {'\'', 'e', 0xE9}, {'\'', 'I', 0xED},
        {'\'', 'i', 0xED}, {'\'', 'O', 0xF3}, {'\'', 'o', 0xF3}, {'\'', 'U', 0xFA}, {'\'', 'u', 0xFA},
        {'`', 'A', 0xC0}, {'`', 'a', 0xE0}, {'`', 'E', 0xE8}, {'`', 'e', 0xE8}, {'`', 'I', 0xEC},
        {'`', 'i', 0xEC}, {'`', 'O', 0xF2}, {'`', 'o', 0xF2}, {'`', 'U', 0xF9}, {'`', 'u', 0xF9},
        {'^', 'A', 0xE2}, {'^', 'a', 0xE2}, {'^', 'E', 0xEA}, {'^', 'e', 0xEA}, {'^', 'I', 0xEE},
        {'^', 'i', 0xEE}, {'^', 'O', 0xF4}, {'^', 'o', 0xF4}, {'^', 'U', 0xFB}, {'^', 'u', 0xFB},
        {'"', 'A', 0xE4}, {'"', 'a', 0xE4}, {'"', 'E', 0xEB}, {'"', 'e', 0xEB}, {'"', 'I', 0xEF},
        {'"', 'i', 0xEF}, {'"', 'O', 0xF6}, {'"', 'o', 0xF6}, {'"', 'U', 0xFC}, {'"', 'u', 0xFC},
        {'~', 'N', 0xD1}, {'~', 'n', 0xF1}, {'s', 's', 0xDF},
    };
    for (const Entree& e : kTable)
        if (e.accent == accent && e.lettre == lettre) return e.code;
    return 0;
}

// The fields that a load reads in the tunes before the wanted one.
bool EstChampLu(char c) { return c == 'X' || c == 'K' || c == 'L' || c == 'M' || c == 'Q'; }

// The current file's bytes one at a time, through the current reader.
struct SourceCar {
    int Lit() { return ReadCar(); }
    void Rend(int c) { UnGetCar(c); }
    // Passes over bytes up to the next byte below 32 other than tab, which it returns (-1 at the end).
    int Saute()
    {
        int c;
        while ((c = ReadCar()) >= 0 && (c > 31 || c == 9)) {
        }
        return c;
    }
    int CopieSimple(char*, int) { return 0; }
};

// The current file's bytes through a block buffer: a load reads on past the tunes before the one
// it wants, so the bytes come in blocks (straight from the stream when it is read plainly), and
// the file is not read again once the load is over.
struct SourceTampon {
    static constexpr size_t kTaille = 65536;
    uint8_t* octets = nullptr;
    size_t pos = 0, fin = 0;
    bool finFichier = false;
    FILE* flux = nullptr;

    SourceTampon()
    {
        octets = reinterpret_cast<uint8_t*>(NewPtrMem(kTaille, FourCC('a', 'b', 'c', 'b')));
        flux = ReadCar == ReadCarFile && GetLZWMode() == 0 ? GetCurrentOpenFile() : nullptr;
    }
    ~SourceTampon() { DisposePtrMem(octets); }
    SourceTampon(const SourceTampon&) = delete;
    SourceTampon& operator=(const SourceTampon&) = delete;

    int Lit() { return pos < fin ? octets[pos++] : Remplit(); }
    void Rend(int) { if (pos > 0) pos--; }
    // Copies up to `max` bytes that store as they are (none below 32, no "%" and no backslash),
    // leaving the first other byte unread; the count copied.
    int CopieSimple(char* destination, int max)
    {
        int k = 0;
        for (;;) {
            while (k < max && pos < fin) {
                uint8_t c = octets[pos];
                if (c < 32 || c == '%' || c == '\\') return k;
                destination[k++] = char(c);
                pos++;
            }
            if (k >= max || Remplit() < 0) return k;
            pos--;
        }
    }
    int Saute()
    {
        for (;;) {
            while (pos < fin) {
                // Sixteen, else eight bytes at a time while none is below 32: the lines passed
                // over are most of what a read of a late tune does.
#if defined(__SSE2__)
                if (pos + 16 <= fin) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(octets + pos));
                    const int bas = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(31)), v));
                    if (bas == 0) {
                        pos += 16;
                        continue;
                    }
                    pos += size_t(__builtin_ctz(unsigned(bas)));
                }
#endif
                if (pos + 8 <= fin) {
                    uint64_t w;
                    std::memcpy(&w, octets + pos, 8);
                    if (((w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull) == 0) {
                        pos += 8;
                        continue;
                    }
                }
                uint8_t c = octets[pos++];
                if (c < 32 && c != 9) return c;
            }
            if (Remplit() < 0) return -1;
            pos--;
        }
    }
    // Passes over the lines before the wanted tune, which only the X, K, L, M and Q fields among
    // them matter to. Those fields are taken here too when they read as they are stored (the line
    // whole in the block, no tab, comment or escape in it, shorter than a field): an X line counts
    // a tune, unless it is the wanted one's, and a K, L, M or Q value goes to its field. It stops
    // at the start of any other such field line, or where a line's start straddles the end of the
    // block: the caller then reads on line by line.
    void SauteEntetes(int32_t& compteur, int32_t index, ABCTune* tune)
    {
        while (pos + 2 <= fin) {
            const uint8_t lettre = octets[pos];
            if (octets[pos + 1] == ':' && EstChampLu(char(lettre))) {
                size_t j = pos + 2;
                while (j < fin && octets[j] >= 32 && octets[j] != '%' && octets[j] != '\\') j++;
                if (j + 1 >= fin || octets[j] >= 32 || octets[j] == 9) return;
                const size_t n = j - pos - 2;
                if (n >= size_t(kTailleChampABC - 1) || j - pos >= size_t(kMaxStocke)) return;
                if (lettre == 'X') {
                    if (compteur + 1 >= index) return;
                    compteur++;
                } else {
                    char* champ = tune->champs[lettre == 'K' ? kChampK : lettre == 'L' ? kChampL : lettre == 'M' ? kChampM : kChampQ];
                    std::memcpy(champ, octets + pos + 2, n);
                    champ[n] = 0;
                }
                const uint8_t c = octets[j];
                pos = j + 1;
                if ((c == 13 && octets[pos] == 10) || (c == 10 && octets[pos] == 13)) pos++;
                continue;
            }
            int c = Saute();
            if (c < 0) return;
            if (c == 10 || c == 13) {
                int d = Lit();
                if (d < 0) return;
                if (!((c == 13 && d == 10) || (c == 10 && d == 13))) Rend(d);
            }
        }
    }
    int Remplit()
    {
        if (finFichier || octets == nullptr) return -1;
        fin = 0;
        if (flux != nullptr) {
            fin = std::fread(octets, 1, kTaille, flux);
        } else {
            int c;
            while (fin < kTaille && (c = ReadCar()) >= 0) octets[fin++] = uint8_t(c);
        }
        pos = 0;
        if (fin == 0) {
            finFichier = true;
            return -1;
        }
        return octets[pos++];
    }
};

bool EstAccentEchappement(int c) { return c != 0 && std::strchr("c'`^\"~s", c) != nullptr; }

bool EstLigneEntete(const char* ligne)
{
    if (ligne[0] == 0 || ligne[1] != ':') return false;
    char c = ligne[0];
    return c == 'w' || (c >= 'A' && c <= 'Z' && c != 'J' && c != 'U' && c != 'Y');
}

// The value of a header line: the text after the colon, without the line end.
void ValeurEntete(const char* ligne, char* valeur)
{
    size_t n = strnlen(ligne + 2, kTailleLigneABC - 1);
    std::memcpy(valeur, ligne + 2, n);
    valeur[n] = 0;
    while (n > 0 && uint8_t(valeur[n - 1]) < 32) valeur[--n] = 0;
}

// The value of a header line into a field, without the line end, cut to the field.
void ValeurChamp(const char* ligne, char* champ)
{
    size_t n = strnlen(ligne + 2, kTailleChampABC - 1);
    while (n > 0 && uint8_t(ligne[2 + n - 1]) < 32) n--;
    std::memcpy(champ, ligne + 2, n);
    champ[n] = 0;
}

ABCTune* NouveauTune(DialogPartition* document)
{
    auto* tune = reinterpret_cast<ABCTune*>(NewPtrMemClear(sizeof(ABCTune), kTagTune));
    if (tune == nullptr) return nullptr;
    tune->document = document;
    tune->partieCourante = -1;
    tune->transfert.nbVoix = 0;
    tune->suivant = nullptr;
    if (MusiqueABCCourante == nullptr) {
        MusiqueABCCourante = tune;
    } else {
        ABCTune* t = MusiqueABCCourante;
        while (t->suivant != nullptr) t = t->suivant;
        t->suivant = tune;
    }
    nbMusiqueABC++;
    return tune;
}

PartieABC* Parties(const ABCTune* tune)
{
    return tune->parties != nullptr ? reinterpret_cast<PartieABC*>(*tune->parties) : nullptr;
}

bool AjouteTexte(PartieABC* partie, const char* texte, int32_t n)
{
    if (n <= 0) return true;
    if (partie->longueur + n > kMaxTextePartie) return false;
    uint32_t besoin = uint32_t(partie->longueur + n + 1);
    uint32_t taille = partie->texte != nullptr ? GetTailleHandle(partie->texte) : 0;
    if (besoin > taille) {
        uint32_t nouvelle = taille < 256 ? 256 : taille;
        while (nouvelle < besoin) nouvelle *= 2;
        if (partie->texte == nullptr) {
            partie->texte = NewHandleMem(nouvelle, kTagTexte);
            if (partie->texte == nullptr) return false;
        } else if (!RetailleHandle(partie->texte, int32_t(nouvelle))) {
            return false;
        }
    }
    std::memcpy(*partie->texte + partie->longueur, texte, size_t(n));
    partie->longueur += n;
    (*partie->texte)[partie->longueur] = 0;
    return true;
}

// "@" + command + value + "@", every "@" of the value written "=".
void AjouteCommande(ABCTune* tune, const char* commande, const char* valeur)
{
    if (valeur[0] == 0) return;
    char texte[kTailleLigneABC + 8];
    size_t n = 0;
    texte[n++] = '@';
    for (const char* c = commande; *c; c++) texte[n++] = *c;
    for (const char* v = valeur; *v && n < sizeof texte - 2; v++) texte[n++] = *v == '@' ? '=' : *v;
    texte[n++] = '@';
    texte[n] = 0;
    AddStrPartie(tune, texte);
}

}  // namespace

int32_t LitNombreABC(const char** p, int32_t limite)
{
    int64_t v = 0;
    while (**p >= '0' && **p <= '9') {
        if (v <= limite) v = v * 10 + (**p - '0');
        (*p)++;
    }
    return int32_t(v > limite ? limite : v);
}

void LibereLocalStringABC() { LiberePtr(&localString); }

const PartieABC* GetPartieABC(const ABCTune* tune, short index)
{
    if (tune == nullptr || index < 0 || index >= tune->nbParties) return nullptr;
    return Parties(tune) + index;
}

void DisposeAllMusiquesABC()
{
    while (MusiqueABCCourante != nullptr) {
        ABCTune* t = MusiqueABCCourante;
        MusiqueABCCourante = t->suivant;
        PartieABC* p = Parties(t);
        for (int16_t i = 0; p != nullptr && i < t->nbParties; i++) LibereHandle(&p[i].texte);
        LibereHandle(&t->parties);
        LibereHandle(&t->transfert.liaisons);
        DisposePtrMem(t);
    }
    nbMusiqueABC = 0;
    std::strcpy(divisionKeyRefPartie, "C");
    std::strcpy(divisionMesureRefPartie, "4/4");
}

namespace {

bool EstChampListe(char c) { return c == 'X' || c == 'T'; }
bool EstChampX(char c) { return c == 'X'; }

// Reads one line; with `entetesSeulement`, a line that is not a field `garde` accepts is passed
// over once its first two characters show it, and only those two are kept.
template <typename Source>
short LitLigne(Source& source, char* buffer, bool entetesSeulement, int* longueur = nullptr, bool (*garde)(char) = EstChampLu)
{
    int n = 0;
    bool stocke = true;
    bool finFichier = false;
    auto mets = [&](int c) {
        if (stocke && n < kMaxStocke) buffer[n++] = char(c);
    };
    // Every line end is kept as one CR, whatever the file uses, so that CR, LF and CR LF files
    // read alike; a line end after a comment or an escape that switched storing off leaves none.
    auto finLigne = [&](int c) {
        mets('\r');
        int d = source.Lit();
        if (d < 0) {
            finFichier = true;
        } else if (!((c == 13 && d == 10) || (c == 10 && d == 13))) {
            source.Rend(d);
        }
    };
    for (;;) {
        if (stocke && n < kMaxStocke) n += source.CopieSimple(buffer + n, entetesSeulement && n < 2 ? 2 - n : kMaxStocke - n);
        if (entetesSeulement && n == 2 && !(buffer[1] == ':' && garde(buffer[0]))) {
            // Every form of line end is a byte below 32 other than tab: the rest goes unread.
            int c = source.Saute();
            if (c < 0) {
                finFichier = true;
            } else if (c == 10 || c == 13) {
                int d = source.Lit();
                if (d < 0)
                    finFichier = true;
                else if (!((c == 13 && d == 10) || (c == 10 && d == 13)))
                    source.Rend(d);
            }
            break;
        }
        int c = source.Lit();
        if (c < 0) {
            finFichier = true;
            break;
        }
        if (c == 9) c = ' ';
        if (c == '%') {
            int d = source.Lit();
            if (d == '%' || d == '!') {
                mets('%');
                continue;
            }
            if (stocke && n == 0) buffer[n++] = char(0xFF);
            stocke = false;
            if (d < 0) {
                finFichier = true;
                break;
            }
            c = d == 9 ? ' ' : d;
        }
        if (c == '\\') {
            int d = source.Lit();
            if (d < 0) {
                finFichier = true;
                break;
            }
            if (d == 13 || d == 10) {
                stocke = false;
                finLigne(d);
                break;
            }
            if (d >= '0' && d <= '9') {
                int32_t v = 0;
                while (d >= '0' && d <= '9') {
                    if (v < 100000) v = v * 10 + (d - '0');
                    d = source.Lit();
                }
                if (v == 251) mets(0xA9);
                if (d >= 0) source.Rend(d);
                continue;
            }
            if (d == '-') {
                mets('=');
                continue;
            }
            if (EstAccentEchappement(d)) {
                int e = source.Lit();
                uint8_t code = e >= 0 ? LettreEchappee(d, e) : 0;
                if (code != 0) {
                    mets(code);
                } else {
                    mets(d);
                    // A line end, or any control character, after the escape still ends the line.
                    if (e >= 0 && e <= 31 && e != 9) source.Rend(e);
                }
                continue;
            }
            stocke = false;
            c = d;
        }
        if (c <= 8 || (c >= 10 && c <= 12)) {
            if (c == 10) finLigne(c);
            break;
        }
        if (c >= 13 && c <= 31) {
            if (c == 13) {
                finLigne(c);
            } else {
                mets(c);
            }
            break;
        }
        mets(c);
    }
    buffer[n] = 0;
    if (longueur != nullptr) *longueur = n;
    return finFichier ? 0 : 1;
}

}  // namespace

short GetLineABC(char* buffer)
{
    SourceCar source;
    return LitLigne(source, buffer, false);
}

void CopyStr(const char* texte, char* champ)
{
    if (texte == nullptr || champ == nullptr) return;
    if (localString == nullptr) {
        localString = NewPtrMem(kTailleChampABC, kTagLigne);
        if (localString == nullptr) return;
    }
    long n = 0;
    const size_t longueur = std::strlen(texte);
    if (!charsetLatin1 && EstUTF8(texte, longueur)) {
        // Text is UTF-8 unless the tune says otherwise; only bytes that are not UTF-8 (an older
        // file, or the reader's own escapes) are read as the Windows Latin set.
        n = long(std::min<size_t>(longueur, kTailleChampABC - 1));
        while (n > 0 && size_t(n) < longueur && (uint8_t(texte[n]) & 0xC0) == 0x80) n--;
        std::memcpy(localString, texte, size_t(n));
        localString[n] = 0;
    } else {
        char* utf = WindowsTextToUTF(texte, 0, long(longueur), &n);
        if (n > kTailleChampABC - 1) {
            // Cut on a character boundary.
            n = kTailleChampABC - 1;
            while (utf != nullptr && n > 0 && (uint8_t(utf[n]) & 0xC0) == 0x80) n--;
        }
        if (utf != nullptr && n > 0) std::memcpy(localString, utf, size_t(n));
        localString[n > 0 ? n : 0] = 0;
        if (utf != nullptr) DisposeEncodedStr(utf);
    }
    size_t a = std::strlen(champ);
    size_t b = std::strlen(localString);
    if (a + b > 1021) return;
    if (a > 0) champ[a++] = '\r';
    std::memcpy(champ + a, localString, b + 1);
}

short AjoutePartie(ABCTune* tune, int16_t lettre)
{
    if (tune == nullptr) return -1;
    PartieABC* p = Parties(tune);
    for (int16_t i = 0; p != nullptr && i < tune->nbParties; i++) {
        if (p[i].lettre == lettre) {
            // Import warnings are off unless the user asks for them (nothing turns them on yet).
            return -1;
        }
    }
    if (tune->nbParties >= 1000) return -1;
    uint32_t taille = uint32_t(sizeof(PartieABC)) * uint32_t(tune->nbParties + 1);
    if (tune->parties == nullptr) {
        tune->parties = NewHandleMemClear(taille, kTagParties);
        if (tune->parties == nullptr) return -1;
    } else if (!RetailleHandle(tune->parties, int32_t(taille))) {
        return -1;
    }
    PartieABC* nouvelle = Parties(tune) + tune->nbParties;
    nouvelle->lettre = lettre;
    nouvelle->texte = nullptr;
    nouvelle->longueur = 0;
    short index = tune->nbParties++;
    tune->partieCourante = index;
    struct {
        const char* commande;
        const char* valeur;
    } ouverture[] = {{"KEY", divisionKeyRefPartie}, {"DIV", divisionMesureRefPartie}, {"NLG", divisionLongueurNotePartie}};
    for (const auto& o : ouverture) AjouteCommande(tune, o.commande, o.valeur);
    divisionLongueurNotePartie[0] = 0;
    return index;
}

void AddStrPartie(ABCTune* tune, const char* texte)
{
    if (tune == nullptr || texte == nullptr || texte[0] == 0) return;
    if (tune->partieCourante < 0 && AjoutePartie(tune, '?') < 0) return;
    if (tune->partieCourante < 0) return;
    AjouteTexte(Parties(tune) + tune->partieCourante, texte, int32_t(std::strlen(texte)));
}

ABCTune* TraiteCommandeABC(DialogPartition*, ABCTune* tune, const char* ligne)
{
    if (tune == nullptr || ligne == nullptr || !EstLigneEntete(ligne)) return tune;
    char valeur[kTailleLigneABC];
    ValeurEntete(ligne, valeur);
    char lettre = ligne[0];
    static const char kTextes[] = "ABCDEGINORSZ";
    static const ChampABC kChamps[] = {kChampA, kChampB, kChampC, kChampD, kChampE, kChampG,
                                       kChampI, kChampN, kChampO, kChampR, kChampS, kChampZ};
    if (lettre == 'I') {
        const char* v = valeur;
        while (*v == ' ') v++;
        if (StrnCaseCmp(v, "abc-charset", 11) == 0) {
            v += 11;
            while (*v == ' ') v++;
            charsetLatin1 = StrnCaseCmp(v, "iso-8859", 8) == 0 || StrnCaseCmp(v, "latin", 5) == 0;
            return tune;
        }
    }
    if (const char* t = std::strchr(kTextes, lettre)) {
        CopyStr(valeur, tune->champs[kChamps[t - kTextes]]);
        return tune;
    }
    switch (lettre) {
    case 'K':
        CopieBornee(divisionKeyRefPartie, valeur);
        if (tune->champs[kChampK][0] == 0) CopieBornee(tune->champs[kChampK], valeur);
        AjouteCommande(tune, "KEY", valeur);
        break;
    case 'L':
        CopieBornee(divisionLongueurNotePartie, valeur);
        CopieBornee(tune->champs[kChampL], valeur);
        AjouteCommande(tune, "NLG", valeur);
        break;
    case 'M':
        CopieBornee(divisionMesureRefPartie, valeur);
        CopieBornee(tune->champs[kChampM], valeur);
        AjouteCommande(tune, "DIV", valeur);
        break;
    case 'P': {
        const char* v = valeur;
        while (*v == ' ') v++;
        if (v[0] != 0 && v[1] == 0)
            AjoutePartie(tune, int16_t(uint8_t(v[0])));
        else if (v[0] != 0)
            CopyStr(v, tune->champs[kChampP]);
        break;
    }
    case 'Q':
        CopieBornee(tune->champs[kChampQ], valeur);
        AjouteCommande(tune, "TMP", valeur);
        break;
    case 'T': CopyStr(valeur, tune->champs[kChampT]); break;
    case 'V': AjouteCommande(tune, "NPO", valeur); break;
    case 'W': AjouteCommande(tune, "LYR", valeur[0] == ' ' ? valeur + 1 : valeur); break;
    // Words under the notes written before them.
    case 'w': AjouteCommande(tune, "WRD", valeur); break;
    case 'X': {
        const char* v = valeur;
        while (*v == ' ') v++;
        tune->numeroX = int16_t(LitNombreABC(&v, 32767));
        break;
    }
    default: break;  // F, H
    }
    return tune;
}

short LitNomClef(const char* mot, Clef* clef)
{
    if (std::strncmp(mot, "clef=", 5) == 0) mot += 5;
    static const struct {
        const char* nom;
        short type;
        int8_t ligne;
    } kClefs[] = {{"treble", 1, 0}, {"bass", 2, 0}, {"bass3", 2, -1}, {"baritone", 2, -1}, {"alto", 3, 0},
                  {"tenor", 3, 1}, {"alto2", 3, -1}, {"alto1", 3, -2}, {"soprano", 3, -2}, {"mezzosoprano", 3, -1}};
    size_t n = 0;
    while (mot[n] != 0 && mot[n] != ' ' && mot[n] != '+' && mot[n] != '-') n++;
    for (const auto& c : kClefs) {
        if (std::strlen(c.nom) != n || std::strncmp(c.nom, mot, n) != 0) continue;
        CvtTypeClefEnClefStandard(c.type, clef);
        clef->decalageLigne = c.ligne;
        if (std::strncmp(mot + n, "-8", 2) == 0) clef->decalageOctave = -1;
        if (std::strncmp(mot + n, "+8", 2) == 0) clef->decalageOctave = 1;
        return 1;
    }
    return 0;
}

namespace {

// The fifths of a tonic ("G", "F#", "Bb") and its mode word ("m", "min", "Mix", "dorian"...):
// 1 when the value starts with a tonic.
bool LitTonique(const char*& p, int* quintes, bool* mineur)
{
    static const int kQuintes[7] = {3, 5, 0, 2, 4, -1, 1};  // A B C D E F G
    char l = char(std::toupper(uint8_t(*p)));
    if (l < 'A' || l > 'G') return false;
    int q = kQuintes[l - 'A'];
    p++;
    if (*p == '#') {
        q += 7;
        p++;
    } else if (*p == 'b') {
        q -= 7;
        p++;
    }
    const char* mode = p;
    while (*mode == ' ') mode++;
    size_t n = 0;
    while (std::isalpha(uint8_t(mode[n]))) n++;
    static const struct {
        const char* nom;
        int decalage;
        bool mineur;
    } kModes[] = {{"maj", 0, false}, {"ion", 0, false}, {"min", -3, true}, {"aeo", -3, true}, {"mix", -1, false},
                  {"dor", -2, false}, {"phr", -4, false}, {"lyd", 1, false}, {"loc", -5, false}};
    *mineur = false;
    if (n == 1 && (mode[0] == 'm' || mode[0] == 'M') && mode == p) {
        q -= 3;
        *mineur = true;
        p = mode + 1;
    } else if (n >= 3) {
        for (const auto& m : kModes)
            if (StrnCaseCmp(mode, m.nom, 3) == 0) {
                q += m.decalage;
                *mineur = m.mineur;
                p = mode + n;
                break;
            }
    }
    // Keys past seven accidentals are written with the nearest signature.
    while (q > 7) q -= 12;
    while (q < -7) q += 12;
    *quintes = q;
    return true;
}

}  // namespace

short LitValeurCleABC(const char* valeurBrute, Tonalite* tonalite, Clef* clef, uint8_t* gregorien, uint8_t* tonique)
{
    char valeur[kTailleChampABC];
    CopieBornee(valeur, valeurBrute != nullptr ? valeurBrute : "");
    strpurge(valeur);
    if (tonique != nullptr) *tonique = 0;
    int quintes = 0;
    bool mineur = false;
    const char* p = valeur;
    bool avecTonique = false;
    if (StrnCaseCmp(p, "none", 4) == 0 && !std::isalpha(uint8_t(p[4]))) {
        p += 4;
        avecTonique = true;
    } else if (p[0] == 'H' && (p[1] == 'P' || p[1] == 'p') && !std::isalpha(uint8_t(p[2]))) {
        // Highland pipe music: written without a signature ("HP"), or with F and C sharp ("Hp").
        quintes = p[1] == 'p' ? 2 : 0;
        p += 2;
        avecTonique = true;
    } else if (!LitNomClef(p, clef)) {
        // A value that starts with a clef ("bass") keeps the key; the clef is read below.
        avecTonique = LitTonique(p, &quintes, &mineur);
    }
    if (tonique != nullptr) *tonique = avecTonique ? 1 : 0;
    CvtTonaliteStdEnTonalite(short(quintes >= 0 ? quintes : 7 - quintes), mineur ? 0 : 1, tonalite);
    std::memset(clef, 0, sizeof *clef);
    short resultat = 0;
    // The words after the tonic: a clef, explicit accidentals, and settings that change nothing
    // here (middle=, transpose=, octave=, stafflines=).
    while (*p != 0) {
        while (*p == ' ') p++;
        if (*p == 0) break;
        const char* mot = p;
        size_t n = 0;
        while (mot[n] != 0 && mot[n] != ' ') n++;
        p = mot + n;
        bool doh = std::strncmp(mot, "Doh", 3) == 0;
        bool fa = !doh && std::strncmp(mot, "Fa", 2) == 0;
        if (doh || fa) {
            char chiffre = mot[doh ? 3 : 2];
            if (chiffre >= '1' && chiffre <= '4') {
                CvtTypeClefEnClefStandard(doh ? 3 : 2, clef);
                clef->decalageLigne = int8_t((chiffre - '0') - (doh ? 3 : 4));
                if (gregorien != nullptr) *gregorien = 1;
                resultat = 1;
            }
        } else if (StrnCaseCmp(mot, "exp", 3) == 0 && n == 3) {
            std::memset(tonalite->alterations, 0, sizeof tonalite->alterations);
        } else if (mot[0] == '=' || mot[0] == '^' || mot[0] == '_') {
            static const char kDegres[] = "CDEFGAB";
            for (const char* a = mot; a < mot + n; a++) {
                uint8_t code;
                if (*a == '=')
                    code = 0;
                else if (*a == '^')
                    code = 1;
                else if (*a == '_')
                    code = 3;
                else
                    continue;
                while (a + 1 < mot + n && (a[1] == '^' || a[1] == '_')) a++;
                char l = a + 1 < mot + n ? a[1] : 0;
                if (l >= 'a' && l <= 'g') l = char(l - 'a' + 'A');
                const char* d = l != 0 ? std::strchr(kDegres, l) : nullptr;
                if (d != nullptr) {
                    tonalite->alterations[d - kDegres] = code;
                    a++;
                }
            }
        } else if (LitNomClef(mot, clef)) {
            resultat = 1;
        }
    }
    return resultat;
}

short CvtStrAbcEnTonalite(ABCTune*, const char* valeurBrute, Tonalite* tonalite, Clef* clef, uint8_t* gregorien)
{
    return LitValeurCleABC(valeurBrute, tonalite, clef, gregorien, nullptr);
}

int32_t ExtraitDivision(const char* valeur, DivisionTemporelle* division)
{
    const char* p = valeur != nullptr ? valeur : "";
    while (*p == ' ') p++;
    int16_t num = 4, den = 4;
    uint8_t symbole = 1;
    int32_t unite = kDureeRonde / 8;
    if (p[0] == 'C' && p[1] == '|') {
        num = den = 2;
    } else if (p[0] == 'C' || StrnCaseCmp(p, "None", 4) == 0) {
        // common time
    } else {
        int32_t n = LitNombreABC(&p, 99);
        if (n >= 1) {
            // A meter without a denominator ("M:3") counts in quarter notes.
            int32_t d = 4;
            if (const char* barre = std::strchr(p, '/')) {
                p = barre + 1;
                while (*p == ' ') p++;
                d = LitNombreABC(&p, 64);
                if (d < 1) d = 4;
            }
            num = int16_t(n);
            den = int16_t(d);
            symbole = 0;
            if (float(num) / float(den) < 0.749f) unite = kDureeRonde / 16;
        }
    }
    if (division != nullptr) {
        std::memset(division, 0, sizeof *division);
        division->numerateur = num;
        division->denominateur = den;
        division->numerateurAffiche = num;
        division->numerateurAjoute = 0;
        division->denominateurAffiche = den;
        division->symbole = symbole;
        division->flag1 = 1;
        division->groupeParQuatre = 1;
        GetDefautMasqueAccroche(num, division->masqueAccroche);
    }
    return unite;
}

int16_t ExtraitTempo(ABCTune* tune, const char* valeur)
{
    const TransfertABC& t = tune->transfert;
    int32_t precedent = t.tempo > 0 ? t.tempo : 120;
    int32_t L = t.longueurUnite > 0 ? t.longueurUnite : kDureeRonde / 8;
    // The words of the mark ("Allegro" 1/4=120) tell no tempo: the numbers are read without them.
    char sansMots[kTailleChampABC];
    size_t n = 0;
    for (const char* q = valeur != nullptr ? valeur : ""; *q != 0 && n + 1 < sizeof sansMots; q++) {
        if (*q != '"') {
            sansMots[n++] = *q;
            continue;
        }
        const char* fin = std::strchr(q + 1, '"');
        if (fin == nullptr) break;
        q = fin;
    }
    sansMots[n] = 0;
    const char* p = sansMots;
    while (*p == ' ') p++;
    int32_t a = 1, b = 1, c = 1;
    int32_t temps;
    constexpr int32_t kLimite = 100000;
    if (*p == 'C') {
        p++;
        if (*p >= '0' && *p <= '9') a = LitNombreABC(&p, kLimite);
        temps = int32_t(std::min<int64_t>(int64_t(a) * L, INT32_MAX / 2));
        const char* egal = std::strchr(p, '=');
        // Without "=" there is no tempo number: the tempo stays.
        if (egal == nullptr) return int16_t(precedent);
        p = egal + 1;
        while (*p == ' ') p++;
        if (*p == 'C') {
            p++;
            b = *p >= '0' && *p <= '9' ? LitNombreABC(&p, kLimite) : 1;
            return int16_t(a > 0 ? std::clamp<int32_t>(precedent * b / a, 1, INT16_MAX) : precedent);
        }
        c = LitNombreABC(&p, kLimite);
    } else {
        a = LitNombreABC(&p, kLimite);
        const char* barre = std::strchr(p, '/');
        if (barre != nullptr) {
            p = barre + 1;
            b = LitNombreABC(&p, kLimite);
            temps = L;
            if (b > 0) temps = int32_t(std::min<int64_t>(int64_t(a) * kDureeRonde / b, INT32_MAX / 2));
            const char* egal = std::strchr(p, '=');
            if (egal != nullptr) {
                p = egal + 1;
                while (*p == ' ') p++;
                c = LitNombreABC(&p, kLimite);
            }
        } else {
            c = a;
            temps = L;
        }
    }
    int32_t r = LMulDiv(c, temps, kDureeNoire);
    if (r < 1) return int16_t(precedent);
    return int16_t(std::min<int32_t>(r, INT16_MAX));
}

int32_t ListeMusiquesABC(EntreeListeABC* entrees, int32_t max)
{
    SourceTampon source;
    char* ligne = NewPtrMem(kTailleLigneABC, kTagLigne);
    if (ligne == nullptr) return 0;
    int32_t nb = 0;
    bool titre = false;  // the current tune has its title
    bool encore = true;
    while (encore) {
        int lu = 0;
        // Only X and T lines are kept whole; the rest is passed over once its start shows it.
        encore = LitLigne(source, ligne, true, &lu, EstChampListe) != 0;
        if (!encore && lu == 0) break;
        if (ligne[1] != ':') continue;
        if (ligne[0] == 'X') {
            if (nb < max && entrees != nullptr) {
                const char* v = ligne + 2;
                while (*v == ' ') v++;
                entrees[nb].numeroX = LitNombreABC(&v, 0x7FFFFFFF);
                entrees[nb].titre[0] = 0;
            }
            nb++;
            titre = false;
        } else if (ligne[0] == 'T' && nb > 0 && !titre) {
            titre = true;
            if (nb <= max && entrees != nullptr) {
                char valeur[kTailleChampABC];
                valeur[0] = 0;
                ValeurChamp(ligne, valeur);
                const char* v = valeur;
                while (*v == ' ') v++;
                char champ[kTailleChampABC];
                champ[0] = 0;
                CopyStr(v, champ);
                EntreeListeABC& e = entrees[nb - 1];
                size_t n = strnlen(champ, sizeof e.titre - 1);
                // Cut on a character boundary.
                while (n > 0 && n < std::strlen(champ) && (uint8_t(champ[n]) & 0xC0) == 0x80) n--;
                std::memcpy(e.titre, champ, n);
                e.titre[n] = 0;
            }
        }
    }
    DisposePtrMem(ligne);
    LibereLocalStringABC();
    return nb;
}

int32_t IndexMusiqueABC(int32_t numeroX)
{
    SourceTampon source;
    char* ligne = NewPtrMem(kTailleLigneABC, kTagLigne);
    if (ligne == nullptr) return -1;
    int32_t k = 0, index = -1;
    bool encore = true;
    while (encore && index < 0) {
        int lu = 0;
        encore = LitLigne(source, ligne, true, &lu, EstChampX) != 0;
        if (!encore && lu == 0) break;
        if (ligne[0] != 'X' || ligne[1] != ':') continue;
        const char* v = ligne + 2;
        while (*v == ' ') v++;
        if (LitNombreABC(&v, 0x7FFFFFFF) == numeroX) index = k;
        k++;
    }
    DisposePtrMem(ligne);
    return index;
}

short ChargeMusiqueABC(DialogPartition* document, int32_t index, short* outIndex)
{
    if (outIndex != nullptr) *outIndex = int16_t(std::clamp<int32_t>(index, INT16_MIN, INT16_MAX));
    if (document == nullptr || index < 0) return 0;
    PartitionHandle score = document->nbPartitions > 0 && document->partitions != nullptr ? document->partitions[0] : nullptr;
    if (score == nullptr) return 0;
    int32_t modeEcran = (*score)->modeEcran;
    DisposeAllMusiquesABC();
    displayErrorABC = 1;
    charsetLatin1 = false;
    divisionLongueurNotePartie[0] = 0;
    char* ligne = NewPtrMem(kTailleLigneABC, kTagLigne);
    if (ligne == nullptr) return 0;
    ABCTune* tune = NouveauTune(document);
    if (tune == nullptr) {
        DisposePtrMem(ligne);
        return 0;
    }
    int32_t compteur = -1;
    bool encore = true;
    bool dansEntete = false;
    std::vector<std::string> enAttente;
    SourceTampon source;
    while (encore && compteur <= index) {
        int lu = 0;
        if (compteur < index) source.SauteEntetes(compteur, index, tune);
        encore = LitLigne(source, ligne, compteur < index, &lu) != 0;
        size_t n = size_t(lu);
        if (!encore && n == 0) break;
        if (EstLigneEntete(ligne)) {
            int champ = ligne[0] == 'K' ? kChampK : ligne[0] == 'L' ? kChampL : ligne[0] == 'M' ? kChampM : ligne[0] == 'Q' ? kChampQ : -1;
            if (champ >= 0) ValeurChamp(ligne, tune->champs[champ]);
            if (ligne[0] == 'X') compteur++;
            if (compteur == index) {
                if (ligne[0] == 'X') dansEntete = true;
                if (ligne[0] == 'K') {
                    dansEntete = false;
                    enAttente.clear();
                }
                TraiteCommandeABC(document, tune, ligne);
            }
        } else if (n == 0 || (n == 1 && ligne[0] == '\r')) {
            if (compteur == index) compteur++;
        } else if (uint8_t(ligne[0]) == 0xFF) {
            // a comment line
        } else if (compteur == index) {
            if (n < kTailleLigneABC - 1) {
                ligne[n] = '\\';
                ligne[n + 1] = 0;
            }
            // A line of the header that is no field (a note without its colon) is not music
            // when a key follows: the music starts after the key. A tune without a key plays it.
            if (dansEntete && ligne[0] != '%')
                enAttente.emplace_back(ligne);
            else
                AddStrPartie(tune, ligne);
        }
    }
    if (dansEntete)
        for (const std::string& l : enAttente) AddStrPartie(tune, l.c_str());
    DisposePtrMem(ligne);
    if (compteur < index) {
        DisposeAllMusiquesABC();
        LibereLocalStringABC();
        return 0;
    }
    TransfereMusiqueABCVersSonarel(document, tune, 1);
    DisposeAllMusiquesABC();
    LibereLocalStringABC();
    SetTabEltMesureModifie(score, 7);
    (*score)->modeEcran = modeEcran;
    RemetRupturesEnForme(score, 1);
    return displayErrorABC ? 1 : 0;
}
