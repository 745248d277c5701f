// Rehearsal targets of a score.
#pragma once

#include "score/records.h"

// Frees the score's rehearsal targets.
void DisposeCibles(PartitionHandle score);
