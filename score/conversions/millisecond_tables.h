// Played time to milliseconds and back. Each score keeps two tables, one along the played order
// of measures and one in written order, made of the points where the tempo changes: between two
// points time and milliseconds are proportional. A table is built on first use by sampling the
// tempo every 2520 units (a 64th-note triplet) and kept until `LibereTableauCvtSec`.
//
// Any thread may convert: building, reading and freeing a score's tables are serialised by one
// lock, so a reader never sees a table being built or freed.
#pragma once

#include "score/records.h"

#include <cstdint>

// One point of a milliseconds table. The layout is the one the plug-in copies out of the score.
struct EntreeCvtSec {
    int32_t temps;  // position in time units (played time, or written time for the written table)
    float ms;       // milliseconds elapsed there
    double taux;    // milliseconds per time unit from there on: (60000 / 40320) / tempo
};

// Milliseconds per time unit at one quarter note per minute.
constexpr double kMsParUniteAuTempoUn = 1.4880952380952381;
// Spacing of the tempo samples, in time units.
constexpr int32_t kPasEchantillonTempo = 2520;

// Builds a new table for the order (1 played, 0 written) and returns it; null when memory fails.
// The score keeps nothing of it: the conversions below store the one they build.
Handle InitTableauCvtSec(PartitionHandle score, short joue);
// Frees both tables of the score; they are rebuilt on the next conversion.
void LibereTableauCvtSec(PartitionHandle score);
// Milliseconds at a time; 0 without a table.
int32_t CvtTempsJoueEnMs(PartitionHandle score, int32_t temps, short joue);
// Time at a number of milliseconds, truncated toward 0; 0 before the first point or without a
// table.
int32_t CvtMsEnTempsJoue(PartitionHandle score, int32_t ms, short joue);
