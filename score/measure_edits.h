// Measure insertion and deletion, and the bracket that keeps the objects attached to a score at
// their musical places across a change of measures.
#pragma once

#include "score/records.h"

short GetIsPreserveObjects();
void SetIsPreserveObjects(short actif);
void PreserveObjetsPartitionAvantChangement(PartitionHandle score);
void RestaureObjetsPartitionApresChangement(PartitionHandle score);
