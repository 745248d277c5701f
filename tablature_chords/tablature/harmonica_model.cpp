// The harmonica kind's models, note table and slots. Main thread.
#include "tablature_chords/tablature/harmonica_model.h"

#include "tablature_chords/tablature/harmonica_choice.h"
#include "tablature_chords/tablature/harmonica_drawing.h"
#include "tablature_chords/tablature/harmonica_geometry.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"

#include <algorithm>
#include <cstring>

// Hole 1 first; middle C = 60.
const ModeleHarmonica kModelesHarmonica[kNbModelesHarmonica] = {
    {0, 60, 60, "Diatonique Majeur", "Diatonic Major", 10, 0, 1, 0,
     {60, 64, 67, 72, 76, 79, 84, 88, 91, 96}, {62, 67, 71, 74, 77, 81, 83, 86, 89, 93}, {}, {}, 0},
    {3, 60, 60, "Diatonique Mineur", "Natural Minor Diatonic", 10, 0, 1, 0,
     {60, 63, 67, 72, 75, 79, 84, 87, 91, 96}, {62, 67, 70, 74, 77, 81, 82, 86, 89, 93}, {}, {}, 0},
    {4, 60, 60, "Harmonique Mineur", "Harmonic Minor", 10, 0, 1, 0,
     {60, 63, 67, 72, 75, 79, 84, 87, 91, 96}, {62, 67, 71, 74, 77, 80, 83, 86, 89, 92}, {}, {}, 0},
    {2, 60, 60, "Melody Maker", "Melody Maker", 10, 0, 1, 0,
     {60, 64, 69, 72, 76, 79, 84, 88, 91, 96}, {62, 67, 71, 74, 78, 81, 83, 86, 90, 93}, {}, {}, 0},
    {1, 60, 60, "Chromatique", "Chromatic", 12, 1, 0, 0,
     {60, 64, 67, 72, 72, 76, 79, 84, 84, 88, 91, 96}, {62, 65, 69, 71, 74, 77, 81, 83, 86, 89, 93, 95},
     {61, 65, 68, 73, 73, 77, 80, 85, 85, 89, 92, 97}, {63, 66, 70, 72, 75, 78, 82, 84, 87, 90, 94, 98}, 0},
    {5, 48, 48, "Chromatique 16 trous", "Chromatic 16 holes", 16, 1, 0, 0,
     {48, 52, 55, 60, 60, 64, 67, 72, 72, 76, 79, 84, 84, 88, 91, 96},
     {50, 53, 57, 59, 62, 65, 69, 71, 74, 77, 81, 83, 86, 89, 93, 95},
     {49, 53, 56, 61, 61, 65, 68, 73, 73, 77, 80, 85, 85, 89, 92, 97},
     {51, 54, 58, 60, 63, 66, 70, 72, 75, 78, 82, 84, 87, 90, 94, 98}, 5},
    {6, 60, 60, "Diatonique Lydien", "Diatonic Country", 10, 0, 1, 0,
     {60, 64, 67, 72, 76, 79, 84, 88, 91, 96}, {62, 67, 71, 74, 78, 81, 83, 86, 89, 93}, {}, {}, 0},
};

namespace {

// Null when no tablature serves the staff, so each slot below picks its own neutral answer. The
// pointer reaches inside the record: use it at once and do not keep it.
const HarmonicaTablature* Reglages(PorteeHandle staff)
{
    const Tablature* t = GetTablatureRecord(staff);
    return t != nullptr ? &t->harmonica : nullptr;
}

// The global holds the hole plus one: setting hole index 4 stores 5 and reads back as 4, while a
// stored 0 reads as -1, no hole.
int8_t GetPosCaseHarmonica(PorteeHandle) { return int8_t(GlobalPosCaseTablature - 1); }
void SetPosCaseHarmonica(PorteeHandle, short trou) { GlobalPosCaseTablature = int8_t(trou + 1); }
int32_t PopUpSelectCaseHarmonica(PorteeHandle, int32_t, int32_t, int32_t, int32_t) { return 0; }
short GetDeltaXNoteHarmonica(PorteeHandle, int32_t, Signe*) { return 0; }
void SelectParamHarmonica(PorteeHandle) {}

// The slot form looks the record up from the staff. Its -1 is also what an impossible position
// gives, so TransposeNoteTablature handles both cases alike by keeping the note's pitch.
short CalculeHauteurNoteSlot(PorteeHandle staff, short corde, short frette)
{
    const HarmonicaTablature* h = Reglages(staff);
    return h != nullptr ? CalculeHauteurNoteHarmonica(*h, corde, frette) : short(-1);
}

// Either output may be null. The fret goes out unsigned, so "no hole" arrives as 255 and has to be
// read back as int8_t to give -1.
void CalculeCordeCaseNoteSlot(PorteeHandle staff, short hauteur, int8_t* corde, uint8_t* frette)
{
    int8_t c = -1, f = -1;
    if (const HarmonicaTablature* h = Reglages(staff)) CalculeCordeCaseNoteHarmonica(*h, hauteur, &c, &f);
    if (corde != nullptr) *corde = c;
    if (frette != nullptr) *frette = uint8_t(f);
}

}  // namespace

