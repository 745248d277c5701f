// Ties, slurs and hooks between notes.
#pragma once

#include "score/records.h"

// Writes into every effect record of the score the index of the note that owns it.
void CalculeIndexSignePerePartition(PartitionHandle score);
// The identifier of the link (hook non-zero: of the hook) of which the note is the source, and the
// staff holding the other end; 0 when none or when the note or its record is not valid.
int32_t GetLiaisonSourceNote(PorteeHandle staff, int32_t note, PorteeHandle* autre, short accroche);
// The same for the link of which the note is the destination.
int32_t GetLiaisonDestNote(PorteeHandle staff, int32_t note, PorteeHandle* autre, short accroche);
