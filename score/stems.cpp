// Displayed stem lengths and beam-line ends.
#include "score/stems.h"

#include "score/editing/links.h"
#include "score/saturation.h"
#include "score/conversions/sign_conversions.h"
#include "score/staff.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"
#include "score/conversions/zoom_partition.h"

#include <cmath>
#include <cstdlib>

namespace {
constexpr uint16_t kFlagBarre = 0x4000;     // beamed to the next sign
constexpr uint16_t kFlagTigeBas = 0x2000;   // stem down

// Returns a copy, which later calls cannot change. The index is not checked: callers first hold it
// below NbSignesTenus.
Signe SigneA(PorteeHandle staff, int32_t i) { return (*(*staff)->signes)[i]; }

bool TigeBas(const Signe& s) { return (s.flags & kFlagTigeBas) != 0; }

int32_t LongueurStandard(PorteeHandle staff, int32_t i)
{
    if (gScoreUpcalls.getTailleRubanTigeNote == nullptr) return 0;
    Signe s = SigneA(staff, i);
    return gScoreUpcalls.getTailleRubanTigeNote(staff, &s, i);
}

int32_t LargeurTete(PorteeHandle staff) { return (*staff)->ruban.largeurTeteRuban; }

// The end of a sign's stem: x on the stem's side of the head, y the stem's length away from the
// head's position.
void BoutDeTige(PorteeHandle staff, int32_t k, int32_t* x, int32_t* y)
{
    // Ribbon y grows downward, so an upward stem subtracts its length and a downward one adds it.
    // The sums are made in 64 bits and saturated only when stored.
    Signe s = SigneA(staff, k);
    int64_t xs = CvtIndexNoteEnPixelRubanSelonSensCorps(staff, k);
    if (!TigeBas(s)) xs += LargeurTete(staff);
    int64_t ys = CvtIndexNoteEnPosRubanLin(staff, k);
    int32_t l = LongueurStandard(staff, k);
    ys += TigeBas(s) ? l : -l;
    *x = Sature32(xs);
    *y = Sature32(ys);
}

// A sign's ribbon x, moved for a head on the other side of the stem.
int64_t XTete(PorteeHandle staff, int32_t k) { return CvtIndexNoteEnPixelRubanSelonSensCorps(staff, k); }

// The beam line's height at x: y1 + (y2 - y1) × (x - x1) / (x2 - x1), the product first, toward
// zero; y1 when x1 = x2.
int64_t HauteurBarre(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int64_t x)
{
    if (x2 == x1) return y1;
    // With ends (0, 100) and (40, 110), x 10 gives 100 + 10 × 10 / 40 = 102. An x outside the two
    // ends extends the line.
    return int64_t(y1) + (int64_t(y2) - y1) * (x - x1) / (int64_t(x2) - x1);
}
}  // namespace

short GetTailleAfficheeTigeNote(PorteeHandle staff, int32_t i)
{
    // The count is 0 for a null staff, so the range test below also rejects that case before the
    // staff is read.
    int32_t n = NbSignesTenus(staff);
    if (i < 0 || i >= n) return 0;
    Signe s = SigneA(staff, i);
    PartitionHandle score = (*staff)->partition;

    if (s.duree >= kDureeRonde && (s.dureeDecoupe == 0 || s.dureeDecoupe >= kDureeRonde)) {
        // A long note whose measure, counted in the document's current score, starts more than a
        // whole note after the note has no stem. It never holds for a staff of the current score.
        DialogPartition* d = score != nullptr ? (*score)->document : nullptr;
        if (d != nullptr && d->partitionEditee != nullptr) {
            int32_t t = CvtIndexNoteEnTemps(staff, i);
            int64_t debut = CvtMesureEnTemps(d->partitionEditee, CvtIndexNoteEnMesure(staff, i));
            // A gap of exactly kDureeRonde already gives 0.
            if (debut - t > kDureeRonde - 1) return 0;
        }
    }
    // This test comes before the beam flags, so a note with such a link keeps the standard length
    // even inside a beamed group.
    if (GetLiaisonSourceNote(staff, i, nullptr, 1) != 0 || GetLiaisonDestNote(staff, i, nullptr, 1) != 0)
        return Sature16(LongueurStandard(staff, i));
    bool barree = (s.flags & kFlagBarre) != 0;
    // The last sign of a group does not carry the flag itself; only the flag of the sign before it
    // shows that it belongs.
    if (!barree && !(i > 0 && (SigneA(staff, i - 1).flags & kFlagBarre) != 0))
        return Sature16(LongueurStandard(staff, i));

    // With the flag set on signs 4 and 5 and clear on 6, asking for sign 5 gives the group 4 .. 6.
    // Asking for sign 6 finds the same start and keeps 6 as the end.
    int32_t premier = i;
    while (premier > 0 && (SigneA(staff, premier - 1).flags & kFlagBarre) != 0) premier--;
    int32_t dernier = i;
    if (barree)
        while (dernier < n - 1 && (SigneA(staff, dernier).flags & kFlagBarre) != 0) dernier++;

    int32_t x1, y1, x2, y2;
    BoutDeTige(staff, premier, &x1, &y1);
    BoutDeTige(staff, dernier, &x2, &y2);
    DialogPartition* document = score != nullptr ? (*score)->document : nullptr;
    // Only the heights change; x1 and x2 stay at the stem ends.
    CalculeExtremiteAccroche(document, staff, premier, dernier, x1, &y1, x2, &y2);

    int64_t xi = int64_t(CvtIndexNoteEnPixelRubanSelonSensCorps(staff, i)) + LargeurTete(staff);
    if (!TigeBas(s)) xi += LargeurTete(staff);
    int64_t yb = HauteurBarre(x1, y1, x2, y2, xi);
    int64_t y = CvtIndexNoteEnPosRubanLin(staff, i);
    return Sature16(std::llabs(yb - y));
}

