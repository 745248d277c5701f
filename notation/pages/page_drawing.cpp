// Page drawing.
#include "notation/pages/page_drawing.h"

#include "notation/layout/graphic_mode.h"
#include "notation/layout/page_setup.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/free_objects.h"
#include "notation/pages/headers_footers.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/part_groups.h"
#include "score/measure_table.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <vector>

namespace {
short Court(int64_t v) { return short(std::clamp<int64_t>(v, -32767, 32767)); }

// The staff takes its entry's rectangle and lines for the system, and gives them back after.
class PorteeInjectee {
public:
    PorteeInjectee(PorteeHandle staff, const PorteeSysteme& e) : staff_(staff), garde_((*staff)->miseEnPage)
    {
        BlocMiseEnPage& m = (*staff)->miseEnPage;
        m.aireEcran = e.aireTrace;
        m.basLigneEcran = Court(Zoom(e.ligneBase));
        m.hauteurEcran = Court(e.aireTrace.bottom - e.aireTrace.top);
        if (m.interligneEcran <= 0.0f) m.interligneEcran = float(Zoom(6));
        if (m.lignesHaut == 0 && m.lignesBas == 0) m.lignesHaut = 4;
    }
    ~PorteeInjectee() { (*staff_)->miseEnPage = garde_; }
    PorteeInjectee(const PorteeInjectee&) = delete;
    PorteeInjectee& operator=(const PorteeInjectee&) = delete;

private:
    PorteeHandle staff_;
    BlocMiseEnPage garde_;
};

// stub: staves are drawn by the staff drawing pass when it lands; until then a system shows each
// staff's five lines and the bar lines of its measures
void TraceSystemeMusique(DialogPartition* document, short page, const Systeme* s)
{
    PartitionHandle score = document->partitionEditee;
    float echelle = CalculeEchelleVisualisationModePage(document);
    auto x = [&](int32_t m) { return XMesureEcran(score, m, echelle); };
    int32_t x0 = x(s->premiereMesure);
    std::vector<PorteeInjectee*> injectees;
    int32_t haut = INT32_MAX, bas = INT32_MIN;
    PenSizeZoom(MotGraphique(GModeGraphique, kGraphiqueLignesPortee), MotGraphique(GModeGraphique, kGraphiqueLignesPortee), 288);
    for (int32_t i = 0; i < NbPorteesSysteme(s); i++) {
        const PorteeSysteme e = *GetPorteeSysteme(s, i);
        if (e.indexPortee < 0 || e.indexPortee >= (*score)->nbPortees) continue;
        PorteeHandle staff = (*score)->portees[e.indexPortee];
        injectees.push_back(new PorteeInjectee(staff, e));
        if (e.texteSeulement != 0 || e.independante == 0) continue;
        int32_t base = e.aireTrace.top + Zoom(e.ligneBase);
        int32_t f = Zoom(6);
        for (int ligne = 0; ligne < 5; ligne++) {
            int32_t y = base - ligne * f;
            MoveTo(e.aireTrace.left, Court(y));
            LineTo(e.aireTrace.right, Court(y));
        }
        haut = std::min(haut, base - 4 * f);
        bas = std::max(bas, base);
        for (int32_t m = s->premiereMesure + 1; m <= s->finMesure; m++) {
            int32_t xb = e.aireTrace.left + (x(m) - x0);
            xb = std::min<int32_t>(xb, e.aireTrace.right - 1);
            MoveTo(Court(xb), Court(base - 4 * f));
            LineTo(Court(xb), Court(base));
        }
    }
    if (haut <= bas) {
        MoveTo(s->aireTrace.left, Court(haut));
        LineTo(s->aireTrace.left, Court(bas));
    }
    PenNormal();
    DrawPartGroupSystem(document, page, s);
    for (PorteeInjectee* p : injectees) delete p;
}
}  // namespace

short GetPorteesSystemePage(const void* systeme, short* indexes, short max, short* gauche)
{
    const Systeme* s = static_cast<const Systeme*>(systeme);
    if (s == nullptr) return 0;
    if (gauche != nullptr) *gauche = s->aireTrace.left;
    short n = 0;
    for (int32_t i = 0; i < NbPorteesSysteme(s) && n < max; i++) {
        const PorteeSysteme* e = GetPorteeSysteme(s, i);
        if (e->texteSeulement == 0) indexes[n++] = e->indexPortee;
    }
    return n;
}

short TracePageDocument(DialogPartition* document, short page, float, short pageMontree, short pagesMontrees)
{
    if (document == nullptr || document->partitionEditee == nullptr) return 0;
    PartitionHandle score = document->partitionEditee;
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    short nb = short(NbPagesTable(score));
    if (page < 1 || page > nb) return short(-nb);
    if (IsModeImpressionPartition(score))
        for (int32_t k = 0; k < nb; k++) GetPageTable(score, k)->visible = k == page - 1 ? 1 : 0;
    MiseEnPage* m = GetMiseEnPage(document, page);
    EtatPagesDocument* etat = GetEtatPagesDocument(document);
    MiseEnPage* standard = GetMiseEnPageSorte(document, 0);
    if (etat != nullptr && standard != nullptr) etat->echelleCourante = standard->echelle;
    short decalage = etat != nullptr ? etat->decalageNumeroPage : 0;
    short dpi = GetDpiDest();
    SetDpiPartition(score);
    SetCurrentModeGraphique(score);
    int32_t nbSystemes = NbSystemes(GetPageTable(score, page - 1));
    for (int32_t j = 0; j < nbSystemes; j++) {
        // The system is copied: drawing may move the page table.
        Systeme s = *GetSysteme(GetPageTable(score, page - 1), j);
        switch (s.sorte) {
        case kSystemeMusique: TraceSystemeMusique(document, short(page - 1), &s); break;
        case kSystemeTitre:
        case kSystemeCompositeur:
        case kSystemeRemarques:
            if (DocumentNatif* natif = GetDocumentNatif(document))
                TraceChaineTitre(true, &s.aireTrace, s.aireTrace.top, &natif->titres[s.sorte - kSystemeTitre], &s.aireTrace);
            break;
        case kSystemeEntete:
        case kSystemePied:
            if (m != nullptr)
                DoTraceElementPiedDePageEtEntete(document, s.sorte == kSystemeEntete ? &m->entete : &m->pied, decalage,
                                                 pageMontree, pagesMontrees, page, nb, &s.aireTrace);
            break;
        case kSystemeObjetLibre: TraceSystemeObjetLibre(document, short(page - 1), m, &s); break;
        default:
            // stub: lyrics-text pages are drawn with the lyrics code
            break;
        }
    }
    SetDpiDest(dpi);
    return page < nb ? short(page + 1) : short(-nb);
}
