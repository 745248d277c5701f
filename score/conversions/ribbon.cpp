// The ribbon layout: horizontal positions of times and measures, the page and print mapping of
// ribbon x, and the staves' ribbon sizes and areas.
#include "score/conversions/ribbon.h"

#include "platform/graphics/zoom.h"
#include "score/layout_modes.h"
#include "score/measure_table.h"
#include "score/saturation.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"
#include "score/conversions/zoom_partition.h"

#include <algorithm>
#include <cmath>

namespace {
struct Table {
    const EltMesure* e = nullptr;
    int32_t n = 0;

    bool Dedans(int32_t m) const { return m >= 0 && m < n; }
};

int32_t Tenues(EltMesureHandle h, int32_t n)
{
    if (h == nullptr || *h == nullptr) return 0;
    int32_t tenues = int32_t(GetTailleHandle(reinterpret_cast<Handle>(h)) / sizeof(EltMesure));
    return std::clamp<int32_t>(n, 0, tenues);
}

// The working table, brought up to date for the bits asked first.
Table Travail(PartitionHandle score, uint16_t bits)
{
    Table t;
    if (score == nullptr) return t;
    if (bits != 0) UpdateTabEltMesure(score, bits);
    EltMesureHandle h = (*score)->tabEltMesure;
    t.n = Tenues(h, (*score)->nbEltMesure);
    t.e = t.n > 0 ? *h : nullptr;
    if (t.e == nullptr) t.n = 0;
    return t;
}

int32_t Debut(const EltMesure& e) { return int32_t(std::min<uint32_t>(e.tempsDebut, INT32_MAX)); }

// The ribbon counts 1008 time units to the pixel before zoom and scale: 40 to the quarter note.
int32_t Unites(int32_t temps) { return LMulDiv(temps, 10, 10080); }

int32_t Zoome(PartitionHandle score, int32_t v) { return ZoomRuban(score, v); }

// The width of a virtual measure past the last one: its notes at nominal width and a margin after
// the clef.
int64_t LargeurVirtuelle(PartitionHandle score, const Table& t)
{
    const EltMesure& l = t.e[t.n - 1];
    return int64_t(Zoome(score, Unites(GetDureeMesureElt(&l)))) + Sature16(int64_t(l.partieGauche) - l.largeurCle);
}

bool ModeRuban(PartitionHandle score) { return !EstModePage(score) && !EstModeImpression(score); }

// v * num / den toward zero, nothing when the divisor's segment is empty.
int64_t Segment(int64_t v, int64_t num, int64_t den) { return den == 0 ? 0 : v * num / den; }
}  // namespace

short CvtMesureEnTailleUtileMesureRuban(PartitionHandle score, int32_t mesure)
{
    Table t = Travail(score, kTabEltPixels);
    if (t.n < 1 || mesure < 0) return 0;
    return Sature16(t.e[std::min(mesure, t.n - 1)].largeurNotes);
}

short CalculeMargeDebutMesureRuban(PartitionHandle score, int32_t mesure)
{
    Table t = Travail(score, kTabEltPixels);
    if (!t.Dedans(mesure)) return Sature16(Zoome(score, 16));
    return Sature16(t.e[mesure].partieGauche);
}

short CalculeMargeRubanApresCle(PartitionHandle score, int32_t mesure)
{
    Table t = Travail(score, kTabEltPixels);
    if (!t.Dedans(mesure)) return Sature16(Zoome(score, 16));
    return Sature16(int64_t(t.e[mesure].partieGauche) - t.e[mesure].largeurCle);
}

namespace {
int32_t BordRuban(PartitionHandle score, int32_t m, bool notes)
{
    Table t = Travail(score, kTabEltPixels);
    if (t.n < 1) return 0;
    if (m < 0) m = 0;
    if (m < t.n) return Sature32(int64_t(t.e[m].pixelDebut) + (notes ? t.e[m].partieGauche : 0));
    const EltMesure& l = t.e[t.n - 1];
    int64_t x = int64_t(l.pixelDebut) + l.largeur + LargeurVirtuelle(score, t) * (int64_t(m) - t.n);
    if (notes) x += Zoome(score, 16);
    return Sature32(x);
}
}  // namespace

int32_t CvtMesureEnPixelRubanDebutMesure(PartitionHandle score, int32_t mesure)
{
    return BordRuban(score, mesure, false);
}

