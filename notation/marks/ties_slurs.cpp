// Ties and slurs: geometry and drawing.
#include "notation/marks/ties_slurs.h"

#include "notation/layout/graphic_mode.h"
#include "notation/marks/mark_glyphs.h"
#include "notation/marks/slur_params.h"
#include "notation/notes/cross_staff_hooks.h"
#include "notation/notes/grace_positions.h"
#include "notation/notes/link_points.h"
#include "notation/notes/note_heads.h"
#include "notation/pages/display_modes.h"
#include "notation/staves/stem_lengths.h"
#include "notation/staves/staff_types.h"
#include "platform/core/memory.h"
#include "platform/curves/bezier_shapes.h"
#include "platform/curves/braces.h"
#include "platform/curves/splines.h"
#include "platform/graphics/clipping.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_pixels.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/links.h"
#include "score/effect_records.h"
#include "score/measure_table.h"
#include "toolbox/graphics/quickdraw.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kTagLiaisons = FourCC('l', 'i', 'a', '1');

// One link kept for the post-pass.
struct LiaisonDifferee {
    int16_t portee;
    int32_t note;
    int32_t xDebutMesure;
    uint8_t tablature;
    uint8_t accroche;
};
Handle tabLiaison = nullptr;

short Court(int64_t v) { return short(std::clamp<int64_t>(v, -32767, 32767)); }
int32_t Tronque(double v) { return int32_t(std::clamp(v, -1e9, 1e9)); }

PorteeHandle PorteeIndex(PartitionHandle score, int32_t index)
{
    if (score == nullptr || index < 0 || index >= (*score)->nbPortees || (*score)->portees == nullptr) return nullptr;
    return (*score)->portees[index];
}

int32_t NbEntrees(EltMesureHandle t)
{
    return t != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(t)) / sizeof(EltMesure)) : 0;
}

// The link block of effect record `indexEffet`, or of the note's own record for -1.
bool LienLu(PorteeHandle staff, int32_t note, int16_t indexEffet, LiaisonCoule* l)
{
    const ParamEffet* r = ParamEffetLu(staff, indexEffet != -1 ? indexEffet : (*(*staff)->signes)[note].indexParamEffet);
    if (r == nullptr) return false;
    *l = r->liaison;
    return true;
}

// The destination of link `id` on `dest`: looked for from the source's time onwards, where a link
// kept in order has it, before the whole staff is searched. Drawing finds every link's end this
// way; a search from the first sign made long slurred scores slow.
int32_t ChercheDestination(PorteeHandle dest, int32_t id, int32_t tSource, PorteeHandle source, short accroche)
{
    if (dest == nullptr || id == 0 || (*dest)->signes == nullptr) return -1;
    const int32_t nb = (*dest)->nbSignes;
    int32_t i = std::min(CvtTempsEnIndexNote(dest, tSource), nb);
    const Signe* s = *(*dest)->signes;
    while (i > 0 && (s[i - 1].flags & kFlagAccord) != 0) i--;
    if (i > 0 && CvtIndexNoteEnTemps(dest, i - 1) <= tSource && CvtIndexNoteEnTemps(dest, i) > tSource) i--;
    while (i > 0 && (s[i - 1].flags & kFlagAccord) != 0) i--;
    for (int32_t k = i; k < nb; k++) {
        if (s[k].indexParamEffet == -1) continue;
        const ParamEffet* r = GetParamEffetIndexNote(dest, k);
        if (r == nullptr) continue;
        if ((accroche != 0 ? r->accroche.idDest : r->liaison.idDest) == id) return k;
    }
    return LocIdLiaisonDest(dest, id, source, accroche);
}

// The curve's points with their widths, for the spline routine.
void Points(SplinePoint* p, int32_t x1, int32_t y1, int32_t xc, int32_t yc, int32_t x2, int32_t y2, float bouts,
            float milieu)
{
    const int32_t xs[3] = {x1, xc, x2}, ys[3] = {y1, yc, y2};
    for (int k = 0; k < 3; k++) {
        p[k] = SplinePoint{};
        p[k].x = float(xs[k]);
        p[k].y = float(ys[k]);
        p[k].width = k == 1 ? milieu : bouts;
    }
}

