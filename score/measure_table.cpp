// The per-measure table: stale bits and recomputation, entries, numbering, time signatures,
// margins and scales, the time and pixel layout of the measures, and the copy of the start times
// published for the audio task.
#include "score/measure_table.h"

#include "platform/core/memory.h"
#include "platform/core/notation_hooks.h"
#include "platform/graphics/zoom.h"
#include "score/document.h"
#include "score/key_clef_table.h"
#include "score/layout_modes.h"
#include "score/editing/links.h"
#include "score/editing/measure_edits.h"
#include "score/measure_source.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_areas.h"
#include "score/score_hooks.h"
#include "score/signature_widths.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"
#include "score/views.h"
#include "toolbox/threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace {
constexpr uint32_t kTagTabElt = FourCC('T', '1', '1', '0');
constexpr uint32_t kTagTableTemps = FourCC('T', 't', 'm', 'p');
// All the stale bits together, for changes that affect times, widths and page layout at once.
constexpr uint16_t kTousBits = kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps;

// The result points into the handle's block, so take it again after any call that can resize the
// table, AssureMesure and AddEltTabEltMesureRuban among them.
EltMesure* Entrees(PartitionHandle score)
{
    EltMesureHandle t = (*score)->tabEltMesure;
    return t != nullptr ? *t : nullptr;
}

// Positions are summed in 64 bits and brought back here: a very long score stops at the 32-bit
// limit instead of wrapping to a negative time or place.
int32_t Sature(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// Nominal screen pixels of a duration: 40 to the quarter note at 72 dpi.
int32_t PixelsDuree(int32_t duree)
{
    // At a zoom that leaves values as they are, 40320 gives 40 pixels and 161280 gives 160.
    return int32_t(std::lroundf(float(Zoom(duree)) * (1.0f / 1008.0f)));
}

// The screen scale in thousandths: the base scale less what the right margin takes, never 0.
float EchelleEcran(int16_t echelleOrig, int32_t partieDroite, int32_t pixelsNominaux)
{
    // Takes the right margin out of the space for the notes, so that the margin does not widen the
    // measure. With a scale of 1000, a margin of 20 and 160 nominal pixels the result is 874.999;
    // the notes then get 140 pixels, and 140 + 20 is 160 again.
    if (pixelsNominaux < 1) return 10.0f;
    // The margin in thousandths is taken in double: a wide margin at a high resolution passes
    // what 32 bits hold, and below that the product is exact, as it was in integers.
    float s = float(echelleOrig) + float(double(partieDroite) * -1000.0) / float(pixelsNominaux) - 0.001f;
    // A margin wider than the measure would turn the scale negative: 200 pixels over 160 gives
    // about -250, which becomes 10, so the notes keep a sliver of width.
    return s <= 0.0f ? 10.0f : s;
}

// Entries 0 .. m exist: appends what is missing and raises the measure count to m + 1. False
// when the measure is not valid or the entries could not be had.
bool AssureMesure(PartitionHandle score, short m)
{
    if (m < 0 || m >= kMaxMesures) return false;
    // With 4 entries and m = 6, three are appended, for measures 4, 5 and 6. The table may move
    // when this happens, so callers fetch their entry pointer only after this call.
    if (m >= (*score)->nbEltMesure) {
        if (!AddEltTabEltMesureRuban(score, short(m + 1 - (*score)->nbEltMesure))) return false;
        if ((*score)->nbMesures < m + 1) (*score)->nbMesures = short(m + 1);
    }
    return true;
}

// The table of a display mode (0 working, 1 page copy, 2 print copy, 3 base copy).
EltMesureHandle TableDuMode(PartitionHandle score)
{
    switch ((*score)->modeEcran) {
    case 0: return (*score)->tabEltMesure;
    case 1: return (*score)->tabEltMesurePage;
    case 2: return (*score)->tabEltMesureImpression;
    case 3: return (*score)->tabEltMesureBase;
    default: return nullptr;
    }
}

// The copy `*copie` becomes a copy of the base copy, zoomed to the page view scale.
void CopieTableBase(PartitionHandle score, EltMesureHandle* copie)
{
    // Without a base copy the existing copy is left as it was.
    EltMesureHandle base = (*score)->tabEltMesureBase;
    if (base == nullptr) return;
    // An existing copy is overwritten in place, so its handle stays the same; a new handle is made
    // only the first time.
    if (*copie == nullptr) {
        *copie = reinterpret_cast<EltMesureHandle>(DupHandle(reinterpret_cast<Handle>(base)));
        if (*copie == nullptr) return;
    } else if (CopyHandleMem(reinterpret_cast<Handle>(base), reinterpret_cast<Handle>(*copie)) != noErr) {
        return;
    }
    DialogPartition* document = (*score)->document;
    // Without a layout layer or a document the copy keeps the size of the base.
    float echelle = 1.0f;
    if (document != nullptr && gScoreUpcalls.calculeEchelleVisualisationModePage != nullptr)
        echelle = gScoreUpcalls.calculeEchelleVisualisationModePage(document);
    // The zoom goes to the copy and not to the base. Each refresh starts again from unzoomed
    // values, so scales do not pile up.
    if (gScoreUpcalls.zoomeTabEltMesure != nullptr) gScoreUpcalls.zoomeTabEltMesure(score, *copie, echelle);
}

// Installs a table as the score's working table for the layout of its entries, with the ribbon
// display mode and the views shown on the ribbon, and puts everything back afterwards.
class TableInstallee {
public:
    // Code called during the layout reads the table and the mode from the score, not from
    // arguments, which is why both are swapped. The mode is set to ribbon before the views are
    // enabled.
    TableInstallee(PartitionHandle score, EltMesureHandle table)
        : score_(score), ancienne_((*score)->tabEltMesure), ancienMode_((*score)->modeEcran)
    {
        (*score)->tabEltMesure = table;
        (*score)->modeEcran = 0;
        vuesAvant_ = EnableVuesEnModeRuban();
    }
    ~TableInstallee()
    {
        // Undoes the constructor in reverse: the views go while the ribbon mode is still set, then
        // the mode and the table come back. Views that were already enabled stay enabled.
        if (!vuesAvant_) DisableVuesEnModeRuban();
        (*score_)->modeEcran = ancienMode_;
        (*score_)->tabEltMesure = ancienne_;
    }
    // A copy would put the old state back a second time, so copying is ruled out.
    TableInstallee(const TableInstallee&) = delete;
    TableInstallee& operator=(const TableInstallee&) = delete;

private:
    PartitionHandle score_;
    EltMesureHandle ancienne_;
    int32_t ancienMode_;
    short vuesAvant_;
};

// Entries a table's handle really holds, at most `n`.
int32_t EntreesTenues(EltMesureHandle table, int32_t n)
{
    // The entry count in the score and the size of the handle are separate values. Taking the
    // smaller keeps loops inside the block: a count of 10 over a block of 8 entries gives 8. The
    // callers check for a null table first.
    int32_t tenues = int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure));
    return std::min(n, tenues);
}