int32_t CvtMesureEnPixelRuban(PartitionHandle score, int32_t mesure) { return BordRuban(score, mesure, true); }

short CvtPixelRubanEnMesure(PartitionHandle score, int32_t x)
{
    Table t = Travail(score, kTabEltPixels);
    int32_t n = t.n;
    if (n < 1) return 0;
    int32_t lo = 1, hi = n;
    while (hi - lo >= 2) {
        int32_t mid = lo + (hi - lo) / 2;
        if (t.e[mid].pixelDebut <= x)
            lo = mid;
        else
            hi = mid;
    }
    if (lo < n) {
        if (x < t.e[lo].pixelDebut) return Sature16(lo - 1);
        for (int32_t j = lo + 1; j < n; j++)
            if (x < t.e[j].pixelDebut) return Sature16(j - 1);
    }
    const EltMesure& l = t.e[n - 1];
    int64_t depasse = int64_t(x) - (int64_t(l.pixelDebut) + l.largeur);
    if (depasse < 0) return Sature16(n - 1);
    int64_t w = LargeurVirtuelle(score, t);
    // A last measure without width cannot measure what lies past it: the first virtual measure.
    if (w <= 0) return Sature16(n);
    return Sature16(n + depasse / w);
}

int32_t CvtTempsEnPixelRuban(PartitionHandle score, int32_t temps)
{
    if (score == nullptr) return 0;
    Table t = Travail(score, kTabEltTemps | kTabEltPixels);
    if ((*score)->modeEngraver != 0 && gScoreUpcalls.engraverCvtTempsEnPixelRuban != nullptr)
        return gScoreUpcalls.engraverCvtTempsEnPixelRuban(score, temps);
    int32_t m = std::max<int32_t>(CvtTempsEnMesure(score, temps), 0);
    t = Travail(score, 0);
    if (t.n < 1) return 0;
    int64_t acc = 0;
    int64_t tt = temps;
    if (m >= t.n) {
        const EltMesure& l = t.e[t.n - 1];
        int64_t fin = int64_t(Debut(l)) + GetDureeMesureElt(&l);
        acc = int64_t(Zoome(score, Unites(Sature32(tt - fin)))) + int64_t(Zoome(score, 16)) * (int64_t(m) - t.n + 1);
        tt = fin;
        m = t.n - 1;
    }
    const EltMesure& e = t.e[m];
    int64_t dt = tt - Debut(e);
    // A time one unit before a measure's start is counted in it; it still lies at the measure,
    // not at the ribbon's origin.
    if (dt >= 0 || m > 0) acc += int64_t(e.pixelDebut) + e.partieGauche;
    float px = float(Zoome(score, Unites(Sature32(dt)))) * e.echelleEcran * 0.001f;
    return Sature32(acc + ArrondiEn32f(px));
}

int32_t CvtPixelRubanEnTemps(PartitionHandle score, int32_t x)
{
    if (score == nullptr) return 0;
    Table t = Travail(score, kTabEltTemps | kTabEltPixels);
    if ((*score)->modeEngraver != 0 && gScoreUpcalls.engraverCvtPixelRubanEnTemps != nullptr)
        return gScoreUpcalls.engraverCvtPixelRubanEnTemps(score, x);
    if (t.n < 1) return 0;
    int32_t m = std::max<int32_t>(CvtPixelRubanEnMesure(score, x), 0);
    t = Travail(score, 0);
    if (t.n < 1) return 0;
    int64_t base, d;
    float echelle;
    if (m < t.n) {
        const EltMesure& e = t.e[m];
        d = int64_t(x) - e.pixelDebut;
        if (d < e.partieGauche / 2) return Sature32(int64_t(Debut(e)) - 2);
        d -= e.partieGauche;
        d = std::min<int64_t>(d, int64_t(e.largeurNotes) - 1);
        base = Debut(e);
        echelle = e.echelleEcran;
    } else {
        base = CvtMesureEnTemps(score, m);
        d = int64_t(x) - CvtMesureEnPixelRuban(score, m);
        echelle = 1000.0f;
    }
    if (d < 0) return Sature32(base);
    // A scale that is not positive (an entry never laid out) counts as the nominal one.
    if (!(echelle > 0.0f)) echelle = 1000.0f;
    int32_t u = LMulDiv(Sature32(d), 10080, 10);
    float g = float(DeZoomRuban(score, u));
    return Sature32(base + ArrondiEn32f(g * 1000.0f / echelle));
}

