// One score section of the native score file, in file order, with the conversions of older
// versions and the calls that finish the score.
#include "score/native/native_score_section.h"

#include "platform/core/errors.h"
#include "platform/core/notation_hooks.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/conversions/millisecond_tables.h"
#include "score/native/native_primitives.h"
#include "score/native/native_staff.h"
#include "score/native/native_staff_records.h"
#include "score/native/native_subsystem_records.h"
#include "score/editing/part_groups.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"
#include "score/editing/staff_management.h"
#include "score/editing/targets.h"
#include "score/upcalls.h"
#include "text/charsets/charsets.h"

#include <algorithm>
#include <cstring>

namespace {
// Tags handed to the memory manager with the blocks this section allocates.
constexpr uint32_t kTagCollection = FourCC('c', 'o', 'l', 'l');
constexpr uint32_t kTagJouees = FourCC('T', '0', '9', '9');
constexpr uint32_t kTagAccompagnements = FourCC('a', 'c', 'c', 'p');
constexpr uint32_t kTagPattern = FourCC('p', 'a', 't', 't');
constexpr uint32_t kTagGrille = FourCC('g', 'r', 'i', 'l');
constexpr uint32_t kTagGroupes = FourCC('g', 'r', 'p', 'o');
constexpr int kTailleMinRuptureFichier = 40;
constexpr int kTailleMinInstrument = 2;
// In memory an item's header is three 32-bit words: the two words read from the file, then the
// byte count of the data that follows.
constexpr int kTailleEnteteItem = 12;

// Set through FixeProgressionLectureNative and read by ReadSectionPartition to decide whether the
// progress dialog is driven.
bool gProgression = false;

// Keeps the low eight bits, so a byte of 0x80 or more reads as 128 to 255 and not as a negative
// number.
uint8_t Octet() { return uint8_t(ReadOctet() & 0xFF); }

// Clamps in 32 bits and narrows afterwards, so both bounds must fit in a short.
short Borne(int32_t v, int32_t min, int32_t max) { return short(v < min ? min : (v > max ? max : v)); }

// The class by which old records at one measure merge: bar lines, voltas, the others.
int ClasseFusion(const Rupture* r)
{
    // Types 0 and 5 form one class and types 1 and 4 another. ReadAncienneRupture keeps one record
    // per class at a measure, so a bar line and a volta can share a measure while a second bar
    // line there competes with the first.
    int32_t t = GetTypeRupture(r);
    if (t == 0 || t == 5) return 0;
    if (t == 1 || t == 4) return 1;
    return 2;
}

}  // namespace

// Reads one ten-byte record, builds a Rupture from a preset and either appends it or merges it
// with the record of its class at the same measure. All ten bytes are consumed before the first
// early return, so a rejected record leaves the input at the start of the next one.
void ReadAncienneRupture(PartitionHandle score)
{
    int16_t sorte = ReadShort();
    int16_t mesure = ReadShort();
    int16_t passages = ReadShort();
    ReadGap(2);
    int16_t parametre = ReadShort();
    // Maps the stored kind to an index in TabPredefRupture: kind 5 takes preset 16, kind 9 preset
    // 5. Entry 0 is a filler, since kinds below 1 are refused before the lookup.
    static const int16_t kPredef[13] = {-1, 1, 2, 3, 4, 16, 11, 9, 10, 5, 6, 7, 8};
    if (sorte <= 0 || sorte > 12) return;
    Rupture r = TabPredefRupture[kPredef[sorte]];
    // Kind 5 belongs to the measure before the stored one. Stored at measure 0 it becomes -1 and
    // is dropped by the range test below.
    if (sorte == 5) mesure = int16_t(mesure - 1);
    if (mesure < 0 || mesure > kMesureMaxRupture) return;
    r.mesure = mesure;
    SetNbPassageRupture(&r, passages);
    if (sorte == 5 && passages > 0) {
        r.regle = 2;
        SetNbPassageRupture(&r, passages);
    }
    // Pass numbers count from 1 and the array from 0, so pass 3 marks entry 2. A pass outside 1 to
    // 16 marks nothing.
    if (sorte == 7 && passages >= 1 && passages <= 16) r.passagesVolta[passages - 1] = 1;
    SetActionParamRupture(&r, parametre);
    int classe = ClasseFusion(&r);
    short trouve = -1;
    // Several records may sit at this measure, so the search resumes after each one of another
    // class until the class matches or none is left.
    for (short i = RechercheRuptureStrict(score, 0, mesure, -1); i >= 0;
         i = RechercheRuptureStrict(score, short(i + 1), mesure, -1)) {
        if (ClasseFusion(&GetRuptures(score)[i]) == classe) {
            trouve = i;
            break;
        }
    }
    if (trouve < 0) {
        // When no record can be added the repeat is dropped without an error. The count is then
        // derived from the size of the block.
        short k = NewRupture(score);
        if (k >= 0) GetRuptures(score)[k] = r;
        (*score)->nbRuptures = short(GetTailleHandle((*score)->ruptures) / sizeof(Rupture));
    } else {
        Rupture* existant = &GetRuptures(score)[trouve];
        if (classe == 0) {
            // Of two bar lines the one with the higher `barre` stays; on a tie the later record
            // replaces the earlier.
            if (r.barre >= existant->barre) *existant = r;
        } else if (classe == 1) {
            // Voltas at one measure join their passes: a record for pass 1 followed by one for
            // pass 2 leaves a single volta with both. The other fields come from the later record.
            for (int k = 0; k < kNbPassagesVolta; k++) r.passagesVolta[k] |= existant->passagesVolta[k];
            *existant = r;
        } else {
            *existant = r;
        }
    }
    // stub: the automatic placement of the record's sign waits for the repeat drawing
}

