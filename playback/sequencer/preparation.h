// Preparing a score for playing: which staves sound, the generated staves, the played order, the
// playback objects, the table of measure entry points, the sung tracks, every staff's device,
// whether the heard position is delayed by the latency, and the pre-roll. Main thread only, while
// the sequencer is not allowed to run.
#pragma once

#include "score/records.h"

// Generated kind of the repeat-last-measure copies.
constexpr int32_t kVolatileRepetitionMesure = 6;

short PrepareJouePartition(PartitionHandle score, short mode);
// Recomputes every staff's silenced flag.
void FixePorteesJoueesSelonVue(PartitionHandle score);
// Locks every handle hanging from the score (nothing moves in this system).
void LockPartition(PartitionHandle score);
