// The played-measure table: the written measures in playing order.
#pragma once

#include "score/records.h"

// The written measure played at index k: entry k of the table; -1 when a table exists and k is at
// or past its count; k when there is no table; -1 for a null score.
short CalculeIndexMesureSelonRupture(PartitionHandle score, int32_t k);
