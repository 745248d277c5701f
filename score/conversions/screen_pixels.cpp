// Screen pixels and window positions of times and measures.
#include "score/conversions/screen_pixels.h"

#include "platform/core/notation_hooks.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/layout_modes.h"
#include "score/measure_table.h"
#include "score/conversions/ribbon.h"
#include "score/saturation.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"

#include <algorithm>
#include <cmath>

namespace {
// The table of the current display mode, read after every recomputation the caller asked for.
struct Table {
    // Points straight into the table's handle: after any call that may recompute the table, fetch
    // a new Table instead of using this one.
    const EltMesure* e = nullptr;
    // Is 0 exactly when e is null, so callers test n alone before reading an entry.
    int32_t n = 0;

    bool Dedans(int32_t m) const { return m >= 0 && m < n; }
};

Table TableEcran(PartitionHandle score)
{
    Table t;
    if (score == nullptr) return t;
    EltMesureHandle h = GetTabEltMesureEcran(score);
    if (h == nullptr || *h == nullptr) return t;
    int32_t tenues = int32_t(GetTailleHandle(reinterpret_cast<Handle>(h)) / sizeof(EltMesure));
    // The score's count is held to the entries the handle really has, so an index below n can be
    // read even when the two disagree.
    t.n = std::clamp<int32_t>((*score)->nbEltMesure, 0, tenues);
    t.e = t.n > 0 ? *h : nullptr;
    if (t.e == nullptr) t.n = 0;
    return t;
}

void Actualise(PartitionHandle score, uint16_t bits)
{
    // Call it before TableEcran, never between fetching a Table and reading it, as the update may
    // replace the entries.
    if (score != nullptr) UpdateTabEltMesure(score, bits);
}

// roundf without the library call, for the notes' widths asked several times a note: below 2^23
// a float's part after the point is exact, and from there on every float is whole.
int32_t ArrondiFlottant(float v)
{
    // Written as a negation so that NaN, which fails every comparison, also takes the library path
    // instead of an undefined cast to int. Below the limit, 2.5 gives i = 2 and a rest of 0.5,
    // hence 3; -2.5 gives -3.
    if (!(std::fabs(v) < 8388608.0f)) return ArrondiEn32f(v);
    const int32_t i = int32_t(v);
    const float reste = v - float(i);
    return reste >= 0.5f ? i + 1 : reste <= -0.5f ? i - 1 : i;
}

// 40 pixels to the quarter note at 72 dpi: Zoom(d) / 1008, to the nearest, halves away from zero.
int32_t Nominal(int32_t d) { return ArrondiFlottant(float(Zoom(d)) * (1.0f / 1008.0f)); }

// Nominal pixels at a measure's scale (thousandths), in single precision, toward zero.
int32_t AEchelle(int32_t pixels, float echelle) { return TronqueEn32(double(float(pixels) * echelle * 0.001f)); }

// The start is unsigned in the table; holding it to INT32_MAX keeps a large one from turning
// negative in the subtractions.
int32_t Debut(const EltMesure& e) { return int32_t(std::min<uint32_t>(e.tempsDebut, INT32_MAX)); }

// The width of a virtual measure past the last one: its notes at nominal width and a margin after
// the clef.
int64_t PasVirtuel(PartitionHandle score, const Table& t)
{
    // Needs at least one entry. The margin call may update the table, so the caller must fetch its
    // Table again afterwards.
    const EltMesure& l = t.e[t.n - 1];
    return int64_t(Nominal(GetDureeMesureElt(&l))) + CalculeMargeRubanApresCle(score, short(t.n - 1));
}

// The same widths as Marge in screen_areas.cpp; the two must change together, or times would no
// longer line up with the staves' rectangles.
int32_t Gouttiere() { return pref.grandRetraitGauche ? 24 : 12; }
}  // namespace

int32_t CvtDureeEnPixelEcran(PartitionHandle, int32_t duree) { return Nominal(duree); }

