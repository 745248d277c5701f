// One staff of one system drawn layer by layer.
#include "notation/staves/staff_pass.h"

#include "notation/layout/graphic_mode.h"
#include "notation/layout/staff_height.h"
#include "notation/marks/dynamics_display.h"
#include "notation/marks/graphic_objects.h"
#include "notation/marks/repeat_signs.h"
#include "notation/notes/note_driver.h"
#include "notation/pages/display_modes.h"
#include "notation/staves/staff_metrics.h"
#include "notation/staves/staff_texts.h"
#include "platform/graphics/clipping.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/screen_areas.h"
#include "score/conversions/time_conversions.h"
#include "score/key_clef_table.h"
#include "score/measure_table.h"
#include "score/native/native_tablature.h"
#include "score/saturation.h"
#include "score/upcalls.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/regions.h"

#include <algorithm>

TextesPorteeHooks gTextesPorteeHooks = {};
FXsPorteeHooks gFXsPorteeHooks = {};
PisteNumeriquePorteeHooks gPisteNumeriquePorteeHooks = {};

namespace {
// The staff's show flags (`affichage.traceLignes`) of its texts.
constexpr int kAfficheLigneTexte1 = 0;
constexpr int kAfficheLigneTexte2 = 1;
constexpr int kAfficheTextesLibres = 2;

// The x of the bar line before a measure in the display mode's table as it stands (past the
// table, the end of the last measure).
int32_t XMesure(PartitionHandle score, int32_t m)
{
    DialogPartition* document = (*score)->document;
    const float echelle = document != nullptr ? CalculeEchelleVisualisationModePage(document) : 1.0f;
    return XMesureEcran(score, m, echelle);
}

int32_t TraceNotesVide(PorteeHandle, short, short, Signe*, int32_t, int32_t index, int32_t, short, short, short)
{
    return index + 1;
}

// The tablature that serves the staff, or null.
Tablature* TablatureServante(PorteeHandle staff)
{
    Handle h = gScoreUpcalls.getTablature != nullptr ? gScoreUpcalls.getTablature(staff) : (*staff)->tablature;
    return h != nullptr && *h != nullptr ? reinterpret_cast<Tablature*>(*h) : nullptr;
}
}  // namespace