// --- The published copy ---

std::atomic_ref<TableTempsMesures*> Publiee(Partition* p) { return std::atomic_ref<TableTempsMesures*>(p->tableTemps); }
// The fields are plain members of Partition, so threads that share them must go through these two
// functions to get atomic access.
std::atomic_ref<int32_t> Lecteurs(Partition* p) { return std::atomic_ref<int32_t>(p->lecteursTableTemps); }

// Frees the replaced copies once no reader is inside a copy. A reader that came in after the swap
// found the new copy, so when the count reads 0 no reader can hold a replaced one.
void LibereTablesRetirees(Partition* p, bool attendre)
{
    if (p->tablesTempsRetirees == nullptr) return;
    // Without waiting, replaced copies simply stay on the list until a later call finds no reader.
    while (Lecteurs(p).load(std::memory_order_seq_cst) != 0) {
        if (!attendre) return;
        std::this_thread::yield();
    }
    while (p->tablesTempsRetirees != nullptr) {
        TableTempsMesures* t = p->tablesTempsRetirees;
        // The link is read before the block that holds it is freed.
        p->tablesTempsRetirees = t->suivante;
        DisposePtrMem(t);
    }
}

void EchangeTableTemps(PartitionHandle score, TableTempsMesures* nouvelle)
{
    Partition* p = *score;
    // The new copy goes in before the old one is put on the retired list; a copy must be out of
    // readers' reach before it can be freed. The list itself is not atomic, so two threads must
    // not swap tables at the same time.
    TableTempsMesures* ancienne = Publiee(p).exchange(nouvelle, std::memory_order_seq_cst);
    if (ancienne != nullptr) {
        ancienne->suivante = p->tablesTempsRetirees;
        p->tablesTempsRetirees = ancienne;
    }
    // Does not wait, so publishing a table is not held up by a reader.
    LibereTablesRetirees(p, false);
}

TableTempsMesures* ConstruitTableTemps(PartitionHandle score)
{
    Partition* p = *score;
    int32_t n = p->tabEltMesure != nullptr ? EntreesTenues(p->tabEltMesure, p->nbEltMesure) : 0;
    if (n < 1) return nullptr;
    int32_t nbJouees = 0;
    // The count is held to what the handle contains, because the copy below reads that many
    // values.
    if (p->tabMesuresJouees != nullptr)
        nbJouees = std::clamp<int32_t>(p->nbMesuresJouees, 0,
                                       int32_t(GetTailleHandle(p->tabMesuresJouees) / sizeof(int16_t)));
    // One block holds the header, then the n measures, then the played-measure list. The two
    // pointers set below lead into the same block, so freeing the header frees everything.
    uint32_t taille = uint32_t(sizeof(TableTempsMesures) + sizeof(TempsMesure) * size_t(n) +
                               sizeof(int16_t) * size_t(nbJouees));
    auto* t = reinterpret_cast<TableTempsMesures*>(NewPtrMemClear(taille, kTagTableTemps));
    if (t == nullptr) return nullptr;
    t->nbMesures = n;
    t->nbRuptures = p->nbRuptures;
    // Lets readers tell a played-measure table with no entries from no table at all; the count is
    // 0 in both cases.
    t->aTableJouee = p->tabMesuresJouees != nullptr ? 1 : 0;
    t->nbMesuresJouees = nbJouees;
    t->mesures = reinterpret_cast<TempsMesure*>(t + 1);
    t->mesuresJouees = reinterpret_cast<int16_t*>(t->mesures + n);
    const EltMesure* e = *p->tabEltMesure;
    // The start times are summed from the durations here rather than copied: the working table's
    // may be stale (a change of signature while recomputation is suspended), and the copy must
    // never pair old start times with new durations.
    int64_t debut = 0;
    for (int32_t i = 0; i < n; i++) {
        // Three measures of 161280 start at 0, 161280 and 322560. The running sum stays in 64 bits
        // and only the stored value is limited.
        t->mesures[i].debut = int32_t(Sature(debut));
        t->mesures[i].duree = GetDureeMesureElt(&e[i]);
        debut += t->mesures[i].duree;
        t->mesures[i].division = e[i].division;
        t->mesures[i].divisionAffichee = e[i].divisionAffichee;
    }
    if (nbJouees > 0) std::memcpy(t->mesuresJouees, *p->tabMesuresJouees, sizeof(int16_t) * size_t(nbJouees));
    return t;
}

