// Slur parameters and automatic slur placement.
#include "notation/marks/slur_params.h"

#include "notation/layout/graphic_mode.h"
#include "notation/marks/mark_placement.h"
#include "notation/marks/ties_slurs.h"
#include "notation/notes/cross_staff_hooks.h"
#include "notation/notes/note_values.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/staff_types.h"
#include "notation/staves/stem_direction.h"
#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/links.h"
#include "score/measure_table.h"
#include "score/stems.h"
#include "score/upcalls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr uint16_t kFlagTigeBas = 0x2000;
constexpr uint16_t kFlagHorsCalcul = 0x0080;  // signs the slur heights do not look at
constexpr uint16_t kTabEltTout = 7;
constexpr int kMotHauteurMin = 88;   // minimum height factor of a slur (25)
constexpr int kMotHauteurMax = 89;   // maximum height factor (40)
constexpr int kMotAplatissement = 90;  // flattening percentage (50)

LiaisonCoule liaisonDefaut;
bool isLiaisonDefautInited = false;

int8_t Octet(double v) { return int8_t(std::clamp(v, -128.0, 127.0)); }
int16_t Mot16(double v) { return int16_t(std::clamp(v, -32768.0, 32767.0)); }

bool TigeBas(PorteeHandle staff, int32_t i) { return ((*(*staff)->signes)[i].flags & kFlagTigeBas) != 0; }

bool IndexValide(PorteeHandle staff, int32_t i)
{
    return staff != nullptr && (*staff)->signes != nullptr && i >= 0 && i < (*staff)->nbSignes;
}

void InitDefauts(PorteeHandle staff)
{
    liaisonDefaut = LiaisonCoule{};
    liaisonDefaut.epaisseur = 10;
    liaisonDefaut.tension = 0;
    liaisonDefaut.dxDebut = Octet(DeZoom(6));
    liaisonDefaut.dyDebut = -8;
    liaisonDefaut.ratioX = 500;
    liaisonDefaut.ratioY = 1000;
    liaisonDefaut.dxFin = 0;
    liaisonDefaut.dyFin = 8;
    ResetAccrocheDefaut(staff);
    isLiaisonDefautInited = true;
}

// The effect record of sign i, or null after reporting the internal error of the code given.
ParamEffet* RecordOuErreur(PorteeHandle staff, int32_t note, int code)
{
    ParamEffet* r = GetParamEffetIndexNote(staff, note);
    if (r == nullptr) BigBadError("SolLiaisonCoule", code);
    return r;
}

// The destination of the link that starts at the note when it lies on the same staff, else -1.
int32_t DestinationMemePortee(PorteeHandle staff, int32_t note)
{
    PorteeHandle autre = nullptr;
    const int32_t id = GetLiaisonSourceNote(staff, note, &autre, 0);
    if (id == 0 || (autre != nullptr && autre != staff)) return -1;
    int32_t j = -1;
    BigPt a, c, b;
    PorteeHandle dest = nullptr;
    // The drawing's search (from the source's time on) before the whole staff's.
    if (CalculeCoordonneesLiaison(0, staff, note, 0, -1, &a, &c, &b, nullptr, 0, &dest, &j) && dest == staff) return j;
    return LocIdLiaisonDest(staff, id, staff, 0);
}

// The ribbon rectangle of a sign through its staff type, false without one.
bool AireRuban(PorteeHandle staff, int32_t i, BigRect* r)
{
    auto slot = (*staff)->vecteurs.aireRubanNote;
    return slot != nullptr && slot(staff, i, r) != 0;
}

void Marques(PorteeHandle staff, int32_t note, short* a, short* b)
{
    int32_t haut = 0, bas = 0;
    CalculeDeltaYMarks(staff, note, &haut, &bas);
    *a = short(std::clamp<int32_t>(haut, -32767, 32767));
    *b = short(std::clamp<int32_t>(bas, -32767, 32767));
}

