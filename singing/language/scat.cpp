/*
 * Produces text to sing where no lyrics were typed, and spells single capitals in SAMPA. A scat
 * string is cut into numbered groups held in a handle; a note's pitch then selects a group and a
 * random draw one of its alternatives. Note names come from a text file, read on first request and
 * kept in gNomsNotes until they are forgotten. CreeParolesAutomatiques joins these parts: it walks
 * the lyric slots of each measure, gets a scat syllable, a note name or a fixed syllable for the
 * note there, and writes the text back. A scat table belongs to whoever created it and goes back
 * through LibereSkat.
 */
#include "singing/language/scat.h"

#include "notation/marks/slur_params.h"
#include "platform/core/errors.h"
#include "platform/files/file_system.h"
#include "platform/files/paths.h"
#include "platform/files/preferences.h"
#include "platform/graphics/big_rect.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/unit_conversions.h"
#include "score/editing/links.h"
#include "singing/language/syllables.h"
#include "singing/language/syllables_utf.h"
#include "toolbox/graphics/text_runs.h"
#include "singing/lyrics/karaoke_slots.h"
#include "singing/lyrics/staff_texts.h"
#include "singing/lyrics/text_lines.h"
#include "notation/layout/staff_height.h"
#include "text/charsets/charsets.h"
#include "toolbox/files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// When true, LigneNomsNotes picks separate rows for raised and lowered notes; when false, one row
// serves all three cases.
bool gNomsNotesAvecAlterations = true;

namespace {

// The spelling of A to Z by language group; "" spells nothing. English A and Occitan E are spelled
// only inside a sequence of capitals (alone they are words: "A", "E").
struct Epellation {
    const char* francais;
    const char* anglais;
    const char* italien;
    const char* finnois;
    const char* allemand;
    const char* occitan;
};
// Indexed by the letter minus 'A', so the rows must stay in alphabetical order and number 26.
const Epellation kEpellations[26] = {
    {"a", "eI", "a", "aa", "a:", "a"},
    {"be", "bi", "bi", "bEE", "be:", "be"},
    {"se", "si", "tSi", "sEE", "tse:", "se"},
    {"de", "di", "di", "dEE", "de:", "de"},
    {"2", "i", "e", "EE", "e:", "e"},
    {"Ef", "ef", "Efe", "&f", "E:f", "Efa"},
    {"Ze", "dZi", "gi", "gEE", "ge:", "ge"},
    {"aS", "eItS", "aka", "hOO", "ha", "aSa"},
    {"i", "aI", "i", "ii", "i:", "i"},
    {"Zi", "dZeI", "ilungo", "jii", "jOt", "Zi"},
    {"ka", "keI", "kapa", "kOO", "ka:", ""},
    {"El", "el", "Ele", "&l", "E:l", "Ela"},
    {"Em", "em", "Eme", "&m", "E:m", "Ema"},
    {"En", "en", "eEne", "&n", "E:n", "Ena"},
    {"o", "O", "O", "OO", "o:", "o"},
    {"pe", "pi", "pi", "pEE", "pe:", "pe"},
    {"ky", "kjU", "ku", "Kuu", "ku:", "ky"},
    {"ER", "e@r", "eRe", "&r", "E:r", "ERRa"},
    {"Es", "es", "ese", "&s", "E:s", "Essa"},
    {"te", "ti", "ti", "tEE", "te:", "te"},
    {"y", "jU", "u", "uu", "u:", "y"},
    {"ve", "vi", "vu", "vEE", "faU", "ve"},
    {"dubl@ve", "dub@ljU", "", "kaksOisvEE", "ve:", ""},
    {"iks", "eks", "iks", "&ks", "Iks", "iksa"},
    {"igREk", "waI", "i", "yy", "YpsIlOn", " "},
    {"zEd", "zed", "zeta", "tsEt", "tsE:t", "zEda"},
};

constexpr uint16_t kEszett = 0xDF;

// The diatonic step of each pitch class (a sharp counts with the note below it).
constexpr int kDegrePitchClass[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};

}  // namespace