void Ligne(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool pointille)
{
    if (pointille) {
        TraceLignePointillee(Court(x0), Court(y0), Court(x1), Court(y1), Court(Zoom(4)));
        return;
    }
    MoveTo(Court(x0), Court(y0));
    LineTo(Court(x1), Court(y1));
}

// The link's own colour, else its note's, else its staff's.
void CouleurLiaison(PorteeHandle staff, const LiaisonCoule& l, const Signe* signe)
{
    short c = l.couleur;
    if (c == 0 && signe != nullptr && CouleurSigne(*signe) > 0) c = CouleurSigne(*signe);
    if (c == 0) c = (*staff)->fichier.couleurs[0] > 0 ? (*staff)->fichier.couleurs[0] : 255;
    SetForeColorSigne(staff, c);
}

void TracePiece(const LiaisonCoule& l, const BigPt& a, const BigPt& c, const BigPt& b)
{
    TraceLiaisonCoule(float(l.tension) * 0.01f, short(l.forme), a.h, a.v, b.h, b.v, c.h, c.v, Zoom(l.epaisseur));
}

// The link split at the system breaks it crosses: each piece ends at the last bar line of its
// system and the next starts after the next system's clef and key. The chord of the whole link
// gives every piece its ends and its share of the control point, so that the pieces line up when
// the systems are put side by side.
void TraceCoupee(PartitionHandle score, const LiaisonCoule& l, int32_t xDebutMesure, int32_t m1, int32_t m2,
                 BigPt debut, const BigPt& controle, const BigPt& fin)
{
    EltMesureHandle table = GetTabEltMesureEcran(score);
    const double a = 1.0 / double(fin.h - debut.h);
    const double pente = double(fin.v - debut.v) * a;
    const double fx = double(controle.h - debut.h) * a;
    const bool plat = fin.v == debut.v;
    const double fy = plat ? 1.0 : double(controle.v - debut.v) / double(fin.v - debut.v);
    const BigPt origine = debut;
    int64_t x = int64_t(xDebutMesure) - Zoom(1);
    for (int32_t m = m1; m < m2; m++) {
        x += CvtMesureEnTaillePixelEcran(score, m);
        if (m + 1 >= NbEntrees(table) || (*table)[m + 1].debutSysteme == 0 || x <= debut.h) continue;
        const int32_t ye = Tronque(double(origine.v) + pente * double(x - origine.h));
        BigPt bout = {int32_t(x), ye};
        BigPt c = {Tronque(double(debut.h) + fx * double(x - debut.h)),
                   ye == debut.v ? controle.v : Tronque(double(debut.v) + fy * double(ye - debut.v))};
        TracePiece(l, debut, c, bout);
        debut = {int32_t(x + CvtMesureEnTailleEcranClePixel(score, m + 1) + Zoom(2)), ye};
    }
    const BigPt c = {Tronque(double(debut.h) + fx * double(fin.h - debut.h)),
                     plat ? controle.v : Tronque(double(debut.v) + fy * double(fin.v - debut.v))};
    TracePiece(l, debut, c, fin);
}

void Differe(PorteeHandle staff, int32_t note, int32_t xDebutMesure, short tablature, uint8_t accroche)
{
    if (tabLiaison == nullptr) tabLiaison = NewHandleMem(0, kTagLiaisons);
    if (tabLiaison == nullptr) return;
    const LiaisonDifferee e = {(*staff)->index, note, xDebutMesure, uint8_t(tablature != 0), accroche};
    PtrAndHandMem(&e, tabLiaison, sizeof e);
}

}  // namespace

