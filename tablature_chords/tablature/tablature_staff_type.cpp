// The tablature staff type's slots. Main thread (drawing).
#include "tablature_chords/tablature/tablature_staff_type.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/measure_numbers.h"
#include "notation/marks/repeat_signs.h"
#include "notation/notes/note_driver.h"
#include "notation/staves/staff_metrics.h"
#include "notation/staves/staff_types.h"
#include "platform/graphics/zoom.h"
#include "score/editing/part_groups.h"
#include "score/key_clef_table.h"
#include "score/conversions/time_conversions.h"
#include "score/measure_table.h"
#include "score/saturation.h"
#include "tablature_chords/tablature/fretted_geometry.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "toolbox/graphics/geometry.h"

namespace {

short Ruban2NoteTablature(PorteeHandle, const BigPt*, uint8_t, Signe*, short) { return 0; }

// The staff whose own record the tablature is: typed standard and without its tablature while a
// standard bar line is drawn on the tablature staff, given back as it was on leaving.
class ProprietaireStandard {
public:
    ProprietaireStandard(PorteeHandle proprietaire) : p_(proprietaire)
    {
        if (p_ == nullptr) return;
        type_ = (*p_)->typePortee;
        tab_ = (*p_)->tablature;
        (*p_)->typePortee = kPorteeSolfege;
        (*p_)->tablature = nullptr;
    }
    ~ProprietaireStandard()
    {
        if (p_ == nullptr) return;
        (*p_)->typePortee = type_;
        (*p_)->tablature = tab_;
    }
    ProprietaireStandard(const ProprietaireStandard&) = delete;
    ProprietaireStandard& operator=(const ProprietaireStandard&) = delete;

private:
    PorteeHandle p_;
    int32_t type_ = 0;
    Handle tab_ = nullptr;
};

}  // namespace

void InitPorteeTablature(PorteeHandle staff)
{
    if (staff == nullptr) return;
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return;
    Portee* p = *staff;
    p->typePortee = kPorteeTablature;
    p->accordsTextes.participeAccords = 1;
    VecteursPortee& v = p->vecteurs;
    v.note2Ecr = t->vecteurs.cvtNoteToEcr;
    v.note2Ruban = t->vecteurs.cvtNoteToRuban;
    v.hauteurRuban2Note = nullptr;
    v.ruban2Note = Ruban2NoteTablature;
    v.traceFond = VectTraceFondPorteeTablature;
    v.traceArmature = VectTraceArmatureTablature;
    v.traceNotes = VectTraceNotesTablature;
    v.init = VectInitPorteeStd;  // the standard sizes and music font
    v.traceBarreMesure = VectTraceBarreMesureTablature;
    v.aireRubanNote = VectCvtIndexNoteEnAireRuban;
    // Editing menus are not part of this system: the menu and shift-click slots stay as they are.
    p->reglageType1 = 4;
    p->reglageType2 = 1;
    p->reglageType3 = 3;
}

void VectTraceFondPorteeTablature(PorteeHandle staff, const Rect* aire, short x, const Rect* clip, int32_t temps,
                                  short debutSysteme)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || aire == nullptr) return;
    Rect inter = *aire;
    if (clip != nullptr) SectRect(aire, clip, &inter);
    if (t->vecteurs.traceFond != nullptr)
        t->vecteurs.traceFond(staff, aire, &inter, HautEcranTablature(staff, t), debutSysteme);
    if ((t->bitsAffichage & kTabAfficheSolfege) != 0) TraceFondPorteeSolfege(staff, aire, x, clip, temps, debutSysteme);
}

short VectTraceArmatureTablature(PorteeHandle staff, const Rect* aire, const Rect*, int32_t temps, short traceDivision)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t != nullptr && t->vecteurs.traceArmature != nullptr)
        t->vecteurs.traceArmature(staff, aire, temps, HautEcranTablature(staff, t), traceDivision);
    return aire != nullptr ? aire->left : 0;
}