// The stem a slur end must clear, in ribbon pixels: none on a tablature staff or for a head that
// has no stem (a whole note or longer).
int32_t TigeAffichee(PorteeHandle staff, int32_t i)
{
    if ((*staff)->typePortee == kPorteeTablature) return 0;
    PartitionHandle score = (*staff)->partition;
    const int32_t t = CvtIndexNoteEnTemps(staff, i);
    Handle h = CvtNoteEnAffCorps(staff, i, t, score != nullptr ? CvtTempsEnMesure(score, t) : -1);
    int32_t duree = kDureeRonde;
    if (h != nullptr && GetTailleHandle(h) >= sizeof(AffCorps)) duree = reinterpret_cast<const AffCorps*>(*h)->affichee;
    LibereHandle(&h);
    return duree < kDureeRonde ? GetTailleAfficheeTigeNote(staff, i) : 0;
}

// The side of a slur as its stored height says: 1 above.
short Cote(const LiaisonCoule& l) { return l.ratioY < 0 ? 1 : 0; }

// Ribbon-computation mode around one adjustment.
class ModeCalcul {
public:
    ModeCalcul(PartitionHandle score, PorteeHandle staff) : score_(score), staff_(staff)
    {
        if (score_ != nullptr) zoom_ = FixeParamsPourCalculCoules(score_, staff_);
    }
    ~ModeCalcul()
    {
        if (score_ != nullptr) RestaureParamsPourCalculCoules(score_, staff_, zoom_);
    }
    ModeCalcul(const ModeCalcul&) = delete;
    ModeCalcul& operator=(const ModeCalcul&) = delete;

private:
    PartitionHandle score_;
    PorteeHandle staff_;
    int16_t zoom_ = 72;
};

// The y a slur must pass on its side of note i (ribbon pixels), and the middle x of its box; false
// for a note the heights do not look at.
bool Obstacle(PorteeHandle staff, int32_t i, bool dessous, double* xm, double* y)
{
    const Signe s = (*(*staff)->signes)[i];
    if (s.hauteur < 0 || (s.flags & kFlagHorsCalcul) != 0) return false;
    BigRect r;
    if (!AireRuban(staff, i, &r)) return false;
    PartitionHandle score = (*staff)->partition;
    short a, b;
    Marques(staff, i, &a, &b);
    const bool bas = (s.flags & kFlagTigeBas) != 0;
    const double hauteur = double(r.bottom) - double(r.top);
    *xm = (double(r.left) + double(r.right)) / 2.0;
    if (dessous) {
        *y = double(r.bottom) + hauteur / 2.0 + ZoomRuban(score, b);
        if (bas) *y += TigeAffichee(staff, i) + 4;
    } else {
        *y = double(r.top) - hauteur / 2.0 + ZoomRuban(score, a);
        if (!bas) *y -= TigeAffichee(staff, i);
    }
    return true;
}

// Step one: the ends, from the stems and marks of the two notes, on the side asked. (Taking the
// side from where the stored start lies gave a slur asked above, but stored below, its ends below
// the heads and its middle above them.)
void PlaceBouts(PorteeHandle staff, int32_t note, int32_t j, short cote, LiaisonCoule* l)
{
    PartitionHandle score = (*staff)->partition;
    short a, b, a2, b2;
    Marques(staff, note, &a, &b);
    Marques(staff, j, &a2, &b2);
    BigPt p1, pc, p2;
    if (!CalculeCoordonneesLiaison(0, staff, note, 0, -1, &p1, &pc, &p2, nullptr, 0, nullptr, nullptr)) {
        SetLiaisonCouleDefautNote(staff, note, 0);
        GetDataLiaisonNote(staff, note, l);
        return;
    }
    const double m = double(GetTaillePourcentSigne((*(*staff)->signes)[note])) * 0.08;
    const int32_t s1 = DeZoomRuban(score, TigeAffichee(staff, note));
    const int32_t s2 = DeZoomRuban(score, TigeAffichee(staff, j));
    const bool haut1 = !TigeBas(staff, note), haut2 = !TigeBas(staff, j);
    const bool dessus = cote != 0;
    double d1, d2;
    if (haut1 && dessus) {
        d1 = std::min<double>(-6 - s1, a - 2);
        d2 = haut2 ? std::min<double>(a2 - 2, -6 - s2) : std::min<double>(a2 - 2, -m);
    } else if (haut1) {
        d1 = std::max<double>(m, b + 2);
        d2 = haut2 ? std::max<double>(m, b2 + 2) : std::max<double>(b2 + 2, s2 + 4);
    } else if (!dessus) {
        d1 = std::max<double>(b + 2, s1 + 4);
        d2 = haut2 ? std::max<double>(m, b2 + 2) : std::max<double>(b2 + 2, s2 + 4);
    } else {
        d1 = std::min<double>(a - 2, -m);
        d2 = haut2 ? std::min<double>(-7 - s2, a2 - 2) : std::min<double>(-m, a2 - 2);
    }
    auto dx = [&](bool haut) { return haut ? (dessus ? 7 : 4) : (dessus ? 4 : 0); };
    // Pushes far beyond a signed byte are held at its ends rather than wrapped to the other side.
    l->dyDebut = Octet(std::trunc(d1));
    l->dyFin = Octet(std::trunc(d2));
    l->dxDebut = int8_t(dx(haut1));
    l->dxFin = int8_t(dx(haut2));
    SetDataLiaisonNote(staff, note, l);
}