void TraceLiaisonCoule(float tension, short forme, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xc,
                       int32_t yc, int32_t largeur)
{
    if (std::abs(int64_t(x1) - x2) > 10000) return;
    SplinePoint p[3];
    const int pas = pref.renduLisse != 0 ? 20 : 40;
    switch (forme) {
    case kFormeCourbe: {
        // A tension read from a file may be negative: it then counts as none.
        const float t = SystemDependantCanDrawBezier() ? 6.0f + 6.0f * std::sqrt(std::max(tension, 0.0f)) : 6.0f;
        Points(p, x1, y1, xc, yc, x2, y2, float(largeur / 4), float(largeur));
        cspline(pref.renduLisse, p, 3, t, pas);
        return;
    }
    case kFormeCourbePointillee: {
        // Round dots of the straight kinds' pen width along the curve through the control point,
        // painted as ovals so that a page recorded as a picture keeps them at any scale.
        const double d = std::max(double(largeur) / 5.0, 1.0);
        const double cx = 2.0 * xc - (double(x1) + x2) / 2.0, cy = 2.0 * yc - (double(y1) + y2) / 2.0;
        const double longueur = std::hypot(double(xc) - x1, double(yc) - y1) + std::hypot(double(x2) - xc, double(y2) - yc);
        const int n = int(std::clamp(longueur / (2.2 * d), 1.0, 2000.0));
        for (int k = 0; k <= n; k++) {
            const double t = double(k) / n, u = 1.0 - t;
            const double x = u * u * x1 + 2.0 * u * t * cx + t * t * x2;
            const double y = u * u * y1 + 2.0 * u * t * cy + t * t * y2;
            const Rect point = {Court(int32_t(std::lround(y - d / 2))), Court(int32_t(std::lround(x - d / 2))),
                                Court(int32_t(std::lround(y + d / 2))), Court(int32_t(std::lround(x + d / 2)))};
            PaintOval(&point);
        }
        return;
    }
    default: break;
    }
    const short plume = short(std::clamp<int32_t>(largeur / 5, 1, 32767));
    PenSize(plume, plume);
    const bool vertical = x1 == x2;
    // Both bracket kinds open to the right when their ends share an x: the control height, taken
    // from the chord's slope, has no value there.
    int32_t h = 0;
    if (!vertical) h = Tronque(double(yc) - (double(y1) + double(y2 - y1) * double(xc - x1) / double(x2 - x1)));
    switch (forme) {
    case kFormeCrochet:
    case kFormeCrochetPointille: {
        const bool pointille = forme == kFormeCrochetPointille;
        if (vertical) {
            const int32_t xo = x2 + Zoom(4);
            Ligne(x2, y1, xo, y1, pointille);
            Ligne(xo, y1, xo, y2, pointille);
            Ligne(xo, y2, x2, y2, pointille);
        } else {
            Ligne(x1, y1, x1, y1 + h, pointille);
            Ligne(x1, y1 + h, x2, y2 + h, pointille);
            Ligne(x2, y2 + h, x2, y2, pointille);
        }
        break;
    }
    case kFormeOnde: TraceLigneOnde(Court(x1), Court(y1), Court(x2), Court(y2), Court(Zoom(16))); break;
    case kFormeDroite: Ligne(x1, y1, x2, y2, false); break;
    case kFormeDroitePointillee: Ligne(x1, y1, x2, y2, true); break;
    default: break;
    }
    PenSize(1, 1);
}

short IsNoteInAccord(const Signe* signes, int32_t index)
{
    if (signes == nullptr || index < 0) return 0;
    if ((signes[index].flags & kFlagAccord) != 0) return 1;
    return index > 0 && (signes[index - 1].flags & kFlagAccord) != 0 ? 1 : 0;
}