// Works on 64-bit copies of the two heights: first the slope limit, then one common shift found
// from the inner stems and the beam count. They are written back at the end, so a null pointer or
// bad range leaves both ends as they came.
void CalculeExtremiteAccroche(DialogPartition*, PorteeHandle staff, int32_t premier, int32_t dernier, int32_t x1,
                              int32_t* y1, int32_t x2, int32_t* y2)
{
    if (y1 == nullptr || y2 == nullptr) return;
    int32_t n = NbSignesTenus(staff);
    if (premier < 0 || dernier >= n || premier > dernier) return;
    PartitionHandle score = (*staff)->partition;
    // The first sign sets the direction for the whole group; signs with opposite stems are left
    // out of the counts and the clearance below.
    bool bas = TigeBas(SigneA(staff, premier));

    int32_t c = 0, barres = 0;
    for (int32_t k = premier; k <= dernier; k++) {
        Signe s = SigneA(staff, k);
        if (TigeBas(s) != bas) continue;
        c++;
        if (gScoreUpcalls.getNbBarresSelonDureeNote != nullptr) {
            int32_t b = gScoreUpcalls.getNbBarresSelonDureeNote(s.duree, s.nuplet[0]);
            if (c == 1 || b > barres) barres = b;
        }
    }

    const BlocAffichage& a = (*staff)->affichage;
    uint8_t pente = uint8_t(a.penteMaxBarres);
    bool limite = pente != 100;
    // The allowed height difference grows with the number of stems: a spacing of 8, 3 stems and a
    // slope of 25 give 8 × 4 × 25 / 50 = 16. A slope of 100 means no limit, and 0 forces a level
    // beam.
    int64_t l = limite ? int64_t(TronqueEn32(double((*staff)->ruban.interligneRuban))) * (c + 1) * pente / 50 : 0;
    int64_t h1 = *y1, h2 = *y2;
    int64_t decalage = 0;
    if (!bas) {
        if (limite) {
            // The end nearer the heads is moved, so limiting the slope lengthens stems and never
            // shortens them. With l 16, heights 100 and 60 become 76 and 60.
            if (l < h1 - h2)
                h1 = h2 + l;
            else if (l < h2 - h1)
                h2 = h1 + l;
        }
        for (int32_t k = premier + 1; k < dernier; k++) {
            if (TigeBas(SigneA(staff, k))) continue;
            int64_t yb = HauteurBarre(x1, Sature32(h1), x2, Sature32(h2), XTete(staff, k));
            int64_t bout = int64_t(CvtIndexNoteEnPosRubanLin(staff, k)) - LongueurStandard(staff, k);
            // Keeps the largest excess: a tip at 74 under a line height of 80 gives 6, and a later
            // tip needing only 3 changes nothing.
            if (bout < yb - decalage) decalage = yb - bout;
        }
    } else {
        if (limite) {
            // Mirror of the upward case: the higher end goes down, so with l 16, heights 100 and
            // 140 become 124 and 140.
            if (h1 + l < h2)
                h1 = h2 - l;
            else if (h2 + l < h1)
                h2 = h1 - l;
        }
        for (int32_t k = premier + 1; k < dernier; k++) {
            if (!TigeBas(SigneA(staff, k))) continue;
            int64_t yb = HauteurBarre(x1, Sature32(h1), x2, Sature32(h2), XTete(staff, k));
            int64_t bout = int64_t(CvtIndexNoteEnPosRubanLin(staff, k)) + LongueurStandard(staff, k);
            if (yb + decalage < bout) decalage = bout - yb;
        }
    }
    if (barres > 2) {
        int32_t ecart = ZoomRuban(score, int32_t(uint8_t(a.epaisseurBarre)) + int32_t(uint8_t(a.ecartBarres)));
        // Each beam beyond the second adds a quarter of the zoomed beam thickness plus gap: 4
        // beams with ecart 6 add 3. While the beam-count entry is empty, barres stays 0 and
        // nothing is added.
        decalage += ArrondiEn32f(float(barres - 2) * float(ecart) * 0.25f);
    }
    // Both ends move by the same amount, which keeps the limited slope.
    if (!bas) {
        h1 -= decalage;
        h2 -= decalage;
    } else {
        h1 += decalage;
        h2 += decalage;
    }
    *y1 = Sature32(h1);
    *y2 = Sature32(h2);
}
