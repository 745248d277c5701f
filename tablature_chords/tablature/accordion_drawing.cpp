// The accordion kind's drawing slots. Main thread (drawing).
#include "tablature_chords/tablature/accordion_drawing.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/grace_positions.h"
#include "notation/notes/note_driver.h"
#include "notation/notes/note_tables.h"
#include "notation/staves/signatures.h"
#include "notation/staves/stem_lengths.h"
#include "platform/files/preferences.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/patterns.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/screen_areas.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/measure_table.h"
#include "score/saturation.h"
#include "tablature_chords/tablature/accordion_geometry.h"
#include "tablature_chords/tablature/accordion_model.h"
#include "tablature_chords/tablature/fretted_geometry.h"
#include "tablature_chords/tablature/fretted_labels.h"
#include "tablature_chords/tablature/tablature_pens.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "tablature_chords/tablature/tablature_slots.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The tablature's lines take the staff lines' thickness of the engraving style, and so does the
// line under a label in the second bellows direction.
constexpr int kGraphiqueLignesTablature = kGraphiqueLignesPortee;
constexpr int kGraphiqueSoulignement = kGraphiqueLignesPortee;
constexpr short kCouleurSelection = 225;
constexpr uint16_t kFlagSelectionne = 0x0040;

// One label collected while a staff's notes are drawn.
struct LabelAccordeon {
    int32_t index;        // the note's sign
    Signe signe;          // a copy of the note
    int16_t colonne;      // the x the note is drawn at
    uint8_t secondSens;   // the position is in the second bellows direction
    int16_t base;         // the y of the label's line
    int16_t rangee;       // -1: a grace note no button plays
    int16_t bouton;       // the number shown; -1: no button plays it
    int16_t ligne;
    uint8_t grace;        // a grace note's label
    uint8_t apres;        // a grace note after its note
    int16_t indexGrace;   // its slot among the note's grace notes, -1 for the note's own label
};

// The labels of the staff being drawn (main thread only, as all drawing).
std::vector<LabelAccordeon> gLabelsAccordeon;

// Grace labels take three quarters of the digit size: 12 gives 9. Widths are measured in the
// current font, so this must be set before measuring as well as before drawing.
void FonteLabels(const Tablature* t, bool grace)
{
    const int taille = std::clamp<int>(t->tailleChiffres, 0, 255);
    TextLookZoom(nullptr, pref.stylesTexte[kStyleChiffresTablature].tsFont, short(grace ? 3 * taille / 4 : taille),
                 t->styleTexte);
}

// The order the labels are drawn in: by column; grace notes after their note last, other grace
// labels before the note labels; then by the note's button and the grace note's slot.
bool AvantLabel(const LabelAccordeon& a, const LabelAccordeon& b)
{
    // In one column the order is: grace labels before the notes, the note labels, then the grace
    // labels after them. EndDisplayTablatureAccordeon relies on these runs to place and separate
    // the labels.
    if (a.colonne != b.colonne) return a.colonne < b.colonne;
    if (a.apres != b.apres) return a.apres < b.apres;
    if (a.grace != b.grace) return a.grace > b.grace;
    // A grace label carries a copy of its main note, so this is the main note's button: the grace
    // notes of each chord member stay grouped and follow the order of the members.
    const int fa = FretteSigne(a.signe), fb = FretteSigne(b.signe);
    if (fa != fb) return fa < fb;
    return a.indexGrace < b.indexGrace;
}

// The colour of a label: the selection's, else the digit colour or the note's, the staff's when
// neither gives one.
void CouleurLabel(PorteeHandle staff, const Tablature* t, const Signe& signe)
{
    if ((signe.flags & kFlagSelectionne) != 0) {
        SetForeColor(kCouleurSelection);
        return;
    }
    // A digit colour of 0 means none is set. With digit colour 0 and a note colour of 0 or less,
    // the label takes the staff's colour.
    const short c = t->couleurChiffres != 0 ? t->couleurChiffres : CouleurSigne(signe);
    SetForeColorSigne(staff, c > 0 ? c : CouleurPorteeTablature(staff));
}

}  // namespace