short CalculeCoordonneesLiaison(short ecran, PorteeHandle staff, int32_t note, short tablature, int16_t indexEffet,
                                BigPt* debut, BigPt* controle, BigPt* fin, short* forme, short accroche,
                                PorteeHandle* porteeDest, int32_t* noteDest)
{
    if (staff == nullptr || (*staff)->signes == nullptr || note < 0 || note >= (*staff)->nbSignes) return 0;
    if (accroche != 0)
        return short(CalculeCoordonneesAccroche(uint8_t(ecran), staff, note, uint8_t(tablature), indexEffet, debut,
                                                controle, fin, porteeDest, noteDest) != 0);
    LiaisonCoule l;
    if (!LienLu(staff, note, indexEffet, &l) || l.idSource == 0) return 0;
    PartitionHandle score = (*staff)->partition;
    PorteeHandle dest = l.porteeDest < 0 ? staff : PorteeIndex(score, l.porteeDest);
    const int32_t j = ChercheDestination(dest, l.idSource, CvtIndexNoteEnTemps(staff, note), staff, 0);
    if (j < 0) return 0;
    const bool lie = IsCoulePourLie(staff, note) != 0;
    int32_t x1, y1, x2, y2;
    if (!GetCoordonneesTeteNoteAccroche(staff, note, 1, lie ? 1 : 0, 0, tablature, ecran, &x1, &y1)) return 0;
    if (!GetCoordonneesTeteNoteAccroche(dest, j, 1, lie ? 0 : 1, 0, tablature, ecran, &x2, &y2)) return 0;
    BigPt a, b;
    float interligne;
    if (ecran != 0 && tablature != 0 && (*staff)->typePortee != kPorteeTablature) {
        // Under a staff the link keeps to its tablature's strings: three quarters of a spacing off
        // each label, on the side its stored offset asks for.
        auto decalage = [](PorteeHandle p, int32_t k, int16_t dy) -> int32_t {
            int32_t y = 0;
            float ecart = 0;
            if (dy == 0 || gPositionNoteTablature == nullptr || !gPositionNoteTablature(p, k, 1, &y, &ecart)) return 0;
            return int32_t((dy > 0 ? 0.75f : -0.75f) * ecart);
        };
        a = {x1 + Zoom(l.dxDebut), y1 + decalage(staff, note, l.dyDebut)};
        b = {x2 + Zoom(l.dxFin), y2 + decalage(dest, j, l.dyFin)};
        interligne = (*staff)->miseEnPage.interligneEcran;
    } else if (ecran != 0) {
        a = {x1 + Zoom(l.dxDebut), y1 + Zoom(l.dyDebut)};
        b = {x2 + Zoom(l.dxFin), y2 + Zoom(l.dyFin)};
        interligne = (*staff)->miseEnPage.interligneEcran;
    } else {
        a = {x1 + ZoomRuban(score, l.dxDebut), y1 + ZoomRuban(score, l.dyDebut)};
        b = {x2 + ZoomRuban(score, l.dxFin), y2 + ZoomRuban(score, l.dyFin)};
        interligne = (*staff)->ruban.interligneRuban;
    }
    const int64_t il = std::isfinite(interligne) ? int64_t(std::clamp(interligne, -1e6f, 1e6f)) : 0;
    const BigPt c = {int32_t(a.h + (int64_t(b.h) - a.h) * l.ratioX / 1000),
                     int32_t((int64_t(a.v) + b.v) / 2 + il * l.ratioY / 1000)};
    if (debut != nullptr) *debut = a;
    if (controle != nullptr) *controle = c;
    if (fin != nullptr) *fin = b;
    if (forme != nullptr) *forme = short(l.forme);
    if (porteeDest != nullptr) *porteeDest = dest;
    if (noteDest != nullptr) *noteDest = j;
    return 1;
}

namespace {

// Whether a curve of kind 0 through a, c and b, `largeur` pixels thick, keeps inside the columns
// [left, right) wherever it is drawn in the current port, so that narrowing the clip to them
// changes nothing. The filled outline lies within the hull of its anchors and their arms: the
// anchors stand a twentieth of a width off the points, an arm is at most tension / 11 of its side
// (at most 12 / 11 for the tensions taken here), a round cap's arms 0.675 of the cap. Pen modes
// that take the other paths, pictures (which record every clip) and strong tensions are left to
// the clip.
bool CourbeDansLesColonnes(const LiaisonCoule& l, const BigPt& a, const BigPt& c, const BigPt& b, int32_t largeur,
                           int32_t left, int32_t right)
{
    if (l.forme != kFormeCourbe || l.tension > 100 || CarboniseGetPenMode() == patXor || CarboniseIsPicturePortCourant())
        return false;
    const double w = std::fabs(double(largeur));
    const double cote = std::max(std::fabs(double(c.h) - a.h) + std::fabs(double(c.v) - a.v),
                                 std::fabs(double(b.h) - c.h) + std::fabs(double(b.v) - c.v)) + 0.1 * w;
    const double marge = 0.05 * w + std::max(12.0 / 11.0 * cote, 0.0675 * w) + 3.0;
    const double gauche = std::min({double(a.h), double(c.h), double(b.h)}) - marge;
    const double droite = std::max({double(a.h), double(c.h), double(b.h)}) + marge;
    return gauche >= double(left) && droite < double(right);
}

// Whether the note's record holds marks, whose labels the link may draw at its middle.
bool PorteMarques(PorteeHandle staff, int32_t note)
{
    const ParamEffet* r = GetParamEffetIndexNote(staff, note);
    return r != nullptr && GetNbMarks(r->marks) != 0;
}

}  // namespace

