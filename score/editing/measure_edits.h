// The preservation bracket: callers put it around any change of measures so that the objects
// attached to the score (texts, chord diagrams, graphics, playback and effect objects) stay at
// their musical places. Measure insertion and deletion themselves are in score/editing/measure_insertion.h.
#pragma once

#include "score/editing/measure_insertion.h"
#include "score/records.h"

// The program-wide switch of the bracket (on at start).
short GetIsPreserveObjects();
void SetIsPreserveObjects(short actif);
// The bracket; nested pairs work once, at the outermost pair.
void PreserveObjetsPartitionAvantChangement(PartitionHandle score);
void RestaureObjetsPartitionApresChangement(PartitionHandle score);
// Save / restore only the positions of chord diagrams and graphic objects, outside the bracket.
void PreservePositionsPartition(PartitionHandle score);
void RestaurePositionsPartition(PartitionHandle score);
// Numbers every sign of every staff in its sign identifier, 1 for the first sign of each staff.
void PreparePreserveObjetsPartition(PartitionHandle score);
