// Creation and installation of tablature records and the fusion group's forwarders. Main thread.
#include "tablature_chords/tablature/tablature_slots.h"

#include "notation/staves/staff_metrics.h"
#include "notation/staves/staff_types.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "score/editing/staff_management.h"
#include "score/native/native_subsystem_records.h"
#include "tablature_chords/tablature/accordion_model.h"
#include "tablature_chords/tablature/fingering_search.h"
#include "tablature_chords/tablature/fretted_drawing.h"
#include "tablature_chords/tablature/fretted_geometry.h"
#include "tablature_chords/tablature/fretted_labels.h"
#include "tablature_chords/tablature/harmonica_model.h"
#include "tablature_chords/tablature/tablature_record.h"
#include "toolbox/files.h"

#include <cstring>

int8_t GlobalPosCaseTablature = 1;
int8_t GlobalPosCordeTablature = 0;

namespace {

constexpr int16_t kParametresRechercheDefaut[kNbParametresRecherche] = {5, 20, 0, 1, 200, 8};

// The slot of the tablature serving the head of the staff's merged run, or null. A forwarder never
// calls a forwarder of the same kind: a run whose head is served by a record that forwards itself
// would otherwise call itself without end.
template <typename F>
F SlotFusion(PorteeHandle staff, F VecteursTablature::*champ, F soiMeme)
{
    Tablature* t = GetTablatureRecord(CvtPorteeEnPorteeDebutFusion(staff));
    if (t == nullptr) return nullptr;
    F f = t->vecteurs.*champ;
    return f == soiMeme ? nullptr : f;
}

void TraceNoteTablatureFusion(PorteeHandle staff, short x, short xMesure, int32_t index, Signe* signe, short indexEffet)
{
    if (auto f = SlotFusion(staff, &VecteursTablature::traceNote, &TraceNoteTablatureFusion))
        f(staff, x, xMesure, index, signe, indexEffet);
}
int32_t PopUpSelectCaseTablatureFusion(PorteeHandle staff, int32_t a, int32_t b, int32_t c, int32_t d)
{
    auto f = SlotFusion(staff, &VecteursTablature::popUpSelectCase, &PopUpSelectCaseTablatureFusion);
    return f != nullptr ? f(staff, a, b, c, d) : 0;
}
short CvtRubanToNoteTablatureFusion(PorteeHandle staff, const BigPt* point, Signe* signe)
{
    auto f = SlotFusion(staff, &VecteursTablature::cvtRubanToNote, &CvtRubanToNoteTablatureFusion);
    return f != nullptr ? f(staff, point, signe) : 0;
}
short CvtNoteToEcrTablatureFusion(PorteeHandle staff, int32_t a, int32_t b, Signe* signe, uint8_t* code)
{
    auto f = SlotFusion(staff, &VecteursTablature::cvtNoteToEcr, &CvtNoteToEcrTablatureFusion);
    return f != nullptr ? f(staff, a, b, signe, code) : 0;
}
void AfficheCurseurTablatureFusion(PorteeHandle staff, const BigPt* point, Signe* signe, short look)
{
    if (auto f = SlotFusion(staff, &VecteursTablature::afficheCurseur, &AfficheCurseurTablatureFusion))
        f(staff, point, signe, look);
}
int8_t GetPosCaseTablatureFusion(PorteeHandle staff)
{
    auto f = SlotFusion(staff, &VecteursTablature::getPosCase, &GetPosCaseTablatureFusion);
    return f != nullptr ? f(staff) : 0;
}
void SetPosCaseTablatureFusion(PorteeHandle staff, short frette)
{
    if (auto f = SlotFusion(staff, &VecteursTablature::setPosCase, &SetPosCaseTablatureFusion)) f(staff, frette);
}
void GetRectRubanTablatureFusion(PorteeHandle staff, BigRect* aire)
{
    if (auto f = SlotFusion(staff, &VecteursTablature::getRectRuban, &GetRectRubanTablatureFusion)) f(staff, aire);
}
void TraceGraceNotesTablatureFusion(PorteeHandle staff, short x, short zero, short y, int32_t index, Signe* signe,
                                    short indexEffet)
{
    if (auto f = SlotFusion(staff, &VecteursTablature::traceGraceNotes, &TraceGraceNotesTablatureFusion))
        f(staff, x, zero, y, index, signe, indexEffet);
}
short CalculePosEffetTablatureFusion(short destination, PorteeHandle staff, const Signe* signe, const Mark* placement,
                                     int32_t* x, int32_t* y)
{
    auto f = SlotFusion(staff, &VecteursTablature::calculePosEffet, &CalculePosEffetTablatureFusion);
    return f != nullptr ? f(destination, staff, signe, placement, x, y) : 0;
}

// Fills the geometry fields as the kind's geometry slot does.
void RecalculeGeometrie(PorteeHandle staff)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t != nullptr && t->vecteurs.reCalculeInterneGraph != nullptr) t->vecteurs.reCalculeInterneGraph(staff);
}

}  // namespace

void InitVecteursTablatureGuitare(Tablature* tab)
{
    if (tab == nullptr) return;
    VecteursTablature& v = tab->vecteurs;
    std::memset(&v, 0, sizeof v);
    InstalleVecteursGeometrieGuitare(&v);
    InstalleVecteursTraceGuitare(&v);
    v.calculeTablature = CalculeTablatureGuitare;
}