// Works from left to right: the names at the start of the score, then the time division, placed
// after whatever width the names took.
void TraceArmatureTablatureAccordeon(PorteeHandle staff, const Rect* aire, int32_t temps, short haut,
                                     short traceDivision)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || aire == nullptr) return;
    int32_t x = aire->left;
    if (t->afficherCapo != 0 && temps == 0) {
        CouleurLignesTablature(staff, t);
        ReCalculeInterneGraphTablatureAccordeon(staff);
        // The recalculation may move the tablature's block, so the record is fetched again before
        // its new line spacing is read.
        t = GetTablatureRecord(staff);
        TextLookZoom(nullptr, pref.stylesTexte[kStyleChiffresTablature].tsFont, t->tailleChiffres, t->styleTexte);
        FontInfo info{};
        GetFontInfo(&info);
        const float pas = t->interligneEcran;
        // Text is placed by its baseline, so the descent is taken off the bottom of the first
        // space: a top of 100, a spacing of 12 and a descent of 3 give 109.
        float y = float(int32_t(float(haut) + pas - float(info.descent)));
        const AccordeonTablature& a = t->accordeon;
        if (a.modeAffichage == 1) {
            // One byte longer than the field, for the final zero that a full field lacks.
            char nom[sizeof a.textes2[0] + 1];
            for (int k = 0; k < 2; k++) {
                std::memcpy(nom, a.textes2[k], sizeof a.textes2[k]);
                nom[sizeof a.textes2[k]] = 0;
                DessineTexteTablature(nom, x + Zoom(2), int32_t(y + float(k) * pas));
            }
            x += Zoom(8);
        } else {
            const int rangees = NbRangeesAccordeon(a);
            char nom[sizeof a.nomsRangees[0] + 1];
            for (int i = 0; i < rangees; i++) {
                // Row names are stored fixed-size and may fill their field.
                std::memcpy(nom, a.nomsRangees[rangees - 1 - i], sizeof a.nomsRangees[0]);
                nom[sizeof a.nomsRangees[0]] = 0;
                DessineTexteTablature(nom, x + Zoom(2), int32_t(y));
                // Cut to a whole pixel at each step, as TraceFondTablatureAccordeon does for its
                // lines, so names and lines drift alike: from 100 with a spacing of 7.5 come 107
                // and 114.
                y = float(int32_t(y + pas));
            }
            x += Zoom(32);
        }
        TextSize(9);
        TextFace(0);
    }
    // Drawn only on a staff of the tablature type that does not show its notes in standard
    // notation as well.
    if (traceDivision != 0 && (*staff)->typePortee == kPorteeTablature && (t->bitsAffichage & kTabAfficheSolfege) == 0) {
        PartitionHandle score = (*staff)->partition;
        DivisionTemporelle division;
        InitDivisionTemporelleStd(&division);
        CvtMesureEnDivisionTemporelle(score, CvtTempsEnMesure(score, temps), &division);
        TraceDivisionTemps(staff, Sature16(x + Zoom(6)), Sature16(int32_t(float(haut) + t->interligneEcran)), -9999,
                           &division);
    }
    ResetTexteTablature();
}

void TraceFondTablatureAccordeon(PorteeHandle staff, const Rect*, const Rect* clip, short haut, short)
{
    if (GetTablatureRecord(staff) == nullptr || clip == nullptr) return;
    ReCalculeInterneGraphTablatureAccordeon(staff);
    // Read after the recalculation, which may have moved the record and sets the spacing used
    // below.
    const Tablature* t = GetTablatureRecord(staff);
    if (t->accordeon.lignesAffichees == 0) return;
    PenSizeZoom(1, MotGraphique(GModeGraphique, kGraphiqueLignesTablature), 288);
    CouleurLignesTablature(staff, t);
    CarboniseSetPatGray();
    float y = haut;
    // One line more than the count, since the count is of spaces between lines: 3 spaces need 4
    // lines.
    for (int i = 0; i <= NbLignesAccordeon(t); i++) {
        MoveTo(clip->left, Sature16(int32_t(y)));
        LineTo(clip->right, Sature16(int32_t(y)));
        y = float(int32_t(y + t->interligneEcran));
    }
    PenNormal();
}

void TraceBarreTablatureAccordeon(PorteeHandle staff, short mesure, short x, short yDe, short yA)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || t->accordeon.lignesAffichees == 0) return;
    if (!PrepareBarreTablature(staff, t, mesure)) return;
    // Equal ends mean that the caller gives no extent, and the bar then spans the tablature's own
    // height from its top on the screen.
    if (yDe == yA) {
        yDe = HautEcranTablature(staff, t);
        yA = Sature16(int32_t(yDe) + GetHauteurUtileTablature(t));
    }
    MoveTo(x, yDe);
    LineTo(x, yA);
    PenNormal();
}

// To be called before a staff's notes are collected: the list is shared, and labels left by a pass
// that never reached EndDisplayTablatureAccordeon would join the new ones.
void InitDisplayTablatureAccordeon() { gLabelsAccordeon.clear(); }

