// Musical charsets: the reader of the charset files, the automatic scales of their entries, and
// the table of loaded charsets with its order.
#include "notation/fonts/music_charsets.h"

#include "notation/fonts/music_fonts.h"
#include "platform/core/errors.h"
#include "platform/files/file_system.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/offscreens.h"
#include "platform/files/paths.h"
#include "platform/files/tag_text.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/work_port.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// Charset files are read into fixed-size records kept side by side in one resizable handle, and
// callers reach them by index or by name. Loading fills a separate record first: the tag reader
// hands each word of a block to one callback, which starts a nested read for every entry, and
// finished entries overwrite the defaults. Fonts are then looked up, and the record is copied over
// its namesake or appended. Start-up loads the two font folders, then sorts, and indexes are
// stable only after that.
Handle tabFontesMusicales = nullptr;
int16_t nbFontesMusicales = 0;

namespace {
constexpr int16_t kSansCode = -32768;  // an entry that has not said its code yet

// Passed to the tag callbacks as their context: entree is the scratch copy of the entry being
// read, and reaches charset only once it is complete.
struct Lecture {
    FonteMusicale* charset;
    EntreeFonteMusicale entree;
    bool dansEntree;
};

// Each code starts out mapped to itself (code 65 to glyph 65) with no font name, so a file need
// list only the codes it changes.
void InitEntrees(FonteMusicale* f)
{
    for (int i = 0; i < kNbCodesMusicaux; i++) {
        EntreeFonteMusicale& e = f->entrees[i];
        std::memset(&e, 0, sizeof e);
        e.code = int16_t(i);
        e.glyphe = int16_t(i);
    }
}

short MotEntree(char* mot, void* contexte)
{
    EntreeFonteMusicale& e = static_cast<Lecture*>(contexte)->entree;
    if (std::strcmp(mot, "idx") == 0) {
        // "idx" sets the glyph too, so "idxf" counts only after it: idx 65 then idxf 200 gives
        // glyph 200, the reverse order gives 65.
        e.code = TagReadShort();
        e.glyphe = e.code;
    } else if (std::strcmp(mot, "fnt") == 0) {
        TagReadStringGuillemet(e.nomFonte, kTailleNomFonteCharset);
    } else if (std::strcmp(mot, "idxf") == 0) {
        e.glyphe = TagReadShort();
    } else if (std::strcmp(mot, "Ec") == 0) {
        e.echelle = TagReadShort();
    } else if (std::strcmp(mot, "dX") == 0) {
        e.dX = TagReadShort();
    } else if (std::strcmp(mot, "dY") == 0) {
        e.dY = TagReadShort();
    }
    return 1;
}

// The width of a character at the work port's font and size; the digits 1 to 9 are measured as
// '0', so that a charset's digits take the music face's one digit width.
short LargeurMesuree(uint16_t c)
{
    if (c >= '1' && c <= '9') c = '0';
    // Codes below 0x100 are measured as single bytes; the rest go through UTF-8, which takes at
    // most three bytes for 16 bits. For example 0xE0A0 becomes EE 82 A0.
    if (c < 0x100) return CharWidth(short(c));
    char utf8[4];
    int n = 0;
    if (c < 0x800) {
        utf8[n++] = char(0xC0 | (c >> 6));
    } else {
        utf8[n++] = char(0xE0 | (c >> 12));
        utf8[n++] = char(0x80 | ((c >> 6) & 0x3F));
    }
    utf8[n++] = char(0x80 | (c & 0x3F));
    GrafPtr port = nullptr;
    GetPort(&port);
    return UTFTextWidth(port, utf8, 0, n);
}

// The scale that makes the entry's glyph as wide as the music face's symbol at its code.
int16_t EchelleAutomatique(const EntreeFonteMusicale& e)
{
    if (e.nomFonte[0] == 0) return 100;
    short id = 0;
    if (!CarboniseGetIDFontFromName(e.nomFonte, &id)) return 100;
    CGrafPtr ancien = SetPortTemporaire();
    TextFace(0);
    TextSize(100);
    TextFont(id);
    // The glyph is stored signed, and the cast recovers codes from 0x8000 up: -8032 is measured as
    // 0xE0A0.
    short w = LargeurMesuree(uint16_t(e.glyphe));
    TextFont(quintaraPrint);
    short w2 = LargeurMesuree(uint16_t(uint8_t(e.code)));
    // The port is put back before the early return below, so every path past the switch restores
    // it.
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
    // A symbol the music face does not draw gives no width to match: the glyph keeps its size
    // (a scale of 0 would draw at the port's default size).
    if (w <= 0 || w2 <= 0) return 100;
    // Both widths were taken at size 100, so their ratio is a percentage: a symbol 60 wide against
    // a glyph 80 wide gives 75. The limits below keep the result nonzero and within 16 bits.
    double echelle = double(w2) * 100.0 / double(w);
    if (echelle < 1.0) return 1;
    if (echelle > 32767.0) return 32767;
    return int16_t(echelle);
}

// Files an entry under its code, replacing the default or an earlier entry of the same code as a
// whole. The range test must come first, since the code is the array index.
void FinEntree(Lecture& l)
{
    EntreeFonteMusicale& e = l.entree;
    if (e.code == kSansCode || e.code < 0 || e.code >= kNbCodesMusicaux) return;
    e.nomFonte[kTailleNomFonteCharset - 1] = 0;
    // Zero stands for a scale not given, so an explicit "Ec" of 0 is computed as well.
    if (e.echelle == 0) e.echelle = EchelleAutomatique(e);
    l.charset->entrees[e.code] = e;
}

short MotJeu(char* mot, void* contexte)
{
    Lecture& l = *static_cast<Lecture*>(contexte);
    if (std::strcmp(mot, "Systeme") == 0) {
        l.charset->systeme = 1;
    } else if (std::strcmp(mot, "Native") == 0) {
        l.charset->native = 1;
    } else if (std::strcmp(mot, "Poids") == 0) {
        l.charset->poids = TagReadShort();
    } else if (std::strcmp(mot, "Deb") == 0) {
        std::memset(&l.entree, 0, sizeof l.entree);
        // Without this marker an entry lacking "idx" would keep the cleared code 0 and overwrite
        // entry 0; FinEntree drops it instead.
        l.entree.code = kSansCode;
        // An entry cut by the end of the file is not taken.
        if (TagWaitPtr("Fin", MotEntree, &l) != 0) FinEntree(l);
    }
    return 1;
}

// Reads every block of the file; the number of blocks opened.
int LitJeux(FILE* fichier, Lecture& l)
{
    // The tag reader works on one current file, so the caller's is remembered and put back at the
    // end.
    FILE* ancien = TagSetFile(fichier);
    int blocs = 0;
    while (TagWait("DebutJeu", nullptr) != 0) {
        // Counted on opening, so a file cut before "FinJeu" still counts as a charset and keeps
        // the entries completed so far.
        blocs++;
        if (TagWaitPtr("FinJeu", MotJeu, &l) == 0) break;
    }
    TagCloseFile();
    TagSetFile(ancien);
    return blocs;
}

// Looks the entries' fonts up and lists the missing ones, each once.
void ResoutFontes(FonteMusicale* f)
{
    f->fontesManquantes[0] = 0;
    for (int i = 0; i < kNbCodesMusicaux; i++) {
        EntreeFonteMusicale& e = f->entrees[i];
        // Stays -1 both for an entry that names no font and for one whose font is not found.
        e.idFonte = -1;
        if (e.nomFonte[0] == 0) continue;
        short id = 0;
        if (CarboniseGetIDFontFromName(e.nomFonte, &id)) {
            e.idFonte = id;
            continue;
        }
        bool dejaVue = false;
        // Looking back over earlier entries is enough: a name equal to this one failed its lookup
        // too and has already been handled.
        for (int j = 0; j < i && !dejaVue; j++) dejaVue = std::strcmp(f->entrees[j].nomFonte, e.nomFonte) == 0;
        if (dejaVue) continue;
        size_t longueur = std::strlen(f->fontesManquantes);
        size_t nom = std::strlen(e.nomFonte);
        // The list is held to 252 characters, comma included: after 240, a name of 11 fits and one
        // of 12 is left out. A shorter name further on may still be added.
        if (longueur + nom + (longueur > 0 ? 1 : 0) >= 253) continue;
        if (longueur > 0) std::strcat(f->fontesManquantes, ",");
        std::strcat(f->fontesManquantes, e.nomFonte);
    }
}

// Higher poids comes first, then native charsets, then those with no missing font, then names in
// byte order. The loader keeps names distinct, so two records never tie.
int Classe(const void* a, const void* b)
{
    const FonteMusicale* x = static_cast<const FonteMusicale*>(a);
    const FonteMusicale* y = static_cast<const FonteMusicale*>(b);
    if (x->poids != y->poids) return x->poids > y->poids ? -1 : 1;
    if (x->native != y->native) return x->native != 0 ? -1 : 1;
    bool xComplet = x->fontesManquantes[0] == 0, yComplet = y->fontesManquantes[0] == 0;
    if (xComplet != yComplet) return xComplet ? -1 : 1;
    return std::strcmp(x->nom, y->nom);
}

// Names are opened as found, without a folder, so the caller must have made the wanted folder
// current.
void ChargeDossierCourant()
{
    FindFileRecord record;
    std::memset(&record, 0, sizeof record);
    if (SystemDependantFindFirstFile("*.set", 0, &record) == 0) return;
    do {
        if (record.attribute == 0) ChargeFichierFonteMusicale(record.name);
    } while (SystemDependantFindNextFile(&record) != 0);
    SystemDependantFindClose(&record);
}

std::string DossierFontesUtilisateur()
{
    const char* donnees = std::getenv("XDG_DATA_HOME");
    // Only an absolute value is accepted: /data gives /data/fonts/, while a relative one falls
    // back to HOME. With neither usable the result is empty and the caller skips the folder.
    if (donnees != nullptr && donnees[0] == '/') return std::string(donnees) + "/fonts/";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0) return std::string(home) + "/.local/share/fonts/";
    return "";
}
}  // namespace

