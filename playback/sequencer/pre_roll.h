// The pre-roll of a score: notes with a negative delay sound before their written time, so the
// whole performance starts later by the largest advance, and every position shown is moved back
// by the same span. Stored in 1/200 s; converted to written time at the tempo where it applies.
#pragma once

#include "score/records.h"

#include <cstdint>

void SetRetardNegatifPartition200e(PartitionHandle score, int32_t valeur);
int32_t GetRetardNegatifPartition200e(PartitionHandle score);
// The pre-roll needed from that written time on, in 1/200 s.
int32_t CalculeRetardNegatifPartition200e(PartitionHandle score, int32_t depuis);
// The written-time span the stored pre-roll covers at t, after it (forward) or before it.
int32_t GetRetardNegatifPartitionTemps(PartitionHandle score, int32_t temps, short enAvant);