namespace {

short ReadModePasteNatif(ModePaste* p) { return ReadModePaste(p); }

// The matrix a file older than the matrices gives its ranges to, made when the score has none.
Handle MatriceAncienne(void** matrice, int16_t sorte)
{
    // The slot belongs to the score, so a matrix made here is kept and found again by the next
    // call. `sorte` counts only when the matrix is created. A null result means no memory, which
    // AjouteRangeAncienne accepts by ignoring the range.
    if (*matrice == nullptr) {
        Handle h = NewHandleMemClear(sizeof(Matrice), FourCC('T', '1', '5', '4'));
        if (h == nullptr) return nullptr;
        reinterpret_cast<Matrice*>(*h)->sorte = sorte;
        *matrice = h;
    }
    return static_cast<Handle>(*matrice);
}

// Appends a range of an older file to its matrix (a last measure past the score's limit is held
// to it; a range that ends before it starts is dropped); the last-measure field follows.
void AjouteRangeAncienne(Handle matrice, int16_t rangee, int16_t premiere, int16_t derniere, int16_t item)
{
    if (matrice == nullptr) return;
    derniere = std::min<int16_t>(derniere, kMaxMesures - 1);
    // Tested after the last measure is held to the limit, so a range that starts beyond the limit
    // is dropped too.
    if (premiere > derniere) return;
    Matrice* m = reinterpret_cast<Matrice*>(*matrice);
    // Room for one record more than the present count; nbRanges itself changes only once the
    // record is written, so a failed allocation leaves the matrix consistent.
    const int32_t taille = int32_t(m->nbRanges + 1) * int32_t(sizeof(RangeMatrice));
    if (m->ranges == nullptr) {
        Handle r = NewHandleMemClear(uint32_t(taille), FourCC('T', '1', '5', '5'));
        // The matrix pointer is taken again from its handle after the allocation, before `ranges`
        // is written through it.
        m = reinterpret_cast<Matrice*>(*matrice);
        if (r == nullptr) return;
        m->ranges = r;
    } else if (!RetailleHandle(m->ranges, taille)) {
        return;
    }
    RangeMatrice r = {};
    r.valeurs[0] = rangee;
    r.valeurs[1] = premiere;
    r.valeurs[2] = derniere;
    r.valeurs[3] = item;
    reinterpret_cast<RangeMatrice*>(*m->ranges)[m->nbRanges++] = r;
    // Holds the largest last measure over the ranges added so far.
    m->valeurs2[0] = std::max(m->valeurs2[0], derniere);
}

// Replaces the score's accompaniments with those of the file. Before 768 each one carries its own
// on flag and ranges, which are gathered as rows of a shared matrix; from 768 that matrix is
// stored whole after the list. Returns false on failure, with the records already read left
// attached to the score.
bool ReadAccompagnements(PartitionHandle score)
{
    int16_t n = ReadShort();
    // Checked before the present list is freed and before a block is sized from the count.
    if (!CheckCompteLectureNative(n, 8, "accompaniment count out of range")) return false;
    DisposeAccompagnementsNatifs(score);
    if (n > 0) {
        (*score)->accompagnements = NewHandleMemClear(uint32_t(n) * sizeof(Accompagnement), kTagAccompagnements);
        if ((*score)->accompagnements == nullptr) {
            SignaleErreurLectureNative("no memory for accompaniments");
            return false;
        }
        (*score)->nbAccompagnements = n;
    }
    // The table was allocated cleared, so when the loop stops early the records not reached have
    // null patterns and the list can still be disposed of.
    for (int16_t k = 0; k < n && !IsErreurLectureNative(); k++) {
        Accompagnement a;
        std::memset(&a, 0, sizeof a);
        ReadString(a.nom, sizeof a.nom);
        // Not stored in the file, and 0 would name a staff, so the cleared value has to be
        // replaced.
        a.porteeGeneree = -1;
        if (VersionSolfege < 768) {
            // Each accompaniment of these files plays on its own row of the matrix.
            const bool eteint = Octet() == 0;
            a.source = ReadShort();
            ReadModePasteNatif(&a.paste);
            ReadGap(2);
            a.instrument = ReadShort();
            ReadGap(10);
            int16_t ranges = ReadShort();
            if (CheckCompteLectureNative(ranges, 4, "accompaniment range count out of range")) {
                Handle matrice = MatriceAncienne(&(*score)->matriceAccompagnement, 0);
                // The file says whether the accompaniment is on, while the matrix row holds an off
                // flag: a stored 0 sets the row to 1. The matrix has 128 rows, hence the bound on
                // k.
                if (matrice != nullptr && k < 128 && eteint) reinterpret_cast<Matrice*>(*matrice)->rangees[k] = 1;
                for (int16_t r = 0; r < ranges && !IsFinLectureNative(); r++) {
                    int16_t premiere = ReadShort();
                    int16_t derniere = ReadShort();
                    // The accompaniment's index serves both as the row and as the item played
                    // there.
                    AjouteRangeAncienne(matrice, k, premiere, derniere, k);
                }
            }
            ReadGap(6);
        } else {
            a.source = ReadShort();
            ReadModePasteNatif(&a.paste);
            a.instrument = ReadShort();
        }
        if (VersionSolfege < 2336) MacRomanToUTF(a.nom, sizeof a.nom);
        // A plain copy that hands the pattern over to the table. It is done even after a read
        // error, so that DisposeAccompagnementsNatifs finds the pattern and frees it.
        reinterpret_cast<Accompagnement*>(*(*score)->accompagnements)[k] = a;
    }
    if (IsErreurLectureNative()) return false;
    if (VersionSolfege >= 768) {
        Handle m = ReadMatrice(0);
        if (IsErreurLectureNative()) {
            // The matrix is not attached to the score yet, so nothing else would free it.
            DisposeMatriceNative(m);
            return false;
        }
        if ((*score)->matriceAccompagnement != nullptr && gScoreUpcalls.disposeMatrice != nullptr)
            gScoreUpcalls.disposeMatrice((*score)->matriceAccompagnement);
        (*score)->matriceAccompagnement = m;
    }
    return true;
}

// Reads one MesureGrille per measure: a division count, then that many chords. The text style of
// the grid comes last in the input.
bool ReadGrilleAccord(PartitionHandle score)
{
    int16_t n = ReadShort();
    if (!CheckCompteLectureNative(n, 1, "chord grid measure count out of range") || n > kMaxMesures) {
        SignaleErreurLectureNative("chord grid measure count out of range");
        return false;
    }
    // A grid longer than the score lengthens it; a shorter one leaves the measure count as it is.
    if (n > (*score)->nbMesures) (*score)->nbMesures = n;
    LibereHandle(&(*score)->grilleAccord);
    // Null for an empty grid and also when memory fails. In the second case the loop still reads
    // each measure, so that what follows is read from the right place.
    Handle grille = n > 0 ? NewHandleMemClear(uint32_t(n) * sizeof(MesureGrille), kTagGrille) : nullptr;
    for (int16_t m = 0; m < n && !IsErreurLectureNative(); m++) {
        MesureGrille g;
        std::memset(&g, 0, sizeof g);
        uint8_t d = Octet();
        if (d >= 1 && d <= 16) {
            g.division = d;
            for (int k = 0; k < d; k++)
                if (ReadDefAccord(&g.accords[k]) == 0) {
                    SignaleErreurLectureNative("chord definition with a negative text length");
                    break;
                }
        } else {
            Collapse("ReadGrilleAccordPartition: Bad division number");
            // A count out of range is still followed in the input by that many chords, so they are
            // read over one another in the first slot: with 20 the last one read stays. With 0
            // nothing is read and the measure keeps one cleared chord.
            for (int k = 0; k < d; k++) ReadDefAccord(&g.accords[0]);
            g.division = 1;
        }
        if (grille != nullptr) reinterpret_cast<MesureGrille*>(*grille)[m] = g;
    }
    (*score)->grilleAccord = grille;
    // Files before 2128 have no style for the grid and take the chord style of the preferences.
    if (VersionSolfege >= 2128)
        ReadTextStyle(&(*score)->fichier.styleGrille);
    else
        (*score)->fichier.styleGrille = pref.stylesTexte[kStyleAccords];
    return !IsErreurLectureNative();
}

// Appends the file's rhythms to the score's bank, then gets the rhythm matrix, either stored whole
// (from 768) or rebuilt from a list of ranges.
bool ReadRythmes(PartitionHandle score)
{
    int16_t n = ReadShort();
    if (!CheckCompteLectureNative(n, 9, "rhythm count out of range")) return false;
    for (int16_t k = 0; k < n && !IsErreurLectureNative(); k++) {
        short index = AjouteRythmeNatif(score);
        if (index < 0) {
            SignaleErreurLectureNative("no memory for a rhythm");
            return false;
        }
        // The bank is looked up in the score after the append, which may have created it.
        ReadDefRythme((*score)->banqueRythmes, index);
    }
    if (IsErreurLectureNative()) return false;
    if (VersionSolfege >= 768) {
        Handle m = ReadMatrice(1);
        if (IsErreurLectureNative()) {
            DisposeMatriceNative(m);
            return false;
        }
        if ((*score)->matriceRythme != nullptr && gScoreUpcalls.disposeMatrice != nullptr)
            gScoreUpcalls.disposeMatrice((*score)->matriceRythme);
        (*score)->matriceRythme = m;
    } else {
        // Each old range is three shorts: first measure, last measure and rhythm. They all go on
        // row 0, unlike the accompaniments, which have a row each.
        int16_t triples = ReadShort();
        if (!CheckCompteLectureNative(triples, 6, "rhythm range count out of range")) return false;
        Handle matrice = MatriceAncienne(&(*score)->matriceRythme, 1);
        for (int16_t r = 0; r < triples && !IsFinLectureNative(); r++) {
            int16_t premiere = ReadShort();
            int16_t derniere = ReadShort();
            int16_t rythme = ReadShort();
            AjouteRangeAncienne(matrice, 0, premiere, derniere, rythme);
        }
    }
    return true;
}

void DivisionAncienne(DivisionTemporelle* d, int16_t num, int16_t den, uint8_t symbole)
{
    // The standard values come first, so that the signature set below overrides them and the
    // fields not named here keep a defined content.
    InitDivisionTemporelleStd(d);
    d->numerateur = num;
    d->denominateur = den;
    d->numerateurAffiche = num;
    d->denominateurAffiche = den;
    d->symbole = symbole;
    // The beaming mask follows from the numerator, and the grouping by four from the finished
    // signature, so the numerator and denominator must be set before both. Without the upward call
    // an even numerator allows grouping: 4 gives 1, 3 gives 0.
    GetDefautMasqueAccroche(num, d->masqueAccroche);
    if (gScoreUpcalls.canDivisionTemporelleGroupBy4 != nullptr)
        d->groupeParQuatre = uint8_t(gScoreUpcalls.canDivisionTemporelleGroupBy4(d) != 0);
    else
        d->groupeParQuatre = uint8_t(num > 0 && num % 2 == 0);
}

void FixeTonaliteAncienne(PartitionHandle score, short mesure, short standard, int32_t visible)
{
    // Old key changes apply to the score as a whole and are entered through the first staff.
    // Without a staff there is nowhere to put them and the change is ignored.
    if ((*score)->nbPortees < 1 || (*score)->portees == nullptr) return;
    Tonalite t;
    CvtTonaliteStdEnTonalite(standard, 1, &t);
    InsereEltTabTonalite((*score)->portees[0], mesure, &t, nullptr, visible, 0, -1);
}

// Files before 1552 keep one key and time signature for the start of the score and a list of
// changes. The staves must already be read, because the keys are inserted in the first staff's
// table.
bool ReadChangementsAnciens(PartitionHandle score, int16_t cle, int16_t num, int16_t den, uint8_t symbole)
{
    FixeTonaliteAncienne(score, 0, cle, 7);
    DivisionTemporelle d;
    // A signature with a zero or negative term is left out, and measure 0 keeps the one it has.
    if (num > 0 && den > 0) {
        DivisionAncienne(&d, num, den, symbole);
        FixeDivisionMesurePartition(score, 0, &d, 1, 1, 0);
        AdapteDivisionTemporelle(score, 0, &d, 1);
    }
    int16_t n = ReadShort();
    if (!CheckCompteLectureNative(n, 6, "old change count out of range")) return false;
    for (int16_t k = 0; k < n && !IsErreurLectureNative(); k++) {
        int16_t mesure = ReadShort();
        int16_t standard = ReadShort();
        ReadGap(2);
        // Before 515 a change holds only a measure and a key, so its time signature falls back on
        // the one the score starts with.
        int16_t cn = num;
        int16_t cd = den;
        int32_t visible = 7;
        if (VersionSolfege >= 515) {
            ReadGap(2);
            cn = ReadShort();
            cd = ReadShort();
            if (VersionSolfege >= 800) visible = Octet();
        }
        // The record has been read to its end by now, so skipping it does not shift the next one.
        if (mesure < 0 || mesure >= kMaxMesures) continue;
        // The opening signatures are shown in full whatever the record says.
        if (mesure == 0) visible = 7;
        FixeTonaliteAncienne(score, mesure, standard, visible);
        if (cn > 0 && cd > 0) {
            // The bit of value 4 in the visibility mask also selects the symbol form: a mask of 7
            // gives 1, a mask of 3 gives 0.
            DivisionAncienne(&d, cn, cd, uint8_t((visible & 4) != 0));
            FixeDivisionMesurePartition(score, mesure, &d, 1, 1, 0);
        }
    }
    RecalculeNbMesures(score, 1);
    return !IsErreurLectureNative();
}

// Brings the measure table to the length stored in the file, then fills it. The count read here
// replaces the one worked out while staves, repeats and chord grid were read.
bool ReadTableMesures(PartitionHandle score)
{
    if (VersionSolfege < 515) {
        ReadGap(1);
        return true;
    }
    int16_t n = ReadShort();
    // A score has at least one measure: a table without any leaves nothing to convert times with.
    if (n < 1 || n > kMaxMesures) {
        SignaleErreurLectureNative("measure count out of range");
        return false;
    }
    // The table must hold exactly n entries before it is filled: with 10 held, a count of 12 adds
    // 2 and a count of 7 cuts the last 3.
    int16_t tenues = (*score)->nbEltMesure;
    if (n > tenues) {
        if (AddEltTabEltMesureRuban(score, short(n - tenues)) == 0) {
            SignaleErreurLectureNative("no memory for the measure table");
            return false;
        }
    } else if (n < tenues) {
        RetailleHandle(reinterpret_cast<Handle>((*score)->tabEltMesure), int32_t(n * sizeof(EltMesure)));
        (*score)->nbEltMesure = n;
    }
    (*score)->nbMesures = n;
    // Taken once the table has its final size, and dereferenced anew at each access below.
    EltMesureHandle table = (*score)->tabEltMesure;
    if (VersionSolfege < 1552) {
        // These versions store the table by column, the scales of all measures first and then,
        // from 800, the end-of-system flags. The two loops cannot be merged without mixing the
        // columns.
        for (int16_t k = 0; k < n; k++) (*table)[k].echelleOrig = ReadShort();
        if (VersionSolfege >= 800)
            for (int16_t k = 0; k < n; k++) (*table)[k].finSysteme = Octet();
    } else {
        ReadTabEltMesure(table, n);
    }
    RecalculeNumeroMesures(score);
    // Before 1856 the measure scales leave out the score's width factor, which is in tenths: a
    // scale of 100 with a factor of 12 becomes 120. The factor was read in the section's header.
    if (VersionSolfege < 1856) {
        int16_t facteur = (*score)->fichier.facteurLargeur;
        for (int16_t k = 0; k < n; k++)
            (*table)[k].echelleOrig = int16_t(LMulDiv((*table)[k].echelleOrig, facteur, 10));
    }
    SetTabEltMesureModifie(score, 7);
    return !IsErreurLectureNative();
}

// Files before 2320 keep part groups as two small group words in each staff (the brace word in
// the low four bits of the staff's bracket byte, the bracket word above them) and the two
// join-bar-line switches of the score.
void ConvertitAnciensGroupes(PartitionHandle score)
{
    int16_t n = (*score)->nbPortees;
    if (n <= 0 || (*score)->portees == nullptr) return;
    // A working array of one pair per staff, owned by this function and freed once the conversion
    // has used it. When memory fails the score keeps the groups it had.
    auto* mots = reinterpret_cast<int32_t(*)[2]>(NewPtrMemClear(uint32_t(n) * sizeof(int32_t[2]), kTagGroupes));
    if (mots == nullptr) return;
    for (int16_t k = 0; k < n; k++) {
        const BlocFichierPortee& f = (*(*score)->portees[k])->fichier;
        mots[k][0] = f.ancienCrochet;
        // Only the low four bits count: 0x53 gives 3.
        mots[k][1] = uint8_t(f.ancienneEtendueCrochet) & 0x0F;
    }
    // For files from 2128 these two switches come from the flag byte read in the section's header,
    // where the first is stored inverted.
    const uint8_t barres[2] = {(*score)->fichier.interrupteurs[1], (*score)->fichier.interrupteurs[2]};
    // The groups already in the score are released before the conversion builds the new ones.
    DisposePartGroups(score);
    ConvertitOldPartGroupToNewPartGroup(score, mots, barres);
    DisposePtrMem(mots);
}

// Rebuilds what is computed from the records: repeats are put in order first, then the measure
// table is updated, then the staves follow the repeats. ReadSectionPartition also calls it after a
// failed read, so each step here has to accept a score that is only partly filled.
void FinitPartition(PartitionHandle score)
{
    SetTabEltMesureModifie(score, 7);
    RemetRupturesEnForme(score, 0);
    LibereTableauCvtSec(score);
    UpdateTabEltMesure(score, 7);
    RemetsPorteesEnFormeQuandRuptureChange(score);
    if (gScoreUpcalls.prepareDynamiquesTempoPartition != nullptr) gScoreUpcalls.prepareDynamiquesTempoPartition(score);
    // stub: the charsets of unknown fonts and the text passes wait for layout and lyrics
}
}  // namespace