// The pointer leads into the handle's block: loading another charset may move the block and
// sorting rearranges it, so fetch it again afterwards.
FonteMusicale* GetFonteMusicale(short index)
{
    if (tabFontesMusicales == nullptr || index < 0 || index >= nbFontesMusicales) return nullptr;
    return reinterpret_cast<FonteMusicale*>(*tabFontesMusicales) + index;
}

short IndexFonteMusicaleDeNom(const char* nom)
{
    if (nom == nullptr || nom[0] == 0) return -1;
    for (short i = 0; i < nbFontesMusicales; i++)
        if (strcasecmp(GetFonteMusicale(i)->nom, nom) == 0) return i;
    return -1;
}

// Returns the charset's index, or -1 on failure. Work is done on a separate record, so a failure
// leaves the table's existing charsets untouched.
short ChargeFichierFonteMusicale(const char* nomFichier)
{
    if (nomFichier == nullptr) return -1;
    FonteMusicale* f =
        reinterpret_cast<FonteMusicale*>(NewPtrMemClear(sizeof(FonteMusicale), FourCC('f', 's', 'e', 't')));
    if (f == nullptr) {
        PlugTrace("charset file %s skipped: out of memory", nomFichier);
        return -1;
    }
    InitEntrees(f);
    std::snprintf(f->nom, sizeof f->nom, "%s", nomFichier);
    // Only the last extension goes: "a.b.set" is named "a.b".
    if (char* point = std::strrchr(f->nom, '.')) *point = 0;

    if (FILE* fichier = OuvreFichier(nomFichier, "rb")) {
        Lecture l;
        std::memset(&l, 0, sizeof l);
        l.charset = f;
        // A file without a single block is not a charset (another program's ".set" file, or a
        // damaged one): it is left out rather than shadowing a charset of the same name.
        if (LitJeux(fichier, l) == 0) {
            PlugTrace("charset file %s skipped: no DebutJeu block", nomFichier);
            DisposePtrMem(f);
            return -1;
        }
    } else {
        PlugTrace("charset file %s cannot be opened", nomFichier);
    }
    ResoutFontes(f);

    // A charset of the same name, ignoring case, is overwritten in place and keeps its index; the
    // table grows only for a new name.
    short index = IndexFonteMusicaleDeNom(f->nom);
    if (index < 0) {
        if (nbFontesMusicales >= INT16_MAX) {
            DisposePtrMem(f);
            return -1;
        }
        uint32_t taille = uint32_t(nbFontesMusicales + 1) * sizeof(FonteMusicale);
        if (tabFontesMusicales == nullptr) {
            tabFontesMusicales = NewHandleMem(taille, FourCC('t', 's', 'e', 't'));
            if (tabFontesMusicales == nullptr) {
                DisposePtrMem(f);
                return -1;
            }
        } else if (RetailleHandle(tabFontesMusicales, int32_t(taille)) == 0) {
            DisposePtrMem(f);
            return -1;
        }
        // The count rises only once the memory is there, and before the copy, because
        // GetFonteMusicale answers null for an index at or past the count.
        index = nbFontesMusicales++;
    }
    std::memcpy(GetFonteMusicale(index), f, sizeof(FonteMusicale));
    DisposePtrMem(f);
    return index;
}

// Records change places, so indexes obtained before the sort may designate other charsets after
// it.
void TrieFontesMusicales()
{
    if (tabFontesMusicales == nullptr || nbFontesMusicales < 2) return;
    std::qsort(*tabFontesMusicales, size_t(nbFontesMusicales), sizeof(FonteMusicale), Classe);
}

void InitCharSets()
{
    PreservePath();
    if (SetPathFonts() == noErr) ChargeDossierCourant();
    std::string utilisateur = DossierFontesUtilisateur();
    // The user's folder is read second so that its charsets replace those of the same name from
    // the first folder.
    if (!utilisateur.empty() && SetPath(utilisateur.c_str(), 0) == noErr) ChargeDossierCourant();
    RestorePath();
    TrieFontesMusicales();
}

void LibereFontesMusicales()
{
    if (tabFontesMusicales != nullptr) DisposeHandleMem(tabFontesMusicales);
    // Pointer and count are reset together, so lookups find nothing and a later load starts a new
    // table.
    tabFontesMusicales = nullptr;
    nbFontesMusicales = 0;
    curIndexFonteMusicale = -1;
}
