// The staves' screen rectangles in ribbon display and the page-limit lines.
#include "score/conversions/screen_areas.h"

#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/layout_modes.h"
#include "score/measure_table.h"
#include "score/editing/staff_management.h"
#include "score/upcalls.h"
#include "score/conversions/zoom_partition.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>

namespace {
// Pixels, not zoomed; HauteurRegle falls back on it only when no upcall gives the height.
constexpr short kHauteurRegle = 19;

short Marge() { return pref.grandRetraitGauche != 0 ? 24 : 12; }

short HauteurRegle(DialogPartition* document)
{
    // The upcall decides alone when it is set: regleAffichee is not consulted then.
    if (gScoreUpcalls.calculeHauteurRegle != nullptr) return gScoreUpcalls.calculeHauteurRegle(document);
    return document->regleAffichee != 0 ? kHauteurRegle : 0;
}

int32_t ValeurAscenseur(DialogPartition* document)
{
    // Without a vertical scroll bar or its upcall the scroll counts as 0, so the staves stack from
    // the unscrolled top.
    if (document->ascenseurVertical == nullptr || gScoreUpcalls.getValeurAscenseurVertical == nullptr) return 0;
    return gScoreUpcalls.getValeurAscenseurVertical(document);
}

// Rect fields are 16 bits wide: holding a sum at the limit (40000 becomes 32767) keeps it from
// wrapping round to a negative coordinate.
short Tient16(int32_t v) { return short(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

int32_t NbPortees(PartitionHandle score)
{
    // A null score, a missing staff table or a negative count all give 0, so the loops below need
    // no test of their own.
    if (score == nullptr || (*score)->portees == nullptr) return 0;
    return std::max<int32_t>((*score)->nbPortees, 0);
}

// Top equals bottom, so the rectangle is empty, yet it still tells at which height and between
// which sides the staff would lie.
Rect Ligne(short gauche, short y, short droite) { return Rect{y, gauche, y, droite}; }
}  // namespace

short CalculeHauteursBarres(DialogPartition* document)
{
    if (document == nullptr) return 0;
    return HauteurRegle(document);
}

void CalculeAireSelonMode(DialogPartition* document, short drapeaux, Rect* aire)
{
    if (document == nullptr || aire == nullptr) return;
    *aire = document->aireAffichage;
    PartitionHandle score = document->partitionEditee;
    // Tested before page display, since printing replaces the display area altogether and ignores
    // the flags.
    if (EstModeImpression(score)) {
        *aire = Rect{0, 0, 32767, 32767};
        return;
    }
    if (EstModePage(score)) return;
    // A set flag leaves its part out. With a display left of 0, an offset of 10 and a margin of
    // 12, no flags give a left of 22, and kAireSansMarge gives 10.
    if (!(drapeaux & kAireSansRetrait) && score != nullptr) aire->left = Tient16(aire->left + (*score)->retraitGauche);
    if (!(drapeaux & kAireSansMarge)) aire->left = Tient16(aire->left + Marge());
    if (!(drapeaux & kAireSansBarres)) aire->top = Tient16(aire->top + CalculeHauteursBarres(document));
}

void InitAiresEcranModeRuban(DialogPartition* document)
{
    if (document == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    short dpi = GetDpiDest();
    // hauteurEcran and the merge are handled at the score's resolution; the caller's is put back
    // at the end, so a return added in between must restore it too.
    SetDpiPartition(score);
    const Rect& affichage = document->aireAffichage;
    const short r = HauteurRegle(document);
    // y is the running top of the next staff. With a ruler of 19 and a scroll of 30 it starts at
    // -11; a staff 40 high then takes -11 to 29 and the next one starts at 29.
    short y = Tient16(r - ValeurAscenseur(document));
    const short gauche = Tient16(affichage.left + Marge());
    const short droite = affichage.right;
    PorteeHandle tete = nullptr;  // the head of a merged run whose area the next staves share
    for (int32_t k = 0; k < NbPortees(score); k++) {
        PorteeHandle staff = (*score)->portees[k];
        if (staff == nullptr) continue;
        Portee& p = **staff;
        // A hidden staff does not advance y. Being tested before the merge, it neither joins nor
        // closes a run that is open.
        if (p.visible == 0) {
            p.miseEnPage.aireEcran = Ligne(gauche, y, droite);
            continue;
        }
        if (tete != nullptr) {
            // The run's height is added once, from its head, when the staff not merged with its
            // successor is reached; until then y stays at the head's top.
            AppliquePorteeFusionne(tete, staff);
            if ((*staff)->fusionneAvecSuivante == 0) {
                y = Tient16(y + (*tete)->miseEnPage.hauteurEcran);
                tete = nullptr;
            }
            continue;
        }
        const short hauteur = p.miseEnPage.hauteurEcran;
        const int32_t bas = int32_t(y) + hauteur;
        // Staves wholly above or below the visible band. One whose bottom just touches the upper
        // limit still gets its full rectangle, while one starting exactly at the display's bottom
        // does not.
        if (bas < int32_t(affichage.top) + r || affichage.bottom <= y) {
            p.miseEnPage.aireEcran = Ligne(gauche, y, droite);
            if (p.fusionneAvecSuivante == 0) y = Tient16(y + hauteur);
            continue;
        }
        p.miseEnPage.aireEcran = Rect{y, gauche, Tient16(bas), droite};
        // y is held back for a head, because the staves merged with it lie in the same area.
        if (p.modeFusion != 0)
            tete = staff;
        else
            y = Tient16(y + hauteur);
    }
    SetDpiDest(dpi);
}

void CalculeAirePorteesInvisibles(DialogPartition* document)
{
    if (document == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    const Rect& affichage = document->aireAffichage;
    short y = Tient16(CalculeHauteursBarres(document) - ValeurAscenseur(document));
    for (int32_t k = 0; k < NbPortees(score); k++) {
        PorteeHandle staff = (*score)->portees[k];
        if (staff == nullptr) continue;
        // Visible staves only contribute their height here and keep their rectangles, so
        // hauteurEcran must be current before the call.
        if ((*staff)->visible == 0)
            (*staff)->miseEnPage.aireEcran = Ligne(Tient16(affichage.left + Marge()), y, affichage.right);
        else
            y = Tient16(y + (*staff)->miseEnPage.hauteurEcran);
    }
}

void TraceLimitePage(DialogPartition* document, PorteeHandle staff, short mesure, short x)
{
    if (document == nullptr || staff == nullptr || pref.afficheLimitesPage == 0) return;
    PartitionHandle score = document->partitionEditee;
    if (score == nullptr || mesure < 0 || mesure >= (*score)->nbMesures) return;
    EltMesureHandle table = GetTabEltMesureEcran(score);
    // The measure count and the table can disagree, so the entry is also checked against what the
    // handle holds. The cast relies on the negative test above.
    if (table == nullptr || uint32_t(mesure) >= GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure))
        return;
    const EltMesure& e = (*table)[mesure];
    if (e.debutSysteme == 0) return;
    RGBForeColor(&pref.couleurLimitesPage);
    // The line starts at the top of the staff's screen rectangle, which must therefore have been
    // laid out before.
    MoveTo(x, (*staff)->miseEnPage.aireEcran.top);
    PenSizeZoom(e.debutPage != 0 ? 4 : 1, 1, 72);
    Line(0, (*staff)->miseEnPage.hauteurEcran);
    // Colour and pen are put back so that whatever is drawn next does not inherit the page-limit
    // style.
    ForeColor(blackColor);
    PenNormal();
}
