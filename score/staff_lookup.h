// The staff under a vertical ribbon position: the staves' ribbon bands are searched from the top,
// the staves of a merged run counting as their master.
#pragma once

#include "platform/graphics/big_rect.h"
#include "score/document.h"
#include "score/records.h"

// The index of the first shown staff whose ribbon band ends below y (for a merged run, the staff
// that closes the fusion group); when none does, the last shown staff above; -1 for a negative y
// or a score without shown staves.
short CvtPosYRubanEnIndexPortee(PartitionHandle score, int32_t y);
// The staff under a point of the document's current score. With `voisine` set, the nearest other
// shown staff in the direction of the point (above when it lies above the staff's reference line),
// or in page display the staff the page layout finds under the window point. -1 when none.
short CvtPtRubanEnIndexPortee(DialogPartition* document, Point pointEcran, BigPt pointRuban, short voisine);