// The index of the first sign of a staff that starts at or after a time.
int32_t PremierSigneApres(PorteeHandle staff, int32_t temps)
{
    if ((*staff)->signes == nullptr) return 0;
    const Signe* s = *(*staff)->signes;
    int64_t t = 0;
    int32_t i = 0;
    // Each pass takes one chord or single sign: the inner loop goes to its last sign, so a chord
    // advances the time once, by that sign's duration. With four single signs of 40320 and a time
    // of 80640 the result is 2. A staff that ends earlier gives its sign count.
    while (i < (*staff)->nbSignes && t < temps) {
        while (i < (*staff)->nbSignes - 1 && (s[i].flags & kFlagAccord) != 0) i++;
        t += s[i].duree > 0 ? s[i].duree : 0;
        i++;
    }
    return i;
}
}  // namespace

// ---------------------------------------------------------------------------------------------

void InitDivisionTemporelleStd(DivisionTemporelle* d)
{
    // Clearing first leaves every field not set below at 0.
    std::memset(d, 0, sizeof(DivisionTemporelle));
    d->numerateur = d->denominateur = d->numerateurAffiche = d->denominateurAffiche = 4;
    d->flag1 = 1;
    d->groupeParQuatre = 1;
    // Bits 0 to 2, one between each pair of the four beats. This is the mask
    // GetDefautMasqueAccroche builds for a numerator of 4 counted as four beats.
    d->masqueAccroche[0] = 0x0007;
}

void SetTabEltMesureModifie(PartitionHandle score, uint16_t bits)
{
    // While recomputation is suspended the bits are dropped, not kept for later.
    // UpdateTabEltMesure relies on this: the entries it adds itself would otherwise mark the table
    // stale again.
    if (score == nullptr || (*score)->verrouCalculTabElt != 0) return;
    (*score)->tabEltModifie = uint16_t((*score)->tabEltModifie | bits);
}

void DisableCalculTabElt(PartitionHandle score)
{
    // A counter, so suspensions can be nested; each one needs its own EnableCalculTabElt. It stops
    // at its highest value instead of wrapping to 0, which would lift the lock.
    if (score != nullptr && (*score)->verrouCalculTabElt < 0xFFFF) (*score)->verrouCalculTabElt++;
}

void EnableCalculTabElt(PartitionHandle score)
{
    if (score != nullptr && (*score)->verrouCalculTabElt > 0) (*score)->verrouCalculTabElt--;
}

