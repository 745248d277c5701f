// Scores and their place in the document.
#include "score/partition.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/files/preferences.h"
#include "score/measure_table.h"
#include "score/conversions/millisecond_tables.h"
#include "score/editing/part_groups.h"
#include "score/editing/staff_management.h"
#include "score/editing/target_labels.h"
#include "score/editing/targets.h"
#include "score/upcalls.h"
#include "score/conversions/zoom_partition.h"

#include <cstring>

namespace {
constexpr uint32_t kTagPartition = FourCC('T', '0', '6', '4');
constexpr uint32_t kTagTabPartitions = FourCC('T', '0', '6', '5');
constexpr const char* kSource = "SOLPOBJ";

// Adding a group bit without adding it to kDisposeTout stops the build here. Without this check
// DisposePartition, which passes kDisposeTout, would silently leave the new group's blocks
// allocated.
static_assert(kDisposeTout == (kDisposePortees | kDisposeRuptures | kDisposeAccompagnements |
                               kDisposeBarreAccompagnements | kDisposeGrilleAccord | kDisposeBanqueRythmes |
                               kDisposeBarreRythmes | kDisposeTabEltMesure | kDisposeMiseEnPage |
                               kDisposeMesuresJouees | kDisposeTableauxMs | kDisposeObjetsLibres |
                               kDisposeCollections | kDisposeInstruments),
              "every group");

// Frees a block of the score through the layer that owns it, or the block itself without it.
void Libere(PartitionHandle score, void (*dispose)(PartitionHandle), Handle* bloc)
{
    // When a layer has installed its function, bloc is not touched here, so clearing the field is
    // left to that function. The direct release is used only when the slot is null.
    if (dispose != nullptr)
        dispose(score);
    else
        LibereHandle(bloc);
}

void LibereMatrice(void** matrice)
{
    // The null test lets through a score created without a document, which has no matrices.
    // Clearing the pointer makes a second pass over the same score harmless.
    if (*matrice != nullptr && gScoreUpcalls.disposeMatrice != nullptr) gScoreUpcalls.disposeMatrice(*matrice);
    *matrice = nullptr;
}
}  // namespace

// Sets the defaults first, then, if there is a document, builds a larger score array beside the
// old one and swaps it in. The document is not modified until that allocation has succeeded.
PartitionHandle NewPartition(DialogPartition* document)
{
    auto score = reinterpret_cast<PartitionHandle>(NewHandleMemClear(sizeof(Partition), kTagPartition));
    if (score == nullptr) return nullptr;
    // This raw pointer serves only for the four defaults below. After the calls that follow,
    // fields are reached through the handle again, because a content pointer may not survive a
    // resize.
    Partition* p = *score;
    p->zoom = 72;
    p->zoomRuban = 72;
    p->zoomPage = 72.0f;
    p->echelleEcran = 1.0f;
    if (gScoreUpcalls.setDefaultEngraverPartition != nullptr) gScoreUpcalls.setDefaultEngraverPartition(score, 0);
    if (gScoreUpcalls.getUserModeGraphique != nullptr)
        gScoreUpcalls.getUserModeGraphique(&(*score)->modeGraphique);
    else
        (*score)->modeGraphique = pref.modeGraphique;
    InitLibelleCiblePartition(score);
    // A score without a document stops here: it has its defaults and label settings but neither
    // matrix, and its document field stays null from the cleared allocation.
    if (document == nullptr) return score;

    int16_t n = document->nbPartitions;
    // The count is an int16_t, so a document already holding 32767 scores takes the same failure
    // path as an allocation that returns null.
    auto* tab = reinterpret_cast<PartitionHandle*>(
        n < 32767 ? NewPtrMem(uint32_t(sizeof(PartitionHandle)) * uint32_t(n + 1), kTagTabPartitions) : nullptr);
    if (tab == nullptr) {
        DisposePartition(score);
        return nullptr;
    }
    // The first score of a document has nothing to copy, and the array may then be null, which
    // memcpy must not receive.
    if (n > 0 && document->partitions != nullptr) std::memcpy(tab, document->partitions, sizeof(PartitionHandle) * size_t(n));
    DisposePtrMem(document->partitions);
    document->partitions = tab;
    (*score)->document = document;
    // Entry n is the extra one: with 3 scores the array has 4 entries and the new score goes to
    // index 3. The count is raised only at the end, after the matrices are made.
    tab[n] = score;
    if (gScoreUpcalls.newMatriceAccompagnement != nullptr)
        (*score)->matriceAccompagnement = gScoreUpcalls.newMatriceAccompagnement();
    if (gScoreUpcalls.newMatriceRythme != nullptr) (*score)->matriceRythme = gScoreUpcalls.newMatriceRythme();
    // The new score is the current one: its handle and its index together.
    document->partitionEditee = score;
    document->indexPartitionEditee = n;
    document->nbPartitions = int16_t(n + 1);
    return score;
}