namespace {
// The tables of the page or print display and of the ribbon, with the measures both hold.
struct DeuxTables {
    const EltMesure* s = nullptr;
    const EltMesure* r = nullptr;
    int32_t n = 0;
};

DeuxTables TablesPage(PartitionHandle score)
{
    DeuxTables d;
    EltMesureHandle hs = GetTabEltMesureEcran(score);
    Table r = Travail(score, 0);
    int32_t ns = Tenues(hs, (*score)->nbEltMesure);
    d.n = std::min({int32_t((*score)->nbMesures), ns, r.n});
    if (d.n < 1) {
        d.n = 0;
        return d;
    }
    d.s = *hs;
    d.r = r.e;
    return d;
}
}  // namespace

int32_t CvtPixelEcranEnPixelRuban(PartitionHandle score, int32_t x)
{
    if (score == nullptr || ModeRuban(score)) return x;
    UpdateTabEltMesure(score, kTabEltPixels);
    DeuxTables t = TablesPage(score);
    if (t.n < 1) return x;
    int64_t v = x;
    int32_t k = 0;
    while (v > t.s[k].largeur && k + 1 < t.n) {
        v -= t.s[k].largeur;
        k++;
    }
    const EltMesure& s = t.s[k];
    const EltMesure& r = t.r[k];
    int64_t a = s.partieGauche, b = s.largeurNotes;
    int64_t res;
    if (v <= a)
        res = int64_t(r.pixelDebut) + Segment(v, r.partieGauche, a);
    else if (v <= a + b)
        res = int64_t(r.pixelDebut) + r.partieGauche + Segment(v - a, r.largeurNotes, b);
    else
        res = int64_t(r.pixelDebut) + r.partieGauche + r.largeurNotes +
              Segment(v - a - b, r.partieDroite, s.partieDroite);
    return Sature32(res);
}

int32_t CvtPixelRubanEnPixelEcran(PartitionHandle score, int32_t x)
{
    if (score == nullptr || ModeRuban(score)) return x;
    short m = CvtPixelRubanEnMesure(score, x);
    DeuxTables t = TablesPage(score);
    if (t.n < 1) return x;
    int32_t k;
    int64_t r0, s0;
    if (m >= 0 && m < t.n) {
        k = m;
        r0 = t.r[k].pixelDebut;
        s0 = t.s[k].pixelDebut;
    } else {
        k = t.n - 1;
        int64_t f = int64_t(std::max<int32_t>(m, 0)) - t.n + 2;
        r0 = int64_t(t.r[k].pixelDebut) + f * t.r[k].largeur;
        s0 = int64_t(t.s[k].pixelDebut) + f * t.s[k].largeur;
    }
    const EltMesure& r = t.r[k];
    const EltMesure& s = t.s[k];
    int64_t d = int64_t(x) - r0;
    int64_t res;
    if (d > r.partieGauche && d > int64_t(r.partieGauche) + r.largeurNotes) {
        res = s0 + s.partieGauche + s.largeurNotes +
              Segment(d - r.partieGauche - r.largeurNotes, s.partieDroite, r.partieDroite);
    } else if (d > r.partieGauche) {
        res = s0 + s.partieGauche + Segment(d - r.partieGauche, s.largeurNotes, r.largeurNotes);
    } else if (d < r.largeurRuptures) {
        res = s0 + Segment(d, s.largeurRuptures, r.largeurRuptures);
    } else if (d - r.largeurRuptures < r.largeurCle) {
        res = s0 + s.largeurRuptures + Segment(d - r.largeurRuptures, s.largeurCle, r.largeurCle);
    } else {
        int16_t rR = Sature16(int64_t(r.partieGauche) - r.largeurRuptures - r.largeurCle);
        int16_t rS = Sature16(int64_t(s.partieGauche) - s.largeurRuptures - s.largeurCle);
        res = s0 + s.largeurRuptures + s.largeurCle;
        if (rR >= 1) res += (d - r.largeurRuptures - r.largeurCle) * rS / rR;
    }
    return Sature32(res);
}

// ---------------------------------------------------------------------------------------------