// Any value but 0 turns the dialog on. The choice holds for later sections until this is called
// again, so it must be made before ReadSectionPartition.
void FixeProgressionLectureNative(short avecProgression) { gProgression = avecProgression != 0; }

// Returns 1 in every case; failures show only in the reader's shared error state, which callers
// must test. The pattern belongs to the record that receives it and is freed by
// DisposeAccompagnementsNatifs.
short ReadModePaste(ModePaste* p)
{
    p->style = ReadShort();
    // Cleared before the test, so a record without a pattern, or one whose allocation fails, can
    // still be disposed of.
    p->pattern = nullptr;
    if (ReadShort() == 1) {
        PatternAccompagnement* pattern = reinterpret_cast<PatternAccompagnement*>(NewPtrMemClear(sizeof(PatternAccompagnement), kTagPattern));
        if (pattern == nullptr) {
            // The pattern's bytes stay unread in this case and the input is out of step, so the
            // error must be raised to stop the callers.
            SignaleErreurLectureNative("no memory for a pattern");
        } else {
            if (ReadPattern(pattern) == 0) SignaleErreurLectureNative("pattern name");
            // Attached even when its reading failed, so that the owner frees it.
            p->pattern = pattern;
        }
    }
    p->octave = ReadShort();
    p->renversementGrille = Octet();
    ReadGap(1);
    // Files before 768 carry six more bytes here.
    if (VersionSolfege < 768) ReadGap(6);
    return 1;
}

