// Beamed groups: beam line, stems, full and partial beams, tuplet records.
#include "notation/notes/beamed_groups.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/single_stems.h"
#include "notation/notes/tuplets.h"
#include "notation/pages/display_modes.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/saturation.h"
#include "toolbox/graphics/quickdraw.h"

#include <algorithm>
#include <cstdlib>

int16_t LastnBarres = -1;
int16_t LastColonne = 0, LastLigne = 0, LastColDest = 0, LastLinDest = 0, LastSens = 0;

namespace {

void TraceUneSeule(PorteeHandle staff, int16_t k, int16_t draw, Handle tablature)
{
    TraceQueueUneSeuleNote(staff, k, k, 0, draw, tablature);
}

int16_t XTige(const Queue& e) { return Sature16(int32_t(e.x) + e.dxTige); }

// Adds a segment to the open run; a change of count strokes the run up to the segment's start.
void AjouteSegment(int16_t nombre, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int16_t sens, int16_t draw)
{
    if (nombre == -1) nombre = LastnBarres;
    if (nombre != LastnBarres) {
        if (LastnBarres >= 0 && draw != 0)
            TraceBarres(LargeurBarre, EcartBarre, LastnBarres, LastColonne, LastLigne, Sature16(x0), Sature16(y0), LastSens);
        LastnBarres = nombre;
        LastColonne = Sature16(x0);
        LastLigne = Sature16(y0);
    }
    LastColDest = Sature16(x1);
    LastLinDest = Sature16(y1);
    LastSens = sens;
}

// The length of a beam segment from a stem toward a neighbour dx away, by how many beams each has.
int32_t LongueurSegment(int16_t ici, int16_t voisin, int32_t dx, int32_t h)
{
    if (ici > voisin) return std::min(dx / 3, h);
    if (ici == voisin) return dx / 2;
    return h < dx / 3 ? dx - h : 2 * dx / 3;
}

void TraceCroixGrise(int16_t x, int16_t y)
{
    SetRGBForeColor(0xC000, 0xC000, 0xC000);
    PenSize(1, 1);
    MoveTo(x - 2, y - 2);
    LineTo(x + 2, y + 2);
    MoveTo(x - 2, y + 2);
    LineTo(x + 2, y - 2);
    ResetForeColor();
}

bool EnImpression(PorteeHandle staff)
{
    return (*staff)->partition != nullptr && IsModeImpressionPartition((*staff)->partition) != 0;
}

void CouleurEntree(PorteeHandle staff, const Queue& e)
{
    int16_t c = CouleurTraitPortee(staff, e.couleur);
    if (c > 0) SetForeColor(c);
}

// The slope an engraver gives the beam of group i..j, whose stem ends at their standard lengths are
// a (first) and b (last): none when an inner stem end reaches as far toward the beam as the
// nearer outer one (a concave or repeated figure), else half the outer ends' difference (a second
// slopes a quarter interline, a fifth one interline), at most one interline over a close group and
// two over a wide one, and never steeper than a quarter of the group's width.
int32_t PenteGraveur(const Queue* q, int16_t i, int16_t j, bool bas, int32_t a, int32_t b, int32_t interligne)
{
    const int32_t proche = bas ? std::max(a, b) : std::min(a, b);
    for (int16_t k = int16_t(i + 1); k < j; k++) {
        const int32_t y = bas ? q[k].yMax : q[k].yMin;
        if (bas ? y >= proche : y <= proche) return 0;
    }
    const int32_t largeur = std::abs(int32_t(q[j].x) - q[i].x);
    const int32_t plafond = std::min({std::clamp(largeur / 6, interligne, 2 * interligne), largeur / 4});
    return std::min(std::abs(b - a) / 2, std::max(plafond, int32_t(0)));
}

// Fits the beam line of group i..j and brings every stem end onto it.
void AjusteLigneBarres(PorteeHandle staff, int16_t i, int16_t j)
{
    Queue* q = TabQueue;
    const bool bas = q[i].tigeEnBas != 0;
    const int p = (*staff)->affichage.penteMaxBarres;
    // A staff without a limit (100) beams from outer stem end to outer stem end; any other gets the
    // engraver's slope, held to its limit.
    if (p != 100) {
        int32_t& a = bas ? q[i].yMax : q[i].yMin;
        int32_t& b = bas ? q[j].yMax : q[j].yMin;
        const int32_t interligne = std::max<int32_t>(int32_t((*staff)->miseEnPage.interligneEcran), 1);
        const int64_t m = int64_t(interligne) * (j - i + 1) * std::max(p, 0) / 50;
        const int32_t pente = int32_t(std::min<int64_t>(PenteGraveur(q, i, j, bas, a, b, interligne), m));
        // The end nearer the beam stays; the other comes toward it.
        if (!bas) {
            if (a <= b) b = a + pente;
            else a = b + pente;
        } else {
            if (a >= b) b = a - pente;
            else a = b - pente;
        }
    }
    int16_t F = 0;
    for (int16_t k = i; k <= j; k++) F = std::max(F, NbCrochetsAffiches(q[k], false));
    const int32_t y1 = bas ? q[i].yMax : q[i].yMin;
    const int32_t y2 = bas ? q[j].yMax : q[j].yMin;
    const int32_t x1 = q[i].x, x2 = q[j].x;
    auto ligne = [&](int16_t k) -> int32_t {
        if (x2 == x1) return (y1 + y2) / 2;
        return int32_t(y1 + int64_t(y2 - y1) * (q[k].x - x1) / (x2 - x1));
    };
    int32_t decalage = 0;
    const int32_t pile = F > 2 ? (F - 2) * Zoom(LargeurBarre + EcartBarre) / 4 : 0;
    if (!bas) {
        for (int16_t k = i; k <= j; k++) decalage = std::max(decalage, ligne(k) - q[k].yMin);
        decalage += pile;
        for (int16_t k = i; k <= j; k++) {
            q[k].yMin = ligne(k) - decalage;
            q[k].yBarre = Sature16(q[k].yMin);
        }
    } else {
        for (int16_t k = i; k <= j; k++) decalage = std::max(decalage, q[k].yMax - ligne(k));
        if (F != 0) decalage -= Zoom(LargeurBarre) / 4;
        decalage += pile;
        for (int16_t k = i; k <= j; k++) {
            q[k].yMax = ligne(k) + decalage;
            q[k].yBarre = Sature16(q[k].yMax);
        }
    }
}

// The beams entry k of group i..j draws on its left (gauche) or right side.
int16_t CoteVoisin(int16_t i, int16_t j, int16_t k, bool gauche)
{
    int16_t g = -2, d = -2;
    GetBeamLeftRight(i, j, k, false, &g, &d);
    return gauche ? g : d;
}

// Stems and beams of group i..j, the beam line already fitted.
void TraceGroupe(PorteeHandle staff, int16_t i, int16_t j, int16_t draw, Handle tablature, int32_t h)
{
    Queue* q = TabQueue;
    const int16_t largeurStyle = MotGraphique(GModeGraphique, kGraphiqueLargeurTige);
    const int32_t w = std::max<int32_t>(Zoom(largeurStyle) / 4, 1);
    if (q[i].tigeEnBas == 0)
        for (int16_t k = i; k <= j; k++) q[k].dxTige = Sature16(q[k].largeurCorps - w);
    // stub: a tablature's centred-stem option and stem offset are not read until tablatures draw.
    (void)tablature;
    const bool impression = EnImpression(staff);
    for (int16_t k = i; k <= j; k++) {
        Queue& e = q[k];
        const int16_t sx = XTige(e);
        ElargitTraceGrace(sx, e.yMin);
        ElargitTraceGrace(sx, e.yMax);
        if (e.nbBarres < 0 || draw == 0 || e.accrocheSource != 0 || e.accrocheDest != 0) {
            if (!impression) TraceCroixGrise(sx, e.yBarre);
        } else {
            FixeEpaisseurCouleur(LargeurTigeStyle(), -1, 288, CouleurTraitPortee(staff, e.couleur));
            MoveTo(sx, Sature16(e.yMin + 1));
            LineTo(sx, Sature16(e.yMax));
        }
        int16_t gauche = -2, droite = -2;
        GetBeamLeftRight(i, j, k, false, &gauche, &droite);
        CouleurEntree(staff, e);
        if (gauche >= -1 && e.accrocheDest == 0 && k > i) {
            const Queue& a = q[k - 1];
            const int32_t dx = int32_t(sx) - XTige(a);
            const int32_t dy = int32_t(e.yBarre) - a.yBarre;
            // Beside a written break the partial beams are measured by the beams that cross it.
            const int32_t L = e.barresCoupure != 0 ? LongueurSegment(gauche, CoteVoisin(i, j, int16_t(k - 1), false), dx, h)
                                                   : LongueurSegment(e.nbBarres, a.nbBarres, dx, h);
            int32_t x0 = sx - L;
            int32_t y0 = dx == 0 ? e.yBarre : (e.nbBarres == a.nbBarres ? e.yBarre - dy / 2 : e.yBarre - int32_t(int64_t(dy) * L / dx));
            if (x0 < 0)
                AjouteSegment(gauche, sx, e.yBarre, x0, y0, e.tigeEnBas, draw);
            else
                AjouteSegment(gauche, x0, y0, sx, e.yBarre, e.tigeEnBas, draw);
        }
        if (droite >= -1 && e.accrocheSource == 0 && k < j) {
            const Queue& b = q[k + 1];
            const int32_t dx = int32_t(XTige(b)) - sx;
            const int32_t dy = int32_t(b.yBarre) - e.yBarre;
            const int32_t L = b.barresCoupure != 0 ? LongueurSegment(droite, CoteVoisin(i, j, int16_t(k + 1), true), dx, h)
                                                   : LongueurSegment(e.nbBarres, b.nbBarres, dx, h);
            const int32_t y1 = dx == 0 ? e.yBarre : (e.nbBarres == b.nbBarres ? e.yBarre + dy / 2 : e.yBarre + int32_t(int64_t(dy) * L / dx));
            AjouteSegment(droite, sx, e.yBarre, sx + L, y1, e.tigeEnBas, draw);
        }
    }
    if (draw != 0 && LastnBarres >= 0)
        TraceBarres(LargeurBarre, EcartBarre, LastnBarres, LastColonne, LastLigne, LastColDest, LastLinDest, LastSens);
    LastnBarres = -2;
}

// The tuplet runs of entries first..last go to the list for the bracket pass.
void CollecteTuplets(PorteeHandle staff, int16_t first, int16_t last, int16_t draw)
{
    Queue* q = TabQueue;
    const int16_t tete = (*staff)->miseEnPage.largeurTeteEcran;
    int16_t s = first;
    while (s <= last) {
        int16_t e = s;
        while (e < last && q[e + 1].nuplet.chiffres == q[s].nuplet.chiffres) e++;
        if (e != first && q[e - 1].barreSuivante == 0) q[e].dxTige = tete;
        TextFontMusicale(staff, int16_t(int32_t((*staff)->affichage.tailleSymboles) * q[s].taille / 100));
        const int16_t crochet = (q[s].nuplet.options & kNupletCourbe) != 0 ? int16_t(5) : int16_t(q[s].nuplet.crochet);
        if (draw != 0 && NupletN(q[s].nuplet) != 0) {
            for (int16_t k = s; k <= e; k++) {
                EltTuplet r{};
                r.moved = 0;
                r.first = k == s ? 1 : 0;
                r.beamed = 1;
                r.largeur = tete;
                r.inverse = (q[k].nuplet.options & kNupletInverse) != 0 ? 1 : 0;
                r.crochet = crochet;
                r.entry = q[k];
                AjouteTuplet(r);
            }
        }
        s = int16_t(e + 1);
    }
}
}  // namespace

