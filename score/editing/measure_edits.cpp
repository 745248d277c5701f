// The preservation bracket around changes of measures.
#include "score/editing/measure_edits.h"

#include "platform/core/errors.h"
#include "score/staff.h"
#include "score/upcalls.h"

namespace {
// The bracket's state, one for the program (main thread only).
short gPreserveObjets = 1;
// Depth of open brackets. Only the step from 0 to 1 saves and only the step from 1 to 0 restores,
// so a routine with its own bracket can be called inside a caller's bracket.
int gImbrication = 0;
bool gSauvegarde = false;    // an outermost save is open
// What the text upcall returned for kinds 1 and 2 at the outermost save, kept here until the
// matching restore hands it back.
void* gTextesKaraoke = nullptr;
void* gTextesAccords = nullptr;

// An upcall that is not installed is skipped; an installed one gets 1 as its second argument.
void Appelle(void (*f)(PartitionHandle, short), PartitionHandle score)
{
    if (f != nullptr) f(score, 1);
}
}  // namespace

short GetIsPreserveObjects() { return gPreserveObjets; }

void SetIsPreserveObjects(short actif) { gPreserveObjets = actif; }

// Identifiers restart at 1 on each staff, so they are unique only together with the staff: three
// signs get 1, 2, 3, and 0 is never given.
void PreparePreserveObjetsPartition(PartitionHandle score)
{
    if (score == nullptr || (*score)->portees == nullptr) return;
    for (short k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        int32_t n = NbSignesTenus(staff);
        for (int32_t i = 0; i < n; i++) (*(*staff)->signes)[i].idSigne = i + 1;
    }
}

void PreserveObjetsPartitionAvantChangement(PartitionHandle score)
{
    // The switch must keep one value from a save to its restore, since both return here before
    // touching the depth.
    if (!gPreserveObjets) return;
    if (++gImbrication != 1) return;
    if (gSauvegarde) {
        Collapse("PreserveObjetsPartitionAvantChangement: reentrance");
        return;
    }
    gSauvegarde = true;
    // Numbered before the upcalls run, so that they find the signs identified as they stood before
    // the change.
    PreparePreserveObjetsPartition(score);
    const ScoreUpcalls& u = gScoreUpcalls;
    gTextesKaraoke = u.preserveTextesPartition != nullptr ? u.preserveTextesPartition(score, 1) : nullptr;
    gTextesAccords = u.preserveTextesPartition != nullptr ? u.preserveTextesPartition(score, 2) : nullptr;
    Appelle(u.preservePositionsDiagrammes, score);
    Appelle(u.preservePositionsGraphiques, score);
    Appelle(u.preservePositionsTextes, score);
    Appelle(u.preservePositionsDynamiques, score);
    Appelle(u.preservePositionsFXs, score);
}

void RestaureObjetsPartitionApresChangement(PartitionHandle score)
{
    if (!gPreserveObjets) return;
    // A restore with no save open is reported and leaves the count at 0, so that the next
    // bracket still works.
    if (gImbrication <= 0) {
        gImbrication = 0;
        Collapse("RestaureObjetsPartitionApresChangement: no save");
        return;
    }
    if (--gImbrication != 0) return;
    if (!gSauvegarde) {
        Collapse("RestaureObjetsPartitionApresChangement: no save");
        return;
    }
    const ScoreUpcalls& u = gScoreUpcalls;
    Appelle(u.restaurePositionsDiagrammes, score);
    Appelle(u.restaurePositionsGraphiques, score);
    Appelle(u.restaurePositionsDynamiques, score);
    Appelle(u.restaurePositionsTextes, score);
    Appelle(u.restaurePositionsFXs, score);
    void* karaoke = gTextesKaraoke;
    void* accords = gTextesAccords;
    // The bracket is closed before the text upcalls run; they work from the two local copies.
    gTextesKaraoke = gTextesAccords = nullptr;
    gSauvegarde = false;
    if (u.restaureTextesPartition != nullptr) {
        u.restaureTextesPartition(score, 1, karaoke);
        u.restaureTextesPartition(score, 2, accords);
    }
}

// Reads neither the switch nor the depth, so it also acts while the bracket is switched off.
void PreservePositionsPartition(PartitionHandle score)
{
    Appelle(gScoreUpcalls.preservePositionsDiagrammes, score);
    Appelle(gScoreUpcalls.preservePositionsGraphiques, score);
}

void RestaurePositionsPartition(PartitionHandle score)
{
    Appelle(gScoreUpcalls.restaurePositionsDiagrammes, score);
    Appelle(gScoreUpcalls.restaurePositionsGraphiques, score);
}