// Step two: the control height from the notes in between.
void PlaceHauteur(PorteeHandle staff, int32_t note, int32_t j, short dessus, LiaisonCoule* l)
{
    PartitionHandle score = (*staff)->partition;
    BigPt p1, pc, p2;
    if (!CalculeCoordonneesLiaison(0, staff, note, 0, -1, &p1, &pc, &p2, nullptr, 0, nullptr, nullptr)) return;
    if ((*staff)->typePortee == kPorteeTablature || pc.h <= p1.h + 4 || pc.h >= p2.h - 4) return;
    const Signe sa = (*(*staff)->signes)[note], sb = (*(*staff)->signes)[j];
    if (sa.hauteur == sb.hauteur &&
        int64_t(CvtIndexNoteEnTemps(staff, j)) <= int64_t(CvtIndexNoteEnTemps(staff, note)) + sa.duree)
        return;
    const bool dessous = dessus == 0;
    double e = dessous ? -999999.0 : 99999.0;
    for (int32_t k = note + 1; k < j; k++) {
        double xm, y;
        if (!Obstacle(staff, k, dessous, &xm, &y)) continue;
        // A note whose middle is exactly at an end gives no line from that end: it is skipped.
        const bool gauche = xm < pc.h;
        const double base = gauche ? double(p1.h) : double(p2.h);
        if (xm == base) continue;
        const double exige = gauche ? p1.v + (y - p1.v) * (pc.h - p1.h) / (xm - p1.h)
                                    : p2.v + (y - p2.v) * (pc.h - p2.h) / (xm - p2.h);
        const double t = std::trunc(exige);
        e = dessous ? std::max(e, t) : std::min(e, t);
    }
    const int64_t u = (int64_t(p2.v) - p1.v) * (pc.h - p1.h) / (int64_t(p2.h) - p1.h);
    double h = e - double(p1.v + u);
    if (dessous && h < 0) h = 0;
    if (!dessous && h > 0) h = 0;
    const double w = double(p2.h - p1.h);
    const double k = 100.0 - MotGraphique(GModeGraphique, kMotAplatissement);
    const double rMin = (MotGraphique(GModeGraphique, kMotHauteurMin) * 0.006) * k * 10.0 / (8.0 * k + w);
    const double rMax = (MotGraphique(GModeGraphique, kMotHauteurMax) * 0.006) * k * 10.0 / (8.0 * k + w);
    const double interligne = (*staff)->ruban.interligneRuban > 0.0f ? (*staff)->ruban.interligneRuban : 1.0;
    auto ratio = [&](double yc) {
        double r = std::trunc((yc - (double(p1.v) + double(p2.v)) / 2.0) * 1000.0 / interligne);
        r = dessous ? std::max(r, 1.0) : std::min(r, -1.0);
        return Mot16(r);
    };
    double yc = e;
    double decalage = 0.0;
    const double pente = std::fabs(h / w);
    if (pente > rMax || pente < rMin) {
        const double h2 = pente > rMax ? (h > 0 ? w * rMax : -w * rMax) : (dessous ? w * rMin : -w * rMin);
        yc = double(int16_t(Mot16(std::trunc(h2 + double(p1.v + u)))));
        l->ratioY = ratio(yc);
        SetDataLiaisonNote(staff, note, l);
        if (!CalculeCoordonneesLiaison(0, staff, note, 0, -1, &p1, &pc, &p2, nullptr, 0, nullptr, nullptr)) return;
        double depasse = 0.0;
        for (int32_t i = note; i <= j; i++) {
            double xm, y;
            if (!Obstacle(staff, i, dessous, &xm, &y)) continue;
            const bool gauche = xm < pc.h;
            const BigPt& a = gauche ? p1 : pc;
            const BigPt& b = gauche ? pc : p2;
            if (b.h == a.h) continue;
            const double courbe = std::trunc(a.v + (b.v - a.v) * (xm - a.h) / double(b.h - a.h));
            depasse = std::max(depasse, dessous ? y - courbe : courbe - y);
        }
        decalage = std::trunc(depasse);
        if (!dessous) decalage = -decalage;
    }
    l->ratioY = ratio(yc);
    if (decalage != 0.0) {
        const int32_t d = DeZoomRuban(score, int32_t(decalage));
        l->dyDebut = Octet(double(l->dyDebut) + d);
        l->dyFin = Octet(double(l->dyFin) + d);
    }
    SetDataLiaisonNote(staff, note, l);
}