bool ModeleHarmonicaEnUsage(const HarmonicaTablature& h, ModeleHarmonica* m)
{
    // Cleared before the lookup, so a stored model leaves its unset fields at 0, and a failed
    // search hands back an empty model with no holes.
    std::memset(m, 0, sizeof *m);
    if (h.modele == -1) {
        m->identifiant = -1;
        std::memcpy(m->nomAnglais, h.nom, sizeof m->nomAnglais);
        // The copy above takes the whole field whether or not the stored name is terminated, so
        // the last byte is forced to 0.
        m->nomAnglais[sizeof m->nomAnglais - 1] = 0;
        // A stored count past the rows the record holds would read past them.
        m->trous = int16_t(std::clamp<int>(h.trousC, 0, kNbTrousHarmonica));
        // Any nonzero value counts as a slide; later code tests only for nonzero.
        m->coulisse = h.trousA != 0 ? 1 : 0;
        m->trousPrimes = h.trousB;
        // A stored row holds blow, draw, blow with slide, draw with slide, in that order. The
        // pitches are used as they stand: the key does not transpose a stored model.
        for (int k = 0; k < kNbTrousHarmonica; k++) {
            m->souffle[k] = h.notes[k][0];
            m->aspire[k] = h.notes[k][1];
            m->souffleCoulisse[k] = h.notes[k][2];
            m->aspireCoulisse[k] = h.notes[k][3];
        }
        return true;
    }
    // The identifier is searched for and is not the table index: identifier 1 is the fifth entry.
    // Reordering the table is harmless, changing an identifier is not.
    for (const ModeleHarmonica& r : kModelesHarmonica) {
        if (int16_t(r.identifiant) != int16_t(h.modele)) continue;
        *m = r;
        // Key 48 on a model written at 60 gives -12, so a blow of 60 on hole 1 becomes 48. The
        // 16-hole model is written at 48, and the same key leaves it unchanged.
        const int delta = int(h.hauteurTonalite) - r.reference;
        auto transpose = [delta](uint8_t& v) { v = uint8_t(std::clamp(int(v) + delta, 0, 127)); };
        for (int k = 0; k < m->trous; k++) {
            transpose(m->souffle[k]);
            transpose(m->aspire[k]);
            // A slide entry of 0 means no note and has to stay 0; transposed up by 2 it would
            // become pitch 2 and look like a real one.
            if (m->souffleCoulisse[k] != 0) transpose(m->souffleCoulisse[k]);
            if (m->aspireCoulisse[k] != 0) transpose(m->aspireCoulisse[k]);
        }
        return true;
    }
    return false;
}

// The row is twice the bend level plus the breath bit, the same coding as a note's string byte, so
// a row found by searching the table can be stored directly as the action.
void ConstruitTableNotesHarmonica(const HarmonicaTablature& h, const ModeleHarmonica& m, TableNotesHarmonica* table)
{
    std::memset(table, 0, sizeof *table);
    table->trous = std::clamp<int>(m.trous, 0, kNbTrousHarmonica);
    const bool bends = (h.options & kHarmonicaBends) != 0, overblows = (h.options & kHarmonicaOverblows) != 0;
    for (int t = 0; t < table->trous; t++) {
        const int souffle = m.souffle[t], aspire = m.aspire[t];
        table->notes[kActionAspire][t] = uint8_t(aspire);
        table->notes[kActionSouffle][t] = uint8_t(souffle);
        // The slide takes level 1 of each breath, rows 2 and 3. The continue keeps bends from
        // overwriting those rows and gives such a model no overblows.
        if (m.coulisse != 0) {
            table->notes[2][t] = m.aspireCoulisse[t];
            table->notes[3][t] = m.souffleCoulisse[t];
            continue;
        }
        if (bends) {
            if (souffle < aspire) {
                // Only the higher reed bends, and it stops short of the lower one. Blow 67 and
                // draw 71 give 70, 69 and 68 in rows 2, 4 and 6. The limit of 6 leaves level 7 to
                // the overblows.
                for (int k = 1; k <= 6 && aspire - k > souffle; k++) table->notes[2 * k][t] = uint8_t(aspire - k);
            } else {
                // The same on the blow side: blow 96 and draw 93 give 95 and 94 in rows 3 and 5.
                // Equal reeds give nothing.
                for (int k = 1; k <= 6 && souffle - k > aspire; k++) table->notes[2 * k + 1][t] = uint8_t(souffle - k);
            }
        }
        if (overblows) {
            // The note lies a semitone above the higher reed but is filed under the other breath:
            // blow 84 and draw 83 give 85 as a draw, blow 60 and draw 62 give 63 as a blow.
            // CalculeHauteurNoteHarmonica uses the same rule.
            if (aspire < souffle) table->notes[kActionSurAspire][t] = uint8_t(std::min(souffle + 1, 255));
            else if (souffle < aspire) table->notes[kActionSurSouffle][t] = uint8_t(std::min(aspire + 1, 255));
        }
    }
}

