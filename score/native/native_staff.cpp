// The staff record of the native score file, read in file order with the conversions of older
// versions: identity and names, settings, signs with their effect records, the staff's tables of
// sub-records, the key and clef table, and the tail that later versions added.
#include "score/native/native_staff.h"

#include "platform/core/errors.h"
#include "platform/core/notation_hooks.h"
#include "platform/files/resource_files.h"
#include "score/effect_records.h"
#include "score/native/native_primitives.h"
#include "score/native/native_score_records.h"
#include "score/native/native_score_section.h"
#include "score/native/native_signs.h"
#include "score/native/native_staff_records.h"
#include "score/native/native_tablature.h"
#include "score/native/native_subsystem_records.h"
#include "score/staff.h"
#include "score/editing/staff_management.h"
#include "score/upcalls.h"

#include <cstring>

namespace {
constexpr uint32_t kTagSignes = FourCC('T', '0', '6', '1');
constexpr uint32_t kTagTextes = FourCC('t', 'x', 't', 's');
constexpr uint32_t kTagDiagrammes = FourCC('d', 'i', 'a', 'g');
constexpr uint32_t kTagGraphiques = FourCC('g', 'r', 'a', 's');
constexpr uint32_t kTagTablature = FourCC('t', 'a', 'b', 'l');
constexpr uint32_t kTagLois = FourCC('l', 'o', 'i', 's');
constexpr uint32_t kTagDynamiques = FourCC('d', 'y', 'n', 'a');
constexpr uint32_t kTagFXs = FourCC('f', 'x', 's', ' ');
constexpr uint32_t kTagTonalites = FourCC('t', 'o', 'n', 'a');
// The fewest bytes a stored sign, text, diagram, ... takes: counts are held against the input.
constexpr int kTailleMinSigne = 9;
// Each bound must stay at or below the smallest real record, since a bound set too high would turn
// away sound files. The shortest key entry, for instance, takes 2 + 4 + 1 + 1 + 11 = 19 bytes as
// read below, so 17 passes it.
constexpr int kTailleMinTexte = 31;
constexpr int kTailleMinDiagramme = 27;
constexpr int kTailleMinGraphique = 19;
constexpr int kTailleMinLoi = 60;
constexpr int kTailleMinDynamique = 40;
constexpr int kTailleMinFX = 2100;
constexpr int kTailleMinTonalite = 17;

// Yields 0 to 255. Fields that can be negative cast the result to int8_t, which turns a stored
// 0xFF into -1.
uint8_t Octet() { return uint8_t(ReadOctet() & 0xFF); }

// A table of `count` records of type T read one by one; the count is checked against the input
// first. A record that has no room is still read (and `Rejete` releases what it owns).
template <typename T, typename Lire, typename Rejete>
bool ReadTable(Handle* table, int16_t* nb, uint32_t tag, int tailleMin, const char* raison, Lire lire, Rejete rejete)
{
    // A count of zero succeeds and leaves the table as it was, null included.
    int16_t n = ReadShort();
    if (n == 0) return true;
    if (!CheckCompteLectureNative(n, tailleMin, raison)) return false;
    // The count is lowered to what the handle really has room for, so that appended records land
    // right after existing ones and inside the block. With a null table and a count of 5, `deja`
    // is 0 and the count restarts at 0.
    int32_t deja = *table != nullptr ? int32_t(GetTailleHandle(*table) / sizeof(T)) : 0;
    if (deja < *nb) *nb = int16_t(deja);
    // The table's count is 16-bit.
    if (int32_t(*nb) + n > INT16_MAX) {
        SignaleErreurLectureNative(raison);
        return false;
    }
    // Makes room for old and new records together: 3 held and 4 announced give 7 slots. If growing
    // fails, `h` becomes null but `*table` keeps the old handle and its records.
    Handle h = *table;
    if (h == nullptr)
        h = NewHandleMemClear(uint32_t(*nb + n) * sizeof(T), tag);
    else if (RetailleHandle(h, int32_t(sizeof(T)) * (*nb + n)) == 0)
        h = nullptr;
    if (h != nullptr) *table = h;
    // Running out of memory is not a failure here: the records are read and released so that the
    // input stays in step, the count does not move, and the result depends on the reader's error
    // state alone. A record during which an error arises is still stored and counted, so what it
    // owns keeps an owner.
    for (int16_t k = 0; k < n && !IsErreurLectureNative(); k++) {
        T record;
        // Fields that `lire` does not fill stay zero, and a handle it never reached is null when
        // `rejete` gets the record.
        std::memset(&record, 0, sizeof record);
        lire(&record);
        if (h != nullptr)
            reinterpret_cast<T*>(*h)[(*nb)++] = record;
        else
            rejete(&record);
    }
    return !IsErreurLectureNative();
}

// Works in place on a fixed buffer. `taille` is the size of the whole buffer, not the length of
// the text, because the converted text can be longer.
void ConvertitTexteSysteme(char* texte, size_t taille)
{
    if (VersionSolfege < 2336) SystemEncodingToUTF(texte, taille);
}

// Walks the bytes up to the terminating zero, so the string must be zero-terminated. Replacing one
// byte by another keeps the length, and the handle needs no resizing.
void RemplaceCaractere(Handle chaine, char de, char vers)
{
    if (chaine == nullptr) return;
    for (char* p = *chaine; *p != 0; p++)
        if (*p == de) *p = vers;
}

// The staff's signs: the count, then each sign; the array grows as the signs come, in whole
// blocks of signs.
bool ReadSignes(PorteeHandle staff)
{
    // A short of -1 announces that the real count follows in 32 bits: 40000 signs, too many for a
    // signed short, are stored as -1 and then 40000. Going through uint32_t keeps a large count
    // positive in the 64-bit `n`.
    int64_t n = ReadShort();
    if (n == -1) n = uint32_t(ReadLong());
    // The upper limit leaves room for one more block, so sign indexes and block starts still fit
    // in 32 bits.
    if (!CheckCompteLectureNative(n, kTailleMinSigne, "sign count out of range") || n > INT32_MAX - kBlocSignes)
        return false;
    DisposeNotes(staff);
    LibereHandle(reinterpret_cast<Handle*>(&(*staff)->signes));
    int32_t blocs = 1;
    // One block is allocated even when the count is 0, so a staff read without signs still has an
    // array, with `nbSignes` at 0.
    SigneHandle signes = reinterpret_cast<SigneHandle>(NewHandleMemClear(sizeof(Signe) * kBlocSignes, kTagSignes));
    if (signes == nullptr) {
        Collapse("Read portee: Plus de place memoire");
        return false;
    }
    (*staff)->signes = signes;
    (*staff)->nbSignes = 0;
    int32_t type = (*staff)->typePortee;
    for (int64_t k = 0; k < n; k++) {
        // The array is full when `k` reaches its capacity. The block count doubles but never
        // passes what `n` signs need: for signs filling five blocks it goes 1, 2, 4, 5. Resizing
        // works on the same handle, so the one already stored in the staff stays valid.
        if (k == int64_t(blocs) * kBlocSignes) {
            int64_t voulus = blocs * 2;
            int64_t max = (n + kBlocSignes - 1) / kBlocSignes;
            if (voulus > max) voulus = max;
            if (RetailleHandle(reinterpret_cast<Handle>(signes), int32_t(voulus * kBlocSignes * int64_t(sizeof(Signe)))) == 0) {
                Collapse("Read portee: Plus de place memoire");
                return false;
            }
            // Only the added blocks are cleared; the signs already read sit before them.
            std::memset(&(*signes)[blocs * kBlocSignes], 0, size_t(voulus - blocs) * kBlocSignes * sizeof(Signe));
            blocs = int32_t(voulus);
        }
        // The sign is read and converted in a local, then stored, and the count rises with it. At
        // an early return `nbSignes` therefore covers exactly the signs stored.
        Signe s;
        ReadSignePortee(staff, int32_t(k), &s, &(*staff)->paramEffets, &(*staff)->nbParamEffets);
        if (type == kPorteeBatterie && s.hauteur == -2) s.hauteur = -1;
        // The tempo conversion needs the percentage held by the score, so a staff read without a
        // score keeps these signs as they were read.
        if (type == kPorteeTempo && VersionSolfege < 2048 && gScoreUpcalls.convertitAncienSigneTempo != nullptr &&
            (*staff)->partition != nullptr)
            gScoreUpcalls.convertitAncienSigneTempo(&s, (*(*staff)->partition)->fichier.tempoPourcent);
        (*signes)[k] = s;
        (*staff)->nbSignes = int32_t(k + 1);
        if (IsErreurLectureNative()) return false;
    }
    // More of the staff record follows the signs, so an input that ends here is a failure. A stop
    // asked for by the user is looked at once, after the last sign, and ends the read the same
    // way.
    if (IsFinLectureNative() || BreakUtilisateurSolfege() != 0) return false;
    return true;
}

// Builds a new table beside the staff's current one and swaps it in only after a read without
// error. A count of 0, a failed allocation or a table whose entries were all dropped leaves the
// staff with a null table and a count of 0, without the default clef entry ReadPortee put there.
bool ReadTableTonalites(PorteeHandle staff)
{
    int16_t n = ReadShort();
    if (!CheckCompteLectureNative(n, kTailleMinTonalite, "key table count out of range")) return false;
    Handle table = n > 0 ? NewHandleMemClear(uint32_t(n) * sizeof(TabTonalite), kTagTonalites) : nullptr;
    int16_t gardees = 0;
    for (int16_t k = 0; k < n && !IsErreurLectureNative(); k++) {
        TabTonalite e;
        std::memset(&e, 0, sizeof e);
        e.mesure = ReadShort();
        ReadClef(&e.clef);
        e.visible = Octet();
        if (VersionSolfege >= 2368) e.rappel = Octet();
        e.couleur = Octet();
        ReadTonalite(&e.tonalite);
        e.indexParamEffet = -1;
        // Older files store no row order for the lyrics, so each row maps to itself: 0 to 0, 1 to
        // 1, and so on.
        if (VersionSolfege < 2400) {
            for (int j = 0; j < kNbPassagesKaraoke; j++) e.lignesKaraoke[j] = int16_t(j);
        } else {
            if (Octet() == 1) {
                ParamEffet effet;
                std::memset(&effet, 0, sizeof effet);
                ReadParamEffet(staff, &effet);
                // Whatever staff numbers the file holds for the link, an effect of the key table
                // keeps -1 for both.
                effet.liaison.porteeDest = -1;
                effet.liaison.porteeSource = -1;
                short slot = NewParamEffetBrt(&(*staff)->paramEffets, &(*staff)->nbParamEffets);
                if (slot >= 0) {
                    // The address is worked out from the handle after the new slot was asked for,
                    // because growing the table can move it.
                    ParamEffet* p = reinterpret_cast<ParamEffet*>(*(*staff)->paramEffets) + slot;
                    // The slot's former data is released before it is overwritten. The plain copy
                    // then hands the data of `effet` to the slot, so `effet` must not be released
                    // too; that happens only in the branch where no slot was had.
                    DeleteDataParamEffetPtr(p);
                    *p = effet;
                    // The copy also brought over the `libre` field of the local record, so the
                    // slot is marked as in use after it.
                    p->libre = 0;
                    e.indexParamEffet = slot;
                } else {
                    DeleteDataParamEffetPtr(&effet);
                }
            }
            for (int16_t& v : e.lignesKaraoke) v = ReadShort();
        }
        // The table is looked up by halving, sorted by measure: of two entries at one measure the
        // first is kept, and an entry before a measure 0 or before the one kept last is dropped.
        TabTonalite* entrees = table != nullptr ? reinterpret_cast<TabTonalite*>(*table) : nullptr;
        // Measures 0, 4, 4, 2, 9 keep 0, 4 and 9. The test comes after the whole entry was read,
        // so a dropped entry still uses up its bytes, and its effect slot is given back since
        // nothing would refer to it.
        if (entrees == nullptr || e.mesure < 0 || (gardees > 0 && entrees[gardees - 1].mesure >= e.mesure)) {
            if (e.indexParamEffet >= 0) DeleteParamEffet(staff, e.indexParamEffet);
            continue;
        }
        entrees[gardees++] = e;
    }
    // Only the new key table is released; the effect slots its entries took belong to the staff's
    // effect table and stay there.
    if (IsErreurLectureNative()) {
        LibereHandle(&table);
        return false;
    }
    DisposeTabTonalite(staff);
    if (table != nullptr && gardees == 0) LibereHandle(&table);
    // The block was sized for all `n` entries and is cut to those kept. The result can be ignored:
    // if the block stays larger, `nbTonalites` still sets the limit.
    if (table != nullptr) RetailleHandle(table, int32_t(gardees * sizeof(TabTonalite)));
    (*staff)->tabTonalite = table;
    (*staff)->nbTonalites = gardees;
    return true;
}

// Finishing steps shared by the two successful exits of ReadPortee, the early one for versions
// under 1280 and the full one. They work on what was read, so they must come after it, and a step
// whose upcall is not installed is skipped.
void Fermeture(PorteeHandle staff)
{
    // The lyric cells stand on their rows at the cell height of this system's fonts (files before
    // 2336 also give them the line's style).
    if (gScoreUpcalls.setStyleCellulesKaraoke != nullptr)
        gScoreUpcalls.setStyleCellulesKaraoke(staff, 1, VersionSolfege < 2336 ? 1 : 0);
    // The diagram placements find their library diagrams (by seal, else by chord).
    if (gScoreUpcalls.calculeDiagrammeAccordPortee != nullptr) gScoreUpcalls.calculeDiagrammeAccordPortee(staff);
    // The chord line stands where the file puts it (the page places it from the same value), and
    // the staff is raised to hold it and what else it shows.
    (*staff)->ruban.baseAccords72 = (*staff)->fichier.baseAccords;
    if (gScoreUpcalls.metsEnFormeLigneTexteAccords != nullptr) gScoreUpcalls.metsEnFormeLigneTexteAccords(staff);
    if (VersionSolfege < 2320 && gScoreUpcalls.ajustePositionNomPorteeModePage != nullptr)
        gScoreUpcalls.ajustePositionNomPorteeModePage(staff);
    // Comes last, when the signs and key entries that refer to effect slots are in place.
    CheckLeakParamEffetsPortee(staff);
}

PorteeHandle Echec(PartitionHandle score, PorteeHandle staff)
{
    // A staff of its own goes; one in a score goes with the score.
    if (score == nullptr && staff != nullptr) DisposePortee(staff);
    // Null in both cases, so that a failing step of ReadPortee can end in a single return.
    return nullptr;
}
}  // namespace

