// The label settings of rehearsal targets.
#pragma once

#include "score/records.h"

// The default label settings of a score: sizes 20 and 24, style values 129, 1, 65, 1 and -8.
void InitLibelleCiblePartition(PartitionHandle score);