void UpdateTabEltMesure(PartitionHandle score, uint16_t bits)
{
    // Only the main thread recomputes: the other threads read the published copy.
    if (score == nullptr || (*score)->verrouCalculTabElt != 0 || !ToolboxIsMainThread()) return;
    // Work is done only for what is both asked for and stale. Asking for times and pixels when
    // only the times are stale recomputes the times.
    uint16_t travail = uint16_t(bits & (*score)->tabEltModifie);
    if (travail == 0) return;
    if (gScoreUpcalls.setCurrentModeGraphique != nullptr) gScoreUpcalls.setCurrentModeGraphique(score);
    CalculeIndexSignePerePartition(score);
    // From here, nested calls to this function return at once and new stale bits are ignored. Each
    // way out below must release the lock, or the table would stay frozen.
    DisableCalculTabElt(score);
    (*score)->tabEltModifie = uint16_t((*score)->tabEltModifie & ~bits);
    DialogPartition* document = (*score)->document;
    bool page = EstModePage(score);
    bool impression = EstModeImpression(score);

    if ((travail & (kTabEltPixels | kTabEltTemps)) != 0) {
        if ((travail & kTabEltPixels) != 0 && (*score)->modeEngraver != 0 && document != nullptr &&
            gScoreUpcalls.recalculeEngraverDocument != nullptr)
            gScoreUpcalls.recalculeEngraverDocument(document);

        // The start times must be right before the size of the table is worked out, since the
        // measure holding the end of the music is found from them.
        if ((travail & kTabEltTemps) != 0 && (*score)->nbEltMesure > 0)
            CalculePosTempsTabElt(score, nullptr, (*score)->tabEltMesure, 0, (*score)->nbEltMesure);

        // The measures the contents need.
        int32_t besoin = (*score)->nbMesures;
        // These values are indices of the last measure used, hence the + 1: something in measure
        // 11 needs 12 entries. The largest need wins.
        besoin = std::max<int32_t>(besoin, (*score)->mesureMaxRuptures + 1);
        short grille = gScoreUpcalls.mesureMaxGrilleAccord != nullptr ? gScoreUpcalls.mesureMaxGrilleAccord(score) : 0;
        besoin = std::max<int32_t>(besoin, grille + 1);
        besoin = std::max<int32_t>(besoin, GetMesureMaxTonalitePartition(score) + 1);
        besoin = std::max<int32_t>(besoin, MesureDeTemps(SourceTableTravail(score), CalculeDureePartition(score)) + 1);
        besoin = std::clamp<int32_t>(besoin, 1, kMaxMesures);

        int16_t n = (*score)->nbEltMesure;
        if (besoin > n) {
            // The views get matching measures only if the table really grew.
            if (AddEltTabEltMesureRuban(score, short(besoin - n))) InsereMesuresVues(score, n, short(besoin - n), 0, nullptr);
        } else if (besoin < n) {
            (*score)->nbEltMesure = int16_t(besoin);
            // The count is lowered before the block is cut, so at no point does it promise more
            // entries than the block holds.
            RetailleHandle(reinterpret_cast<Handle>((*score)->tabEltMesure), int32_t(sizeof(EltMesure)) * besoin);
        }
        if ((*score)->nbMesures < (*score)->nbEltMesure) (*score)->nbMesures = (*score)->nbEltMesure;

        if ((travail & kTabEltPixels) == 0) {
            CalculePosTempsTabElt(score, nullptr, (*score)->tabEltMesure, 0, (*score)->nbEltMesure);
        } else {
            // Page layout data is passed on only in page or print display; the ribbon is laid out
            // without it.
            Handle miseEnPage = (page || impression) && document != nullptr ? document->miseEnPage : nullptr;
            CalculePosTempsPixelTabElt(score, miseEnPage, (*score)->tabEltMesure, 0, (*score)->nbEltMesure,
                                       (*score)->zoom, -1);
            CalculeAireRubanPorteesPartition(score);
            // New widths change what fits on a line, so the page layout is redone even when the
            // caller did not ask for it.
            if (page || impression || (*score)->modeEngraver != 0) travail = uint16_t(travail | kTabEltMiseEnPage);
        }
        // Published before the test for a document, so that a score without one still gives its
        // new times to the other threads.
        PublieTableTempsPartition(score);
        if (document == nullptr) {
            EnableCalculTabElt(score);
            return;
        }
        // The staves' screen areas in ribbon display follow the measures just laid out.
        if (!page && !impression) InitAiresEcranModeRuban(document);
    } else if (document == nullptr) {
        EnableCalculTabElt(score);
        return;
    }

    if (document->partitionEditee != nullptr && (travail & kTabEltMiseEnPage) != 0) {
        if (gScoreUpcalls.recalculeMiseEnPage != nullptr) gScoreUpcalls.recalculeMiseEnPage(document);
        // The order matters: the page layout is computed first, then the copy is taken from the
        // base table, and the screen areas are worked out last, from the fresh copy.
        if (page) {
            CopieTableBase(score, &(*score)->tabEltMesurePage);
            if (gScoreUpcalls.calculeAiresGlobalePageDocument != nullptr)
                gScoreUpcalls.calculeAiresGlobalePageDocument(document);
            if (gScoreUpcalls.initAiresEcranModePage != nullptr) gScoreUpcalls.initAiresEcranModePage(document);
        } else if (impression) {
            CopieTableBase(score, &(*score)->tabEltMesureImpression);
            if (gScoreUpcalls.calculeAiresGlobalePageDocument != nullptr)
                gScoreUpcalls.calculeAiresGlobalePageDocument(document);
            if (gScoreUpcalls.initAiresEcranImpression != nullptr) gScoreUpcalls.initAiresEcranImpression(document);
        } else {
            InitAiresEcranModeRuban(document);
        }
    }
    EnableCalculTabElt(score);
}

// Tries the cheap ways first: the table as it stands, then an update of what is stale, then a full
// recomputation. The result can still be null, for example when recomputation is suspended, so
// callers must test it.
EltMesureHandle GetTabEltMesureEcran(PartitionHandle score)
{
    if (score == nullptr) return nullptr;
    EltMesureHandle t = TableDuMode(score);
    if (t != nullptr) return t;
    UpdateTabEltMesure(score, kTousBits);
    if ((t = TableDuMode(score)) != nullptr) return t;
    // The first update does nothing when no bit is stale; marking all of them forces the second
    // one to work.
    SetTabEltMesureModifie(score, kTousBits);
    UpdateTabEltMesure(score, kTousBits);
    if ((t = TableDuMode(score)) != nullptr) return t;
    // Last resort for page display: the copy is made directly from the base table, without a new
    // page layout.
    if ((*score)->modeEcran == 1 && (*score)->tabEltMesureBase != nullptr) {
        CopieTableBase(score, &(*score)->tabEltMesurePage);
        return (*score)->tabEltMesurePage;
    }
    return nullptr;
}