// Multiplied in 64 bits, then saturated before the zoom is undone. At 72 dpi 40 pixels give 40320,
// a quarter note; the way there rounds, so a round trip need not return the same duration.
int32_t CvtPixelEcranEnDuree(PartitionHandle, int32_t pixels) { return DeZoom(Sature32(int64_t(pixels) * 1008)); }

int32_t CvtDureeEnPixelEcranDansMesure(PartitionHandle score, int32_t duree, int32_t mesure)
{
    Table t = TableEcran(score);
    // A full measure takes its stored width, not a scaled and truncated one that could miss it by
    // a pixel. The last entry is excluded because its duration is found here from the next one's
    // start. The table is read as it stands, without an update.
    if (t.n > 0 && mesure >= 0 && mesure < t.n - 1 &&
        int64_t(duree) == int64_t(Debut(t.e[mesure + 1])) - Debut(t.e[mesure]))
        return t.e[mesure].largeurNotes;
    int32_t p = Nominal(duree);
    // The scale is in thousandths: 40 nominal pixels at 1500 give 60. Outside the table the
    // nominal width is kept.
    if (t.Dedans(mesure)) p = AEchelle(p, t.e[mesure].echelleEcran);
    return p;
}

int32_t CvtTempsEnPixelEcran(PartitionHandle score, int32_t temps)
{
    if (score == nullptr) return 0;
    // Both the times and the pixels are needed: the first to find the measure, the second to place
    // it.
    Actualise(score, kTabEltTemps | kTabEltPixels);
    if ((*score)->modeEngraver != 0 && gScoreUpcalls.engraverCvtTempsEnPixelEcran != nullptr) {
        int32_t x = gScoreUpcalls.engraverCvtTempsEnPixelEcran(score, temps);
        // A negative answer from the engraver means falling back on the table's geometry.
        if (x >= 0) return x;
    }
    int32_t m = std::max<int32_t>(CvtTempsEnMesure(score, temps), 0);
    Table t = TableEcran(score);
    if (t.n < 1) return 0;
    int64_t extra = 0;
    if (m >= t.n) {
        const EltMesure& l = t.e[t.n - 1];
        int64_t fin = int64_t(Debut(l)) + GetDureeMesureElt(&l);
        // Past the end, the time beyond the last measure counts at nominal width, unscaled, plus
        // one margin for each virtual measure entered: with 4 entries, measure 5 adds two. The
        // time is then cut back to the end of the last measure, which is placed as usual below.
        extra = int64_t(Nominal(Sature32(int64_t(temps) - fin))) +
                int64_t(CalculeMargeRubanApresCle(score, short(std::min<int32_t>(m, INT16_MAX)))) * (m - t.n + 1);
        temps = Sature32(fin);
        m = t.n - 1;
        t = TableEcran(score);  // the margin may have brought the table up to date
        if (t.n < 1) return 0;
    }
    const EltMesure& e = t.e[m];
    // Bar line, then left margin, then the scaled distance from the measure's start: 100 + 20 + 40
    // puts a quarter note after the start at 160 when the scale is 1000.
    int64_t x = extra + e.pixelDebut + e.partieGauche +
                AEchelle(Nominal(Sature32(int64_t(temps) - Debut(e))), e.echelleEcran);
    return Sature32(x);
}

int32_t CalculeDebutVis(PartitionHandle score, int32_t temps)
{
    short m = CvtTempsEnMesure(score, temps);
    // Exactly on a measure's start the result is the bar line, which lies left of the time's own x
    // by the measure's left margin.
    if (temps == CvtMesureEnTemps(score, m)) return CvtMesureEnPixelEcranDebutMesure(score, m);
    return CvtTempsEnPixelEcran(score, temps);
}

