// The staff under a ribbon position.
#include "score/staff_lookup.h"

#include "score/layout_modes.h"
#include "score/upcalls.h"

namespace {
// Gives null for an empty slot. The index is not checked, so callers keep it within 0 .. nbPortees
// - 1.
Portee* A(PartitionHandle score, int32_t i)
{
    PorteeHandle h = (*score)->portees[i];
    return h != nullptr ? *h : nullptr;
}

// The search itself; `dessus` receives the last shown staff whose band ends at or above y.
short Cherche(PartitionHandle score, int32_t y, short* dessus)
{
    *dessus = -1;
    if (score == nullptr || y < 0 || (*score)->portees == nullptr) return -1;
    int32_t n = (*score)->nbPortees;
    for (int32_t i = 0; i < n; i++) {
        Portee* p = A(score, i);
        if (p == nullptr || p->visible == 0) continue;
        // The bottom edge is exclusive: with aireRubanBas 100, y 99 falls in this band and y 100
        // moves on.
        if (p->ruban.aireRubanBas <= y) {
            *dessus = short(i);
            // The staves merged with this one share its band.
            if (p->fusionneAvecSuivante != 0) {
                // Steps past the first staff whose flag is 0: with flags 1, 1, 0 on staves 2 to 4,
                // i ends at 4 while *dessus stays 2.
                while (i + 1 < n) {
                    Portee* q = A(score, i + 1);
                    i++;
                    if (q == nullptr || q->fusionneAvecSuivante == 0) break;
                }
            }
            continue;
        }
        if (p->modeFusion == 0) return short(i);
        int32_t k = i;
        // With modes 1, 1, 2 on staves 3 to 5, k goes from 3 to 5. Without a 2 it stops at the
        // last staff or before a null one.
        while (k + 1 < n) {
            Portee* q = A(score, k);
            if (q == nullptr || q->modeFusion == 2) break;
            if (A(score, k + 1) == nullptr) break;
            k++;
        }
        return short(k);
    }
    return -2;  // nothing below y
}
}  // namespace

short CvtPosYRubanEnIndexPortee(PartitionHandle score, int32_t y)
{
    short dessus;
    short i = Cherche(score, y, &dessus);
    // When no staff is shown, dessus is still -1, so -2 never reaches the caller.
    return i == -2 ? dessus : i;
}

short CvtPtRubanEnIndexPortee(DialogPartition* document, Point pointEcran, BigPt pointRuban, short voisine)
{
    if (document == nullptr) return -1;
    PartitionHandle score = document->partitionEditee;
    short trouvee = CvtPosYRubanEnIndexPortee(score, pointRuban.v);
    if (!voisine || trouvee < 0) {
        // In page display a failed ribbon search still goes on, since the page look-up below uses
        // the window point instead.
        if (!voisine || !EstModePage(score)) return trouvee;
    }
    if (EstModePage(score)) {
        short index = -1;
        if (gScoreUpcalls.cvtPointEcranEnLocalisationPageSelonType != nullptr &&
            gScoreUpcalls.cvtPointEcranEnLocalisationPageSelonType(document, pointEcran, 4, &index) != 0)
            return index;
        return trouvee;
    }
    // The search yields only indexes of existing staves, so f is not null here.
    Portee* f = A(score, trouvee);
    int32_t pas = pointRuban.v < int64_t(f->ruban.aireRubanHaut) + f->ruban.decalageHaut ? -1 : 1;
    int32_t n = (*score)->nbPortees;
    for (int32_t k = trouvee + pas; k >= 0 && k < n; k += pas) {
        Portee* q = A(score, k);
        if (q == nullptr || q->visible == 0 || q->modeFusion == 1) continue;
        return q->index;
    }
    return f->index;
}