short AddEltTabEltMesureRuban(PartitionHandle score, short count)
{
    if (score == nullptr || count < 1) return 0;
    int32_t n = (*score)->nbEltMesure;
    // The table never holds more measures than a score may have.
    if (n + count > kMaxMesures) count = short(kMaxMesures - n);
    if (count < 1) return 0;
    // Playback is held while the block is resized and filled. Every return after this point has to
    // let it go again.
    PauseMusique(score);
    uint32_t taille = uint32_t(sizeof(EltMesure)) * uint32_t(n + count);
    if ((*score)->tabEltMesure == nullptr) {
        (*score)->tabEltMesure = reinterpret_cast<EltMesureHandle>(NewHandleMem(taille, kTagTabElt));
        if ((*score)->tabEltMesure == nullptr) {
            DePauseMusique(score);
            return 0;
        }
    } else if (!RetailleHandle(reinterpret_cast<Handle>((*score)->tabEltMesure), int32_t(taille))) {
        // The score's entry count has not been touched yet, so a failure here leaves the score as
        // it was.
        DePauseMusique(score);
        return 0;
    }
    // Fetched after the resize, since the block may have moved.
    EltMesure* e = Entrees(score);
    const EltMesure* dernier = n > 0 ? &e[n - 1] : nullptr;
    // The first new measure starts where the last old one ends: a last measure at 161280 with a
    // duration of 161280 gives 322560.
    int64_t debut = dernier != nullptr ? int64_t(dernier->tempsDebut) + GetDureeMesureElt(dernier) : 0;
    for (int32_t i = n; i < n + count; i++) {
        EltMesure* x = &e[i];
        std::memset(x, 0, sizeof(EltMesure));
        x->valeur = 1000;
        // New measures continue the last one, with its scale, margins and time signature. Only a
        // table that was empty gets the standard values.
        if (dernier != nullptr) {
            x->echelleOrig = dernier->echelleOrig;
            x->margeGauche = dernier->margeGauche;
            x->margeDroite = dernier->margeDroite;
            x->division = dernier->division;
        } else {
            x->echelleOrig = 1000;
            x->margeGauche = 16;
            x->margeDroite = 0;
            InitDivisionTemporelleStd(&x->division);
        }
        x->tempsDebut = uint32_t(Sature(debut));
        debut += GetDureeMesureElt(x);
    }
    (*score)->nbEltMesure = int16_t(n + count);
    SetTabEltMesureModifie(score, kTousBits);
    // Needs the new entry count, which is why the count is raised first.
    RecalculeNumeroMesures(score);
    DePauseMusique(score);
    return 1;
}

void CalculePosTempsTabElt(PartitionHandle score, Handle /*miseEnPage*/, EltMesureHandle table, short first, short end)
{
    if (score == nullptr || table == nullptr) return;
    // The table passed in may be a copy; it stands in for the working table until the function
    // returns.
    TableInstallee installee(score, table);
    int32_t fin = EntreesTenues(table, std::min<int32_t>(end, (*score)->nbMesures));
    EltMesure* e = *table;
    if (first < 0) first = 0;
    // A partial run starts from the time already stored in entry `first`, so that entry must be
    // right. A run from 0 starts at time 0.
    int64_t t = first > 0 && first < fin ? int64_t(e[first].tempsDebut) : 0;
    for (int32_t i = first; i < fin; i++) {
        e[i].tempsDebut = uint32_t(Sature(t));
        t += GetDureeMesureElt(&e[i]);
    }
}

