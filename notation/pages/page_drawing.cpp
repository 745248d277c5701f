// Page drawing.
#include "notation/pages/page_drawing.h"

#include "notation/layout/graphic_mode.h"
#include "notation/layout/page_setup.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/free_objects.h"
#include "notation/pages/headers_footers.h"
#include "notation/notes/cross_staff_hooks.h"
#include "notation/staves/staff_pass.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/part_groups.h"
#include "score/measure_table.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
short Court(int64_t v) { return short(std::clamp<int64_t>(v, -32767, 32767)); }

// The size a staff is drawn at against a standard staff: its file's staff size (72 the standard
// staff; 0, as new staves have it, counts as standard). A MusicXML staff of 6 or 7 mm carries it
// while its music font stays at the standard size; the layout already placed its lines that far
// apart, so the drawing follows.
float FacteurTaillePortee(PorteeHandle staff)
{
    const int16_t echelle = (*staff)->fichier.echelle;
    if (echelle <= 0 || echelle == 72) return 1.0f;
    return std::clamp(float(echelle) / 72.0f, 0.1f, 10.0f);
}

// The staff takes its entry's rectangle and lines for the system, and its size, and gives them
// back after.
class PorteeInjectee {
public:
    PorteeInjectee(PorteeHandle staff, const PorteeSysteme& e)
        : staff_(staff), garde_((*staff)->miseEnPage), taille_((*staff)->affichage.tailleSymboles),
          pas_((*staff)->affichage.pasTraitsCrochets), huitieme_((*staff)->affichage.huitiemeTaille),
          tailleEcran_((*staff)->ruban.taillePorteeEcran), ligneNumeros_((*staff)->fichier.ligneNumeros),
          accords_((*staff)->ruban.baseAccordsPage), karaoke_((*staff)->ruban.baseKaraokeEcran)
    {
        // The system's own lines (the layout events of its measures moved them).
        (*staff)->fichier.ligneNumeros = e.ligneNumeros;
        (*staff)->ruban.baseAccordsPage = Court(Zoom(e.ligneAccords));
        (*staff)->ruban.baseKaraokeEcran = Court(Zoom(e.ligneParoles));
        BlocMiseEnPage& m = (*staff)->miseEnPage;
        m.aireEcran = e.aireTrace;
        m.basLigneEcran = Court(Zoom(e.ligneBase));
        m.hauteurEcran = Court(e.aireTrace.bottom - e.aireTrace.top);
        // The interline at 72 dpi is the master; the screen one follows the page's resolution.
        const float interligne72 = m.interligne > 0.0f ? m.interligne : 6.0f;
        const float f = FacteurTaillePortee(staff);
        m.interligneEcran = interligne72 * f * float(GetDpiDest()) / 72.0f;
        if (f != 1.0f) {
            // Everything sized from the music font follows it: glyphs, heads, flags; ribbon
            // offsets reach the page scaled as well.
            BlocAffichage& a = (*staff)->affichage;
            a.tailleSymboles = Court(std::lround(float(taille_) * f));
            m.interligne = interligne72 * f;
            m.largeurTeteEcran = Court(std::lround(float(m.largeurTeteEcran) * f));
            const int32_t z = Zoom(a.tailleSymboles);
            a.pasTraitsCrochets = Court(z / 15);
            a.huitiemeTaille = Court(z / 8);
            if ((*staff)->ruban.taillePortee > 0.0f) (*staff)->ruban.taillePorteeEcran = (*staff)->ruban.taillePortee * f;
        }
        if (m.lignesHaut == 0 && m.lignesBas == 0) m.lignesHaut = 4;
        // Bar lines join the staff's outer lines.
        const int32_t base = e.aireTrace.top + Zoom(e.ligneBase);
        m.basBarre = Court(base);
        m.hautBarre = Court(int64_t(base) - std::lround(double(m.lignesHaut) * double(m.interligneEcran)));
    }
    ~PorteeInjectee()
    {
        (*staff_)->miseEnPage = garde_;
        (*staff_)->affichage.tailleSymboles = taille_;
        (*staff_)->affichage.pasTraitsCrochets = pas_;
        (*staff_)->affichage.huitiemeTaille = huitieme_;
        (*staff_)->ruban.taillePorteeEcran = tailleEcran_;
        (*staff_)->fichier.ligneNumeros = ligneNumeros_;
        (*staff_)->ruban.baseAccordsPage = accords_;
        (*staff_)->ruban.baseKaraokeEcran = karaoke_;
    }
    PorteeInjectee(const PorteeInjectee&) = delete;
    PorteeInjectee& operator=(const PorteeInjectee&) = delete;

private:
    PorteeHandle staff_;
    BlocMiseEnPage garde_;
    int16_t taille_, pas_, huitieme_;
    float tailleEcran_;
    int16_t ligneNumeros_, accords_, karaoke_;
};