namespace {
int32_t BordMesure(PartitionHandle score, int32_t m, bool notes)
{
    Actualise(score, kTabEltPixels);
    Table t = TableEcran(score);
    if (t.n < 1) return 0;
    if (m < 0) m = 0;
    // With `notes` the left margin is added to the bar line, giving the first note position;
    // without it the result is the bar line itself.
    if (m < t.n) return Sature32(int64_t(t.e[m].pixelDebut) + (notes ? t.e[m].partieGauche : 0));
    int64_t pas = PasVirtuel(score, t);
    // PasVirtuel may have updated the table, so the entries are fetched again before the last one
    // is read.
    t = TableEcran(score);
    if (t.n < 1) return 0;
    const EltMesure& l = t.e[t.n - 1];
    // Virtual measures follow the right edge of the last one. If it starts at 300 and is 100 wide,
    // with 4 entries and a step of 90, measure 4 starts at 400 and measure 6 at 580.
    int64_t x = int64_t(l.pixelDebut) + l.largeur + pas * (int64_t(m) - t.n);
    // A virtual measure has no entry to give its left margin, so a fixed 16 at 72 dpi is used.
    if (notes) x += Zoom(16);
    return Sature32(x);
}
}  // namespace

int32_t CvtMesureEnPixelEcranDebutMesure(PartitionHandle score, int32_t mesure)
{
    return BordMesure(score, mesure, false);
}

int32_t CvtMesureEnPixelEcran(PartitionHandle score, int32_t mesure) { return BordMesure(score, mesure, true); }

short CvtMesureEnTaillePixelEcran(PartitionHandle score, int32_t mesure)
{
    Actualise(score, kTabEltPixels);
    Table t = TableEcran(score);
    if (t.n < 1) return 0;
    if (mesure < 0) mesure = 0;
    if (mesure < t.n) return Sature16(t.e[mesure].largeur);
    // Past the end the width is made from the last measure's duration at nominal size and a fixed
    // margin, not from its stored width.
    return Sature16(int64_t(Nominal(GetDureeMesureElt(&t.e[t.n - 1]))) + Zoom(16));
}

int32_t CvtPosTempsEnPixelEcranProportionnel(PartitionHandle score, int32_t temps, short exact)
{
    if (score == nullptr) return 0;
    short m = CvtTempsEnMesure(score, temps);
    // The preferences have no exact-placement switch of their own; the placement is proportional
    // unless the caller asks.
    if (exact || m == (*score)->mesureMarquee || m < 1) return CvtTempsEnPixelEcran(score, temps);
    int32_t debut = CvtMesureEnTemps(score, m);
    int32_t duree = CvtMesureEnDureeMesure(score, m);
    // The fraction of the measure elapsed; a measure without duration is divided by a whole note
    // instead of by zero.
    float f = float(int64_t(temps) - debut) / float(duree > 0 ? duree : kDureeRonde);
    int64_t x0 = CvtMesureEnPixelEcran(score, m);
    Table t = TableEcran(score);
    // CvtMesureEnPixelEcran gave the first note position; taking the left margin off returns to
    // the bar line, as the width below runs from bar line to bar line. Halfway through a measure
    // at 200 and 120 wide, x is 260.
    if (t.Dedans(m)) x0 -= t.e[m].partieGauche;
    int32_t w = CvtMesureEnTaillePixelEcran(score, m);
    return TronqueEn32(double(f * float(w) + float(x0)));
}

namespace {
enum class Champ { PartieGauche, ApresCle, PartieDroite, Notes, Cle };

int32_t ValeurChamp(const EltMesure& e, Champ c)
{
    switch (c) {
    case Champ::PartieGauche: return e.partieGauche;
    // What is left of the left margin once the clef's width is taken off.
    case Champ::ApresCle: return Sature32(int64_t(e.partieGauche) - e.largeurCle);
    case Champ::PartieDroite: return e.partieDroite;
    case Champ::Notes: return e.largeurNotes;
    case Champ::Cle: return e.largeurCle;
    }
    return 0;
}

// A field of measure m of the screen table as a 16-bit value, or `dehors` outside the table.
short Champ16(PartitionHandle score, int32_t m, Champ c, bool actualise, int32_t dehors)
{
    // The update comes before the fetch; without `actualise` the caller gets the table as last
    // computed.
    if (actualise) Actualise(score, kTabEltPixels);
    Table t = TableEcran(score);
    if (!t.Dedans(m)) return Sature16(dehors);
    return Sature16(ValeurChamp(t.e[m], c));
}
}  // namespace

