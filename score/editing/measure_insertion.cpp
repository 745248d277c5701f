// Measure insertion and deletion in the per-measure table, and the deletion of a range of
// measures from a whole score.
#include "score/editing/measure_insertion.h"

#include "platform/core/notation_hooks.h"
#include "score/document.h"
#include "score/key_clef_table.h"
#include "score/editing/links.h"
#include "score/editing/measure_edits.h"
#include "score/measure_table.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"
#include "score/conversions/sign_conversions.h"
#include "score/editing/sign_editing.h"
#include "score/staff.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"
#include "score/views.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kTagTabElt = FourCC('T', '0', '6', '2');
constexpr uint16_t kTousBits = kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps;

// The entries the table handle holds, the count held to them.
int32_t NbEntrees(PartitionHandle score)
{
    // Takes the smaller of the stored count and what the block has room for: a count of 10 over a
    // block of 8 entries gives 8, so that loops over the result stay inside the block.
    if ((*score)->tabEltMesure == nullptr) return 0;
    int32_t tenues = int32_t(GetTailleHandle(reinterpret_cast<Handle>((*score)->tabEltMesure)) / sizeof(EltMesure));
    return std::clamp<int32_t>((*score)->nbEltMesure, 0, tenues);
}

// Brings dependent data up to date after the table changed length. Outside an edit only the times
// are recomputed; an edit marks everything as changed, then recounts and renumbers the measures
// and puts the breaks back in order.
void Suivre(PartitionHandle score, short depuisEdition)
{
    if (!depuisEdition) {
        SetTabEltMesureModifie(score, kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltTemps);
        return;
    }
    SetTabEltMesureModifie(score, kTousBits);
    RecalculeNbMesures(score, 1);
    RecalculeNumeroMesures(score);
    RemetRupturesEnForme(score, 0);
}
}  // namespace

namespace {
int32_t gMesuresNonLues = 0;
}  // namespace

void FixeMesuresNonLues(int32_t nombre) { gMesuresNonLues = std::max<int32_t>(nombre, 0); }
int32_t GetMesuresNonLues() { return gMesuresNonLues; }

// Inserts entries before the 0-based index `at`; an index at or past the end appends, a negative
// one counts as 0. Returns 1, or 0 when the arguments, the limit or the memory do not allow it.
short InsereMesureChangeEchelleMesure(PartitionHandle score, short at, short nombre, short avecDivision,
                                      const DivisionTemporelle* division, short depuisEdition)
{
    if (score == nullptr || nombre < 1) return 0;
    if (division == nullptr) avecDivision = 0;
    int32_t ancien = NbEntrees(score);
    // Checked before the count is narrowed to 16 bits and before the block grows.
    if (ancien + nombre > kMaxMesures) return 0;
    (*score)->nbEltMesure = int16_t(ancien);
    if ((*score)->tabEltMesure == nullptr) {
        (*score)->tabEltMesure = reinterpret_cast<EltMesureHandle>(NewHandleMem(0, kTagTabElt));
        if ((*score)->tabEltMesure == nullptr) return 0;
    }
    if (!RetailleHandle(reinterpret_cast<Handle>((*score)->tabEltMesure), int32_t(sizeof(EltMesure)) * (ancien + nombre)))
        return 0;
    // Read only after the resize, which may move the block.
    EltMesure* e = *(*score)->tabEltMesure;
    int32_t premier;
    if (at < 0) at = 0;
    if (at < ancien) {
        // The ranges can overlap, hence memmove. With 4 entries, `at` 1 and 2 new ones, entries
        // 1..3 move to 3..5.
        std::memmove(e + at + nombre, e + at, sizeof(EltMesure) * size_t(ancien - at));
        // The start times carried along belong to the old positions.
        for (int32_t i = at + nombre; i < ancien + nombre; i++) e[i].tempsDebut = 0xFFFFFFFFu;
        premier = at;
    } else {
        premier = ancien;
        // Appended entries start from zero with default scale and margin. Each takes its
        // predecessor's division, so ascending order matters; the very first entry has none and
        // gets the standard division.
        for (int32_t i = ancien; i < ancien + nombre; i++) {
            std::memset(&e[i], 0, sizeof(EltMesure));
            e[i].valeur = 1000;
            e[i].echelleOrig = 1000;
            e[i].margeGauche = 16;
            if (i > 0) e[i].division = e[i - 1].division;
            else InitDivisionTemporelleStd(&e[i].division);
        }
    }
    (*score)->nbEltMesure = int16_t(ancien + nombre);
    // Runs upwards so that margins and scale spread from the entry before the insertion through
    // all the new ones.
    for (int32_t i = premier; i < premier + nombre; i++) {
        EltMesure& x = e[i];
        x.finSysteme = x.pasFinSysteme = x.finSystemeAjuste = x.quatriemeCoupure = 0;
        if (i > 0) {
            x.margeGauche = e[i - 1].margeGauche;
            x.margeDroite = e[i - 1].margeDroite;
            x.echelleOrig = e[i - 1].echelleOrig;
        }
        if (avecDivision) x.division = *division;
        x.divisionAffichee = 0;
    }
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
    if (avecDivision) {
        auto differe = [&](const EltMesure& x) {
            return x.division.numerateurAffiche != division->numerateur ||
                   x.division.denominateurAffiche != division->denominateur;
        };
        // The signature is shown where it changes on either side. Inserting 3/4 into a piece shown
        // as 4/4 marks the first new measure and the 4/4 measure after the last; inside a 3/4
        // piece neither is marked here.
        if (premier == 0 || differe(e[premier - 1])) e[premier].divisionAffichee = 1;
        int32_t apres = premier + nombre;
        if (apres < ancien + nombre && differe(e[apres])) e[apres].divisionAffichee = 1;
    } else if (premier == 0 && ancien + nombre > 1) {
        e[1].divisionAffichee = 0;
    }
    // Only an edit changes the score's own measure count; otherwise just the table grows.
    if (depuisEdition) (*score)->nbMesures = int16_t(std::min<int32_t>((*score)->nbMesures + nombre, kMaxMesures));
    Suivre(score, depuisEdition);
    // The views come last, when table and count are final, and get the real position, which
    // differs from `at` when that lay past the end.
    if (depuisEdition) InsereMesuresVues(score, short(premier), nombre, avecDivision, division);
    return 1;
}