void DisposeAccompagnementsNatifs(PartitionHandle score)
{
    if (score == nullptr) return;
    Handle h = (*score)->accompagnements;
    if (h != nullptr) {
        // The count comes from the size of the block and not from nbAccompagnements, so the two
        // need not agree for the patterns to be released.
        int32_t n = int32_t(GetTailleHandle(h) / sizeof(Accompagnement));
        for (int32_t k = 0; k < n; k++) {
            PatternAccompagnement* p = reinterpret_cast<Accompagnement*>(*h)[k].paste.pattern;
            if (p != nullptr) {
                // What the pattern holds is released while its own block still exists, then the
                // block itself.
                LiberePatternNatif(p);
                DisposePtrMem(p);
            }
        }
    }
    LibereHandle(&(*score)->accompagnements);
    (*score)->nbAccompagnements = 0;
}

// Packs the items end to end in one block, each a 12-byte header followed by its bytes without
// padding. The file's header takes 16 bytes, of which the last four are skipped: an item of 5
// bytes takes 21 in the file and 17 in memory. The caller owns the result. Null stands for an
// empty collection as well as for a failure.
Handle ReadCollection()
{
    uint32_t n = uint32_t(ReadLong());
    if (n == 0) return nullptr;
    if (!CheckCompteLectureNative(n, 16, "collection item count out of range")) return nullptr;
    Handle h = NewHandleMem(0, kTagCollection);
    bool manque = h == nullptr;
    for (uint32_t k = 0; k < n && !IsErreurLectureNative(); k++) {
        uint32_t tete[3];
        tete[0] = uint32_t(ReadLong());
        tete[1] = uint32_t(ReadLong());
        int32_t taille = ReadLong();
        ReadGap(4);
        // A negative size counts as an empty item, so the size kept in the header can be used
        // unsigned when the block is walked.
        if (taille < 0) taille = 0;
        if (!CheckCompteLectureNative(taille, 1, "collection item longer than the input")) break;
        tete[2] = uint32_t(taille);
        if (!manque && PtrAndHandMem(tete, h, sizeof tete) != noErr) manque = true;
        if (!manque && taille > 0) {
            // Measured after the header was appended, so the data lands right behind it. The
            // handle is dereferenced only after the resize, which may move the block.
            int32_t avant = int32_t(GetTailleHandle(h));
            if (RetailleHandle(h, avant + taille) == 0) {
                manque = true;
            } else {
                ReadBlock(*h + avant, taille);
                continue;
            }
        }
        // Without room the item is still read, so that the input stays in step.
        ReadGap(taille);
    }
    // A partly read collection is thrown away whole.
    if (manque || IsErreurLectureNative()) {
        LibereHandle(&h);
        return nullptr;
    }
    return h;
}