// Draws nothing itself: it adds the note's label and those of its grace notes to the shared list.
// EndDisplayTablatureAccordeon sorts them and then draws or measures, as the place of a label
// depends on its neighbours.
void CalculeOuTraceNoteTablatureAccordeon(PorteeHandle staff, short colonne, int32_t index, const Signe* signe,
                                          short indexEffet, short ecran)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signe == nullptr || t->sorte != kTablatureAccordeon) return;
    const AccordeonTablature& a = t->accordeon;
    const float haut = float(ecran != 0 ? HautEcranTablature(staff, t) : HautRubanTablature(staff, t));
    const float pas = ecran != 0 ? t->interligneEcran : t->interligneRuban;
    // The y of the line under a row: a top of 100 and a spacing of 12 give 112 for row 0 and 136
    // for row 2.
    auto base = [&](int ligne) { return Sature16(int32_t(haut + float(ligne + 1) * pas)); };
    // An unset string is -1, with all bits set, and would read as row 15 in the second direction;
    // it is taken as row 0 in the first direction.
    const int8_t corde = CordeSigne(*signe) < 0 ? int8_t(0) : CordeSigne(*signe);
    const bool second = (corde & kSecondSensAccordeon) != 0;
    LabelAccordeon note{};
    note.index = index;
    note.signe = *signe;
    note.colonne = colonne;
    note.secondSens = second ? 1 : 0;
    note.ligne = int16_t(LigneCordeAccordeon(t, corde));
    note.base = base(note.ligne);
    note.rangee = int16_t(corde & 0x0F);
    // Stays -1 for a note without a position, which is shown as "?".
    note.bouton = FretteSigne(*signe);
    note.indexGrace = -1;

    int16_t nbAvant = 0, nbApres = 0;
    TabGraceNote avant[kNbGraceNotes], apres[kNbGraceNotes];
    // Both counts are put back to 0 when there is no effect or the table cannot be computed, so
    // the arrays, which are not initialised, are never read.
    if (indexEffet < 0 || CalculeTabGraceNotes(staff, indexEffet, &nbAvant, &nbApres, avant, apres) == 0)
        nbAvant = nbApres = 0;
    auto ajouteGraces = [&](const TabGraceNote* graces, int16_t nb, bool derriere) {
        for (int16_t k = 0; k < nb && k < kNbGraceNotes; k++) {
            // Found as a chord member is, in the note's direction first.
            const PositionAccordeon p =
                MeilleurePositionAccordeon(a, signe->hauteur + graces[k].intervalle, second ? 2 : 1, 110, 3, 0);
            const int bouton = p.bouton, rangee = p.bouton >= 0 ? p.rangee : -1;
            const bool secondGrace = p.sens == 2;
            // Starts as a copy of the main note's label, which gives it the same column, index and
            // sign for sorting and colour.
            LabelAccordeon g = note;
            g.bouton = bouton >= 0 ? int16_t(a.premierBouton + bouton) : int16_t(-1);
            g.rangee = int16_t(rangee);
            g.secondSens = secondGrace ? 1 : 0;
            if (a.modeAffichage == 1)
                g.ligne = int16_t(secondGrace ? 1 : 0);
            else
                g.ligne = int16_t(NbRangeesAccordeon(a) - (rangee >= 0 ? rangee : -1) - 1);
            g.base = base(g.ligne);
            g.grace = 1;
            g.apres = derriere ? 1 : 0;
            g.indexGrace = graces[k].indexSlot;
            gLabelsAccordeon.push_back(g);
        }
    };
    ajouteGraces(avant, nbAvant, false);
    gLabelsAccordeon.push_back(note);
    ajouteGraces(apres, nbApres, true);
}

void TraceNoteTablatureAccordeon(PorteeHandle staff, short x, short xMesure, int32_t index, Signe* signe, short indexEffet)
{
    const Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signe == nullptr) return;
    // A note only adds labels to the list, always with screen coordinates; its links and marks are
    // drawn at once. Rests go to the branch below and add no label.
    if (signe->hauteur >= 0) {
        CalculeOuTraceNoteTablatureAccordeon(staff, x, index, signe, indexEffet, 1);
        // The note's links and marks; the accordion draws its grace notes as labels.
        if (indexEffet != -1 && (t = GetTablatureRecord(staff)) != nullptr)
            TraceExtraGraphiquesNote(staff, CvtIndexNoteEnTemps(staff, index), x, xMesure, 0,
                                     CvtIndexNoteEnPosEcranLinTablature(staff, index), index, signe, 1, indexEffet,
                                     t->tracerMarques);
    } else if (signe->hauteur == kSigneSilence && (*staff)->typePortee != kPorteeTablature &&
               (t->bitsAffichage & kTabAfficheSilences) != 0) {
        TextFontMusicale(staff, 72);
        TraceSilence(x, Sature16(int32_t(float(HautEcranTablature(staff, t)) + t->interligneEcran)), signe->duree);
    }
    ResetTexteTablature();
}