short AffichePorteeBrut(PorteeHandle staff, const Rect* aire, int32_t debut, int32_t fin, short premiereMesure,
                        short traceDivision, short premiereBarre, short debutSysteme, short notesSeules, uint8_t octet)
{
    if (staff == nullptr || (*staff)->partition == nullptr) return 0;
    PartitionHandle score = (*staff)->partition;
    SetCurrentModeGraphique(score);
    // The caller has the measure table current: bringing it up to date here could lay the pages
    // out again under the page being drawn.
    EltMesureHandle table = GetTabEltMesureEcran(score);
    const int32_t n = table != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure)) : 0;
    Rect rect = (*staff)->miseEnPage.aireEcran;
    const Rect clip = aire != nullptr ? *aire : rect;
    const int32_t zone = debutSysteme != 0 ? (*score)->largeurZoneCle : 0;
    const int32_t x0 = rect.left + zone;
    const int32_t xOrigine = XMesure(score, premiereMesure);

    // Measures whose background the staff hides are taken out of the clip while the background
    // is drawn: they show no lines, and their signs and objects are drawn all the same.
    RgnHandle sauveFond = nullptr;
    if (notesSeules == 0) {
        const int32_t m0 = CvtTempsEnMesure(score, debut), m1 = CvtTempsEnMesure(score, fin);
        for (int32_t m = m0; m < m1; m++) {
            if (CvtMesureEnFondVisible(staff, short(m)) != 0) continue;
            if (sauveFond == nullptr) {
                if ((sauveFond = NewRgn()) == nullptr) break;
                GetClip(sauveFond);
            }
            RgnHandle courant = NewRgn(), cache = NewRgn();
            if (courant == nullptr || cache == nullptr) {
                if (courant != nullptr) DisposeRgn(courant);
                if (cache != nullptr) DisposeRgn(cache);
                break;
            }
            GetClip(courant);
            const Rect r = {rect.top, Sature16(m == m0 ? clip.left : x0 + XMesure(score, m) - xOrigine), rect.bottom,
                            Sature16(m == m1 - 1 ? clip.right + 1 : x0 + XMesure(score, m + 1) - xOrigine + 1)};
            RectRgn(cache, &r);
            DiffRgn(courant, cache, courant);
            SetClip(courant);
            DisposeRgn(courant);
            DisposeRgn(cache);
        }
    }
    if (notesSeules == 0) {
        const VecteursPortee& v = (*staff)->vecteurs;
        if (debutSysteme == 0) {
            if (v.traceFond != nullptr) v.traceFond(staff, &rect, rect.left, &clip, debut, 0);
        } else {
            Rect debutAire = rect;
            debutAire.right = Sature16(rect.left + zone);
            Rect decale = rect;
            decale.left = debutAire.right;
            Rect inter;
            const bool dedans = SectRect(&debutAire, &clip, &inter);
            if (!dedans || debut <= 0) {
                if (v.traceFond != nullptr) {
                    if (debut > 0)
                        v.traceFond(staff, &rect, decale.left, &clip, debut, 0);
                    else
                        v.traceFond(staff, &decale, decale.left, &clip, debut, 1);
                }
                if (debut <= 0 && dedans) AfficheNomPortee(staff, &clip, 1, rect.left, decale.left);
            } else {
                if (v.traceFond != nullptr) v.traceFond(staff, &rect, decale.left, &clip, debut, 0);
                if (v.traceArmature != nullptr) v.traceArmature(staff, &rect, &clip, debut - 2, traceDivision);
                AfficheNomPortee(staff, &clip, 0, rect.left, decale.left);
            }
            if (debut > 0 || !dedans) rect.left = decale.left;
        }
    } else if (debutSysteme != 0 && debut > 0) {
        rect.left = Sature16(rect.left + zone);
    }
    if (sauveFond != nullptr) {
        SetClip(sauveFond);
        DisposeRgn(sauveFond);
    }

    rect.top = clip.top;
    rect.bottom = clip.bottom;
    // A standard staff's stale tablature places its notes on the strings before it is drawn (a
    // tablature staff keeps the positions its notes have).
    if (Tablature* t = TablatureServante(staff); t != nullptr && (*staff)->typePortee != kPorteeTablature &&
                                                 t->calculee == 0 && t->vecteurs.calculeTablature != nullptr)
        t->vecteurs.calculeTablature(staff);
    Rect etroit;
    if (!SectRect(&rect, &clip, &etroit)) etroit = rect;
    RgnHandle sauve = AddRectAuClip(&etroit);
    // The staff's objects over its background, each kind when the staff shows it.
    if ((*staff)->affichage.traceLignes[kAfficheGraphiques] != 0)
        AfficheGraphiquesPortee(staff, &etroit, xOrigine, debut, fin);
    if ((*staff)->affichage.traceLignes[kAfficheDynamiques] != 0)
        AfficheDynamiquesPortee(staff, &etroit, xOrigine, debut, fin);
    if ((*staff)->affichage.traceLignes[kAfficheFXs] != 0 && gFXsPorteeHooks.afficheFXsPortee != nullptr)
        gFXsPorteeHooks.afficheFXsPortee(staff, &etroit, xOrigine, debut, fin);
    // The text lines' guides and labels (a lyrics staff draws them as its background).
    if (gTextesPorteeHooks.traceFondLigneTextes != nullptr && (*staff)->typePortee != kPorteeParole &&
        ((*staff)->affichage.traceLignes[kAfficheLigneTexte1] != 0 || (*staff)->affichage.traceLignes[kAfficheLigneTexte2] != 0))
    {
        // From the staff's own left: the labels stand at its start, before its clef.
        Rect fond = rect;
        fond.left = (*staff)->miseEnPage.aireEcran.left;
        gTextesPorteeHooks.traceFondLigneTextes(staff, &fond);
    }
    // stub: view objects hang from the staff once their drawing lands; the guide line along the
    // staff's bottom waits for a guide-line switch and colour in the preferences, which have
    // neither
    // The brackets stand where the bar lines do: after the start area a system opens with.
    AfficheLignesPartRuptures(staff, Sature16(xOrigine), short(zone), debut, fin);

    const short dernier = short(CvtTempsEnMesure(score, fin - 3) + 1);
    const VecteursPortee& v = (*staff)->vecteurs;
    short drapeau = premiereBarre;
    if (notesSeules == 0 && v.traceBarreMesure != nullptr) {
        for (int32_t m = premiereMesure; m < dernier; m++) {
            const int32_t x = x0 + XMesure(score, m) - xOrigine;
            if (m < n && (*table)[m].etatGroupe == 1) {
                drapeau = 1;
                continue;
            }
            TraceLimitePage((*score)->document, staff, short(m), Sature16(x));
            v.traceBarreMesure(staff, short(m), Sature16(x), (*staff)->miseEnPage.aireEcran.top,
                               m == premiereMesure ? 0 : drapeau, octet);
            drapeau = 1;
        }
    }

    // The signs, run by run; the labels a tablature collects on the way are drawn after them.
    if (gCrochetsTablaturePortee.initAffichageNotes != nullptr) gCrochetsTablaturePortee.initAffichageNotes();
    TraceSignesPortee(staff, x0, xOrigine, debut, fin);
    if (gCrochetsTablaturePortee.finAffichageNotes != nullptr) gCrochetsTablaturePortee.finAffichageNotes(staff, -1, 1);
    if ((*staff)->typePortee == kPorteePisteNumerique && gPisteNumeriquePorteeHooks.affichePisteNumerique != nullptr)
        gPisteNumeriquePorteeHooks.affichePisteNumerique(score, staff, x0 - xOrigine, debut, fin);

    // The bar line that ends the system: inside the staff, its pen's width before the edge.
    if (v.traceBarreMesure != nullptr && (dernier > (*score)->nbMesures || notesSeules == 0)) {
        int32_t x = x0 + XMesure(score, dernier) - xOrigine;
        const int32_t epaisseur = EpaisseurGraphiquePixels(kGraphiqueBarreFine, GetDpiDest());
        x = std::min<int32_t>(x, etroit.right - epaisseur);
        TraceLimitePage((*score)->document, staff, dernier, Sature16(x));
        v.traceBarreMesure(staff, dernier, Sature16(x), (*staff)->miseEnPage.aireEcran.top, dernier == premiereMesure ? 0 : 1,
                           octet);
    }
    // The texts over everything else of the staff: text line 1 when shown, then the others when
    // text line 2 or the free texts are. Names the chord line writes from the notes are written
    // first when they are stale.
    if (gLignesTexteHooks.calculeAccordsPortee != nullptr) gLignesTexteHooks.calculeAccordsPortee(score, staff);
    const uint8_t* montre = (*staff)->affichage.traceLignes;
    if (gTextesPorteeHooks.afficheTextesPortee != nullptr) {
        if (montre[kAfficheLigneTexte1] != 0)
            gTextesPorteeHooks.afficheTextesPortee(staff, &etroit, x0, xOrigine, debut, fin, 1);
        if (montre[kAfficheLigneTexte2] != 0 || montre[kAfficheTextesLibres] != 0)
            gTextesPorteeHooks.afficheTextesPortee(staff, &etroit, x0, xOrigine, debut, fin, 0);
    } else if (montre[kAfficheTextesLibres] != 0) {
        AfficheTextesLibresPortee(staff, &etroit, xOrigine, debut, fin);
    }
    // The chord diagrams placed over the staff, when it shows them.
    if (montre[kAfficheDiagrammes] != 0 && gLignesTexteHooks.afficheDiagrammesPortee != nullptr)
        gLignesTexteHooks.afficheDiagrammesPortee(staff, &etroit, xOrigine, debut, fin);

    ForeColor(33);
    RestaureClip(sauve);
    return (*staff)->miseEnPage.hauteurEcran;
}

short AffichePorteeSansNotes(PorteeHandle staff, const Rect* aire, int32_t debut, int32_t fin, short premiereMesure,
                             short traceDivision, short premiereBarre, short debutSysteme, uint8_t octet)
{
    if (staff == nullptr) return 0;
    auto garde = (*staff)->vecteurs.traceNotes;
    (*staff)->vecteurs.traceNotes = TraceNotesVide;
    short h = AffichePorteeBrut(staff, aire, debut, fin, premiereMesure, traceDivision, premiereBarre, debutSysteme, 0,
                                octet);
    (*staff)->vecteurs.traceNotes = garde;
    return h;
}

short AfficheNotesPortee(PorteeHandle staff, const Rect* aire, int32_t debut, int32_t fin, short premiereMesure,
                         short traceDivision, short premiereBarre, short debutSysteme)
{
    return AffichePorteeBrut(staff, aire, debut, fin, premiereMesure, traceDivision, premiereBarre, debutSysteme, 1, 0);
}