int16_t NbCrochetsAffiches(const Queue& e, bool shiftedStyle)
{
    int16_t f = e.nbBarres;
    // stub: the shifted rhythm style of tablatures remaps the counts once tablatures draw.
    (void)shiftedStyle;
    if (f <= 0 && NupletN(e.nuplet) != 0) f = f == 0 ? int16_t(-997) : int16_t(-1);
    return f;
}

void GetBeamLeftRight(int16_t first, int16_t last, int16_t k, bool shiftedStyle, int16_t* left, int16_t* right)
{
    const Queue* q = TabQueue;
    int16_t g, d;
    if (k == first) {
        g = -2;
        d = NbCrochetsAffiches(q[k], shiftedStyle);
    } else if (k == last) {
        g = NbCrochetsAffiches(q[k], shiftedStyle);
        d = -2;
    } else {
        int16_t prev = NbCrochetsAffiches(q[k - 1], shiftedStyle);
        const int16_t cur = NbCrochetsAffiches(q[k], shiftedStyle);
        int16_t next = NbCrochetsAffiches(q[k + 1], shiftedStyle);
        const bool coupeGauche = q[k].debutDecoupe != 0;
        const bool coupeDroite = q[k + 1].debutDecoupe != 0;
        auto coupe = [&](int16_t& voisin, bool cote, bool memeQueMin) {
            if (!cote) return;
            switch (curModeDecoupeDemiTemps) {
            case 2:
                if (memeQueMin && cur > 1) {
                    voisin = int16_t(cur - 1);
                    break;
                }
                [[fallthrough]];
            case 1:
                if (minNbBarresDecoupe < cur) voisin = minBarresInTabQueue;
                break;
            case 3:
                if (minNbBarresDecoupe < cur) voisin = std::max<int16_t>(int16_t(minBarresInTabQueue - 1), 1);
                break;
            case 4:
                if (minNbBarresDecoupe < cur) voisin = 1;
                break;
            default:
                break;
            }
        };
        coupe(prev, coupeGauche, minBarresInTabQueue == cur && cur == prev);
        coupe(next, coupeDroite, minBarresInTabQueue == cur && cur == next);
        // A break the document writes keeps its own count of beams across.
        if (q[k].barresCoupure != 0 && prev > q[k].barresCoupure) prev = q[k].barresCoupure;
        if (q[k + 1].barresCoupure != 0 && next > q[k + 1].barresCoupure) next = q[k + 1].barresCoupure;
        if (next < cur && prev >= cur) {
            g = cur;
            d = next;
        } else if (next < cur) {
            bool versGauche;
            if (prev < next) versGauche = true;
            else if (prev > next) versGauche = false;
            else versGauche = coupeGauche || (!coupeGauche && !coupeDroite && q[k - 1].duree > q[k + 1].duree);
            if (versGauche) {
                g = prev;
                d = cur;
            } else {
                g = cur;
                d = next;
            }
        } else if (prev < cur) {
            g = prev;
            d = cur;
        } else {
            g = cur;
            d = cur;
        }
    }
    if (q[k].accrocheSource != 0) d = 0;
    if (q[k].accrocheDest != 0) g = 0;
    *left = g;
    *right = d;
}

void TraceQueuePlusieursNote(PorteeHandle staff, int16_t first, int16_t last, int16_t draw, Handle tablature)
{
    if (staff == nullptr || TabQueue == nullptr || first < 0) return;
    // Entries past the table's count were never filled (a run longer than the table stops there).
    if (last >= nbQueue) last = int16_t(nbQueue - 1);
    if (first > last) return;
    const int32_t h = Zoom((*staff)->affichage.longueurBarrePartielle);
    int16_t k = first;
    while (k <= last) {
        if (TabQueue[k].barreSuivante == 0) {
            TraceUneSeule(staff, k, draw, tablature);
            k++;
            continue;
        }
        int16_t j = k;
        while (j < last && TabQueue[j].barreSuivante != 0) j++;
        LastnBarres = -1;
        if (j == k) {
            TraceUneSeule(staff, k, draw, tablature);
        } else {
            AjusteLigneBarres(staff, k, j);
            TraceGroupe(staff, k, j, draw, tablature, h);
        }
        k = int16_t(j + 1);
    }
    const int16_t c = CouleurTraitPortee(staff, -1);
    if (c > 0) SetForeColor(c);
    CollecteTuplets(staff, first, last, draw);
}