void CalculePosTempsPixelTabElt(PartitionHandle score, Handle miseEnPage, EltMesureHandle table, short first,
                                short end, short resolution, int32_t limitePixels)
{
    if (score == nullptr || table == nullptr) return;
    // Zoom works at the destination resolution, so it is switched for the layout. The inner block
    // ends before the resolution is put back, so the views are restored while the layout's
    // resolution still holds.
    short dpiAvant = GetDpiDest();
    SetDpiDest(resolution);
    {
        TableInstallee installee(score, table);
        int32_t fin = EntreesTenues(table, std::min<int32_t>(end, (*score)->nbMesures));
        if (first < 0) first = 0;
        EltMesure* e = *table;
        int64_t t = 0;
        int64_t x = 0;
        // As for the times, a partial run takes up the place and time already stored in its first
        // entry.
        if (first > 0 && first < fin) {
            t = e[first].tempsDebut;
            x = e[first].pixelDebut;
        }
        const int64_t x0 = x;
        int64_t milieuPrecedent = x0;
        auto vide = [](EltMesure* m) {
            m->largeur = m->partieGauche = m->partieDroite = m->largeurNotes = 0;
            m->largeurRuptures = m->largeurCle = 0;
            m->echelleEcran = 1.0f;
        };
        for (int32_t i = first; i < fin; i++) {
            EltMesure* m = &e[i];
            // A negative limit lays out everything. Otherwise the layout stops once the middle of
            // the previous measure is more than 5 pixels past the limit: with a start at 0 and a
            // limit of 500, a middle of 505 goes on and 506 stops.
            if (limitePixels >= 0 && milieuPrecedent - 5 > x0 + limitePixels) {
                // Past the limit: the collapsed measures that follow and the next one still get
                // their places, nothing more.
                int32_t j = i;
                for (; j < fin && e[j].replie != 0; j++) {
                    e[j].tempsDebut = uint32_t(Sature(t));
                    e[j].pixelDebut = Sature(x);
                    vide(&e[j]);
                    t += GetDureeMesureElt(&e[j]);
                }
                if (j < fin) {
                    e[j].tempsDebut = uint32_t(Sature(t));
                    e[j].pixelDebut = Sature(x);
                }
                break;
            }
            m->tempsDebut = uint32_t(Sature(t));
            m->pixelDebut = Sature(x);
            int32_t duree = GetDureeMesureElt(m);
            // A collapsed measure takes no width, so the next one starts at the same pixel, but
            // its duration still counts in the time.
            if (m->replie != 0) {
                vide(m);
                milieuPrecedent = x;
            } else {
                short mesure = short(i);
                m->largeurRuptures = gScoreUpcalls.calculeTailleEcranRuptureMesure != nullptr
                                         ? gScoreUpcalls.calculeTailleEcranRuptureMesure(score, mesure)
                                         : 0;
                m->largeurCle = CalculeTailleClePixelEcranPorteeMesure(score, miseEnPage, mesure);
                m->largeurRappel = CalculeLargeurEcranCleRappel(score, mesure);
                // The part before the notes: the width of the breaks, the clef area and the zoomed
                // left margin. FixeMargeGaucheMesure relies on this sum when it takes the clef
                // area out of a margin.
                m->partieGauche = Sature(int64_t(m->largeurRuptures) + m->largeurCle + Zoom(m->margeGauche));
                m->partieDroite = Zoom(m->margeDroite);
                int32_t p = PixelsDuree(duree);
                int32_t nominal = PixelsDuree(GetDureeMesureElt(m));
                float s = EchelleEcran(m->echelleOrig, m->partieDroite, nominal);
                m->echelleEcran = s;
                // The scale is in thousandths, hence the 0.001. With 160 nominal pixels, margins
                // of 16 and 20, and no clef or break, the notes get 140 and the measure is 176
                // wide.
                m->largeurNotes = Sature(std::llroundf(s * float(p) * 0.001f));
                m->largeur = Sature(int64_t(m->largeurNotes) + m->partieGauche + m->partieDroite);
                milieuPrecedent = x + m->largeur / 2;
                x += m->largeur;
            }
            t += duree;
        }
    }
    SetDpiDest(dpiAvant);
}

short RecalculeNbMesures(PartitionHandle score, short depuisTable)
{
    if (score == nullptr) return 0;
    int32_t n;
    if (depuisTable) {
        // The pixel bit is marked too but not asked for below, so the widths are left for a later
        // update.
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltTemps);
        n = (*score)->nbEltMesure;
    } else {
        int32_t m = 0;
        m = std::max<int32_t>(m, (*score)->mesureMaxRuptures + 1);
        short grille = gScoreUpcalls.mesureMaxGrilleAccord != nullptr ? gScoreUpcalls.mesureMaxGrilleAccord(score) : 0;
        m = std::max<int32_t>(m, grille + 1);
        m = std::max<int32_t>(m, GetMesureMaxTonalitePartition(score) + 1);
        // Two units before the start of measure m lies in measure m - 1, so the + 1 below gives m
        // again unless the music lasts longer. With m = 5 the time falls in measure 4, which makes
        // 5 measures.
        int32_t t = std::max<int32_t>(CalculeDureePartition(score), CvtMesureEnTemps(score, m) - 2);
        n = CvtTempsEnMesure(score, t) + 1;
    }
    n = std::clamp<int32_t>(n, 1, kMaxMesures);
    bool change = false;
    if ((*score)->nbMesures > kMaxMesures) {
        (*score)->nbMesures = kMaxMesures;
        change = true;
    }
    // The count is only raised here; a smaller need leaves it alone.
    if ((*score)->nbMesures < n) {
        (*score)->nbMesures = int16_t(n);
        change = true;
    }
    if (change) {
        SetTabEltMesureModifie(score, kTousBits);
        if ((*score)->document != nullptr && gScoreUpcalls.invalideAireRegle != nullptr)
            gScoreUpcalls.invalideAireRegle((*score)->document);
    }
    return (*score)->nbMesures;
}

void RecalculeNumeroMesures(PartitionHandle score)
{
    if (score == nullptr || (*score)->tabEltMesure == nullptr) return;
    int32_t n = EntreesTenues((*score)->tabEltMesure, (*score)->nbEltMesure);
    EltMesure* e = Entrees(score);
    int32_t compteur = 1;
    for (int32_t i = 0; i < n; i++) {
        // A restart value other than 0 replaces the running number before this measure is
        // numbered.
        if (e[i].numeroRedemarre != 0) compteur = e[i].numeroRedemarre;
        // An uncounted measure does not move the counter: after an uncounted measure 0, measure 1
        // still gets number 1. If it is to be numbered all the same, it shows the number the next
        // counted measure will also get.
        if (e[i].nonCompte != 0) {
            e[i].numero = e[i].numeroteQuandMeme != 0 ? int16_t(compteur) : 0;
        } else {
            e[i].numero = int16_t(compteur);
            compteur++;
        }
        // Hiding comes after counting, so the following numbers do not shift: with the second of
        // three measures hidden, the numbers are 1, 0, 3.
        if (e[i].numeroCache != 0) e[i].numero = 0;
    }
}