// The ribbon sizes of one staff, or of all for null, at the score's zoom.
void TaillesRuban(PartitionHandle score, PorteeHandle staff)
{
    if (staff != nullptr) {
        InitTailleRubanPortee(score, staff);
        return;
    }
    for (int16_t k = 0; k < (*score)->nbPortees; k++) InitTailleRubanPortee(score, (*score)->portees[k]);
}

void AjusteRangeFn(PorteeHandle staff, int32_t debut, int32_t fin, short mode) { AjusteCouleRange(staff, debut, fin, mode); }

}  // namespace

void AdjustTie(LiaisonCoule* d, bool dessus, bool tigeBasA, bool tigeBasB, bool variante, short hauteur)
{
    if (d == nullptr) return;
    const bool pair = hauteur % 2 == 0;
    if (dessus) {
        d->dxDebut = int8_t(tigeBasA ? (variante ? 9 : 5) : 8);
        d->dxFin = int8_t(variante ? -2 : 2);
        d->dyDebut = d->dyFin = -4;
        d->ratioY = int16_t(pair && hauteur >= -10 && hauteur <= -2 ? -700 : -460);
    } else {
        d->dxDebut = int8_t(tigeBasA ? (variante ? 9 : 5) : (variante ? 8 : 4));
        d->dxFin = int8_t(tigeBasB ? -2 : (variante ? -1 : 3));
        d->dyDebut = d->dyFin = 5;
        d->ratioY = int16_t(pair && hauteur >= -4 && hauteur <= 2 ? 750 : 490);
    }
    d->mode = 2;
    d->ratioX = 500;
    d->bloque = 0;
}

short IsCoulePourLieIndex(PorteeHandle staff, int32_t a, int32_t b)
{
    if (a < 0 || b < 0 || !IndexValide(staff, a) || !IndexValide(staff, b)) return 0;
    const Signe sa = (*(*staff)->signes)[a], sb = (*(*staff)->signes)[b];
    if (sa.hauteur < 0 || sb.hauteur < 0 || sa.hauteur != sb.hauteur) return 0;
    return int64_t(CvtIndexNoteEnTemps(staff, a)) + sa.duree == CvtIndexNoteEnTemps(staff, b) ? 1 : 0;
}

short IsCoulePourLie(PorteeHandle staff, int32_t note)
{
    if (!IndexValide(staff, note) || (*(*staff)->signes)[note].indexParamEffet == -1) return 0;
    const ParamEffet* r = GetParamEffetIndexNote(staff, note);
    if (r == nullptr || r->liaison.idSource == 0 || r->liaison.mode != 2 || r->liaison.forme != 0) return 0;
    PartitionHandle score = (*staff)->partition;
    const int16_t p = r->liaison.porteeDest;
    if (p >= 0 && (score == nullptr || p >= (*score)->nbPortees || (*score)->portees[p] != staff)) return 0;
    // The destination is looked for near the source: a tie's is the next note of its pitch.
    const int32_t id = r->liaison.idSource;
    const Signe* s = *(*staff)->signes;
    const int32_t fin = CvtIndexNoteEnTemps(staff, note) + s[note].duree;
    for (int32_t k = note + 1; k < (*staff)->nbSignes; k++) {
        s = *(*staff)->signes;
        if (CvtIndexNoteEnTemps(staff, k) > fin) break;
        const ParamEffet* d = s[k].indexParamEffet != -1 ? GetParamEffetIndexNote(staff, k) : nullptr;
        if (d != nullptr && d->liaison.idDest == id) return IsCoulePourLieIndex(staff, note, k);
    }
    return 0;
}