// Returns the number of entries really removed, which can be less than asked: from 5 entries, 4
// asked at index 3 removes 2.
short DeleteMesureChangeEchelleMesure(PartitionHandle score, short premiere, short nombre, short depuisEdition)
{
    if (score == nullptr || nombre < 1 || premiere < 0) return 0;
    int32_t n = NbEntrees(score);
    if (premiere >= n) return 0;
    int32_t retire = std::min<int32_t>(nombre, n - premiere);
    // One measure always remains.
    if (retire >= n) retire = n - 1;
    if (retire < 1) return 0;
    EltMesure* e = *(*score)->tabEltMesure;
    // The tail must close the gap before the block shrinks, because shrinking cuts off the end.
    std::memmove(e + premiere, e + premiere + retire, sizeof(EltMesure) * size_t(n - premiere - retire));
    RetailleHandle(reinterpret_cast<Handle>((*score)->tabEltMesure), int32_t(sizeof(EltMesure)) * (n - retire));
    (*score)->nbEltMesure = int16_t(n - retire);
    // Read again, as the resize may have moved the block.
    e = *(*score)->tabEltMesure;
    for (int32_t i = premiere; i < n - retire; i++) e[i].tempsDebut = 0xFFFFFFFFu;
    if (depuisEdition) {
        (*score)->nbMesures = int16_t(std::max<int32_t>((*score)->nbMesures - retire, 1));
        Suivre(score, 1);
        DeleteMesuresVues(score, premiere, short(retire));
    } else {
        Suivre(score, 0);
    }
    return short(retire);
}

// With N 10, m 2 and n 3, measures 3..5 go and the range 4..8 becomes 3..5.
void AjustePlageMesuresQuandDeleteMesures(short N, short m, short n, int16_t* premiere, int16_t* derniere)
{
    if (premiere == nullptr || derniere == nullptr || n < 1 || m < 0) return;
    // 1-based: the measures m1 .. fin go. A bound after them moves down by n; a bound inside them
    // moves to the nearest measure that stays (the first after them for the first bound, the last
    // before them for the last bound), so that the range keeps exactly the measures it had.
    const int32_t m1 = m + 1;
    const int32_t fin = m1 + n - 1;
    const int32_t reste = std::max<int32_t>(N - n, 1);
    int32_t p = *premiere;
    if (p > fin)
        p -= n;
    else if (p >= m1)
        p = std::min<int32_t>(m1, reste);
    p = std::max<int32_t>(p, 1);
    int32_t d = *derniere;
    // A last bound that reached the old final measure becomes 9999 and so still covers the end,
    // whatever was deleted.
    if (d >= N) {
        d = 9999;
    } else {
        if (d > fin)
            d -= n;
        else if (d >= m1)
            d = m1 - 1;
        // A range wholly inside the deletion would come out reversed, such as 3..2; it becomes the
        // single measure 3.
        if (d < p) d = p;
    }
    *premiere = int16_t(p);
    *derniere = int16_t(d);
}