void InitTailleRubanPortee(PartitionHandle score, PorteeHandle staff)
{
    if (score == nullptr || staff == nullptr) return;
    BlocRuban& b = (*staff)->ruban;
    // A staff whose ribbon font size was never set takes its music-font size: left at 0, its
    // ribbon interline and head width were 0 and every note of it had one ribbon height.
    if (b.tailleFonte72 <= 0) b.tailleFonte72 = (*staff)->affichage.tailleSymboles > 0 ? (*staff)->affichage.tailleSymboles : 72;
    short fs = Sature16(Zoome(score, b.tailleFonte72));
    short largeur = 0;
    if (gScoreUpcalls.largeurCaractereQuintaraPrint != nullptr)
        largeur = gScoreUpcalls.largeurCaractereQuintaraPrint(fs, 207);
    b.uniteLargeur = Sature16((int32_t(largeur) * 613 + 356) / 713);
    double facteur = (*staff)->typePortee == kPorteeGregorien ? 0.0015432098765432098 : 0.0011574074074074073;
    b.taillePortee = float(double(float(b.tailleFonte72)) * double(float((*score)->zoom)) * facteur);
    // The ribbon interline and head width, as the screen ones at the destination resolution.
    b.interligneRuban = b.taillePortee;
    b.largeurTeteRuban = b.uniteLargeur;
    b.petiteLongueur1 = short(fs / 8);
    b.petiteLongueur2 = short(fs / 15);
    b.hauteur = Zoome(score, b.hauteur72);
    b.decalageHaut = Zoome(score, b.decalageHaut72);
    b.baseAccordsPage = Sature16(Zoom(b.baseAccords72));
    if (gScoreUpcalls.initTailleRubanTablature != nullptr) gScoreUpcalls.initTailleRubanTablature(score, staff);
    BlocRuban& b2 = (*staff)->ruban;  // the tablature's call may have moved the staff
    b2.baseKaraoke = Zoome(score, b2.baseKaraoke72);
    b2.baseAccords = Zoome(score, b2.baseAccords72);
}

Handle AppliquePorteeFusionneRuban(PorteeHandle maitre, PorteeHandle staff)
{
    if (staff == nullptr) return nullptr;
    if (maitre != nullptr && maitre != staff) {
        const BlocRuban& m = (*maitre)->ruban;
        BlocRuban& b = (*staff)->ruban;
        b.hauteur72 = m.hauteur72;
        b.decalageHaut72 = m.decalageHaut72;
        b.aireRubanHaut = m.aireRubanHaut;
        b.aireRubanBas = m.aireRubanBas;
        b.decalageHaut = m.decalageHaut;
        b.taillePortee = m.taillePortee;
        b.hauteur = m.hauteur;
        if ((*maitre)->tablature != nullptr && (*staff)->tablature != nullptr &&
            gScoreUpcalls.appliqueTablatureFusionneeRuban != nullptr)
            gScoreUpcalls.appliqueTablatureFusionneeRuban(maitre, staff);
    }
    if (gScoreUpcalls.getTablature != nullptr) return gScoreUpcalls.getTablature(staff);
    return (*staff)->tablature;
}

void CalculeAireRubanPorteesPartition(PartitionHandle score)
{
    if (score == nullptr) return;
    int64_t y = 0;
    PorteeHandle maitre = nullptr;
    auto place = [](PorteeHandle st, int64_t haut, int64_t bas) {
        (*st)->ruban.aireRubanHaut = Sature32(haut);
        (*st)->ruban.aireRubanBas = Sature32(bas);
    };
    for (short i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if (staff == nullptr) continue;
        InitTailleRubanPortee(score, staff);
        bool continue_ = (*staff)->fusionneAvecSuivante != 0;
        if ((*staff)->visible == 0) {
            place(staff, y, y);
            (*staff)->ruban.hauteur = 0;
            // A hidden staff that closes a merged run still closes it: the staves after it are
            // not part of the run.
            if (maitre != nullptr && !continue_) {
                y += (*maitre)->ruban.hauteur;
                maitre = nullptr;
            }
        } else if (maitre != nullptr) {
            AppliquePorteeFusionneRuban(maitre, staff);
            if (!continue_) {
                y += (*maitre)->ruban.hauteur;
                maitre = nullptr;
            }
        } else {
            place(staff, y, y + (*staff)->ruban.hauteur);
            // A staff opens a merged run only when the next staff is merged with it.
            if ((*staff)->modeFusion != 0 && continue_)
                maitre = staff;
            else
                y += (*staff)->ruban.hauteur;
        }
    }
}