PartitionHandle CreePartitionVide(DialogPartition* document)
{
    PartitionHandle score = NewPartition(document);
    if (score == nullptr) return nullptr;
    // Holds back the per-measure table calculation while the score is half built. The lock nests,
    // so the matching enable below runs before the failure branch as well.
    DisableCalculTabElt(score);
    (*score)->document = document;
    (*score)->tempo = 60;
    (*score)->tempoFraction = 0;
    (*score)->mesureMarquee = -1;
    SetEchelleEcran(score, 1.0);
    bool ok = true;
    if (gScoreUpcalls.ajouteInstrument != nullptr) {
        short instrument = gScoreUpcalls.ajouteInstrument(score);
        if (instrument < 0)
            ok = false;
        else if (gScoreUpcalls.setNomInstrument != nullptr)
            gScoreUpcalls.setNomInstrument(score, 0, "...");
    }
    EnableCalculTabElt(score);
    // NewPartition has already appended the score to a document, so there it must be removed from
    // the array too; disposing of it alone would leave a dangling entry.
    if (!ok) {
        if (document != nullptr)
            SupprimePartition(document, score);
        else
            DisposePartition(score);
        return nullptr;
    }
    InitPortees(score);
    SetTabEltMesureModifie(score, kTabEltPixels);
    return score;
}