// Each staff of the system is drawn by the staff drawing pass over the system's measures, clipped
// to the system's width; then the line that opens the system and the part-group signs.
void TraceSystemeMusique(DialogPartition* document, short page, const Systeme* s)
{
    PartitionHandle score = document->partitionEditee;
    const int32_t debut = CvtMesureEnTemps(score, s->premiereMesure);
    const int32_t fin = CvtMesureEnTemps(score, s->finMesure);
    const Rect clip = {-32767, s->aireTrace.left, 32767, s->aireTrace.right};
    std::vector<PorteeInjectee*> injectees;
    int32_t haut = INT32_MAX, bas = INT32_MIN;
    OublieSegmentsAccroche();
    for (int32_t i = 0; i < NbPorteesSysteme(s); i++) {
        const PorteeSysteme e = *GetPorteeSysteme(s, i);
        if (e.indexPortee < 0 || e.indexPortee >= (*score)->nbPortees) continue;
        PorteeHandle staff = (*score)->portees[e.indexPortee];
        injectees.push_back(new PorteeInjectee(staff, e));
        // stub: entries kept for "$" texts draw the staff's texts with the text code, and merged
        // runs draw their followers' notes with the note drawing
        if (e.texteSeulement != 0 || e.independante == 0) continue;
        AffichePorteeBrut(staff, &clip, debut, fin, s->premiereMesure, 1, 0, 0, 0, 0);
        haut = std::min<int32_t>(haut, (*staff)->miseEnPage.hautBarre);
        bas = std::max<int32_t>(bas, (*staff)->miseEnPage.basBarre);
    }
    TraceSegmentsAccrocheDifferes(&clip);
    const short ouverture = MotGraphique(GModeGraphique, kGraphiqueLigneSysteme);
    if (haut <= bas && ouverture != 0) {
        PenSizeZoom(ouverture, ouverture, 288);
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
    short dpi = GetDpiDest();
    SetDpiPartition(score);
    SetCurrentModeGraphique(score);
    // The tables are brought up to date once the resolution is set, before a system is read; then
    // they stay as they are until the page is drawn: laying the pages out again from inside the
    // drawing (a staff asking for its measure table) would free the systems being drawn.
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    short nb = short(NbPagesTable(score));
    if (page < 1 || page > nb) {
        SetDpiDest(dpi);
        return short(-nb);
    }
    if (IsModeImpressionPartition(score))
        for (int32_t k = 0; k < nb; k++) GetPageTable(score, k)->visible = k == page - 1 ? 1 : 0;
    MiseEnPage* m = GetMiseEnPage(document, page);
    EtatPagesDocument* etat = GetEtatPagesDocument(document);
    MiseEnPage* standard = GetMiseEnPageSorte(document, 0);
    if (etat != nullptr && standard != nullptr) etat->echelleCourante = standard->echelle;
    short decalage = etat != nullptr ? etat->decalageNumeroPage : 0;
    DisableCalculTabElt(score);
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
    EnableCalculTabElt(score);
    SetDpiDest(dpi);
    return page < nb ? short(page + 1) : short(-nb);
}