// Takes 4 bytes, 5 from version 2048 and 6 from 2128. In older files the last two fields keep what
// the caller put there, so the clef must be cleared beforehand. The result is 1 even after a read
// error, which shows only in the reader's error state.
short ReadClef(Clef* clef)
{
    clef->type = Octet();
    clef->decalageLigne = int8_t(Octet());
    clef->decalageOctave = int8_t(Octet());
    clef->noteReference = Octet();
    if (VersionSolfege >= 2048) clef->octetFichier = Octet();
    if (VersionSolfege >= 2128) clef->fondCache = Octet();
    return 1;
}

// Takes 11 bytes in every version: seven alterations, then four single values. As with ReadClef,
// the result does not tell of read errors.
short ReadTonalite(Tonalite* t)
{
    ReadBlock(t->alterations, 7);
    t->degreTonique = int8_t(Octet());
    t->alterationTonique = int8_t(Octet());
    t->mode = Octet();
    t->politiqueBecarres = Octet();
    return 1;
}

// The order of the reads is the file format. Each version test stands where its field sits in the
// file, so a read moved, added or left out shifts everything after it. A value that is not wanted
// must still be read.
PorteeHandle ReadPortee(PartitionHandle score, short format, int32_t L)
{
    InstalleDisposeursNatifs();
    int32_t type = ReadShort();
    Clef clef;
    std::memset(&clef, 0, sizeof clef);
    CvtTypeClefEnClefStandard(1, &clef);
    // Files before 1552 have no key table; the clef follows from the staff type. Types 1, 5 and 6
    // all become kPorteeSolfege, and type 6 takes the clef of type 5 with an octave shift of -1.
    if (VersionSolfege < 1552) {
        if (type == 5 || type == 6) {
            CvtTypeClefEnClefStandard(3, &clef);
            if (type == 6) clef.decalageOctave = -1;
            type = kPorteeSolfege;
        } else if (type == 1) {
            CvtTypeClefEnClefStandard(2, &clef);
            type = kPorteeSolfege;
        }
    }
    PorteeHandle staff = nullptr;
    if (score != nullptr) {
        staff = CreePorteeVide(score, type, 1, 0);
    } else {
        staff = AllouePortee();
        if (staff != nullptr) InitPortee(nullptr, staff, type, 1);
    }
    if (staff == nullptr) {
        Collapse("Read portee: Plus de place memoire");
        return nullptr;
    }
    // Points into the staff's own block, so it holds only while that block stays in place. A step
    // added below that resizes the staff must take the reference again.
    BlocFichierPortee& f = (*staff)->fichier;
    // The base note is computed once the clef's type and octave shift are settled. The entry at
    // measure 0 is what files before 1552 keep; for later ones ReadTableTonalites replaces it.
    clef.noteReference = uint8_t(CvtClefEnNoteDeBase(&clef));
    InsereEltTabTonalite(staff, 0, nullptr, &clef, CvtMesureEnVisible(staff, 0), 0, -1);
    if (VersionSolfege >= 2368) (*staff)->idUnique = ReadLong();
    ReadUTFString((*staff)->nom, sizeof (*staff)->nom);
    if (VersionSolfege >= 1552) {
        ReadTextStyle(&(*staff)->styleNom);
        f.modeNom = ReadShort();
    }
    if (VersionSolfege >= 1920) {
        f.decalagesNom[0] = ReadShort();
        f.decalagesNom[1] = ReadShort();
    }
    if (VersionSolfege >= 2336) f.attributNom = ReadShort();
    if (VersionSolfege >= 1936) {
        ReadUTFString((*staff)->nomAbrege, sizeof (*staff)->nomAbrege);
        f.decalagesNomAbrege[0] = ReadShort();
        f.decalagesNomAbrege[1] = ReadShort();
    }
    if (VersionSolfege < 2336) {
        (*staff)->affichage.styleNomAbrege = (*staff)->styleNom;
    } else {
        f.attributNomAbrege = ReadShort();
        ReadTextStyle(&(*staff)->affichage.styleNomAbrege);
    }
    f.placementNom = Octet();
    f.jeu = Octet();
    (*staff)->instrument = ReadShort();
    // The two values are overridden after being read, so their bytes are used up for a tempo staff
    // too.
    if (type == kPorteeTempo) {
        (*staff)->instrument = -1;
        f.jeu = 1;
    }
    if (VersionSolfege >= 2336) f.decalageConcert = ReadShort();
    if (VersionSolfege >= 2128) {
        LibereHandle(&f.collection);
        f.collection = ReadCollection();
    }
    if (VersionSolfege < 515) {
        ReadGap(2);
    } else {
        (*staff)->cacheeEnPage = Octet() & 1;
        if (VersionSolfege < 2320) {
            // One byte holds two fields, the upper one signed: 0x25 gives 5 and 2, while 0xF3
            // gives 3 and -1.
            uint8_t b = Octet();
            f.ancienCrochet = b & 0x0F;
            f.ancienneEtendueCrochet = int8_t(int8_t(b) >> 4);
        }
    }
    f.modeNumeros = Octet();
    (*staff)->accordsTextes.participeAccords = Octet();
    f.ligneAccords = Octet();
    if (VersionSolfege < 1872) {
        // The old byte packs the switches, and the first is on as soon as the byte is not zero. A
        // value of 5 sets entries 0, 3 and 4 to 1 and entry 1 to 0; the other entries keep their
        // defaults.
        uint8_t b = Octet();
        f.reglagesAccords[0] = b != 0 ? 1 : 0;
        f.reglagesAccords[1] = (b >> 1) & 1;
        f.reglagesAccords[3] = b & 1;
        f.reglagesAccords[4] = (b >> 2) & 1;
        f.valeurGrille = ReadShort();
    } else {
        for (int k = 0; k < 7; k++) f.reglagesAccords[k] = Octet();
        f.valeursAccords[0] = ReadShort();
        f.valeursAccords[1] = ReadShort();
        // A stored 3 becomes 12 in files before 2128. Later files hold the value in its final
        // unit, with one more setting byte after it.
        if (VersionSolfege < 2128)
            f.valeursAccords[1] = int16_t(f.valeursAccords[1] * 4);
        else
            f.reglagesAccords[7] = Octet();
        ReadTextStyle(&f.stylesAccords[0]);
        ReadTextStyle(&f.stylesAccords[1]);
        f.ligneAccordsAffichee = Octet();
        f.reglageTexte = Octet();
        f.modeGrille = Octet();
        f.valeurGrille = ReadShort();
        ReadString(f.texteLigneAccords, sizeof f.texteLigneAccords);
        ConvertitTexteSysteme(f.texteLigneAccords, sizeof f.texteLigneAccords);
        ReadTextStyle(&f.styleLigneAccords);
    }
    if (VersionSolfege >= 1297) {
        ReadTextStyle(&(*staff)->affichage.styleNumeros);
        f.intervalleNumeros = ReadShort();
        uint8_t b = Octet();
        for (int k = 0; k < 3; k++) f.interrupteursNumeros[k] = (b >> k) & 1;
        f.neck = VersionSolfege < 2336 ? int32_t(ReadShort()) : ReadNeck();
        f.octetNeck = Octet();
    }
    // Text grids of old files were a duration; they become a count per measure or of measures.
    int32_t v = f.valeurGrille;
    // From version 515 on, only values above 256 are taken as durations. With L = 960, a duration
    // of 240 gives mode 1 and 4 per measure, and 1920 gives mode 0 and 2 measures. Without a
    // measure length nothing is divided, and the limit below turns 1920 into 256.
    if ((VersionSolfege < 515 || v > 256) && v > 0 && L > 0) {
        if (v < L) {
            f.modeGrille = 1;
            v = L / v;
        } else {
            f.modeGrille = 0;
            v = v / L;
        }
    }
    f.valeurGrille = int16_t(v < 0 ? 0 : (v > 256 ? 256 : v));
    f.subdivisionsBatterie = ReadShort();
    f.hauteur = ReadShort();
    if (VersionSolfege >= 769) {
        f.ligneBase = ReadShort();
        f.baseAccords = ReadShort();
    }
    f.echelle = ReadShort();
    // A stored 24 becomes 72, the scale that counts as a factor of 1.0 further down.
    if (VersionSolfege < 1297) f.echelle = int16_t(f.echelle * 3);
    if (VersionSolfege >= 515)
        for (int16_t& c : f.couleurs) c = Octet();
    if (!ReadSignes(staff)) return Echec(score, staff);
    // Bit 0 is a switch and the upper seven bits a value: 0x0B gives 1 and 5.
    uint8_t b20 = Octet();
    f.reglageParoles = b20 & 1;
    f.valeur7bits = uint8_t(b20 >> 1);
    if (VersionSolfege >= 1872) {
        ReadString(f.texteParoles, sizeof f.texteParoles);
        ConvertitTexteSysteme(f.texteParoles, sizeof f.texteParoles);
        ReadTextStyle(&f.styleTexteParoles);
        f.valeurParoles = ReadShort();
    }
    // Older files store one byte for the whole array, so it is copied to each place.
    if (VersionSolfege < 2400) {
        std::memset(f.octetsPortee, Octet(), sizeof f.octetsPortee);
    } else {
        ReadBlock(f.octetsPortee, 7);
        ReadGap(32);
    }
    bool ok = ReadTable<EnregTexte>(
        &(*staff)->textes, &(*staff)->nbTextes, kTagTextes, kTailleMinTexte, "text count out of range",
        [](EnregTexte* e) { e->chaine = ReadTexte(&e->texte); }, [](EnregTexte* e) { LibereHandle(&e->chaine); });
    if (!ok) return Echec(score, staff);
    ReadTextStyle(&(*staff)->stylePortee);
    ok = ReadTable<Diagramme>(
        &(*staff)->diagrammes, &(*staff)->nbDiagrammes, kTagDiagrammes, kTailleMinDiagramme,
        "diagram count out of range", [](Diagramme* d) { ReadDiagrammeAccord(d); }, [](Diagramme*) {});
    if (!ok) return Echec(score, staff);
    if (format != 0) {
        ok = ReadTable<Graphique>(
            &(*staff)->graphiques, &(*staff)->nbGraphiques, kTagGraphiques, kTailleMinGraphique,
            "graphic count out of range", [](Graphique* g) { ReadGraphique(g); },
            [](Graphique* g) { LibereHandle(&g->donnees); });
        if (!ok) return Echec(score, staff);
    }
    Tablature tab;
    std::memset(&tab, 0, sizeof tab);
    // ReadTablature stands first in the condition so that its bytes are used up for every staff
    // type; drum and lyric staves then drop the result.
    if (ReadTablature(&tab) != 0 && type != kPorteeBatterie && type != kPorteeParole) {
        if ((*staff)->tablature != nullptr) {
            if (gScoreUpcalls.disposeTablature != nullptr)
                gScoreUpcalls.disposeTablature(staff);
            else
                LibereHandle(&(*staff)->tablature);
        }
        Handle h = NewHandleMem(sizeof(Tablature), kTagTablature);
        if (h != nullptr) std::memcpy(*h, &tab, sizeof tab);
        (*staff)->tablature = h;
        if (h != nullptr && gScoreUpcalls.initVecteursTablature != nullptr)
            gScoreUpcalls.initVecteursTablature(staff, tab.sorte);
    }
    FixeTablatureEtAccordsNonCalcules(staff);
    if (IsErreurLectureNative()) return Echec(score, staff);
    // Older records end here. The defaults stand for all that follows, and the finishing steps
    // still run.
    if (VersionSolfege < 1280) {
        Fermeture(staff);
        return staff;
    }
    f.ligneParolesAffichee = Octet();
    EnregTexte* textes = (*staff)->textes != nullptr ? reinterpret_cast<EnregTexte*>(*(*staff)->textes) : nullptr;
    for (int16_t k = 0; textes != nullptr && k < (*staff)->nbTextes; k++) {
        // With the lyrics line hidden, texts placed on it become free texts. With it shown, files
        // before 1298 have all their texts moved onto it, with `_` turned into `^`; later files
        // keep the line stored with each text.
        if (f.ligneParolesAffichee == 0) {
            if (textes[k].texte.ligne == kTexteLigneParoles) textes[k].texte.ligne = kTexteLigneLibre;
        } else if (VersionSolfege < 1298) {
            textes[k].texte.ligne = kTexteLigneParoles;
            RemplaceCaractere(textes[k].chaine, '_', '^');
        }
    }
    // The staff style is the default for both lyrics styles, and each is replaced only if the
    // version stores it. A 1500 file has its own first style and the staff's for the second.
    f.stylesParoles[0] = (*staff)->stylePortee;
    f.stylesParoles[1] = (*staff)->stylePortee;
    if (VersionSolfege >= 1298) ReadTextStyle(&f.stylesParoles[0]);
    if (VersionSolfege >= 1872) ReadTextStyle(&f.stylesParoles[1]);
    if (VersionSolfege >= 1536) f.reglage1536 = Octet();
    // stub: the Japanese interface's font swap of the first lyrics style needs the host's language
    f.reglageParoles2 = Octet();
    f.baseParoles = ReadShort();
    if (VersionSolfege >= 1536) {
        ok = ReadTable<Loi>(
            &(*staff)->lois, &(*staff)->nbLois, kTagLois, kTailleMinLoi, "rule count out of range",
            [](Loi* l) { ReadLoi(l); }, [](Loi* l) { DeleteDataParamEffetPtr(&l->effet); });
        if (!ok) return Echec(score, staff);
    }
    if (VersionSolfege >= 1552) {
        float facteur = float(f.echelle) / 72.0f;
        ok = ReadTable<Dynamique>(
            &(*staff)->dynamiques, &(*staff)->nbDynamiques, kTagDynamiques, kTailleMinDynamique,
            "playback object count out of range",
            [facteur](Dynamique* d) {
                ReadDynamique(d);
                // The end is placed from the rounded start plus the scaled width, not scaled
                // alone. At scale 36 the factor is 0.5: positions 5 and 10 give a start of 2, a
                // width of 2.5 and an end of 4. `position1` is overwritten last because the width
                // needs its stored value.
                int32_t premier = TronqueSature(facteur * float(d->position1));
                float ecart = facteur * (float(d->position2) - float(d->position1));
                d->position2 = TronqueSature(ecart + float(premier));
                d->position1 = premier;
            },
            [](Dynamique*) {});
        if (!ok) return Echec(score, staff);
    }
    if (VersionSolfege >= 1584) {
        ok = ReadTable<FX>(&(*staff)->fxs, &(*staff)->nbFXs, kTagFXs, kTailleMinFX, "effect count out of range",
                           [](FX* fx) { ReadFX(fx); }, [](FX*) {});
        if (!ok) return Echec(score, staff);
    }
    if (VersionSolfege >= 1552 && !ReadTableTonalites(staff)) return Echec(score, staff);
    int16_t premiere = ReadShort();
    f.premiereMesureNumerotee = premiere < 1 ? int16_t(1) : premiere;
    f.decalageNumeros = ReadShort();
    f.prefixeNumeros = Octet();
    f.numerosDebutSysteme = Octet();
    int16_t ligne = ReadShort();
    f.ligneNumeros = ligne < 0 ? int16_t(0) : ligne;
    (*staff)->fusionneAvecSuivante = Octet();
    f.fusionneAvecPrecedente = Octet();
    // Unlike the tablature, this block is read only for a staff of the matching type.
    if (VersionSolfege >= 1792 && type == kPorteePisteNumerique && ReadPisteNumerique(staff) == 0)
        return Echec(score, staff);
    if (VersionSolfege >= 1873) {
        ReadBlock((*staff)->affichage.lignesVisibles, 16);
        f.lignesBase[0] = ReadShort();
        f.lignesBase[1] = ReadShort();
    }
    if (VersionSolfege >= 1904) {
        uint8_t b = Octet();
        f.interrupteurs1904[0] = b & 1;
        f.interrupteurs1904[1] = (b >> 1) & 1;
        f.octets1904[0] = Octet();
        if (VersionSolfege < 2128) {
            f.interrupteurs1904[2] = 1;
            f.interrupteurs1904[3] = 1;
            f.interrupteurs1904[4] = 0;
        } else {
            // Bits 0 to 3 go to switches 2 to 5: a value of 6 sets switches 3 and 4. Older files
            // get fixed values for switches 2 to 4 and keep the default of switch 5.
            uint8_t c = Octet();
            for (int k = 0; k < 4; k++) f.interrupteurs1904[2 + k] = (c >> k) & 1;
        }
        f.valeur1904 = Octet();
        f.octets1904[1] = Octet();
        f.octets1904[2] = Octet();
    }
    if (VersionSolfege >= 2048) {
        f.octet2048 = Octet();
        f.ancreNote = -2;
        ReadString(f.texte32, sizeof f.texte32);
        // Only the curves: the staff's whole disposal would take the track's markers and the
        // collection read above with them.
        LibereTableCourbes(&(*staff)->courbes);
        (*staff)->courbes = ReadCourbes();
    }
    uint8_t b42 = Octet();
    f.interrupteur42a = b42 & 1;
    // The lowest bit of the value is stored inverted: a byte of 0 gives 1, 3 gives 0 and 5 gives
    // 3.
    f.valeur42a = uint8_t((b42 >> 1) ^ 1);
    uint8_t tige = Octet();
    f.interrupteurTige = tige & 1;
    f.modeTige = (tige >> 1) & 3;
    f.octet42 = Octet();
    f.justificationNom = Octet();
    // The slope is stored plus one, so that 0 can mean "not set" and give 25, while 1 gives a
    // slope of 0.
    int pente = int(Octet()) - 1;
    (*staff)->affichage.penteMaxBarres = int8_t(pente < 0 ? 25 : pente);
    // The low five bits are the thickness and the top three the gap: 0xCC gives 12 and 6, the same
    // pair a zero byte stands for.
    uint8_t barres = Octet();
    if (barres == 0) {
        (*staff)->affichage.epaisseurBarre = 12;
        (*staff)->affichage.ecartBarres = 6;
    } else {
        (*staff)->affichage.epaisseurBarre = int8_t(barres & 31);
        (*staff)->affichage.ecartBarres = int8_t((barres >> 5) & 31);
    }
    // Older files have no singer block, so the flag is worked out from the staff as read so far.
    if (VersionSolfege < 1840) {
        (*staff)->chant.chante = uint8_t(IsPorteeCantoril(staff));
    } else if (ReadParamsCantoril(staff) == 0) {
        return Echec(score, staff);
    }
    if (VersionSolfege >= 2320) {
        LibereHandle(&(*staff)->evtHauteurs);
        (*staff)->evtHauteurs = ReadStaffHeightEvts();
    }
    if (VersionSolfege >= 2368) {
        ReadOctet();
        f.reglageLigneTexte = Octet();
        ReadOctet();
        f.longueurBarrePartielle = int8_t(Octet());
    }
    if (VersionSolfege >= 2400) {
        f.valeur2400 = uint32_t(ReadLong());
        ReadGap(32);
    }
    // The single values of the tail are not checked one by one; this test covers them together
    // before the finishing steps work on the staff.
    if (IsErreurLectureNative()) return Echec(score, staff);
    Fermeture(staff);
    return staff;
}
