// Stems as they are drawn on the ribbon, for the slur placement that attaches slurs at stem ends:
// a note under a beam has its stem run to the beam line, straightened to the staff's slope limit
// and moved clear of every stem tip of its group; any other note has the standard stem length.
#pragma once

#include "score/document.h"
#include "score/records.h"

#include <cstdint>

// The displayed stem length of the sign in ribbon pixels (0 or more).
short GetTailleAfficheeTigeNote(PorteeHandle staff, int32_t index);
// Adjusts the two ends (x1, y1) and (x2, y2) of the beam line of the group of signs premier ..
// dernier: held to the staff's slope limit, then moved (up for stems up, down for stems down)
// until every stem of the group reaches it, with more room when the group needs more than two
// beams. Ribbon pixels, y growing downward.
void CalculeExtremiteAccroche(DialogPartition* document, PorteeHandle staff, int32_t premier, int32_t dernier,
                              int32_t x1, int32_t* y1, int32_t x2, int32_t* y2);