void FixeDivisionMesurePartition(PartitionHandle score, short m, const DivisionTemporelle* division, short affichee,
                                 short recompte, short vues)
{
    if (score == nullptr || division == nullptr || m < 0) return;
    PreserveObjetsPartitionAvantChangement(score);
    if (AssureMesure(score, m)) {
        EltMesure* e = Entrees(score);
        e[m].divisionAffichee = uint8_t(affichee);
        // The old signature is kept before it is overwritten, as the loop needs it to recognise
        // the measures that were following it.
        int16_t ancienNum = e[m].division.numerateur;
        int16_t ancienDen = e[m].division.denominateur;
        e[m].division = *division;
        // The change runs on through the measures that had the old signature, up to one that
        // displays its own or differs. With 4/4 throughout and a signature displayed at measure 6,
        // a change at measure 2 reaches measures 2 to 5.
        for (int32_t i = m + 1; i < (*score)->nbEltMesure; i++) {
            if (e[i].divisionAffichee != 0 || e[i].division.numerateur != ancienNum ||
                e[i].division.denominateur != ancienDen)
                break;
            e[i].division = *division;
        }
        // The start times of the measures that follow move with the new durations.
        SetTabEltMesureModifie(score, kTousBits);
        // This can resize the table, so `e` must not be used after it.
        if (recompte) RecalculeNbMesures(score, 1);
        // The signs after the change take their automatic hooks again. Staves without signs (an
        // importer's frame, whose time signatures come before its notes) have none to mark: the
        // times are then left for the next look-up to compute, once for all the changes.
        bool signes = false;
        for (short i = 0; i < (*score)->nbPortees && !signes; i++) signes = (*(*score)->portees[i])->nbSignes > 0;
        if (signes) {
            int32_t debut = CvtMesureEnTemps(score, m);
            for (short i = 0; i < (*score)->nbPortees; i++) {
                PorteeHandle staff = (*score)->portees[i];
                // Marks from the first sign at or after the start of the measure to the end of the
                // staff.
                MarqueAccrocheAutoDansBornes(staff, PremierSigneApres(staff, debut), (*staff)->nbSignes);
            }
        }
        if (vues) FixeDivisionMesureVue(score, m, division, affichee, recompte);
    }
    RestaureObjetsPartitionApresChangement(score);
}

void FixeEtatComptageMesurePartition(PartitionHandle score, short m, short etat)
{
    if (score == nullptr || !AssureMesure(score, m)) return;
    Entrees(score)[m].nonCompte = uint8_t(etat);
    // One uncounted measure shifts the numbers after it, so the whole table is renumbered.
    RecalculeNumeroMesures(score);
}

void FixeEtatDecoupeNoteMesurePartition(PartitionHandle score, short m, short etat)
{
    if (score == nullptr || !AssureMesure(score, m)) return;
    Entrees(score)[m].decoupe = uint8_t(etat);
}

void FixeMargeGaucheMesure(PartitionHandle score, short m, short pixels)
{
    if (score == nullptr || m < 0 || m >= (*score)->nbMesures || !AssureMesure(score, m)) return;
    int32_t px = pixels;
    // A request of 0 is stored as it is; otherwise the clef area is taken off first.
    if (px != 0) {
        // The distance between the measure's start margin and its margin after the clef is the
        // clef area of the screen table.
        UpdateTabEltMesure(score, kTabEltPixels);
        EltMesureHandle ecran = GetTabEltMesureEcran(score);
        int32_t n = ecran != nullptr ? EntreesTenues(ecran, (*score)->nbEltMesure) : 0;
        // If the measure is not in the screen table, both positions are equal and nothing is taken
        // off.
        int16_t debutMarge = int16_t(Zoom(16));
        int16_t apresCle = debutMarge;
        if (m < n) {
            debutMarge = int16_t((*ecran)[m].partieGauche);
            apresCle = int16_t((*ecran)[m].partieGauche - (*ecran)[m].largeurCle);
        }
        // The difference is the clef area. With a left part of 46 and a clef area of 30, a request
        // of 50 leaves a margin of 20; a request smaller than the clef area gives 0.
        px -= debutMarge - apresCle;
        if (px < 0) px = 0;
    }
    // The margin is stored without the zoom. The entry is fetched again because the update above
    // may have resized the table.
    Entrees(score)[m].margeGauche = int16_t(std::clamp<int32_t>(DeZoom(px), -32768, 32767));
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
}

void FixeMargeDroiteMesure(PartitionHandle score, short m, short pixels)
{
    if (score == nullptr || !AssureMesure(score, m)) return;
    // A negative request counts as 0.
    Entrees(score)[m].margeDroite = int16_t(std::clamp<int32_t>(DeZoom(std::max<int32_t>(pixels, 0)), -32768, 32767));
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
}

short FixeEchelleMesureBrut(PartitionHandle score, short m, short echelle)
{
    if (score == nullptr) return m;
    // Must be read before AssureMesure, which creates the entry. A new entry is marked stale even
    // when its inherited scale already equals the one asked for.
    bool existait = m >= 0 && m < (*score)->nbEltMesure;
    if (!AssureMesure(score, m)) return m;
    EltMesure* e = Entrees(score);
    if (!existait || e[m].echelleOrig != echelle) {
        e[m].echelleOrig = echelle;
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
    }
    return m;
}