// The buffer must hold 16 bytes. It is emptied first, so a false answer leaves an empty string: no
// spelling, an unknown language, or a letter that is a word when alone.
bool CvtNoteIsoleeSelonLangue(uint16_t lettre, int32_t langue, char* sampa, bool enSequence)
{
    if (sampa == nullptr) return false;
    sampa[0] = 0;
    const char* texte = "";
    if (lettre == kEszett) {
        if (langue == kLangueAllemand) texte = "estsE:t";
    } else if (lettre >= 'A' && lettre <= 'Z') {
        const Epellation& e = kEpellations[lettre - 'A'];
        switch (langue) {
        case kLangueFrancaisNord:
        case kLangueFrancaisSud:
            texte = e.francais;
            break;
        case kLangueAnglaisGb:
        case kLangueAnglaisUs:
            // "A" alone is refused so that it can be read as a word; inside a run of capitals it
            // becomes "eI".
            texte = lettre == 'A' && !enSequence ? "" : e.anglais;
            break;
        case kLangueItalien:
            texte = e.italien;
            break;
        case kLangueFinnois:
            texte = e.finnois;
            break;
        case kLangueAllemand:
            texte = e.allemand;
            break;
        case kLangueOccitan:
            texte = lettre == 'E' && !enSequence ? "" : e.occitan;
            break;
        default:
            break;
        }
    }
    if (texte[0] == 0) return false;
    std::snprintf(sampa, 16, "%s", texte);
    return true;
}

