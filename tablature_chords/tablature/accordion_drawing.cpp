// The accordion kind's drawing slots. Main thread (drawing).
#include "tablature_chords/tablature/accordion_drawing.h"

#include "notation/layout/graphic_mode.h"
#include "notation/staves/signatures.h"
#include "platform/files/preferences.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/patterns.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/screen_areas.h"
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

#include <cstring>

namespace {

// The tablature's lines take the staff lines' thickness of the engraving style.
constexpr int kGraphiqueLignesTablature = kGraphiqueLignesPortee;

}  // namespace

void TraceArmatureTablatureAccordeon(PorteeHandle staff, const Rect* aire, int32_t temps, short haut,
                                     short traceDivision)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || aire == nullptr) return;
    int32_t x = aire->left;
    if (t->afficherCapo != 0 && temps == 0) {
        CouleurLignesTablature(staff, t);
        ReCalculeInterneGraphTablatureAccordeon(staff);
        t = GetTablatureRecord(staff);
        TextLookZoom(nullptr, pref.stylesTexte[kStyleChiffresTablature].tsFont, t->tailleChiffres, t->styleTexte);
        FontInfo info{};
        GetFontInfo(&info);
        const float pas = t->interligneEcran;
        float y = float(int32_t(float(haut) + pas - float(info.descent)));
        const AccordeonTablature& a = t->accordeon;
        if (a.modeAffichage == 1) {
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
                y = float(int32_t(y + pas));
            }
            x += Zoom(32);
        }
        TextSize(9);
        TextFace(0);
    }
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
    const Tablature* t = GetTablatureRecord(staff);
    if (t->accordeon.lignesAffichees == 0) return;
    PenSizeZoom(1, MotGraphique(GModeGraphique, kGraphiqueLignesTablature), 288);
    CouleurLignesTablature(staff, t);
    CarboniseSetPatGray();
    float y = haut;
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
    if (yDe == yA) {
        yDe = HautEcranTablature(staff, t);
        yA = Sature16(int32_t(yDe) + GetHauteurUtileTablature(t));
    }
    MoveTo(x, yDe);
    LineTo(x, yA);
    PenNormal();
}

void InstalleVecteursTraceAccordeon(VecteursTablature* v)
{
    v->traceArmature = TraceArmatureTablatureAccordeon;
    v->traceFond = TraceFondTablatureAccordeon;
    v->traceBarre = TraceBarreTablatureAccordeon;
}