int32_t VectTraceNotesTablature(PorteeHandle staff, short, short xMesure, Signe* signes, int32_t, int32_t index,
                                int32_t nbSignes, short mesure, short indexEffet, short lineaire)
{
    int32_t resultat = index + 1;
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || signes == nullptr) return resultat;
    signes[index].decalageTete = 0;
    const uint8_t bits = t->bitsAffichage;
    const short x = xMesure;
    if (signes[index].hauteur == kSigneSilence && (bits & kTabAfficheSilences) != 0)
        resultat = TraceNotes(staff, x, xMesure, signes, index, nbSignes, mesure, 1, indexEffet, uint8_t(lineaire), 0,
                              nullptr);
    if ((bits & kTabAfficheSolfege) != 0) {
        VecteursPortee& v = (*staff)->vecteurs;
        v.note2Ecr = VectNoteToEcrCleSol;
        v.note2Ruban = VectNoteToRubanCleSol;
        resultat = TraceNotes(staff, x, xMesure, signes, index, nbSignes, mesure, 1, indexEffet, uint8_t(lineaire), 0,
                              nullptr);
        t = GetTablatureRecord(staff);
        VecteursPortee& w = (*staff)->vecteurs;
        w.note2Ecr = t != nullptr ? t->vecteurs.cvtNoteToEcr : nullptr;
        w.note2Ruban = t != nullptr ? t->vecteurs.cvtNoteToRuban : nullptr;
    }
    t = GetTablatureRecord(staff);
    if (t != nullptr && (t->bitsAffichage & kTabAfficheRythme) != 0) {
        int16_t sens = 0;
        if ((t->bitsAffichage & kTabQueuesFixes) != 0) sens = (t->bitsAffichage & kTabQueuesEnBas) != 0 ? -1 : 1;
        resultat = TraceNotes(staff, x, xMesure, signes, index, nbSignes, mesure, 0, -1, uint8_t(lineaire), sens,
                              GetTablature(staff));
    }
    return resultat;
}

short VectTraceBarreMesureTablature(PorteeHandle staff, short mesure, short x, short haut, short traceLigne,
                                    uint8_t octet)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return x;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return x;
    EltMesureHandle table = GetTabEltMesureEcran(score);
    const int32_t n = table != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure)) : 0;
    const bool dansPartition = mesure >= 0 && mesure < (*score)->nbMesures;
    const EltMesure* e = mesure >= 0 && mesure < n ? &(*table)[mesure] : nullptr;
    if (t->vecteurs.traceClefChange != nullptr && dansPartition)
        t->vecteurs.traceClefChange(staff, mesure, Sature16(int32_t(x) + (e != nullptr ? e->largeurRuptures : 0)));
    const short haut0 = HautEcranTablature(staff, t);
    uint8_t fin = 0;
    const short ruptures = AfficheRuptures(score, staff, mesure, x, haut0, short(traceLigne == 0 ? 1 : 0), &fin);
    t = GetTablatureRecord(staff);
    if (t != nullptr && t->vecteurs.traceBarre != nullptr &&
        (ruptures == 0 ||
         (dansPartition && fin == 0 && e != nullptr && e->debutLigne != 0 && traceLigne != 0))) {
        // Without its notation the staff's bar lines span the tablature's own lines.
        const bool seule = (t->bitsAffichage & kTabAfficheSolfege) == 0;
        t->vecteurs.traceBarre(staff, mesure, x, seule ? short(0) : (*staff)->miseEnPage.hautBarre,
                               seule ? short(0) : (*staff)->miseEnPage.basBarre);
    }
    t = GetTablatureRecord(staff);
    if (t == nullptr) return x;
    const bool solfege = (t->bitsAffichage & kTabAfficheSolfege) != 0;
    if (mesure == 0 || !solfege) {
        const Rect r = (*staff)->miseEnPage.aireEcran;
        Rect aire = {r.top, x, r.bottom, r.right};
        if (t->vecteurs.traceArmature != nullptr)
            t->vecteurs.traceArmature(staff, &aire, CvtMesureEnTemps(score, mesure), haut0,
                                      short((CvtMesureEnVisible(staff, mesure) & 4) != 0 ? 1 : 0));
        if (!solfege) {
            if ((*staff)->typePortee == kPorteeTablature && (*staff)->fichier.modeNumeros != 0)
                AfficheNumeroMesure(staff, x, mesure);
            return x;
        }
    }
    // The standard bar line across the staff's notation: the record's owner is drawn as a standard
    // staff for the time of the call.
    ProprietaireStandard garde(GetPorteeFromTablature(score, GetTablature(staff)));
    BlocMiseEnPage& m = (*staff)->miseEnPage;
    const int16_t hautBarre = m.hautBarre, basBarre = m.basBarre;
    m.hautBarre = CalculePosLigneEcranBarreMesure(staff, 1);
    (*staff)->miseEnPage.basBarre = CalculePosLigneEcranBarreMesure(staff, 2);
    TraceBarreMesureSolfege(staff, mesure, x, haut, traceLigne, octet);
    (*staff)->miseEnPage.hautBarre = hautBarre;
    (*staff)->miseEnPage.basBarre = basBarre;
    return x;
}