bool IsLettreLatine(uint16_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (c == kEszett) return true;
    // Latin-1 vowels with accents and æ, in both cases (not ç, ñ, ð, ø, þ).
    if (c >= 0xC0 && c <= 0xFF) {
        // Both cases are tested at once by folding capitals down: É (0xC9) becomes 0xE9. The
        // multiplication sign (0xD7) folds onto the division sign (0xF7), so one test refuses
        // both; å (0xE5) is refused too.
        const uint16_t m = c >= 0xE0 ? c : uint16_t(c + 0x20);
        if (m == 0xF7 || m == 0xE7 || m == 0xF1 || m == 0xF0 || m == 0xF8 || m == 0xFE || m == 0xE5) return false;
        return m != 0xFF || c == 0xFF;
    }
    switch (c) {
    case 0x178:              // Ÿ
    case 0x128: case 0x129:  // Ĩ ĩ
    case 0x152: case 0x153:  // Œ œ
    case 0x168: case 0x169:  // Ũ ũ
    case 0x176: case 0x177:  // Ŷ ŷ
    case 0x1EBC: case 0x1EBD:  // Ẽ ẽ
    case 0x1EF8: case 0x1EF9:  // Ỹ ỹ
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Scat

namespace {

size_t NbGroupesSkat(TableSkat table)
{
    // No count is stored: it comes from the size of the handle, which must therefore stay an exact
    // multiple of the record.
    return table != nullptr ? GetTailleHandle(table) / sizeof(GroupeSkat) : 0;
}

// The groups being read, before they go into the table.
struct GroupeLu {
    int16_t numero;
    // Points into the caller's text without owning it, so it is good only until NewTableSkat has
    // copied the group.
    const uint16_t* debut;
    size_t longueur;
};

TableSkat NewTableSkat(const std::vector<GroupeLu>& groupes)
{
    // The block is asked for cleared: if a text allocation fails midway, LibereSkat walks the
    // whole table and finds null in the entries not yet filled.
    TableSkat table = NewHandleMemClear(uint32_t(groupes.size() * sizeof(GroupeSkat)), FourCC('s', 'k', 'a', 't'));
    if (table == nullptr) return nullptr;
    for (size_t k = 0; k < groupes.size(); k++) {
        const GroupeLu& g = groupes[k];
        uint16_t* texte =
            reinterpret_cast<uint16_t*>(NewPtrMem(uint32_t((g.longueur + 1) * sizeof(uint16_t)), FourCC('s', 's', 't', 'r')));
        if (texte == nullptr) {
            LibereSkat(table);
            return nullptr;
        }
        // One more than the number of commas: "La,Da,Di" has 3 alternatives.
        int16_t alternatives = 1;
        for (size_t i = 0; i < g.longueur; i++) {
            texte[i] = g.debut[i];
            if (g.debut[i] == ',' && alternatives < INT16_MAX) alternatives++;
        }
        texte[g.longueur] = 0;
        // From here the table owns the copied text. The group stays one string, commas included,
        // and is cut apart when a syllable is chosen.
        reinterpret_cast<GroupeSkat*>(*table)[k] = GroupeSkat{g.numero, 0, alternatives, texte};
    }
    return table;
}

}  // namespace

// Numbers go to non-empty groups only, in order. "Ba; ;Da,Du]x" gives group 0 "Ba" and group 1
// "Da,Du"; what follows ']' is ignored.
TableSkat CreeSkat(const uint16_t* texte, size_t longueur)
{
    std::vector<GroupeLu> groupes;
    int16_t numero = 0;
    size_t i = 0;
    bool fin = texte == nullptr;
    while (!fin) {
        // One group: up to ';', ']' or the end.
        size_t debut = i;
        while (i < longueur && texte[i] != 0 && texte[i] != ';' && texte[i] != ']') i++;
        size_t stop = i;
        // Decided before the spaces are trimmed, so that the loop also ends properly when the last
        // group is empty and skipped.
        fin = i >= longueur || texte[i] != ';';
        i++;
        while (debut < stop && texte[debut] == ' ') debut++;
        while (stop > debut && texte[stop - 1] == ' ') stop--;
        if (stop == debut) continue;  // an empty group is passed over
        groupes.push_back({numero, texte + debut, stop - debut});
        if (numero < INT16_MAX) numero++;
    }
    static const uint16_t kLa[] = {'L', 'a'};
    // A text without any group still gives a usable table, with the single syllable "La".
    if (groupes.empty()) groupes.push_back({0, kLa, 2});
    return NewTableSkat(groupes);
}

TableSkat CreeSkatUtf8(const char* texte)
{
    // The converted text need live only through this call, since the table keeps its own copies.
    const std::vector<uint16_t> unites = VersUtf16(texte);
    return CreeSkat(unites.data(), unites.size());
}

void CalculeSkat(TableSkat table, int16_t hauteur, uint16_t* syllabe, size_t taille)
{
    if (syllabe == nullptr || taille == 0) return;
    syllabe[0] = 0;
    const size_t n = NbGroupesSkat(table);
    // A negative pitch is a rest and gets an empty syllable, as does a missing table.
    if (n == 0 || hauteur < 0) return;
    const int classe = hauteur % 12;
    // With fewer than 8 groups they stand for scale steps, otherwise for semitones. Pitch 61 is
    // class 1: a table of 7 groups uses group 0, the same as for 60, and a table of 12 uses group
    // 1.
    const int cle = n < 8 ? kDegrePitchClass[classe] : classe;
    const GroupeSkat* groupes = reinterpret_cast<const GroupeSkat*>(*table);
    const GroupeSkat* g = nullptr;
    // A lone group serves every pitch, whatever its number.
    if (n == 1) {
        g = &groupes[0];
    } else {
        for (size_t k = 0; k < n && g == nullptr; k++)
            if (groupes[k].numero == cle) g = &groupes[k];
    }
    // Short tables leave steps uncovered: with 3 groups, pitch 65 (step 3) finds none and the
    // syllable stays empty.
    if (g == nullptr || g->texte == nullptr) return;
    int choix = rnd(0, g->nbAlternatives);
    const uint16_t* p = g->texte;
    // Passes as many commas as were drawn: with 1, "La,Da" leaves p on the D. The NUL test keeps
    // the walk inside the string.
    for (; choix > 0 && *p != 0; p++)
        if (*p == ',') choix--;
    while (*p == ' ') p++;
    size_t k = 0;
    // Stops at the next comma, or when just the place for the NUL is left.
    while (p[k] != 0 && p[k] != ',' && k + 1 < taille) {
        syllabe[k] = p[k];
        k++;
    }
    while (k > 0 && syllabe[k - 1] == ' ') k--;
    syllabe[k] = 0;
}

void CalculeSkatUtf8(TableSkat table, int16_t hauteur, char* syllabe, size_t taille)
{
    if (syllabe == nullptr || taille == 0) return;
    uint16_t unites[64];
    CalculeSkat(table, hauteur, unites, 64);
    std::string r;
    for (size_t i = 0; unites[i] != 0; i++) {
        std::string u;
        ZAppendUTF8(unites[i], &u);
        // A character goes in whole or not at all, with one byte kept for the NUL, so a small
        // buffer never ends in a partial UTF-8 sequence.
        if (r.size() + u.size() + 1 > taille) break;
        r += u;
    }
    std::memcpy(syllabe, r.c_str(), r.size() + 1);
}

void LibereSkat(TableSkat table)
{
    if (table == nullptr) return;
    const size_t n = NbGroupesSkat(table);
    GroupeSkat* groupes = reinterpret_cast<GroupeSkat*>(*table);
    // The texts go first, because their addresses are stored in the block that is freed next.
    for (size_t k = 0; k < n; k++) DisposePtrMem(groupes[k].texte);
    DisposeHandleMem(table);
}

// ---------------------------------------------------------------------------------------------
// Note names

namespace {

struct TableNomsNotes {
    // Means that reading was attempted, not that it succeeded; it stops a missing file from being
    // searched for at every note.
    bool lue = false;
    bool absenceSignalee = false;
    char noms[kNbLignesNomsNotes][7][kMaxNomNote + 1] = {};
};
TableNomsNotes gNomsNotes;

void ChargeNomsNotes()
{
    if (gNomsNotes.lue) return;
    // Set before the attempt, so each failure below leaves empty names and no retry until
    // OublieNomsNotes.
    gNomsNotes.lue = true;
    std::memset(gNomsNotes.noms, 0, sizeof gNomsNotes.noms);
    FILE* f = nullptr;
    {
        // The guard lives only in this inner block, which ends as soon as the file has been
        // opened.
        CheminCourantGarde garde;
        if (SetPathCantorilData() == noErr) f = ToolboxOpenFile(kFichierNomsNotes, "rb");
    }
    if (f == nullptr) {
        // Reported once: every later sung staff asking for note names gets empty names quietly.
        if (!gNomsNotes.absenceSignalee) {
            gNomsNotes.absenceSignalee = true;
            Collapse("Can't find '%s'", kFichierNomsNotes);
        }
        return;
    }
    long longueur = 0;
    char* texte = LoadEncodedTextFile(f, -1, kCharsetUTF8, &longueur);
    std::fclose(f);
    if (texte == nullptr) return;
    LitNomsNotes(texte, size_t(longueur), kFichierNomsNotes);
    DisposeEncodedStr(texte);
}

}  // namespace

int LitNomsNotes(const char* texte, size_t taille, const char* nomFichier)
{
    // Marks the table as read even when called directly, so a later GetNomNoteFaSoLa does not
    // replace these names with those of the file.
    gNomsNotes.lue = true;
    std::memset(gNomsNotes.noms, 0, sizeof gNomsNotes.noms);
    if (texte == nullptr) return 0;
    int ligne = 0;
    size_t i = 0;
    while (i < taille && texte[i] != 0 && ligne < kNbLignesNomsNotes) {
        size_t debut = i;
        while (i < taille && texte[i] != 0 && texte[i] != '\r' && texte[i] != '\n') i++;
        const size_t fin = i;
        while (i < taille && (texte[i] == '\r' || texte[i] == '\n')) i++;
        // Empty lines and lines starting below '$' (comments with '#', blanks) are passed over.
        if (fin == debut || uint8_t(texte[debut]) < '$') continue;
        size_t p = debut;
        for (int degre = 0; degre < 7; degre++) {
            while (p < fin && uint8_t(texte[p]) < 33) p++;
            if (p >= fin) {
                // A short line still counts as a row: its remaining names stay empty and the rows
                // after it keep their numbers.
                Collapse("Not enough data in file %s line %d", nomFichier != nullptr ? nomFichier : "", ligne);
                break;
            }
            size_t k = 0;
            while (p < fin && uint8_t(texte[p]) >= 33) {
                // Bytes over the limit are dropped but still consumed, so the next name starts at
                // the next word.
                if (k < size_t(kMaxNomNote)) gNomsNotes.noms[ligne][degre][k++] = texte[p];
                p++;
            }
            // A name cut at its limit ends at a whole UTF-8 character.
            while (k > 0 && (uint8_t(gNomsNotes.noms[ligne][degre][k - 1]) & 0xC0) == 0x80 && k == size_t(kMaxNomNote))
                k--;
            if (k > 0 && uint8_t(gNomsNotes.noms[ligne][degre][k - 1]) >= 0xC0 && k == size_t(kMaxNomNote)) k--;
            gNomsNotes.noms[ligne][degre][k] = 0;
        }
        ligne++;
    }
    return ligne;
}

const char* GetNomNoteFaSoLa(int ligne, int degre)
{
    // The first call reads the file. The pointer returned leads into the shared table, whose
    // contents change when names are read again.
    ChargeNomsNotes();
    if (ligne < 0 || ligne >= kNbLignesNomsNotes || degre < 0 || degre > 6) return "";
    return gNomsNotes.noms[ligne][degre];
}

void OublieNomsNotes()
{
    // The old names stay in place until the next request reads the file anew; if it is missing,
    // that is reported once more.
    gNomsNotes.lue = false;
    gNomsNotes.absenceSignalee = false;
}

int LigneNomsNotes(int modeNomNotes, int alteration)
{
    // Order of the rows within a group: 0 unaltered, 1 raised, 2 lowered. With alterations on, a
    // lowered note is row 2 in mode 1 and row 6 otherwise; with them off the rows are 0 and 3.
    const int sorte = alteration > 0 ? 1 : (alteration < 0 ? 2 : 0);
    if (modeNomNotes == 1) return gNomsNotesAvecAlterations ? sorte : 0;
    if (gNomsNotesAvecAlterations) return 4 + sorte;
    return 3;
}

// ---------------------------------------------------------------------------------------------
// Automatic lyrics

namespace {

// Whether note i continues a tie from an earlier note of its staff.
bool ContinueLiaison(PorteeHandle staff, int32_t i)
{
    PorteeHandle autre = nullptr;
    const int32_t id = GetLiaisonDestNote(staff, i, &autre, 0);
    // Zero means that nothing ends on this note; a link from another staff does not count.
    if (id == 0 || (autre != nullptr && autre != staff)) return false;
    const int32_t source = LocIdLiaisonSource(staff, id, nullptr, 0);
    // A slur is accepted only when IsCoulePourLie takes it for a tie; a plain slur leaves the note
    // its own syllable.
    return source >= 0 && source != i && IsCoulePourLie(staff, source) != 0;
}

// The degree and alteration a note's name is read with: in mode 1 (movable solfège) the degree in
// the key (0 the tonic) and the alteration against the key; otherwise the note's letter (0 C .. 6 B)
// from its pitch, a black key named as the sharp of the letter below unless written flat.
bool NomNoteDegre(PorteeHandle staff, int32_t i, const Signe& signe, int modeNomNotes, short* degre,
                  short* alteration)
{
    if (modeNomNotes == 1) {
        short octave = 0;
        return GetDiatonicInfo(staff, i, degre, alteration, &octave) != 0;
    }
    if (signe.hauteur < 0) return false;
    // Letter of each white key, -1 for the black ones. Every black key has a white one on both
    // sides, so the neighbours read below are always valid letters.
    static const int8_t kLettre[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
    const int classe = signe.hauteur % 12;
    if (kLettre[classe] >= 0) {
        *degre = kLettre[classe];
        *alteration = 0;
        return true;
    }
    const int ecrit = signe.orthographe & 7;
    // Pitch 61 is class 1: written flat it takes the letter above, D with -1, otherwise the letter
    // below, C with +1.
    const bool bemol = ecrit == 3 || ecrit == 5;
    *degre = bemol ? kLettre[(classe + 1) % 12] : kLettre[classe - 1];
    *alteration = bemol ? -1 : 1;
    return true;
}

void AjoutePremiereMajuscule(std::string* texte, const char* syllabe)
{
    // Only a to z are raised; a syllable starting with another character is added as it is.
    if (syllabe[0] >= 'a' && syllabe[0] <= 'z') {
        texte->push_back(char(syllabe[0] - 'a' + 'A'));
        texte->append(syllabe + 1);
    } else {
        texte->append(syllabe);
    }
}

}  // namespace

// Scat comes before note names, and note names before the fixed syllable. If the scat table cannot
// be created, the choice falls to the other two.
void CreeParolesAutomatiques(PorteeHandle staff, int32_t langue, bool nomsNotes, const char* scat,
                             const char* syllabe)
{
    (void)langue;
    if (staff == nullptr || GetLigneTextePortee(staff, kLigneParoles) == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return;
    TableSkat table = scat != nullptr ? CreeSkatUtf8(scat) : nullptr;
    const char* fixe = syllabe != nullptr && syllabe[0] != 0 ? syllabe : "La";
    const int modeNomNotes = (*staff)->fichier.modeNomNotes;
    std::vector<TaquetKaraoke> taquets(kMaxTaquets);
    const short nbMesures = (*score)->nbMesures;
    for (short mesure = 0; mesure < nbMesures; mesure++) {
        const int32_t n = CalculeTaquetsLigne(taquets.data(), staff, kLigneParoles, mesure, 0);
        const int32_t debutMesure = CvtMesureEnTemps(score, mesure);
        std::string texte;
        for (int32_t k = 0; k < n && k < kMaxTaquets; k++) {
            // Slot times count from the start of the measure, so its own time is added before the
            // note is looked up.
            const int32_t i = CvtTempsEnIndexNote(staff, debutMesure + taquets[size_t(k)].temps);
            if (i < 0 || i >= (*staff)->nbSignes) continue;
            const Signe signe = reinterpret_cast<Signe*>(*(*staff)->signes)[i];
            // A rest or a note held by a tie starts no syllable, and its slot receives just a
            // blank.
            if (signe.hauteur < 0 || ContinueLiaison(staff, i)) {
                texte.push_back(' ');
                continue;
            }
            char nom[64];
            if (table != nullptr) {
                CalculeSkatUtf8(table, signe.hauteur, nom, sizeof nom);
            } else if (nomsNotes) {
                short degre = 0, alteration = 0;
                // Emptied first: a note whose degree cannot be found adds only the separating
                // blank.
                nom[0] = 0;
                if (NomNoteDegre(staff, i, signe, modeNomNotes, &degre, &alteration))
                    std::snprintf(nom, sizeof nom, "%s", GetNomNoteFaSoLa(LigneNomsNotes(modeNomNotes, alteration), degre));
            } else {
                std::snprintf(nom, sizeof nom, "%s", fixe);
            }
            AjoutePremiereMajuscule(&texte, nom);
            texte.push_back(' ');
        }
        // Called for every measure, even one without slots, whose text is then empty.
        SetTexteKaraokeCellule(staff, mesure, 0, kLigneParoles, texte.c_str(), nullptr);
    }
    LibereSkat(table);
}