void NewTablatureGuitare(PorteeHandle staff)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return;
    t->sorte = 0;
    std::memcpy(t->parametresRecherche, kParametresRechercheDefaut, sizeof kParametresRechercheDefaut);
    InitVecteursTablatureGuitare(t);
    const int index = RechercheIndexNeck(0);
    if (const Neck* n = GetNeck(index)) {
        t->sorte = uint32_t(n->id);
        t->nbCordes = n->nbCordes < 0 ? 0 : (n->nbCordes > kMaxCordesTablature ? kMaxCordesTablature : n->nbCordes);
        t->octetNeck = n->octetSupplementaire;
        t->styleLabels = uint32_t(uint8_t(n->styleLabels));
        for (int k = 0; k < kMaxCordesTablature; k++) {
            t->cordes[k].hauteurVide = n->cordes[k].hauteurVide;
            t->cordes[k].caseHaute = n->cordes[k].caseHaute;
            t->cordes[k].premiereCase = n->cordes[k].premiereCase;
        }
    }
    RecalculeGeometrie(staff);
}

Handle NewTablature(PorteeHandle staff, uint32_t sorte)
{
    if (staff == nullptr) return nullptr;
    if ((*staff)->tablature == nullptr) {
        Handle h = NewHandleMem(sizeof(Tablature), FourCC('t', 'a', 'b', 'l'));
        if (h == nullptr) return nullptr;
        std::memset(*h, 0, sizeof(Tablature));
        (*staff)->tablature = h;
    }
    Tablature* t = GetRecordTablature((*staff)->tablature);
    t->tailleChiffres = 10;
    t->styleTexte = sorte == kTablatureHarmonica ? 1 : 17;
    t->bitsAffichage = uint8_t(t->bitsAffichage | kTabAfficheSolfege);
    SetLigneBaseTablature(staff, short((*staff)->miseEnPage.basLigneEcran + Zoom(16)));
    t = GetRecordTablature((*staff)->tablature);
    if (sorte == 0) NewTablatureGuitare(staff);
    else if (sorte == kTablatureAccordeon) NewTablatureAccordeon(staff);
    else if (sorte == kTablatureHarmonica) NewTablatureHarmonica(staff);
    t = GetRecordTablature((*staff)->tablature);
    t->effacerSousLabels = 1;
    t->tracerMarques = 1;
    t->afficherCapo = 1;
    t->sertGroupe = 1;
    return (*staff)->tablature;
}

void InitVecteursTablature(PorteeHandle staff, uint32_t sorte)
{
    if (staff == nullptr) return;
    Tablature* t = GetRecordTablature((*staff)->tablature);
    if (t == nullptr) return;
    if (sorte == kTablatureAccordeon)
        InitVecteursTablatureAccordeon(t);
    else if (sorte == kTablatureHarmonica)
        InitVecteursTablatureHarmonica(t);
    else
        InitVecteursTablatureGuitare(t);
    VecteursPortee& p = (*staff)->vecteurs;
    if ((*staff)->typePortee == kPorteeTablature) {
        p.note2Ecr = t->vecteurs.cvtNoteToEcr;
        p.note2Ruban = t->vecteurs.cvtNoteToRuban;
        p.aireRubanNote = t->vecteurs.cvtIndexNoteEnAireRuban;
    } else {
        p.note2Ecr = VectNoteToEcrCleSol;
        p.note2Ruban = VectNoteToRubanCleSol;
        p.aireRubanNote = VectCvtIndexNoteEnAireRuban;
    }
    // The staff grows to hold the strings its record brought.
    RecalculeGeometrie(staff);
    CheckHauteurPortee(staff);
}

void ClearVecteursTablature(PorteeHandle staff)
{
    if (staff == nullptr) return;
    Tablature* t = GetRecordTablature((*staff)->tablature);
    if (t == nullptr) return;
    VecteursTablature& v = t->vecteurs;
    auto garde = v.cvtNoteToRuban;
    std::memset(&v, 0, sizeof v);
    v.traceNote = TraceNoteTablatureFusion;
    v.popUpSelectCase = PopUpSelectCaseTablatureFusion;
    v.cvtRubanToNote = CvtRubanToNoteTablatureFusion;
    v.cvtNoteToEcr = CvtNoteToEcrTablatureFusion;
    v.cvtNoteToRuban = garde;
    v.afficheCurseur = AfficheCurseurTablatureFusion;
    v.getPosCase = GetPosCaseTablatureFusion;
    v.setPosCase = SetPosCaseTablatureFusion;
    v.getRectRuban = GetRectRubanTablatureFusion;
    v.traceGraceNotes = TraceGraceNotesTablatureFusion;
    v.calculePosEffet = CalculePosEffetTablatureFusion;
}

short CvtIndexNoteEnPosEcranLinTablature(PorteeHandle staff, int32_t index)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr || t->vecteurs.cvtNoteToEcr == nullptr || (*staff)->signes == nullptr || index < 0 ||
        index >= (*staff)->nbSignes)
        return 0;
    // The slot may move memory: it is given a copy of the sign.
    Signe signe = (*(*staff)->signes)[index];
    uint8_t code = 0;
    return t->vecteurs.cvtNoteToEcr(staff, 0, index, &signe, &code);
}

int32_t CvtIndexNoteEnPosRubanLinTablature(PorteeHandle staff, int32_t index)
{
    Tablature* t = GetTablatureRecord(CvtPorteeEnPorteeDebutFusion(staff));
    if (t == nullptr || t->vecteurs.cvtIndexNoteEnAireRuban == nullptr || t->vecteurs.cvtNoteToRuban == nullptr ||
        (*staff)->signes == nullptr || index < 0 || index >= (*staff)->nbSignes)
        return 0;
    Signe signe = (*(*staff)->signes)[index];
    uint8_t code = 0;
    return t->vecteurs.cvtNoteToRuban(staff, 0, index, &signe, &code);
}