void TraceLiaisonBrut(PorteeHandle staff, int32_t xDebutMesure, int32_t note, const Signe* signe, short tablature,
                      int16_t indexEffet, short accroche)
{
    if (staff == nullptr || (*staff)->partition == nullptr) return;
    PartitionHandle score = (*staff)->partition;
    const Rect& aire = (*staff)->miseEnPage.aireEcran;
    if (aire.left == 0 && aire.right == 0) return;
    const Rect bornes = {-32767, aire.left, 32767, aire.right};
    // The clip narrowed to the staff's columns, made only where something drawn may reach out of
    // them: narrowing and restoring the clip cost a slur more than its drawing.
    RgnHandle garde = nullptr;
    bool etroit = false;
    auto retrecit = [&] {
        if (!etroit) garde = AddRectAuClip(&bornes);
        etroit = true;
    };
    BigPt a, c, b;
    PorteeHandle dest = nullptr;
    int32_t j = -1;
    if (CalculeCoordonneesLiaison(1, staff, note, tablature, indexEffet, &a, &c, &b, nullptr, accroche, &dest, &j)) {
        int32_t m1 = 0, m2 = 0;
        if (xDebutMesure != -32768) {
            m1 = CvtTempsEnMesure(score, CvtIndexNoteEnTemps(staff, note));
            const int32_t tFin = CvtIndexNoteEnTemps(dest, j) + (*(*dest)->signes)[j].duree - 3;
            m2 = CvtTempsEnMesure(score, tFin);
            const int32_t dx = xDebutMesure - CvtMesureEnPixelEcranDebutMesure(score, m1);
            a.h += dx, c.h += dx, b.h += dx;
        }
        if (accroche != 0) {
            retrecit();
            TraceSegmentAccroche(staff, xDebutMesure, note, uint8_t(tablature), indexEffet);
        } else {
            LiaisonCoule l;
            if (LienLu(staff, note, indexEffet, &l) && l.epaisseur > 0) {
                CouleurLiaison(staff, l, signe);
                const bool coupe = xDebutMesure != -32768 && m1 < m2 && m1 < (*score)->nbMesures - 1 && b.h != a.h;
                if (coupe || !CourbeDansLesColonnes(l, a, c, b, Zoom(l.epaisseur), aire.left, aire.right)) retrecit();
                if (coupe)
                    TraceCoupee(score, l, xDebutMesure, m1, m2, a, c, b);
                else
                    TracePiece(l, a, c, b);
            }
        }
        // The labels of the technique marks the link stands for ("H", "PO", "Sl"), at its middle.
        if (signe != nullptr && PorteMarques(staff, note)) {
            retrecit();
            AfficheLibEffetLiaisonTablature(staff, note, signe, c.h, c.v);
        }
    }
    ForeColor(blackColor);
    if (etroit) RestaureClip(garde);
}

void TraceLiaisonEntreDeuxNotes(PorteeHandle staff, int32_t xDebutMesure, int32_t note, const Signe* signe,
                                short tablature, int16_t indexEffet)
{
    const ParamEffet* r = indexEffet != -1 ? ParamEffetLu(staff, indexEffet) : nullptr;
    if (r == nullptr) return;
    // The record may move while the link is drawn: what is read of it is copied first.
    const int32_t source = r->liaison.idSource;
    const int16_t porteeDest = r->liaison.porteeDest;
    // A hook segment is not kept here: the note drawing keeps it once per chord, after the
    // hooked passes (DiffereSegmentAccroche).
    if (source == 0) return;
    if (porteeDest <= (*staff)->index)
        TraceLiaisonBrut(staff, xDebutMesure, note, signe, tablature, indexEffet, 0);
    else
        Differe(staff, note, xDebutMesure, tablature, 0);
}

void DiffereSegmentAccroche(PorteeHandle staff, int32_t note, int32_t xDebutMesure)
{
    if (staff == nullptr || (*staff)->signes == nullptr || note < 0 || note >= (*staff)->nbSignes) return;
    Differe(staff, note, xDebutMesure, 0, 1);
}