// Measuring and drawing share one path, so the width returned with trace 0 is the one the drawing
// takes up. The list is used up either way, and a second call needs the notes collected again.
short EndDisplayTablatureAccordeon(PorteeHandle staff, int32_t n, short trace)
{
    std::vector<LabelAccordeon> labels;
    // Taking the labels out empties the shared list even when the function returns early just
    // below.
    labels.swap(gLabelsAccordeon);
    const Tablature* t = GetTablatureRecord(staff);
    if (labels.empty() || t == nullptr) return 0;
    // Equal records keep the order they were collected in.
    std::stable_sort(labels.begin(), labels.end(), AvantLabel);
    FonteLabels(t, true);
    // The width of a one-digit grace label with its separator, used as the step for every grace
    // label; it has to be measured in the grace font set just above.
    const int32_t g = LargeurTexteTablature("8.");
    const bool mode1 = t->accordeon.modeAffichage == 1;
    int32_t colonne = -1, ligne = -1, h = 0;
    short largeur = 0;
    for (size_t k = 0; k < labels.size(); k++) {
        const LabelAccordeon& l = labels[k];
        // Fetched for each label, since drawing may move the tablature's block.
        t = GetTablatureRecord(staff);
        if (t == nullptr) break;
        FonteLabels(t, l.grace != 0);
        const char* marque = nullptr;
        // A label on the column and line of the one before continues after it: notes 3 and 5 read
        // "3,5", and a grace label is joined by a point. Any other label starts again from its
        // column.
        if (l.colonne == colonne && l.ligne == ligne) {
            marque = l.grace != 0 ? "." : ",";
        } else {
            h = l.colonne;
            // A run of grace labels ends where its note's column starts.
            if (l.grace != 0) {
                // Counts the grace labels from here to the next note label and shifts the start
                // left by one step for each: two of them begin 2 * g before the column.
                int32_t suite = 0;
                for (size_t j = k; j < labels.size() && labels[j].grace != 0; j++) suite++;
                h -= g * suite;
            }
        }
        char texte[16];
        if (l.bouton < 0) {
            std::snprintf(texte, sizeof texte, "?");
        } else {
            // In mode 1 the line already shows the direction, so the row is told by primes: button
            // 7 of row 2 reads 7'', of row 1 7' and of row 0 just 7.
            const int primes = mode1 ? std::clamp<int>(l.rangee, 0, kMaxRangeesAccordeon - 1) : 0;
            std::snprintf(texte, sizeof texte, "%d%s", int(l.bouton), primes == 2 ? "''" : (primes == 1 ? "'" : ""));
        }
        FontInfo info{};
        GetFontInfo(&info);
        // Raises the text so that its descent ends one zoomed unit above the line, which leaves
        // room for the underline.
        const int32_t y = int32_t(l.base) - info.descent - Zoom(1);
        if (trace != 0) CouleurLabel(staff, t, l.signe);
        if (marque != nullptr) {
            if (trace != 0) DessineTexteTablature(marque, h, y);
            h += LargeurTexteTablature(marque);
        }
        // Measured even when nothing is drawn, because h must advance alike in both uses.
        const int32_t w = LargeurTexteTablature(texte);
        if (trace != 0) {
            DessineTexteTablature(texte, h, y);
            // Outside mode 1 the line shows the row, so the second direction is marked by
            // underlining the number. A "?" has no direction to show.
            if (!mode1 && l.secondSens != 0 && l.bouton >= 0) {
                PenSizeZoom(1, MotGraphique(GModeGraphique, kGraphiqueSoulignement), 288);
                MoveTo(Sature16(h), Sature16(y + Zoom(1)));
                LineTo(Sature16(h + w), Sature16(y + Zoom(1)));
                PenNormal();
            }
        }
        h += w;
        colonne = l.colonne;
        ligne = l.ligne;
        // The first label that belongs to note n ends the pass, drawing included, and its right
        // edge counted from the column is the result. With an n that no label carries, all labels
        // are handled and the result is 0.
        if (l.index == n) {
            largeur = Sature16(h - l.colonne);
            break;
        }
    }
    ResetTexteTablature();
    return largeur;
}

// Only the four drawing slots are set here. The functions that open, fill and close the label list
// are not among them, though traceNote fills the list and its labels appear only once
// EndDisplayTablatureAccordeon has run.
void InstalleVecteursTraceAccordeon(VecteursTablature* v)
{
    v->traceArmature = TraceArmatureTablatureAccordeon;
    v->traceFond = TraceFondTablatureAccordeon;
    v->traceBarre = TraceBarreTablatureAccordeon;
    v->traceNote = TraceNoteTablatureAccordeon;
}