// Deletes n measures from the 0-based m, clipped to the score's end. Staff contents go first and
// the measure table last, so that the steps between still work with the old measure numbers.
void DoDeleteMesures(PartitionHandle score, short m, short n, short avecSelection, short avecNonSelection,
                     uint32_t masque, short reechelle)
{
    if (score == nullptr) return;
    const short N = (*score)->nbMesures;
    if (n <= 0 || m < 0 || m >= N) return;
    if (m + n > N) n = short(N - m);
    const ScoreUpcalls& u = gScoreUpcalls;

    PreserveObjetsPartitionAvantChangement(score);
    DeleteLiaisonsACheval(score, m);
    DeleteLiaisonsACheval(score, short(m + n));
    // Both borders are turned into times while the table still holds the old measures; signs from
    // t0 up to but not including t1 go.
    const int32_t t0 = CvtMesureEnTemps(score, m);
    const int32_t t1 = CvtMesureEnTemps(score, m + n);

    for (short k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        if (staff == nullptr) continue;
        // The selection includes both its end staves. With both flags set, every staff is treated.
        bool choisie = k >= (*score)->premierePortee && k <= (*score)->dernierePortee;
        if (!((avecSelection && choisie) || (avecNonSelection && !choisie))) continue;
        int32_t type = (*staff)->typePortee;
        if ((masque & kDeleteSignes) != 0 && type != kPorteeParole && type != kPorteePisteNumerique) {
            int32_t fin = CvtTempsEnIndexNote(staff, t1);
            int32_t debut = CvtTempsEnIndexNote(staff, t0);
            // Backwards, so that a removal does not shift the signs still to be visited.
            for (int32_t i = fin - 1; i >= debut; i--) SupprimeSigne(staff, i);
        }
        // Audio tracks are cut whatever the mask says.
        if (type == kPorteePisteNumerique) DeleteMesuresPisteNumerique(staff, m, n);
        auto appelle = [&](uint32_t bit, void (*f)(PorteeHandle, short, short)) {
            if ((masque & bit) != 0 && f != nullptr) f(staff, m, n);
        };
        appelle(kDeleteTextes, u.deleteMesuresTextesPortee);
        appelle(kDeleteDiagrammes, u.deleteMesuresDiagrammesPortee);
        appelle(kDeleteGraphiques, u.deleteMesureGraphiques);
        appelle(kDeleteDynamiques, u.deleteMesureDynamiques);
        appelle(kDeleteFXs, u.deleteMesureFXs);
        appelle(kDeleteSignes, u.deleteMesureCourbes);
        if ((masque & kDeleteTonalites) != 0) DeleteMesureChangeTonalitePortee(staff, m, n);
    }

    // From here on the data belongs to the whole score and is adjusted once, whichever staves were
    // chosen.
    DeleteMesuresSelectionPisteNumerique(score, m, n);
    if ((masque & kDeleteRuptures) != 0) DeleteMesuresRuptures(score, m, n);
    if (u.deleteMesureGrilleAccord != nullptr) u.deleteMesureGrilleAccord(score, m, n);
    if (u.ajusteMisesEnPageQuandDeleteMesures != nullptr) u.ajusteMisesEnPageQuandDeleteMesures(score, m, n, N);
    if (u.ajusteStaffHeightEvtQuandDeleteMesures != nullptr) u.ajusteStaffHeightEvtQuandDeleteMesures(score, m, n);
    AjusteCiblesQuandDeleteMesures(score, m, n);
    AjusteTabMesuresJoueesQuandDeleteMesures((*score)->document, m, n);
    // Without `reechelle` the table and the measure count stay: the measures are emptied but not
    // removed.
    if (reechelle) DeleteMesureChangeEchelleMesure(score, m, n, 1);

    RestaureObjetsPartitionApresChangement(score);
    for (short k = 0; k < (*score)->nbPortees; k++) ClearPendingAccrochesAuto((*score)->portees[k]);
    // A deleted note may have been one end of a link whose other end remains, on an untouched
    // staff for example.
    GarbageLiaisonsPartition(score);
    if (u.cantorilPartitionACalculer != nullptr) u.cantorilPartitionACalculer(score);
    JeTePreviensDureeMusiqueChange(score);

    // With m 4 and n 2, a marked measure 5 becomes 0, 8 becomes 6 and 3 stays.
    short& marquee = (*score)->mesureMarquee;
    if (marquee >= m && marquee < m + n)
        marquee = 0;
    else if (marquee >= m + n)
        marquee = short(marquee - n);
}