// Counts by hopping from header to header. With items of 5 and 0 bytes the positions are 0, 17 and
// 29, which is the end, so the result is 2.
int32_t GetNbItemsCollection(Handle collection)
{
    if (collection == nullptr) return 0;
    int32_t n = 0;
    uint32_t taille = GetTailleHandle(collection);
    uint32_t position = 0;
    // A remainder too short for a header ends the walk and is not counted.
    while (position + kTailleEnteteItem <= taille) {
        uint32_t tete[3];
        // Copied out because an item of odd length leaves the next header unaligned.
        std::memcpy(tete, *collection + position, sizeof tete);
        position += kTailleEnteteItem + tete[2];
        n++;
    }
    return n;
}

// Reads the section in the order of the file; VersionSolfege decides at each step which fields are
// present and how wide they are, so no read can be moved. After a failure `ok` becomes 0, the
// later parts are skipped and the score is still put in shape by FinitPartition. The one exception
// is a measure length of zero or less, which returns at once. Returns 1 on success, else 0.
short ReadSectionPartition(DialogPartition* document, PartitionHandle score, short format, IndexVuesLecture* vues)
{
    BlocFichierPartition& f = (*score)->fichier;
    int16_t zoom = 0;
    float zoomPage = 0;
    // The version tests balance out: every version consumes six bytes before `valeur`. Before 1793
    // they are all skipped, from 1793 they hold the zoom, and from 1872 also the display mode and
    // the page zoom.
    if (VersionSolfege >= 1793) zoom = ReadShort();
    if (VersionSolfege >= 1872) f.modeAffichageLu = Octet();
    if (VersionSolfege >= 1793 && VersionSolfege < 1872) ReadGap(1);
    if (VersionSolfege >= 1793) ReadGap(1);
    if (VersionSolfege < 1793) ReadGap(4);
    if (VersionSolfege >= 1872)
        zoomPage = ReadShort();
    else
        ReadGap(2);
    f.valeur = ReadShort();
    ReadGap(8);
    int16_t ancienneCle = 0;
    int32_t L = kDureeRonde;
    int16_t ancienNum = 4;
    int16_t ancienDen = 4;
    if (VersionSolfege < 1552) {
        ancienneCle = ReadShort();
        // Before 800 the length is a short in units of 420: a stored 4 gives 1680.
        L = VersionSolfege >= 800 ? ReadLong() : int32_t(ReadShort()) * 420;
        // Text grids of the staves are converted with it: a measure cannot last no time.
        if (L <= 0) {
            SignaleErreurLectureNative("zero measure length");
            return 0;
        }
    }
    f.tempoPourcent = ReadShort();
    if (VersionSolfege < 1552) {
        // Kept aside with the old key and symbol until ReadChangementsAnciens, which needs the
        // staves, can apply them.
        ancienNum = ReadShort();
        ancienDen = ReadShort();
    }
    if (VersionSolfege >= 1584) f.valeur1584 = uint32_t(ReadLong());
    // The score's base tempo, in quarter notes a minute: the header's value is its whole part and,
    // from 1584, the later value its fraction in 1/65535 (the form the score keeps it in). A file
    // that gives no whole part of at least 1 plays at the tempo of a new score.
    if (f.valeur >= 1) {
        (*score)->tempo = f.valeur;
        (*score)->tempoFraction = int32_t(std::min<uint32_t>(f.valeur1584, 65534));
    } else {
        (*score)->tempo = 60;
        (*score)->tempoFraction = 0;
    }
    f.facteurLargeur = ReadShort();
    f.metronome = Octet();
    f.clic = ReadShort();
    f.instrumentClic = ReadShort();
    uint8_t ancienSymbole = VersionSolfege < 1552 ? Octet() : 0;
    f.noteClic = Octet();
    f.instrumentCloche = ReadShort();
    f.dessin = Octet();
    f.noteCloche = Octet();
    f.accompagnementJoue = Octet();
    f.options[0] = Octet() & 1;
    f.boucle = Octet();
    f.rythmesJoues = Octet();
    if (VersionSolfege >= 2368) f.vueCouranteJouee = Octet();
    f.options[1] = Octet();
    if (VersionSolfege >= 1824) f.optionGrille = Octet();
    if (VersionSolfege >= 1297 && VersionSolfege < 2336) f.neckGrille = ReadShort();
    if (VersionSolfege >= 2336) f.neckGrille = ReadLong();
    if (VersionSolfege >= 769) (*score)->mesureMarquee = ReadShort();
    if (VersionSolfege >= 2128 && VersionSolfege < 2320) {
        // Three switches in one byte, the middle one inverted: 5 gives 1, 1, 1 and 2 gives 0, 0,
        // 0.
        uint8_t b = Octet();
        f.interrupteurs[0] = b & 1;
        f.interrupteurs[1] = (b & 2) == 0 ? 1 : 0;
        f.interrupteurs[2] = (b >> 2) & 1;
    }
    // A zoom of 0 means none was given. The main zoom is settled first because the page zoom falls
    // back on it: two zeros give 72 for both.
    if (zoom == 0) zoom = 72;
    if (zoomPage == 0) zoomPage = zoom;
    (*score)->zoom = zoom;
    (*score)->zoomPage = zoomPage;
    (*score)->zoomRuban = zoom;
    (*score)->modeEcran = f.modeAffichageLu;
    (*score)->debutSelection = 0;
    (*score)->finSelection = 0;
    // Display mode 1 needs a current view and takes back the one set aside when there is none.
    // Other modes set the current view aside: current 2 becomes kept 2 and current -1.
    if (vues != nullptr) {
        if (f.modeAffichageLu == 1) {
            if (vues->courante < 0) vues->courante = vues->gardee;
        } else if (vues->courante >= 0) {
            vues->gardee = vues->courante;
            vues->courante = -1;
        }
    }

    // Staves.
    int16_t nbPortees = ReadShort();
    short ok = 1;
    if (nbPortees < 0 || !CheckCompteLectureNative(nbPortees, 60, "staff count out of range")) ok = 0;
    (*score)->nbMesures = 1;
    SetTabEltMesureModifie(score, 7);
    UpdateTabEltMesure(score, 7);
    // The measure table is brought up to date for a single measure first, then its calculation is
    // held off while the staves come in.
    DisableCalculTabElt(score);
    for (int16_t k = 0; ok && k < nbPortees; k++)
        if (ReadPortee(score, format, L) == nullptr) ok = 0;
    // Outside the test on `ok`, so the calculation is released again after a failed staff too.
    EnableCalculTabElt(score);
    if (ok) {
        // Waits until the last staff is in, since it works on the staves of the whole document.
        RetablitCoherenceIDPortees(document);
        InitPortees(score);
        SetTabEltMesureModifie(score, 7);
    }

    // Repeats and jumps.
    if (ok) {
        int16_t n = ReadShort();
        int16_t max = ReadShort();
        if (!CheckCompteLectureNative(n, kTailleMinRuptureFichier, "repeat count out of range")) ok = 0;
        (*score)->mesureMaxRuptures = Borne(max, 0, kMesureMaxRupture);
        // The bound is a measure index, so the score needs one measure more: a bound of 11 asks
        // for at least 12 measures.
        if ((*score)->nbMesures < (*score)->mesureMaxRuptures + 1)
            (*score)->nbMesures = short((*score)->mesureMaxRuptures + 1);
        for (int16_t k = 0; ok && k < n; k++) {
            // From 1856 each record is complete and simply appended. Older ones go through
            // ReadAncienneRupture, which may merge several into one.
            if (VersionSolfege >= 1856) {
                Rupture r;
                std::memset(&r, 0, sizeof r);
                ReadRupture(&r);
                r.mesure = Borne(r.mesure, 0, kMesureMaxRupture);
                short i = NewRupture(score);
                // The array is fetched after NewRupture, which may have reallocated it.
                if (i >= 0) GetRuptures(score)[i] = r;
            } else {
                ReadAncienneRupture(score);
            }
            if (IsErreurLectureNative()) ok = 0;
        }
        if ((*score)->ruptures != nullptr)
            (*score)->nbRuptures = short(GetTailleHandle((*score)->ruptures) / sizeof(Rupture));
    }

    // Played order.
    if (ok && VersionSolfege >= 2336 && Octet() != 0) {
        int16_t n = ReadShort();
        if (!CheckCompteLectureNative(n, 2, "played measure count out of range")) {
            ok = 0;
        } else {
            LibereHandle(&(*score)->tabMesuresJouees);
            (*score)->nbMesuresJouees = 0;
            // Running out of memory here is not an error: the values are still read to keep the
            // input in step, and the score gets a null list with a count of 0.
            Handle h = n > 0 ? NewHandleMem(uint32_t(n) * 2, kTagJouees) : nullptr;
            for (int16_t k = 0; k < n; k++) {
                int16_t m = Borne(ReadShort(), 0, kMaxMesures - 1);
                if (h != nullptr) reinterpret_cast<int16_t*>(*h)[k] = m;
            }
            (*score)->tabMesuresJouees = h;
            (*score)->nbMesuresJouees = h != nullptr ? n : 0;
            (*score)->mesuresJoueesParListe = 1;
        }
    }
    // Staves and repeats may both have changed the extent of the score, so the measures are
    // counted again before the parts that refer to them.
    if (ok) RecalculeNbMesures(score, 1);

    if (ok && !ReadAccompagnements(score)) ok = 0;

    // Instruments: the first that fails ends the section.
    if (ok) {
        int16_t n = ReadShort();
        if (n < 0 || !CheckCompteLectureNative(n, kTailleMinInstrument, "instrument count out of range") ||
            CreeTableauInstrumentNatif(score, n) == 0) {
            ok = 0;
        }
        if (ok && gProgression) DoOuvreDialogueProgression(39, n);
        for (int16_t k = 0; ok && k < n; k++) {
            if (gProgression) DoIdleDialogueProgression(k);
            Instrument* ins = reinterpret_cast<Instrument*>(*(*score)->instruments) + k;
            if (ReadInstrument(ins) == 0) ok = 0;
        }
    }

    if (ok && !ReadGrilleAccord(score)) ok = 0;
    if (ok) {
        // The chord grid may have raised the measure count, so the measure table is brought in
        // line before rhythms and old changes use it.
        SetTabEltMesureModifie(score, 4);
        UpdateTabEltMesure(score, 4);
        RecalculeNbMesures(score, 1);
    }
    if (ok && !ReadRythmes(score)) ok = 0;
    // Must come after the staves, which receive the keys, and before ReadTableMesures, which sets
    // the final length of the table.
    if (ok && VersionSolfege < 1552 && !ReadChangementsAnciens(score, ancienneCle, ancienNum, ancienDen, ancienSymbole))
        ok = 0;
    if (ok) {
        ReadGap(1);
        f.optionAffichageDocument = Octet();
        f.options[2] = Octet();
        ReadGap(3);
        if (VersionSolfege >= 2336) f.modeConcert = Octet();
        if (VersionSolfege >= 2128) {
            LibereHandle(&f.collection);
            f.collection = ReadCollection();
        }
    }
    if (ok && !ReadTableMesures(score)) ok = 0;
    if (ok) {
        f.options[3] = Octet();
        ReadEngraverSetup(score);
        ReadObjetsLibres(score);
        if (VersionSolfege >= 2320) {
            DisposePartGroups(score);
            (*score)->partGroups = ReadPartGroups();
        }
        // Waits until this point because the old group words were read with the staves.
        if (VersionSolfege < 2320) ConvertitAnciensGroupes(score);
        if (VersionSolfege >= 2336) {
            ReadConfigGraphique(&(*score)->modeGraphique, 0);
            DisposeCibles(score);
            (*score)->cibles = ReadCibles();
        }
        if (VersionSolfege >= 2352) {
            f.libelle1 = Octet();
            f.libelle2 = ReadShort();
            f.libelle3 = Octet();
            ReadTextStyle(&f.styleLibelle);
            f.libelle4 = ReadShort();
            f.libelle5 = ReadShort();
            // Reserved bytes, skipped to reach the end of the section.
            ReadGap(64);
        }
        // Most readers in this block return nothing that is tested, so their failures are picked
        // up here from the shared error state.
        if (IsErreurLectureNative()) ok = 0;
    }
    FinitPartition(score);
    // Only for a section read to its end, unlike the step before it.
    if (ok && gScoreUpcalls.calculeLegendesLoisPartition != nullptr) gScoreUpcalls.calculeLegendesLoisPartition(score);
    if (gProgression) DoFermeDialogueProgression();
    return ok;
}
