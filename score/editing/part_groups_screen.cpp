// Part groups on the screen: the bar-line extents of a staff, the rectangle of a group's sign and
// its drawing with the group's name.
#include "platform/curves/braces.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/palette.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/layout_modes.h"
#include "score/editing/part_groups.h"
#include "score/editing/staff_management.h"
#include "score/upcalls.h"
#include "score/conversions/zoom_partition.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/quickdraw_types.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cstring>

namespace {
const PartGroup* Groupes(Handle h, short* nb)
{
    *nb = GetNbPartGroups(h);
    return *nb > 0 ? reinterpret_cast<const PartGroup*>(*h) : nullptr;
}

// Here the staff count is a strict bound with no exemption for a negative one: with 0 staves every
// group is refused.
bool GroupeValide(const PartGroup& g, short nbPortees)
{
    return g.sorte >= kPartGroupAccolade && g.sorte <= kPartGroupBande && g.premierePortee >= 0 &&
           g.dernierePortee >= g.premierePortee && g.dernierePortee < nbPortees;
}
bool AireVide(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

// The tablature serving the staff, as the screen sees it; false when there is none.
bool GeometrieTablature(PorteeHandle staff, short* haut, short* utile, short* hauteur, short* flags)
{
    *haut = *utile = *hauteur = *flags = 0;
    // The outputs are cleared beforehand because the bar-line code tests the flags even when there
    // is no tablature.
    return gScoreUpcalls.geometrieTablatureEcran != nullptr &&
           gScoreUpcalls.geometrieTablatureEcran(staff, haut, utile, hauteur, flags) != 0;
}
}  // namespace

// Vertical positions are offsets from the top of the staff's screen area: basLigneEcran leads down
// to the reference line, and the line counts times the line spacing lead back up from it. A null
// staff gives 0.
short CalculePosLigneEcranBarreMesure(PorteeHandle staff, short code)
{
    if (staff == nullptr) return 0;
    if (code == 4) {
        // The bottom of the staff above: the nearest one before it that has an area.
        PartitionHandle score = (*staff)->partition;
        short i = (*staff)->index;
        // The staff itself is the fallback, so the first staff, or one with only empty areas above
        // it, gets its own bottom.
        PorteeHandle cible = staff;
        if (score != nullptr && (*score)->portees != nullptr && i >= 0 && i < (*score)->nbPortees)
            for (short k = short(i - 1); k >= 0; k--)
                if (!AireVide((*(*score)->portees[k])->miseEnPage.aireEcran)) {
                    cible = (*score)->portees[k];
                    break;
                }
        return short((*cible)->miseEnPage.aireEcran.top + (*cible)->miseEnPage.basLigneEcran);
    }
    const BlocMiseEnPage& mp = (*staff)->miseEnPage;
    int32_t haut = mp.aireEcran.top;
    if (code == 0) return short(haut);
    if (code == 3) return mp.aireEcran.bottom;
    short tabHaut, tabUtile, tabHauteur, tabFlags;
    bool tablature = GeometrieTablature(staff, &tabHaut, &tabUtile, &tabHauteur, &tabFlags);
    // True when the tablature alone sets the extent: a tablature staff whose flag bit 2 is clear.
    // Otherwise a tablature widens the extent of the staff lines.
    bool seule = (*staff)->typePortee == kPorteeTablature && (tabFlags & 2) == 0;
    if (code == 1) {
        // With an area top of 100, basLigneEcran 40, lignesHaut 4 and a spacing of 6, y is 100 +
        // 40 - 24 = 116. A tablature at offset 50 starts at 150, so the minimum keeps 116, while a
        // tablature alone gives 150.
        int32_t y = haut + mp.basLigneEcran - int32_t(float(mp.lignesHaut) * mp.interligneEcran);
        if (tablature) y = seule ? haut + tabHaut : std::min<int32_t>(y, haut + tabHaut);
        return short(y);
    }
    // Code 2, and any code not handled above, ends here. With the same figures, lignesBas 0 gives
    // 140; a tablature at offset 50 with a useful height of 30 ends at 180, and the maximum takes
    // that.
    int32_t y = haut + mp.basLigneEcran - int32_t(float(mp.lignesBas) * mp.interligneEcran);
    if (tablature) y = seule ? haut + tabHaut + tabUtile : std::max<int32_t>(y, haut + tabHaut + tabUtile);
    return short(y);
}

// A null staff leaves both outputs untouched, so the caller must give them a value first. Either
// pointer may be null when only one end is wanted.
void CalculePosLigneDebutEtFinPortee(PorteeHandle staff, short, short* haut, short* bas)
{
    if (staff == nullptr) return;
    staff = CvtPorteeEnPorteeDebutFusion(staff);
    PartitionHandle score = (*staff)->partition;
    // In page and print modes the staff is prepared before its layout is read below; reading it
    // earlier could give the geometry of another drawing.
    if ((EstModePage(score) || EstModeImpression(score)) && gScoreUpcalls.prepareDraw != nullptr)
        gScoreUpcalls.prepareDraw(staff);
    const BlocMiseEnPage& mp = (*staff)->miseEnPage;
    // The shift by staff type applies to the top only.
    short delta = gScoreUpcalls.calculeDeltaPixelSelonTypePortee != nullptr
                      ? gScoreUpcalls.calculeDeltaPixelSelonTypePortee(staff)
                      : short(0);
    if (haut != nullptr) *haut = short(mp.aireEcran.top + delta);
    if (bas == nullptr) return;
    short tabHaut, tabUtile, tabHauteur, tabFlags;
    // Lyrics and digital-track staves are spanned down to the end of their area. A tablature
    // counts with its full height here, not the useful height the bar lines take, and other staves
    // end at basLigneEcran.
    if ((*staff)->typePortee == kPorteeParole || (*staff)->typePortee == kPorteePisteNumerique)
        *bas = mp.aireEcran.bottom;
    else if (GeometrieTablature(staff, &tabHaut, &tabUtile, &tabHauteur, &tabFlags))
        *bas = short(mp.aireEcran.top + tabHaut + tabHauteur);
    else
        *bas = short(mp.aireEcran.top + mp.basLigneEcran);
}

// The rectangle is emptied before the other checks, so a return of 0 never leaves old coordinates
// in it. Staves are chosen first, then the horizontal edges, then the vertical ones.
short CalculeAirePartGroupEcran(DialogPartition* document, const void* systeme, short index, Rect* aire)
{
    if (aire == nullptr) return 0;
    *aire = Rect{0, 0, 0, 0};
    if (document == nullptr || document->partitionEditee == nullptr) return 0;
    PartitionHandle score = document->partitionEditee;
    short nb;
    const PartGroup* groupes = Groupes((*score)->partGroups, &nb);
    if (index < 0 || index >= nb) return 0;
    // A copy, since the calls below may move the block the pointer aims into.
    PartGroup g = groupes[index];
    short n = (*score)->portees != nullptr ? (*score)->nbPortees : short(0);
    // A group naming staves the score does not have is not drawn.
    if (!GroupeValide(g, n)) return 0;
    SetDpiPartition(score);
    // Both ends become the first staff of their fusion, so a group whose staves are all fused
    // together has f == l and is treated as covering one staff.
    short f = CvtIndexPorteeEnIndexPorteeDebutFusion(score, g.premierePortee);
    short l = CvtIndexPorteeEnIndexPorteeDebutFusion(score, g.dernierePortee);
    int32_t droite;
    if (systeme != nullptr) {
        // A page system: the group spans the staves the system lists, from its left edge.
        constexpr short kMax = 512;
        short listees[kMax];
        short gauche = 0;
        short compte = gScoreUpcalls.getPorteesSystemePage != nullptr
                           ? gScoreUpcalls.getPorteesSystemePage(systeme, listees, kMax, &gauche)
                           : short(0);
        // The group runs from the first listed staff at or after its first to the last listed
        // staff at or before its last (a hidden last staff does not stretch it over the next).
        short haut = -1, bas = -1;
        // The top is set once and the bottom is overwritten by each later match. For group 1..4
        // without fusion and a system listing 0, 2, 3, 5, the top becomes 2 and the bottom 2, then
        // 3; staff 5 lies past the group.
        for (short k = 0; k < compte; k++) {
            if (listees[k] < 0 || listees[k] >= n) continue;
            short debut = CvtIndexPorteeEnIndexPorteeDebutFusion(score, listees[k]);
            if (haut < 0 && listees[k] >= f && debut <= l) haut = debut;
            if (listees[k] <= g.dernierePortee && debut >= f) bas = debut;
        }
        // The system lists no staff of this group, so nothing is drawn there.
        if (haut < 0 || bas < 0) return 0;
        f = haut;
        l = bas;
        droite = gauche;
    } else {
        // On the ribbon the sign ends at the right of the key zone, counted from the document's
        // origin plus a left indent of 24 or 12.
        droite = document->origineH + (pref.grandRetraitGauche ? 24 : 12) + (*score)->largeurZoneCle;
    }
    // Tested after fusion and hidden staves are resolved: a group over several staves that comes
    // down to one disappears too, unless it is allowed over a single staff.
    if (l < f || (l == f && !g.uneSeulePorteePermise)) return 0;
    int32_t gauche;
    // The sign's width before zoom is 4, or 10 for a brace, halved over a single staff.
    if (g.sorte != kPartGroupAccolade)
        gauche = droite - Zoom(4);
    else
        gauche = droite - (f == l ? Zoom(10) / 2 : Zoom(10));
    // The offset moves both edges left and so keeps the width. At a zoom of 1, a right edge of 100
    // and an offset of 14 place a brace from 76 to 86.
    int32_t dx = Zoom(g.decalageH);
    short haut = 0, bas = 0, inutile = 0;
    CalculePosLigneDebutEtFinPortee((*score)->portees[f], 0, &haut, &inutile);
    CalculePosLigneDebutEtFinPortee((*score)->portees[l], 0, &inutile, &bas);
    int32_t h = haut, b = bas;
    // The extensions lengthen a sign over several staves only; over a single staff they are
    // ignored.
    if (f != l) {
        h -= Zoom(g.extensionHaut);
        b += Zoom(g.extensionBas);
    }
    // The edges are computed in 32 bits and clamped, as zoomed offsets could otherwise wrap round
    // in a short.
    auto court = [](int32_t v) { return short(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
    *aire = Rect{court(h), court(gauche - dx), court(b), court(droite - dx)};
    return 1;
}

// Groups are drawn in table order, so a later one covers an earlier one where they overlap.
// CalculeAirePartGroupEcran decides for each whether it shows and where, and the name is placed
// from the same rectangle.
void DrawPartGroupSystem(DialogPartition* document, short, const void* systeme)
{
    if (document == nullptr || document->partitionEditee == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    // Values used when no style callback is installed.
    short epaisseur = 2, courbure = 4, poids = 3, crochet = 4;
    if (gScoreUpcalls.getStylePartGroup != nullptr)
        gScoreUpcalls.getStylePartGroup(score, &epaisseur, &courbure, &poids, &crochet);
    bool impression = EstModeImpression(score);
    bool page = EstModePage(score);
    bool aides = gScoreUpcalls.isAidesEcranModePage != nullptr && gScoreUpcalls.isAidesEcranModePage(document);
    short nb = GetNbPartGroups((*score)->partGroups);
    for (short k = 0; k < nb; k++) {
        Rect r;
        if (!CalculeAirePartGroupEcran(document, systeme, k, &r)) continue;
        // The record is copied: drawing text may move memory.
        PartGroup g = reinterpret_cast<const PartGroup*>(*(*score)->partGroups)[k];
        // The pen and colour are reset for each group, as drawing the one before may have changed
        // them.
        PenNormal();
        ForeColor(blackColor);
        switch (g.sorte) {
        // The brace's thickness and curvature are zoomed here, while the bracket weights and hook
        // sizes are passed as they are.
        case kPartGroupAccolade: DrawAccolade(&r, short(Zoom(epaisseur)), short(Zoom(courbure))); break;
        case kPartGroupCrochet: DrawBracket(&r, 1, 1, poids, crochet); break;
        case kPartGroupCrochetHaut: DrawBracket(&r, 1, 0, poids, crochet); break;
        case kPartGroupCrochetBas: DrawBracket(&r, 0, 1, poids, crochet); break;
        case kPartGroupCrochetSimple: DrawBracket(&r, 0, 0, poids, crochet); break;
        default:
            // Unknown kinds were refused with the rectangle, so only bands come here. They are
            // painted on the ribbon, in page mode only with the screen aids on, and not when
            // printing.
            if (!impression && (!page || aides)) {
                SetForeColor(247);
                PaintRect(&r);
                ForeColor(blackColor);
            }
            break;
        }
        // The full name on the ribbon and on a page's first system, the abbreviation elsewhere.
        bool complet = systeme == nullptr ||
                       (gScoreUpcalls.isSystemeNomsComplets != nullptr && gScoreUpcalls.isSystemeNomsComplets(systeme));
        const char* texte = complet ? g.nom : g.nomAbrege;
        const TextStyle& style = complet ? g.styleNom : g.styleNomAbrege;
        // Both name buffers have the same size, so this bound serves either; it also stops the
        // count at the buffer's end if the terminator is missing.
        int32_t longueur = int32_t(strnlen(texte, sizeof g.nom));
        if (longueur == 0) continue;
        int32_t largeur = 0, hauteur = 0;
        TextBoxStyleSize(texte, longueur, &style, &largeur, &hauteur, 1);
        // The text ends 6 units before the sign, shifted by the name's own offset. At a zoom of 1,
        // with a sign at 76, a width of 40 and no offset, it runs from 30 to 70, so a longer name
        // grows to the left.
        int32_t gauche = r.left - largeur + Zoom((complet ? g.nomDx : g.nomAbregeDx) - 6);
        // Centred on the sign's height: between 100 and 200, a text 20 high starts at 140 before
        // its vertical offset.
        int32_t haut = (r.top + r.bottom - hauteur) / 2 + Zoom(complet ? g.nomDy : g.nomAbregeDy);
        Rect boite = {short(haut), short(gauche), short(haut + hauteur), short(gauche + largeur)};
        TextBoxStyleZoom(texte, longueur, &boite, 0, &style, complet ? g.rotationNom : g.rotationNomAbrege, 0, 1);
    }
}
