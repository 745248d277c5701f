// Rehearsal targets of a score (`Cible`): named measures, their file block and the lookup by
// measure.
#pragma once

#include "score/document.h"
#include "score/records.h"

#include <cstdint>

struct Cible {
    char nom[256];    // UTF-8, NUL-terminated
    int16_t mesure;   // 0-based
    uint8_t cachee;   // 1: not shown
};

// The targets a handle holds (its size over the record size); 0 for null.
short GetNbCibles(Handle cibles);
// Reads the target block of a native file from the current file; null for a count of 0, or when
// the block is refused (the read is then marked refused). Targets naming a measure that cannot
// be are dropped.
Handle ReadCibles();
// Frees the score's rehearsal targets.
void DisposeCibles(PartitionHandle score);
// Index of the first target of the document's current score at the measure; -1 when none.
short CvtMesureEnCible(DialogPartition* document, short mesure);