void SetCouleurLiaisonCouleNote(PorteeHandle staff, int32_t note, short couleur)
{
    if (ParamEffet* r = RecordOuErreur(staff, note, 257)) r->liaison.couleur = couleur;
}

void SetEpaisseurLiaisonCouleNote(PorteeHandle staff, int32_t note, short epaisseur)
{
    if (ParamEffet* r = RecordOuErreur(staff, note, 257)) r->liaison.epaisseur = Octet(epaisseur);
}

void SetParamLiaisonCouleNote(PorteeHandle staff, int32_t note, short dxDebut, short dyDebut, short ratioX,
                              short ratioY, short dxFin, short dyFin)
{
    ParamEffet* r = RecordOuErreur(staff, note, 256);
    if (r == nullptr) return;
    LiaisonCoule& l = r->liaison;
    l.dxDebut = Octet(dxDebut);
    l.dyDebut = Octet(dyDebut);
    l.ratioX = ratioX;
    l.ratioY = ratioY;
    l.dxFin = Octet(dxFin);
    l.dyFin = Octet(dyFin);
}

short GetRatioYLiaisonCouleNote(PorteeHandle staff, int32_t note)
{
    const ParamEffet* r = RecordOuErreur(staff, note, 263);
    return r != nullptr ? r->liaison.ratioY : 0;
}

void ResetLiaisonCouleDefautNote(PorteeHandle staff) { InitDefauts(staff); }

LiaisonCoule GetLiaisonDefaut()
{
    if (!isLiaisonDefautInited) InitDefauts(nullptr);
    return liaisonDefaut;
}

void SetLiaisonCouleDefautNote(PorteeHandle staff, int32_t note, short accroche)
{
    if (!isLiaisonDefautInited) InitDefauts(staff);
    ParamEffet* r = GetParamEffetIndexNote(staff, note);
    if (r == nullptr) return;
    const LiaisonCoule l = r->liaison;
    const Accroche h = r->accroche;
    if (accroche != 0) {
        r->accroche = accrocheDefaut;
    } else {
        r->liaison = liaisonDefaut;
        // Above a note whose stem goes down, below one whose stem goes up.
        const int sens = TigeBas(staff, note) ? -1 : 1;
        LiaisonCoule& d = r->liaison;
        d.dyDebut = Octet(sens * std::abs(int(d.dyDebut)));
        d.dyFin = Octet(sens * std::abs(int(d.dyFin)));
        d.ratioY = Mot16(sens * std::abs(int(d.ratioY)));
    }
    r->liaison.idSource = l.idSource, r->liaison.porteeDest = l.porteeDest;
    r->liaison.idDest = l.idDest, r->liaison.porteeSource = l.porteeSource;
    r->accroche.idSource = h.idSource, r->accroche.porteeDest = h.porteeDest;
    r->accroche.idDest = h.idDest, r->accroche.porteeSource = h.porteeSource;
}

int16_t FixeParamsPourCalculCoules(PartitionHandle score, PorteeHandle staff)
{
    if (score == nullptr) return 72;
    const int16_t avant = (*score)->zoom;
    (*score)->zoom = kZoomCalculCoules;
    TaillesRuban(score, staff);
    SetTabEltMesureModifie(score, kTabEltTout);
    UpdateTabEltMesure(score, kTabEltTout);
    DisableCalculTabElt(score);
    return avant;
}

void RestaureParamsPourCalculCoules(PartitionHandle score, PorteeHandle staff, int16_t zoom)
{
    if (score == nullptr) return;
    EnableCalculTabElt(score);
    (*score)->zoom = zoom;
    TaillesRuban(score, staff);
    SetTabEltMesureModifie(score, kTabEltTout);
}

void AjusteCoule(PorteeHandle staff, int32_t note, short dessus, short force)
{
    if (!IndexValide(staff, note)) return;
    LiaisonCoule l;
    if (!GetDataLiaisonNote(staff, note, &l)) return;
    if (l.bloque != 0 && force == 0) return;
    const int32_t j = DestinationMemePortee(staff, note);
    if (IsCoulePourLie(staff, note) && j >= 0) {
        AdjustTie(&l, dessus != 0, TigeBas(staff, note), TigeBas(staff, j), false, 10);
        SetDataLiaisonNote(staff, note, &l);
        return;
    }
    ModeCalcul mode((*staff)->partition, staff);
    if (l.forme != kFormeCourbe && l.forme != kFormeCourbePointillee) return;
    if (j < 0) return;
    PlaceBouts(staff, note, j, dessus, &l);
    PlaceHauteur(staff, note, j, dessus, &l);
}