void InitVecteursTablatureHarmonica(Tablature* tab)
{
    if (tab == nullptr) return;
    VecteursTablature& v = tab->vecteurs;
    // Clearing has to come before the two installers, which fill their own slots. A slot nobody
    // fills stays null, which callers can test for.
    std::memset(&v, 0, sizeof v);
    InstalleVecteursGeometrieHarmonica(&v);
    InstalleVecteursTraceHarmonica(&v);
    v.calculeTablature = CalculeTablatureHarmonica;
    v.popUpSelectCase = PopUpSelectCaseHarmonica;
    v.getDeltaXNote = GetDeltaXNoteHarmonica;
    v.selectParam = SelectParamHarmonica;
    v.getPosCase = GetPosCaseHarmonica;
    v.setPosCase = SetPosCaseHarmonica;
    v.calculeHauteurNote = CalculeHauteurNoteSlot;
    v.calculeCordeCaseNote = CalculeCordeCaseNoteSlot;
    v.isPosCompatibles = IsPosCompatiblesHarmonica;
}

void NewTablatureHarmonica(PorteeHandle staff)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return;
    t->sorte = kTablatureHarmonica;
    HarmonicaTablature& h = t->harmonica;
    h.modele = 0;
    h.hauteurTonalite = 48;
    h.styleSymboles = 0;
    h.styleDisposition = 2;
    h.options = kHarmonicaBends;
    h.afficherNonPlacees = 1;
    h.lignesAffichees = 1;
    // The slots must be in place before the next line reads one of them, and the settings above
    // must be set before the geometry is computed from them.
    InitVecteursTablatureHarmonica(t);
    if (t->vecteurs.reCalculeInterneGraph != nullptr) t->vecteurs.reCalculeInterneGraph(staff);
}

short CalculeHauteurNoteHarmonica(const HarmonicaTablature& h, int corde, int frette)
{
    ModeleHarmonica m;
    // The range test protects the reads of the hole arrays below, and also turns away the -1 of a
    // note without hole.
    if (!ModeleHarmonicaEnUsage(h, &m) || frette < 0 || frette >= kNbTrousHarmonica) return -1;
    // A hole the model does not have gives no note (its entries are empty).
    if (frette >= m.trous) return -1;
    // Bits above the level are masked off, so a chord's stacking count does not alter the pitch.
    // String byte 4 is a draw at level 2: on a hole drawing 71 it gives 69. The bend and overblow
    // switches are not consulted here.
    const bool souffle = (corde & 1) != 0;
    const int niveau = (corde >> 1) & 7;
    int v;
    if (m.coulisse != 0 && niveau != 0) v = souffle ? m.souffleCoulisse[frette] : m.aspireCoulisse[frette];
    else if (niveau == 0) v = souffle ? m.souffle[frette] : m.aspire[frette];
    else if (niveau == 7) v = souffle ? m.aspire[frette] + 1 : m.souffle[frette] + 1;
    else v = (souffle ? m.souffle[frette] : m.aspire[frette]) - niveau;
    // An empty entry is 0 and must not pass for a pitch.
    return v > 0 ? short(v) : short(-1);
}

void CalculeCordeCaseNoteHarmonica(const HarmonicaTablature& h, short hauteur, int8_t* corde, int8_t* frette)
{
    *corde = *frette = -1;
    ModeleHarmonica m;
    // Pitch 0 is refused because 0 marks the empty cells of the table and would match the first of
    // them.
    if (hauteur <= 0 || !ModeleHarmonicaEnUsage(h, &m)) return;
    TableNotesHarmonica table;
    ConstruitTableNotesHarmonica(h, m, &table);
    // Actions are the outer loop, so a plain draw wins over a plain blow, and both over a bend.
    // With the major model at key 60, pitch 67 is found as the draw of hole 2, not the blow of
    // hole 3.
    for (int a = 0; a < kActionsHarmonica; a++)
        for (int t = 0; t < table.trous; t++)
            if (table.notes[a][t] == hauteur) {
                *corde = int8_t(a);
                *frette = int8_t(t);
                return;
            }
}

short IsPosCompatiblesHarmonica(PorteeHandle staff, short fretteA, short cordeA, short fretteB, short cordeB)
{
    if (staff == nullptr || (*staff)->typePortee != kPorteeTablature) return 1;
    // Only the breath bit is compared, so a bent and a plain draw on different holes can sound
    // together.
    return ((cordeA ^ cordeB) & 1) == 0 && fretteA != fretteB ? 1 : 0;
}
