// Measure insertion and deletion, and the preservation bracket.
#include "score/measure_edits.h"

namespace {
short gPreserveObjets = 1;  // main thread only
}

short GetIsPreserveObjects() { return gPreserveObjets; }

void SetIsPreserveObjects(short actif) { gPreserveObjets = actif; }

// stub: the attached objects are not saved yet
void PreserveObjetsPartitionAvantChangement(PartitionHandle) {}

// stub: the attached objects are not put back yet
void RestaureObjetsPartitionApresChangement(PartitionHandle) {}