short CvtMesureEnMargeGaucheMesureEcran(PartitionHandle score, int32_t mesure)
{
    // No update here, unlike CalculeMargeDebutMesureEcran, which also answers Zoom(16) instead of
    // 0 outside the table.
    return Champ16(score, mesure, Champ::PartieGauche, false, 0);
}

short CalculeMargeDebutMesureEcran(PartitionHandle score, int32_t mesure)
{
    return Champ16(score, mesure, Champ::PartieGauche, true, Zoom(16));
}

short CalculeMargeEcranApresCle(PartitionHandle score, int32_t mesure)
{
    return Champ16(score, mesure, Champ::ApresCle, true, Zoom(16));
}

short CvtMesureEnMargeDroiteMesureEcran(PartitionHandle score, int32_t mesure)
{
    return Champ16(score, mesure, Champ::PartieDroite, false, 0);
}

short CalculeMargeFinMesureEcran(PartitionHandle score, int32_t mesure)
{
    return Champ16(score, mesure, Champ::PartieDroite, true, 0);
}

short CvtMesureEnTailleUtileMesureEcran(PartitionHandle score, int32_t mesure)
{
    Table t = TableEcran(score);
    if (t.n < 1 || mesure < 0) return 0;
    // Past the end the last entry answers, so this width does not drop to 0 there as the margins
    // do.
    return Sature16(t.e[std::min(mesure, t.n - 1)].largeurNotes);
}

short CvtMesureEnTailleEcranClePixel(PartitionHandle score, int32_t mesure)
{
    return Champ16(score, mesure, Champ::Cle, true, 0);
}

// ---------------------------------------------------------------------------------------------

int32_t CvtPixelEnPosEcr(DialogPartition* document, int32_t x)
{
    if (document == nullptr) return x;
    PartitionHandle score = document->partitionEditee;
    // In page display neither the scroll nor the ribbon's offsets apply.
    if (EstModePage(score)) return x;
    // Display left, gutter and left offset are the ones CalculeAireSelonMode adds when no flag is
    // set, so both must stay in step. Pixel 500 with a scroll of 300, a display left of 0, a
    // gutter of 12 and an offset of 10 lands at 222.
    int64_t r = int64_t(x) - GetPosPixelScroll(document) + document->aireAffichage.left + Gouttiere();
    if (score != nullptr) r += (*score)->retraitGauche;
    return Sature32(r);
}

int32_t CvtTempsEnPosEcr(DialogPartition* document, int32_t temps)
{
    if (document == nullptr) return 0;
    PartitionHandle score = document->partitionEditee;
    // The engraver's answer is already a window position: it is returned as it is, even when
    // negative, and must not go through CvtPixelEnPosEcr, which would apply the scroll again.
    if (score != nullptr && (*score)->modeEngraver != 0 && gScoreUpcalls.engraverCvtPosTempsEnPosColEcr != nullptr)
        return gScoreUpcalls.engraverCvtPosTempsEnPosColEcr(score, temps);
    return CvtPixelEnPosEcr(document, CvtTempsEnPixelEcran(score, temps));
}

int32_t CvtMesureEnPosEcrDebutMesure(DialogPartition* document, int32_t mesure)
{
    if (document == nullptr) return 0;
    // The score pixel is found first, since that may update the table, and only then moved by the
    // scroll and the offsets.
    return CvtPixelEnPosEcr(document, CvtMesureEnPixelEcranDebutMesure(document->partitionEditee, mesure));
}

int32_t CvtMesureEnPosEcr(DialogPartition* document, int32_t mesure)
{
    if (document == nullptr) return 0;
    return CvtPixelEnPosEcr(document, CvtMesureEnPixelEcran(document->partitionEditee, mesure));
}