void OublieLiaisonsDifferees() { LibereHandle(&tabLiaison); }

int32_t NbLiaisonsDifferees()
{
    return tabLiaison != nullptr ? int32_t(GetTailleHandle(tabLiaison) / sizeof(LiaisonDifferee)) : 0;
}

void TraceLiaisonPostTraitement(PartitionHandle score)
{
    if (tabLiaison == nullptr) return;
    const int32_t n = NbLiaisonsDifferees();
    int32_t gauche = -32767;
    for (int32_t k = 0; k < n; k++) {
        const LiaisonDifferee e = reinterpret_cast<const LiaisonDifferee*>(*tabLiaison)[k];
        if (PorteeHandle p = PorteeIndex(score, e.portee)) gauche = std::max<int32_t>(gauche, (*p)->miseEnPage.aireEcran.left);
    }
    // On the ribbon the staves' clef column stays put while the music scrolls under it: links
    // are kept off it. Pages and prints have no such column.
    if (score != nullptr && IsModePagePartition(score) == 0 && IsModeImpressionPartition(score) == 0)
        gauche += (*score)->largeurZoneCle;
    const Rect bornes = {-32767, Court(gauche), 32767, 32767};
    RgnHandle garde = score != nullptr ? AddRectAuClip(&bornes) : nullptr;
    for (int32_t k = 0; k < n && score != nullptr; k++) {
        const LiaisonDifferee e = reinterpret_cast<const LiaisonDifferee*>(*tabLiaison)[k];
        PorteeHandle staff = PorteeIndex(score, e.portee);
        if (staff == nullptr || (*staff)->signes == nullptr || e.note < 0 || e.note >= (*staff)->nbSignes) continue;
        const Signe signe = (*(*staff)->signes)[e.note];
        if ((*staff)->typePortee == kPorteeTablature && e.tablature == 0) {
            // A tablature staff's own links run between notes placed as on a treble staff.
            if ((*staff)->tablature == nullptr) continue;
            VecteursPortee& v = (*staff)->vecteurs;
            const auto ecr = v.note2Ecr, ruban = v.note2Ruban;
            v.note2Ecr = VectNoteToEcrCleSol;
            v.note2Ruban = VectNoteToRubanCleSol;
            TraceLiaisonBrut(staff, e.xDebutMesure, e.note, &signe, 0, -1, e.accroche);
            (*staff)->vecteurs.note2Ecr = ecr;
            (*staff)->vecteurs.note2Ruban = ruban;
            continue;
        }
        TraceLiaisonBrut(staff, e.xDebutMesure, e.note, &signe, e.tablature, -1, e.accroche);
    }
    LibereHandle(&tabLiaison);
    if (garde != nullptr) RestaureClip(garde);
}

int64_t FinLiaisonSortante(PorteeHandle staff, int32_t index, int32_t temps)
{
    constexpr int64_t kAucune = INT64_MIN;
    if (staff == nullptr || (*staff)->signes == nullptr || index < 0 || index >= (*staff)->nbSignes) return kAucune;
    if ((*(*staff)->signes)[index].indexParamEffet == -1) return kAucune;
    const ParamEffet* r = GetParamEffetIndexNote(staff, index);
    if (r == nullptr) return kAucune;
    const LiaisonCoule l = r->liaison;
    if (l.idSource == 0) return kAucune;
    PorteeHandle dest = l.porteeDest < 0 ? staff : PorteeIndex((*staff)->partition, l.porteeDest);
    const int32_t j = ChercheDestination(dest, l.idSource, temps, staff, 0);
    if (j < 0) return kAucune;
    return int64_t(CvtIndexNoteEnTemps(dest, j)) + (*(*dest)->signes)[j].duree;
}