void AjusteAutoCouleSymbole(PorteeHandle staff, int32_t note, short force)
{
    if (pref.ajustementAutoCoules == 0 || !IndexValide(staff, note)) return;
    LiaisonCoule l;
    if (GetDataLiaisonNote(staff, note, &l) && l.bloque == 0) AjusteCoule(staff, note, Cote(l), force);
    PorteeHandle autre = nullptr;
    const int32_t id = GetLiaisonDestNote(staff, note, &autre, 0);
    if (id == 0 || (autre != nullptr && autre != staff)) return;
    const int32_t source = LocIdLiaisonSource(staff, id, staff, 0);
    if (source >= 0 && GetDataLiaisonNote(staff, source, &l) && l.bloque == 0) AjusteCoule(staff, source, Cote(l), force);
}

void AjusteCouleEnglobeSymbole(PorteeHandle staff, int32_t note)
{
    if (pref.ajustementAutoCoules == 0 || !IndexValide(staff, note)) return;
    AjusteAutoCouleSymbole(staff, note, 0);
    for (int32_t k = 0; k < note; k++) {
        if ((*(*staff)->signes)[k].indexParamEffet == -1) continue;
        const int32_t j = DestinationMemePortee(staff, k);
        if (j > note) AjusteAutoCouleSymbole(staff, j, 0);
    }
    UpdateTabEltMesure((*staff)->partition, kTabEltTout);
}

void AjusteCouleRange(PorteeHandle staff, int32_t premier, int32_t dernier, short force)
{
    if (pref.ajustementAutoCoules == 0 || staff == nullptr) return;
    dernier = std::min(dernier, (*staff)->nbSignes - 1);
    premier = std::min(premier, dernier);
    if (premier >= 0) {
        ModeCalcul mode((*staff)->partition, staff);
        AjusteCouleEnglobeSymbole(staff, premier);
        AjusteCouleEnglobeSymbole(staff, dernier - 1);
        for (int32_t k = premier; k < dernier; k++) {
            LiaisonCoule l;
            // Lines from head to head (glissandos and slides) keep the ends they were given.
            if (GetDataLiaisonNote(staff, k, &l) && l.forme != kFormeDroite && l.forme != kFormeOnde &&
                l.forme != kFormeDroitePointillee)
                AjusteCoule(staff, k, Cote(l), force);
        }
    }
    UpdateTabEltMesure((*staff)->partition, kTabEltTout);
}

void AjusteCoulesSelection(PartitionHandle score)
{
    if (pref.ajustementAutoCoules == 0 || score == nullptr) return;
    ModeCalcul mode(score, nullptr);
    const int32_t premiere = std::max<int32_t>((*score)->premierePortee, 0);
    const int32_t derniere = std::min<int32_t>((*score)->dernierePortee, (*score)->nbPortees - 1);
    for (int32_t p = premiere; p <= derniere; p++) {
        PorteeHandle staff = (*score)->portees[p];
        const int32_t fin = (*staff)->nbSignes;
        if (fin <= 0) continue;
        AjusteCouleEnglobeSymbole(staff, 0);
        AjusteCouleEnglobeSymbole(staff, fin - 1);
        for (int32_t k = 0; k < fin; k++) AjusteAutoCouleSymbole(staff, k, 0);
    }
}

void AjusteCoulesPartition(PartitionHandle score)
{
    if (score == nullptr) return;
    ModeCalcul mode(score, nullptr);
    for (int16_t p = 0; p < (*score)->nbPortees; p++) {
        PorteeHandle staff = (*score)->portees[p];
        AjusteCouleRange(staff, 0, (*staff)->nbSignes, 0);
    }
}

void RegisterSlurHooks()
{
    gScoreUpcalls.setLiaisonCouleDefautNote = SetLiaisonCouleDefautNote;
    gCrochetsSensTige.ajusteCouleRange = AjusteRangeFn;
    gCrochetsSensTige.ajusteCoulesSelection = AjusteCoulesSelection;
}