void SetEchelleMesureOrig(PartitionHandle score, short m, short echelle)
{
    if (score == nullptr || m < 0 || m >= (*score)->nbEltMesure || (*score)->tabEltMesure == nullptr) return;
    // Holds the scale to 20 to 8000, unlike FixeEchelleMesureBrut, which stores it as given. No
    // stale bit is set here, so the widths on screen follow only once the caller marks them.
    Entrees(score)[m].echelleOrig = int16_t(std::clamp<int32_t>(echelle, 20, 8000));
}

short GetEchelleMesureOrig(PartitionHandle score, short m)
{
    // Without such an entry the answer is 1000, the scale a first measure is created with.
    if (score == nullptr || m < 0 || m >= (*score)->nbEltMesure || (*score)->tabEltMesure == nullptr) return 1000;
    return Entrees(score)[m].echelleOrig;
}

short CvtMesureEnMargeGaucheMesure(PartitionHandle score, short m)
{
    if (score == nullptr || m < 0 || m >= (*score)->nbEltMesure || (*score)->tabEltMesure == nullptr) return 0;
    return Entrees(score)[m].margeGauche;
}

short CvtMesureEnMargeDroiteMesure(PartitionHandle score, short m)
{
    if (score == nullptr || m < 0 || m >= (*score)->nbEltMesure || (*score)->tabEltMesure == nullptr) return 0;
    return Entrees(score)[m].margeDroite;
}

float CalculeEchelleEcranMesure(PartitionHandle, const EltMesure* entree)
{
    if (entree == nullptr) return 10.0f;
    // Uses the right part already stored in the entry, so the entry must have been laid out at the
    // current zoom.
    return EchelleEcran(entree->echelleOrig, entree->partieDroite, PixelsDuree(GetDureeMesureElt(entree)));
}

short GetDefautMasqueAccroche(short numerateur, uint16_t* masque)
{
    if (masque == nullptr) return 0;
    short temps = GetNbBeat(numerateur);
    if (temps == 0) {
        masque[0] = 0;
        return 0;
    }
    // Held to 128, which means up to 8 words of the mask are written; the caller's array must be
    // large enough for its numerator.
    int n = std::min<int>(numerateur, 128);
    int groupe = numerateur / temps;
    for (int i = 0; i <= n - 2; i++) {
        uint16_t bit = uint16_t(1u << (i % 16));
        // A bit is set at the last unit of each beat group. With a numerator of 6 and two beats
        // the group is 3: of bits 0 to 4, only bit 2 is set. Bits from n - 1 up keep their value.
        if ((i + 1) % groupe == 0)
            masque[i / 16] = uint16_t(masque[i / 16] | bit);
        else
            masque[i / 16] = uint16_t(masque[i / 16] & ~bit);
    }
    return short(n);
}

void GetDivisionMesurePartitionStd(PartitionHandle score, DivisionTemporelle* division)
{
    CvtMesureEnDivisionTemporelle(score, 0, division);
}

void DisposeTabEltMesure(PartitionHandle score)
{
    if (score == nullptr) return;
    Partition* p = *score;
    LibereHandle(reinterpret_cast<Handle*>(&p->tabEltMesure));
    LibereHandle(reinterpret_cast<Handle*>(&p->tabEltMesurePage));
    LibereHandle(reinterpret_cast<Handle*>(&p->tabEltMesureImpression));
    LibereHandle(reinterpret_cast<Handle*>(&p->tabEltMesureBase));
    p->nbEltMesure = 0;
    // Nothing is published any more; wait for the readers still inside a copy, then free it.
    EchangeTableTemps(score, nullptr);
    // Waits until the reader count is 0. A thread that still holds a LectureTableTemps must not
    // call this, as it would wait for itself for ever.
    LibereTablesRetirees(p, true);
}

short AdapteDivisionTemporelle(PartitionHandle, short, DivisionTemporelle*, short) { return 1; }

// ---------------------------------------------------------------------------------------------

void PublieTableTempsPartition(PartitionHandle score)
{
    if (score == nullptr) return;
    // Null means either no table or no memory. The test below separates them: without a table,
    // null is published so that readers stop using the old times.
    TableTempsMesures* t = ConstruitTableTemps(score);
    // Without memory the readers keep the copy they had: older, but whole.
    if (t == nullptr && (*score)->tabEltMesure != nullptr && (*score)->nbEltMesure > 0) return;
    EchangeTableTemps(score, t);
}

LectureTableTemps::LectureTableTemps(PartitionHandle score)
    : partition_(score != nullptr ? *score : nullptr), table_(nullptr)
{
    if (partition_ == nullptr) return;
    // The reader is counted before the pointer is read. The other way round, a swap in between
    // could see a count of 0 and free the copy this reader had just picked up.
    Lecteurs(partition_).fetch_add(1, std::memory_order_seq_cst);
    table_ = Publiee(partition_).load(std::memory_order_seq_cst);
}

LectureTableTemps::~LectureTableTemps()
{
    // After this the copy may be freed at any moment, so no pointer into it may outlive the
    // object.
    if (partition_ != nullptr) Lecteurs(partition_).fetch_sub(1, std::memory_order_seq_cst);
}