// Can be called repeatedly on a living score: where a group has a count, it is zeroed along with
// its block, so that later loops do not index a freed one.
void DisposePartiePartition(PartitionHandle score, uint32_t masque)
{
    if (score == nullptr) return;
    const ScoreUpcalls& u = gScoreUpcalls;
    // The null return comes before this line because the lock is a nesting count: any exit added
    // between here and the enable below must release it.
    DisableCalculTabElt(score);
    if (masque & kDisposePortees) DisposeToutesPortees(score);
    if (masque & kDisposeRuptures) {
        LibereHandle(&(*score)->ruptures);
        (*score)->nbRuptures = 0;
        (*score)->mesureMaxRuptures = 0;
    }
    if (masque & kDisposeAccompagnements) {
        Libere(score, u.deleteToutAccompagnements, &(*score)->accompagnements);
        (*score)->nbAccompagnements = 0;
        // The matrices made with the score go with its accompaniments.
        LibereMatrice(&(*score)->matriceAccompagnement);
        LibereMatrice(&(*score)->matriceRythme);
    }
    if (masque & kDisposeBarreAccompagnements)
        Libere(score, u.disposeBarreAccompagnements, &(*score)->barreAccompagnements);
    if (masque & kDisposeGrilleAccord) Libere(score, u.disposeGrilleAccord, &(*score)->grilleAccord);
    if (masque & kDisposeBanqueRythmes) Libere(score, u.disposeBanqueRythmesPartition, &(*score)->banqueRythmes);
    if (masque & kDisposeBarreRythmes) Libere(score, u.disposeBarreRythmes, &(*score)->barreRythmes);
    if (masque & kDisposeTabEltMesure) DisposeTabEltMesure(score);
    if (masque & kDisposeMiseEnPage) {
        // The installed function takes charge of both the page setup and the pages; the fallback
        // has to free the two handles itself.
        if (u.disposeMiseEnPagePartition != nullptr) {
            u.disposeMiseEnPagePartition(score);
        } else {
            LibereHandle(&(*score)->miseEnPage);
            LibereHandle(&(*score)->pages);
        }
    }
    if (masque & kDisposeMesuresJouees) {
        LibereHandle(&(*score)->tabMesuresJouees);
        (*score)->nbMesuresJouees = 0;
        if (u.disposeEngraverTaquets != nullptr) {
            u.disposeEngraverTaquets(score);
        } else {
            LibereHandle(&(*score)->taquetsEngraver);
            LibereHandle(&(*score)->cacheEngraver);
            (*score)->nbCacheEngraver = 0;
        }
    }
    if (masque & kDisposeTableauxMs) LibereTableauCvtSec(score);
    if (masque & kDisposeObjetsLibres) Libere(score, u.libereObjetsLibres, &(*score)->objetsLibres);
    if (masque & kDisposeCollections) {
        // Nothing in this system makes system collections.
        (*score)->collections[0] = nullptr;
        (*score)->collections[1] = nullptr;
    }
    if (masque & kDisposeInstruments) {
        Libere(score, u.disposeInstruments, &(*score)->instruments);
        (*score)->nbInstruments = 0;
    }
    EnableCalculTabElt(score);
    // No mask bit guards the tempo curve, the part groups, the targets or the stale bits: they go
    // on each call, even with a mask of 0.
    Libere(score, u.clearCourbeTempo, &(*score)->courbeTempo);
    DisposePartGroups(score);
    DisposeCibles(score);
    (*score)->tabEltModifie = 0;
    // The audio task's copy follows the repeats and the played order that went.
    if ((masque & (kDisposeRuptures | kDisposeMesuresJouees)) != 0 && (*score)->tabEltMesure != nullptr)
        PublieTableTempsPartition(score);
}

void DisposePartition(PartitionHandle score)
{
    if (score == nullptr) return;
    DisposePartiePartition(score, kDisposeTout);
    DisposeHandleMem(reinterpret_cast<Handle>(score));
}

// Looks the score up by handle, frees it, closes the gap in the array, then picks a neighbour as
// the current score.
void SupprimePartition(DialogPartition* document, PartitionHandle score)
{
    if (document == nullptr || score == nullptr) return;
    int16_t n = document->nbPartitions;
    int16_t i = 0;
    while (i < n && document->partitions[i] != score) i++;
    // A score that is not in this document is reported and left alone; neither it nor the array is
    // changed.
    if (i >= n) {
        BigBadError(kSource, 125);
        return;
    }
    DisposePartition(score);
    // Closes the gap by moving the entries after i down one place. With n = 4 and i = 1, two
    // handles move, from 2 and 3 to 1 and 2. The array keeps its allocated size.
    std::memmove(document->partitions + i, document->partitions + i + 1, sizeof(PartitionHandle) * size_t(n - 1 - i));
    n = int16_t(n - 1);
    document->nbPartitions = n;
    if (n > 0) {
        // The score that slid into the freed place becomes current, or the new last one if the end
        // was removed: removing index 2 of 3 leaves n = 2 and selects 1. This happens even if
        // another score was current before.
        int16_t courant = i < n ? i : int16_t(n - 1);
        document->indexPartitionEditee = courant;
        document->partitionEditee = document->partitions[courant];
    } else {
        // With no score left the array goes too, and NewPartition starts again from a count of 0.
        LiberePtr(&document->partitions);
        document->partitionEditee = nullptr;
        document->indexPartitionEditee = 0;
    }
}

void FixePartitionEdite(DialogPartition* document, short index)
{
    if (document == nullptr) return;
    // A bad index is reported and the current score stays as it was, so the index and the handle
    // below keep naming the same score.
    if (index < 0 || index >= document->nbPartitions) {
        BigBadError(kSource, 125);
        return;
    }
    document->indexPartitionEditee = index;
    document->partitionEditee = document->partitions[index];
}
