// The key and clef change tables of staves: the standard keys, key and clef conversions, the
// per-measure lookups and the insert, delete, compaction and duplication of entries.
#include "score/key_clef_table.h"

#include "platform/core/memory.h"
#include "score/effect_records.h"
#include "score/editing/key_clef_setting.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kTagTabTonalite = FourCC('T', '2', '9', '5');
}  // namespace

// Columns hold the codes used in Tonalite::alterations, so a row can be copied or compared as
// seven raw bytes. Rows 1 to 7 each add one sharp to the row before, and rows 8 to 14 build up
// flats the same way.
const uint8_t TabAlterationsStd[15][7] = {
    // C  D  E  F  G  A  B
    {0, 0, 0, 0, 0, 0, 0},  // none
    {0, 0, 0, 1, 0, 0, 0},  // F#
    {1, 0, 0, 1, 0, 0, 0},  // + C#
    {1, 0, 0, 1, 1, 0, 0},  // + G#
    {1, 1, 0, 1, 1, 0, 0},  // + D#
    {1, 1, 0, 1, 1, 1, 0},  // + A#
    {1, 1, 1, 1, 1, 1, 0},  // + E#
    {1, 1, 1, 1, 1, 1, 1},  // + B#
    {0, 0, 0, 0, 0, 0, 3},  // Bb
    {0, 0, 3, 0, 0, 0, 3},  // + Eb
    {0, 0, 3, 0, 0, 3, 3},  // + Ab
    {0, 3, 3, 0, 0, 3, 3},  // + Db
    {0, 3, 3, 0, 3, 3, 3},  // + Gb
    {3, 3, 3, 0, 3, 3, 3},  // + Cb
    {3, 3, 3, 3, 3, 3, 3},  // + Fb
};
// Degrees: 0 C, 1 D, 2 E, 3 F, 4 G, 5 A, 6 B; alterations 2 natural, 1 sharp, 3 flat.
const int8_t TabDegreMajeurStd[15] = {0, 4, 1, 5, 2, 6, 3, 0, 3, 6, 2, 5, 1, 4, 0};
// Read with the degree table at the same index: index 9 gives degree 6 and alteration 3, B flat
// major, whose row above flattens B and E.
const int8_t TabAlterationMajeurStd[15] = {2, 2, 2, 2, 2, 2, 1, 1, 2, 3, 3, 3, 3, 3, 3};
const int8_t TabDegreMineurStd[15] = {5, 2, 6, 3, 0, 4, 1, 5, 1, 4, 0, 3, 6, 2, 5};
const int8_t TabAlterationMineurStd[15] = {2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
// The offset of 7 makes the signed count usable as an index: -1 (one flat) reads entry 6, which is
// 8, and 0 reads entry 7, which is 0.
const int8_t TabNbAlterationsToTonaliteStd[15] = {14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7};
const int8_t Note2DemiTonStd[7] = {0, 2, 4, 5, 7, 9, 11};
const int8_t DemiTon2NoteStd[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
// The Diese and Bemol pairs spell the same twelve semitones with sharps or with flats: semitone 1
// is degree 0 sharp here and degree 1 flat in the Bemol tables. White keys agree in both.
const int8_t TabDegreDemiTonDiese[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
const int8_t TabAlterationDemiTonDiese[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
const int8_t TabDegreDemiTonBemol[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
const int8_t TabAlterationDemiTonBemol[12] = {0, 3, 0, 3, 0, 0, 3, 0, 3, 0, 3, 0};
const int8_t tabProgressionMajeur[7] = {0, 2, 4, 5, 7, 9, 11};
const int8_t tabProgressionMineur[7] = {0, 2, 3, 5, 7, 8, 10};
// Consulted only when the tonic has no sharp or flat of its own. In major F alone leans to flats;
// in minor C, D, F and G do.
const int8_t IsDieseSelonDegreMajeur[7] = {1, 1, 1, 0, 1, 1, 1};
const int8_t IsDieseSelonDegreMineur[7] = {0, 0, 1, 0, 0, 1, 1};

namespace {
// Turns an accidental code into a semitone shift. The codes are not ordered by pitch, so they
// can't be added directly; none (0) and natural (2) both shift by 0.
short DecalageAlteration(int a)
{
    switch (a) {
    case 1: return 1;
    case 3: return -1;
    case 4: return 2;
    case 5: return -2;
    default: return 0;
    }
}

// The remainder of a negative number is negative in C++, hence the second addition: -1 gives 11,
// not -1.
short Mod12(int v) { return short(((v % 12) + 12) % 12); }

// Drum staves get the default key and clef even when their table holds entries. Only the key and
// clef lookups ask this; the other lookups read the table on any staff.
bool AvecDefauts(PorteeHandle staff) { return staff == nullptr || (*staff)->typePortee == kPorteeBatterieStd; }

// The identity line table: pass k on line k.
void LutIdentite(int16_t* lut)
{
    for (int k = 0; k < kNbPassagesKaraoke; k++) lut[k] = int16_t(k);
}

// Two zeros at the start mean the table was never filled, as in a zeroed entry. The identity table
// has 1 in its second place, so it counts as set.
bool LutNonFixee(const int16_t* lut) { return lut == nullptr || (lut[0] == 0 && lut[1] == 0); }

// The index of the first of the (sorted) entries whose measure comes after the measure.
int32_t PremiereApres(const TabTonalite* e, int32_t nb, short mesure)
{
    // With no entries the pointer is null, so the search is skipped.
    if (nb <= 0) return 0;
    // With entries at measures 0, 4 and 9, measure 4 gives 2. The entry in force is the one just
    // before, and the result is also the place where a new measure is inserted.
    return int32_t(std::upper_bound(e, e + nb, mesure, [](short m, const TabTonalite& x) { return m < x.mesure; }) - e);
}
}  // namespace

short CmpTonalite(const Tonalite* a, const Tonalite* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    // Fields are compared one by one because the structure has padding bytes, which a comparison
    // of the whole block would include. A natural (2) and no accidental (0) count as different
    // here.
    return std::memcmp(a->alterations, b->alterations, 7) == 0 && a->degreTonique == b->degreTonique &&
           a->alterationTonique == b->alterationTonique && a->mode == b->mode &&
           a->politiqueBecarres == b->politiqueBecarres;
}

short CmpClef(const Clef* a, const Clef* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    return a->type == b->type && a->decalageLigne == b->decalageLigne && a->decalageOctave == b->decalageOctave &&
           a->noteReference == b->noteReference && a->octetFichier == b->octetFichier && a->fondCache == b->fondCache;
}

// Index picks the accidentals, and mode then picks which tonic goes with them: index 0 gives C in
// major and A in minor.
void CvtTonaliteStdEnTonalite(short index, short mode, Tonalite* tonalite)
{
    if (tonalite == nullptr) return;
    if (index < 0 || index > 14) index = 0;
    std::memset(tonalite, 0, sizeof(Tonalite));
    std::memcpy(tonalite->alterations, TabAlterationsStd[index], 7);
    if (mode == 1) {
        tonalite->degreTonique = TabDegreMajeurStd[index];
        tonalite->alterationTonique = TabAlterationMajeurStd[index];
        tonalite->mode = 1;
    } else {
        tonalite->degreTonique = TabDegreMineurStd[index];
        tonalite->alterationTonique = TabAlterationMineurStd[index];
        tonalite->mode = 0;
    }
    tonalite->politiqueBecarres = 2;
}

// Only the accidentals are looked at, so C major and A minor both return 0. A key that codes a
// natural as 2, or that mixes sharps and flats, matches no row.
short CvtTonaliteEnTonaliteStd(const Tonalite* tonalite)
{
    if (tonalite == nullptr) return -1;
    for (short i = 0; i < 15; i++)
        if (std::memcmp(tonalite->alterations, TabAlterationsStd[i], 7) == 0) return i;
    return -1;
}

// C flat gives -1 and B sharp gives 12, which keeps the tonic on its own side of the octave.
// CvtTonaliteEnFondamentale folds these to 11 and 0.
short CvtTonaliteEnDemiTonTonique(const Tonalite* tonalite)
{
    if (tonalite == nullptr) return 0;
    int d = tonalite->degreTonique;
    if (d < 0 || d > 6) d = 0;
    return short(Note2DemiTonStd[d] + DecalageAlteration(tonalite->alterationTonique));
}

short CvtTonaliteEnFondamentale(const Tonalite* tonalite) { return Mod12(CvtTonaliteEnDemiTonTonique(tonalite)); }

// Walks the scale up from the tonic and gives each semitone a degree, with 2 marking a degree not
// yet settled. When two scale steps fall on one degree, a neighbouring free degree takes the
// accidental, so that each letter is used once.
void CalculeArmureFnFondamentaleEtMode(Tonalite* tonalite)
{
    if (tonalite == nullptr) return;
    int t = tonalite->degreTonique;
    if (t < 0 || t > 6) t = 0;
    int a = tonalite->alterationTonique;
    uint8_t* alt = tonalite->alterations;
    for (int k = 0; k < 7; k++) alt[k] = 2;
    const int8_t* gamme = tonalite->mode != 0 ? tabProgressionMajeur : tabProgressionMineur;
    // A sharp or flat tonic decides the spelling by itself; otherwise the degree and mode do. F
    // major therefore spells with flats, G major with sharps.
    bool diese = a == 1 ? true : a == 3 ? false
                                        : (tonalite->mode != 0 ? IsDieseSelonDegreMajeur[t] : IsDieseSelonDegreMineur[t]) != 0;
    const int8_t* degres = diese ? TabDegreDemiTonDiese : TabDegreDemiTonBemol;
    const int8_t* alterations = diese ? TabAlterationDemiTonDiese : TabAlterationDemiTonBemol;
    int b = Note2DemiTonStd[t] + (a == 1 ? 1 : a == 3 ? -1 : 0);
    // The tonic takes its own alteration (a natural tonic carries 2, "unset", which ends as none).
    alt[t] = uint8_t(a >= 0 && a <= 5 ? a : 2);
    for (int i = 1; i < 7; i++) {
        // In G major b is 7, so the last step is 11 + 7 = 18, which folds to 6 and is spelled F
        // sharp.
        int x = Mod12(gamme[i] + b);
        int d = degres[x];
        int s = alterations[x];
        if (alt[d] == 2) {
            alt[d] = uint8_t(s);
        } else if (s == 0) {
            // A white key whose degree is already taken is respelled from the neighbouring white
            // key. In F sharp major the seventh step is semitone 5, but F is already sharp, so
            // semitone 4 is tried and E becomes sharp.
            if (diese) {
                int y = Mod12(x + 11);
                if (TabAlterationDemiTonDiese[y] == 0 && alt[TabDegreDemiTonDiese[y]] == 2) alt[TabDegreDemiTonDiese[y]] = 1;
            } else {
                // The flat counterpart looks one semitone up: in G flat major semitone 11 finds B
                // already flat, so C becomes flat.
                int y = Mod12(x + 1);
                if (TabAlterationDemiTonDiese[y] == 0 && alt[TabDegreDemiTonDiese[y]] == 2) alt[TabDegreDemiTonDiese[y]] = 3;
            }
        } else if (s == 1 && alt[d] == 0) {
            // Here the previous step took this degree as a white key and the current step needs it
            // sharp. In C sharp major semitone 5 first sets F to none, then semitone 6 wants F
            // sharp: the earlier step moves to E sharp and F becomes sharp.
            int z = Mod12(gamme[i - 1] + b + 11);
            if (TabAlterationDemiTonDiese[z] == 0 && alt[TabDegreDemiTonDiese[z]] == 2) {
                alt[TabDegreDemiTonDiese[z]] = 1;
                alt[d] = 1;
            }
        }
    }
    // Degrees still unsettled, a natural tonic among them, end as 0, so the result uses the same
    // coding as the standard rows.
    for (int k = 0; k < 7; k++)
        if (alt[k] == 2) alt[k] = 0;
}

short IsDeltaOctave(short n) { return n % 12 == 0; }

// Works in degrees and octaves rather than semitones, since a staff line is two degrees whatever
// their pitch distance. Unshifted clefs give 64 for G, 43 for F and 53 for C.
short CvtClefEnNoteDeBase(const Clef* clef)
{
    if (clef == nullptr) return 64;
    int degre, octave;
    switch (clef->type) {
    case 2: degre = 4; octave = 3; break;
    case 3: degre = 3; octave = 4; break;
    default: degre = 2; octave = 5; break;
    }
    // Moving the clef up one line lowers the bottom line by two degrees: a C clef shifted by 1
    // goes from degree 3 to degree 1, from 53 to 50.
    degre -= 2 * clef->decalageLigne;
    octave += clef->decalageOctave;
    // Brings the degree back into 0..6 and carries into the octave, as the semitone table needs. A
    // G clef shifted by 2 has degree -2, which becomes degree 5 one octave lower, note 57.
    while (degre < 0) { degre += 7; octave--; }
    while (degre > 6) { degre -= 7; octave++; }
    return short(12 * octave + Note2DemiTonStd[degre]);
}

void CvtTypeClefEnClefStandard(short type, Clef* clef)
{
    if (clef == nullptr) return;
    std::memset(clef, 0, sizeof(Clef));
    clef->type = type;
    // Computed last because it depends on the type and the cleared shifts. CvtMesureEnNoteDeBase
    // returns this stored byte without recomputing it, so code that changes a shift must refresh
    // it too.
    clef->noteReference = uint8_t(CvtClefEnNoteDeBase(clef));
}

// ---------------------------------------------------------------------------------------------
// Lookups

TabTonalite* GetEntreesTabTonalite(PorteeHandle staff, int32_t* nb)
{
    *nb = 0;
    if (staff == nullptr) return nullptr;
    Handle h = (*staff)->tabTonalite;
    int32_t tenues = int32_t(GetTailleHandle(h) / int32_t(sizeof(TabTonalite)));
    int32_t n = (*staff)->nbTonalites;
    // The smaller of the stored count and what the block can hold wins, so no caller indexes past
    // the block.
    if (n > tenues) n = tenues;
    if (n < 0) n = 0;
    *nb = n;
    // The pointer goes straight into the handle's block. Fetch it again after anything that may
    // resize the table or delete an effect record.
    return n > 0 ? reinterpret_cast<TabTonalite*>(*h) : nullptr;
}

// Every measure asks for its key and clef, and a long score holds an entry for most of its
// measures: the entries are sorted by measure (one a measure), so the lookup halves its range.
short CvtNumMesureEnLastIndxTabTonalite(PorteeHandle staff, short mesure)
{
    int32_t nb;
    const TabTonalite* e = GetEntreesTabTonalite(staff, &nb);
    // Gives -1 when the measure lies before the first entry or the table is empty; callers read
    // that as "use the defaults".
    return short(PremiereApres(e, nb, mesure) - 1);
}

short CvtNumMesureEnIndxTabTonalite(PorteeHandle staff, short mesure)
{
    short k = CvtNumMesureEnLastIndxTabTonalite(staff, mesure);
    // Must come before the indexing below, since the entry pointer may be null here.
    if (k < 0) return -1;
    int32_t nb;
    return GetEntreesTabTonalite(staff, &nb)[k].mesure == mesure ? k : short(-1);
}

void CvtMesureEnTonalite(PorteeHandle staff, short mesure, Tonalite* tonalite)
{
    if (tonalite == nullptr) return;
    short k = (mesure < 0 || AvecDefauts(staff)) ? -1 : CvtNumMesureEnLastIndxTabTonalite(staff, mesure);
    if (k < 0) {
        CvtTonaliteStdEnTonalite(0, 1, tonalite);
        return;
    }
    int32_t nb;
    *tonalite = GetEntreesTabTonalite(staff, &nb)[k].tonalite;
}

void CvtTempsEnTonalite(PorteeHandle staff, int32_t temps, Tonalite* tonalite)
{
    if (temps < 0 || staff == nullptr) {
        CvtTonaliteStdEnTonalite(0, 1, tonalite);
        return;
    }
    CvtMesureEnTonalite(staff, CvtTempsEnMesure((*staff)->partition, temps), tonalite);
}

// The clef pointer may be null when only the index is wanted. A drum staff returns -1 even if it
// has entries.
short CvtMesureEnClef(PorteeHandle staff, short mesure, Clef* clef)
{
    short k = AvecDefauts(staff) ? -1 : CvtNumMesureEnLastIndxTabTonalite(staff, mesure);
    if (clef != nullptr) {
        if (k < 0) {
            CvtTypeClefEnClefStandard(1, clef);
        } else {
            int32_t nb;
            *clef = GetEntreesTabTonalite(staff, &nb)[k].clef;
        }
    }
    return k;
}

short CvtMesureEnNoteDeBase(PorteeHandle staff, short mesure)
{
    Clef c;
    CvtMesureEnClef(staff, mesure, &c);
    return c.noteReference;
}

short CvtTempsEnNoteDeBase(PorteeHandle staff, int32_t temps)
{
    if (staff == nullptr) return 64;
    // A negative time reads the clef of measure 0, whereas CvtTempsEnTonalite answers a negative
    // time with C major.
    return CvtMesureEnNoteDeBase(staff, temps < 0 ? short(0) : CvtTempsEnMesure((*staff)->partition, temps));
}

int32_t CvtMesureEnVisible(PorteeHandle staff, short mesure)
{
    if (staff == nullptr) return 0;
    // Needs an entry exactly at this measure: the flags describe signs drawn there, not a state
    // that carries on to later measures.
    short k = CvtNumMesureEnIndxTabTonalite(staff, mesure);
    if (k >= 0) {
        int32_t nb;
        return GetEntreesTabTonalite(staff, &nb)[k].visible;
    }
    if (mesure < 0 || (*staff)->partition == nullptr) return 0;
    return CvtMesureEnVisibiliteSignatureTemps((*staff)->partition, mesure) != 0 ? 4 : 0;
}

int32_t CvtMesureEnRappel(PorteeHandle staff, short mesure)
{
    short k = CvtNumMesureEnIndxTabTonalite(staff, mesure);
    if (k < 0) return 0;
    int32_t nb;
    return GetEntreesTabTonalite(staff, &nb)[k].rappel;
}

short CvtMesureEnCouleurClef(PorteeHandle staff, short mesure)
{
    short k = CvtNumMesureEnIndxTabTonalite(staff, mesure);
    if (k < 0) return 0;
    int32_t nb;
    return GetEntreesTabTonalite(staff, &nb)[k].couleur;
}

short CvtMesureEnFondVisible(PorteeHandle staff, short mesure)
{
    // The hidden background is a lasting state, so the entry in force is used, not just one at
    // this measure. With no entry in force the answer is 0, although the default clef hides
    // nothing.
    short k = CvtNumMesureEnLastIndxTabTonalite(staff, mesure);
    if (k < 0) return 0;
    int32_t nb;
    return GetEntreesTabTonalite(staff, &nb)[k].clef.fondCache == 0;
}

int16_t* CvtMesureEnLutLigneKaraoke(PorteeHandle staff, short mesure)
{
    short k = CvtNumMesureEnLastIndxTabTonalite(staff, mesure);
    if (k < 0) return nullptr;
    int32_t nb;
    return GetEntreesTabTonalite(staff, &nb)[k].lignesKaraoke;
}

short CvtPassageKaraokeEnLigneAffichage(PorteeHandle staff, short mesure, short passage)
{
    const int16_t* lut = CvtMesureEnLutLigneKaraoke(staff, mesure);
    // A pass without a usable table entry is shown on the line of its own number.
    if (lut == nullptr || passage < 0 || passage >= kNbPassagesKaraoke || LutNonFixee(lut)) return passage;
    return lut[passage];
}

short CvtLigneAffichageKaraokeEnPassage(PorteeHandle staff, short mesure, short ligne)
{
    const int16_t* lut = CvtMesureEnLutLigneKaraoke(staff, mesure);
    if (lut == nullptr || ligne < 0 || ligne >= kNbPassagesKaraoke || LutNonFixee(lut)) return ligne;
    for (short k = 0; k < kNbPassagesKaraoke; k++)
        if (lut[k] >= ligne) return lut[k] == ligne ? k : short(-1);
    return -1;
}

short IsCelluleKaraokeVisible(PorteeHandle staff, short mesure, short passage)
{
    const int16_t* lut = CvtMesureEnLutLigneKaraoke(staff, mesure);
    if (lut == nullptr || passage < 0 || passage >= kNbPassagesKaraoke || LutNonFixee(lut)) return passage >= 0;
    // A negative line hides the pass. Passes outside the table count as shown when they are not
    // negative.
    return lut[passage] >= 0;
}

short GetMesureMaxTonalitePartition(PartitionHandle score)
{
    if (score == nullptr || (*score)->portees == nullptr) return 0;
    short m = 0;
    for (short i = 0; i < (*score)->nbPortees; i++) {
        int32_t nb;
        const TabTonalite* e = GetEntreesTabTonalite((*score)->portees[i], &nb);
        // Entries are sorted, so the last one of a staff holds its largest measure.
        if (nb > 0 && e[nb - 1].mesure > m) m = e[nb - 1].mesure;
    }
    return m;
}

// ---------------------------------------------------------------------------------------------
// Maintenance

short InsereEltTabTonalite(PorteeHandle staff, short mesure, const Tonalite* tonalite, const Clef* clef,
                           int32_t visible, int32_t rappel, short indexEffet)
{
    if (staff == nullptr || mesure < 0) return -1;
    Tonalite t;
    Clef c;
    // Key, clef and lyric lines are copied to locals before the table changes. Resizing or
    // shifting entries would otherwise spoil arguments that point into the table.
    if (tonalite != nullptr) t = *tonalite; else CvtMesureEnTonalite(staff, mesure, &t);
    if (clef != nullptr) c = *clef; else CvtMesureEnClef(staff, mesure, &c);
    int16_t lut[kNbPassagesKaraoke];
    const int16_t* enVigueur = CvtMesureEnLutLigneKaraoke(staff, mesure);
    if (enVigueur != nullptr) std::memcpy(lut, enVigueur, sizeof lut); else LutIdentite(lut);

    short k = CvtNumMesureEnIndxTabTonalite(staff, mesure);
    int16_t couleur = 0;
    if (k >= 0) {
        int32_t nb;
        TabTonalite& e = GetEntreesTabTonalite(staff, &nb)[k];
        couleur = e.couleur;
        short ancien = e.indexParamEffet;
        // An overwritten entry gives up its old effect record, unless the caller passes the same
        // index back.
        if (ancien != -1 && ancien != indexEffet) DeleteParamEffet(staff, ancien);
    } else {
        int32_t nb;
        GetEntreesTabTonalite(staff, &nb);
        // The count is stored in 16 bits. This test and the allocations come before any entry
        // moves, so a failure leaves the existing entries as they were.
        if (nb >= INT16_MAX) return -1;
        Handle h = (*staff)->tabTonalite;
        int32_t taille = int32_t(sizeof(TabTonalite)) * (nb + 1);
        if (h == nullptr) {
            h = NewHandleMemClear(taille, kTagTabTonalite);
            if (h == nullptr) return -1;
            (*staff)->tabTonalite = h;
        } else if (!RetailleHandle(h, taille)) {
            return -1;
        }
        // Read again from the handle, because resizing may have moved the block.
        TabTonalite* e = reinterpret_cast<TabTonalite*>(*(*staff)->tabTonalite);
        // No entry has this measure, so the first later one marks the slot. Adding measure 6 to 0,
        // 4, 9 gives slot 2 and moves one entry up.
        k = short(PremiereApres(e, nb, mesure));
        std::memmove(e + k + 1, e + k, sizeof(TabTonalite) * size_t(nb - k));
        // The slot still holds a copy of the entry just moved. Clearing it leaves
        // subdivisionsBatterie, which is not written below, at 0, the staff's default; an entry
        // that already existed keeps its value.
        std::memset(e + k, 0, sizeof(TabTonalite));
        (*staff)->nbTonalites = int16_t(nb + 1);
    }
    int32_t nb;
    TabTonalite& e = GetEntreesTabTonalite(staff, &nb)[k];
    e.mesure = mesure;
    e.tonalite = t;
    e.clef = c;
    // The drawn and reminder flags replace the old ones and are not merged with them. The colour
    // of an existing entry is kept.
    e.visible = visible;
    e.rappel = rappel;
    e.couleur = couleur;
    e.indexParamEffet = indexEffet;
    std::memcpy(e.lignesKaraoke, lut, sizeof lut);
    return k;
}

void SupprimeEltTabTonalite(PorteeHandle staff, short index)
{
    int32_t nb;
    TabTonalite* e = GetEntreesTabTonalite(staff, &nb);
    // The first entry is the base state for the measures after it, so it stays; callers start
    // their loops at 1 for the same reason.
    if (index < 1 || index >= nb) return;
    short effet = e[index].indexParamEffet;
    if (effet != -1) {
        // Runs before the effect record is deleted, while the index still names it.
        if (gScoreUpcalls.deleteRelatedGraphiques != nullptr) gScoreUpcalls.deleteRelatedGraphiques(staff, effet);
        DeleteParamEffet(staff, effet);
        // The two calls above work on the staff, so pointer and count are taken afresh.
        e = GetEntreesTabTonalite(staff, &nb);
    }
    std::memmove(e + index, e + index + 1, sizeof(TabTonalite) * size_t(nb - index - 1));
    (*staff)->nbTonalites = int16_t(nb - 1);
    // A failed shrink keeps the larger block; the count says what it holds.
    RetailleHandle((*staff)->tabTonalite, int32_t(sizeof(TabTonalite)) * (nb - 1));
}

short GarbageEltTabTonalite(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    PartitionHandle score = (*staff)->partition;
    short retire = 0;
    int32_t nb;
    GetEntreesTabTonalite(staff, &nb);
    // The index stays put after a removal, so the next entry is compared with the same surviving
    // predecessor. Three identical entries thus shrink to one in a single pass.
    for (int32_t k = 1; k < nb;) {
        TabTonalite* e = GetEntreesTabTonalite(staff, &nb);
        const TabTonalite& a = e[k - 1];
        const TabTonalite& b = e[k];
        bool inutile = b.visible == 0 && CmpClef(&a.clef, &b.clef) && CmpTonalite(&a.tonalite, &b.tonalite) &&
                       b.indexParamEffet == -1 && std::memcmp(a.lignesKaraoke, b.lignesKaraoke, sizeof a.lignesKaraoke) == 0;
        // Without an entry, CvtMesureEnVisible falls back to the measure's own time signature and
        // would return 4. An entry with no flags is what keeps that signature undrawn, so it has
        // to stay.
        if (inutile && score != nullptr && b.mesure < (*score)->nbMesures &&
            CvtMesureEnVisibiliteSignatureTemps(score, b.mesure) != 0)
            inutile = false;
        if (inutile) {
            SupprimeEltTabTonalite(staff, short(k));
            GetEntreesTabTonalite(staff, &nb);
            retire = 1;
        } else {
            k++;
        }
    }
    return retire;
}

// The copy is sized to the entries really held, and the caller owns the new handle. The count is
// not returned, but the size of the handle gives it.
Handle DupliqueTabTonalite(PorteeHandle staff, short keepEffects)
{
    int32_t nb;
    if (GetEntreesTabTonalite(staff, &nb) == nullptr) return nullptr;
    Handle copie = NewHandleMem(int32_t(sizeof(TabTonalite)) * nb, kTagTabTonalite);
    if (copie == nullptr) return nullptr;
    std::memcpy(*copie, *(*staff)->tabTonalite, sizeof(TabTonalite) * size_t(nb));
    if (!keepEffects) {
        TabTonalite* e = reinterpret_cast<TabTonalite*>(*copie);
        // Otherwise the copy would name the same effect records as the original entries.
        for (int32_t k = 0; k < nb; k++) e[k].indexParamEffet = -1;
    }
    return copie;
}

void DeleteMesureChangeTonalitePortee(PorteeHandle staff, short first, short count)
{
    if (staff == nullptr || count <= 0 || first < 0) return;
    PartitionHandle score = (*staff)->partition;
    // Held in 32 bits because the sum of two shorts may not fit in a short.
    int32_t fin = int32_t(first) + count;
    int32_t nbMesures = score != nullptr ? (*score)->nbMesures : 0;
    // 1. The measures after the cut keep their lyric lines when those differ from the ones before it.
    if (first >= 1 && fin < nbMesures && CvtNumMesureEnIndxTabTonalite(staff, short(fin)) < 0) {
        const int16_t* avant = CvtMesureEnLutLigneKaraoke(staff, short(first - 1));
        const int16_t* apres = CvtMesureEnLutLigneKaraoke(staff, short(fin));
        if (avant != nullptr && apres != nullptr &&
            std::memcmp(avant, apres, sizeof(int16_t) * kNbPassagesKaraoke) != 0)
            FixeTonaliteEtClefMesure(score, staff, short(fin), nullptr, nullptr, 0, 0, 0, -1);
    }
    // 2. Entries inside the range go; later ones move back.
    int32_t nb;
    GetEntreesTabTonalite(staff, &nb);
    // Starts at 1, so the first entry outlives a deletion that covers its own measure.
    for (int32_t k = 1; k < nb;) {
        TabTonalite* e = GetEntreesTabTonalite(staff, &nb);
        // Deleting measures 2 and 3 from entries at 0, 3 and 6 removes the one at 3 and moves 6 to
        // 4. Moved entries land at first or later, so the order holds.
        if (e[k].mesure < first) {
            k++;
        } else if (e[k].mesure < fin) {
            SupprimeEltTabTonalite(staff, short(k));
            GetEntreesTabTonalite(staff, &nb);
        } else {
            e[k].mesure = int16_t(e[k].mesure - count);
            k++;
        }
    }
    // 3. A second entry now at measure 0 replaces the first. The first entry's own effect record
    // is deleted with it (it would otherwise stay in the staff's table with no owner).
    TabTonalite* e = GetEntreesTabTonalite(staff, &nb);
    // Happens when the cut starts at measure 0 and an entry stood right after it: with entries at
    // 0 and 2, deleting two measures brings the second one to 0. Two entries on one measure would
    // break the rule the lookups rely on.
    if (nb >= 2 && e[1].mesure == 0) {
        short effetPremier = e[0].indexParamEffet;
        int32_t visible = e[0].visible;
        e[0] = e[1];
        // The start of the staff keeps its own drawn flags; key, clef, lyric lines and the rest
        // come from the entry that moved there.
        e[0].visible = visible;
        e[1].indexParamEffet = -1;  // now carried by the first entry
        std::memmove(e + 1, e + 2, sizeof(TabTonalite) * size_t(nb - 2));
        (*staff)->nbTonalites = int16_t(nb - 1);
        RetailleHandle((*staff)->tabTonalite, int32_t(sizeof(TabTonalite)) * (nb - 1));
        // Read through the handle again, since resizing may have moved the block. The old record
        // is deleted only if the new first entry does not carry the same index.
        if (effetPremier != -1 && effetPremier != (*(reinterpret_cast<TabTonalite**>((*staff)->tabTonalite)))[0].indexParamEffet)
            DeleteParamEffet(staff, effetPremier);
    }
}

void DisposeTabTonalite(PorteeHandle staff)
{
    if (staff == nullptr) return;
    // Frees only the table; the effect records named by its entries are not touched. With the
    // count at 0 the lookups fall back to their defaults.
    LibereHandle(&(*staff)->tabTonalite);
    (*staff)->nbTonalites = 0;
}
