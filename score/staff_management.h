// The staff array of a score: insertion, removal and the layout pass over all staves, and the
// duration of a staff's content.
#pragma once

#include "score/records.h"

// Inserts the staff handle at index (-1: at the end); 1, or 0 when memory fails.
short InserePorteeDansTabPortee(PartitionHandle score, PorteeHandle staff, short index);
// Removes and frees the staff at index (with entierFusion 1, its whole merged run); 1.
short DisposePorteeIndex(PartitionHandle score, short index, short entierFusion);
// Removes every staff.
void DisposeToutesPortees(PartitionHandle score);
// Layout pass over all staves after a change of display.
void InitPortees(PartitionHandle score);
// Written (joue 0) or played (joue 1) duration of the staff's content.
int32_t CalculeDureePortee(PorteeHandle staff, short joue);