namespace {

// The ties and slurs leaving one staff: their sources in the signs' order, the end of the note
// each reaches, and the furthest of those ends up to each source, which only grows along the list
// and so finds the first source reaching past a time by halving.
struct LiaisonsSortantes {
    PorteeHandle staff = nullptr;
    std::vector<uint64_t> cle;
    std::vector<int32_t> sources;
    std::vector<int64_t> fins;
    std::vector<int64_t> plusLoin;
};
std::vector<LiaisonsSortantes> gSortantes;
// Staves kept at most: a document's staves, and a few of documents drawn before.
constexpr size_t kMaxSortantes = 64;

// What the links found depend on: the link serial, and for the staff and every staff of its score
// (destinations may be on any of them) its sign stamp, its signs' block and count and its
// effect records' table.
std::vector<uint64_t> CleSortantes(PorteeHandle staff)
{
    std::vector<uint64_t> cle = {GetSerieLiaisons()};
    auto ajoute = [&cle](PorteeHandle p) {
        if (p == nullptr) {
            cle.push_back(0);
            return;
        }
        const Portee& q = **p;
        cle.insert(cle.end(), {uint64_t(reinterpret_cast<uintptr_t>(p)), EstampilleSignesPortee(p),
                               uint64_t(reinterpret_cast<uintptr_t>(q.signes)),
                               uint64_t(reinterpret_cast<uintptr_t>(q.signes != nullptr ? *q.signes : nullptr)),
                               uint64_t(uint32_t(q.nbSignes)), uint64_t(reinterpret_cast<uintptr_t>(q.paramEffets)),
                               uint64_t(uint16_t(q.nbParamEffets))});
    };
    ajoute(staff);
    PartitionHandle score = (*staff)->partition;
    if (score != nullptr && (*score)->portees != nullptr)
        for (int32_t k = 0; k < (*score)->nbPortees; k++) ajoute((*score)->portees[k]);
    return cle;
}

const LiaisonsSortantes& Sortantes(PorteeHandle staff)
{
    std::vector<uint64_t> cle = CleSortantes(staff);
    auto it = std::find_if(gSortantes.begin(), gSortantes.end(),
                           [staff](const LiaisonsSortantes& l) { return l.staff == staff; });
    if (it != gSortantes.end() && it->cle == cle) return *it;
    if (it == gSortantes.end()) {
        if (gSortantes.size() >= kMaxSortantes) gSortantes.erase(gSortantes.begin());
        gSortantes.push_back(LiaisonsSortantes{});
        it = gSortantes.end() - 1;
    }
    LiaisonsSortantes& l = *it;
    l = LiaisonsSortantes{staff, std::move(cle), {}, {}, {}};
    const int32_t nb = (*staff)->signes != nullptr ? (*staff)->nbSignes : 0;
    for (int32_t k = 0; k < nb; k++) {
        if ((*(*staff)->signes)[k].indexParamEffet == -1) continue;
        const int64_t fin = FinLiaisonSortante(staff, k, CvtIndexNoteEnTemps(staff, k));
        if (fin == INT64_MIN) continue;
        l.sources.push_back(k);
        l.fins.push_back(fin);
        l.plusLoin.push_back(l.plusLoin.empty() ? fin : std::max(l.plusLoin.back(), fin));
    }
    return l;
}

}  // namespace

int32_t PremiereSourceLiaisonEntrante(PorteeHandle staff, int32_t premier, int32_t tDebut)
{
    if (staff == nullptr || (*staff)->signes == nullptr) return premier;
    const LiaisonsSortantes& l = Sortantes(staff);
    const auto it = std::upper_bound(l.plusLoin.begin(), l.plusLoin.end(), int64_t(tDebut));
    if (it == l.plusLoin.end()) return premier;
    return std::min(premier, l.sources[size_t(it - l.plusLoin.begin())]);
}

bool EstSourceLiaisonEntrante(PorteeHandle staff, int32_t index, int32_t tDebut)
{
    if (staff == nullptr || (*staff)->signes == nullptr) return false;
    const LiaisonsSortantes& l = Sortantes(staff);
    const auto it = std::lower_bound(l.sources.begin(), l.sources.end(), index);
    return it != l.sources.end() && *it == index && l.fins[size_t(it - l.sources.begin())] > tDebut;
}

void OublieLiaisonsSortantes() { gSortantes.clear(); }

short IsLiaisonEntrante(PorteeHandle staff, int32_t index, int32_t temps, int32_t tDebut)
{
    return FinLiaisonSortante(staff, index, temps) > tDebut ? 1 : 0;
}
