// A score's own zoom and screen scale, and the destination resolution taken from them. The
// ribbon is drawn at the score's current zoom (a resolution, 72 = actual size, kept in 12..800).
#pragma once

#include "score/records.h"

// A 72-dpi length at the score's current zoom, and back. 0 stays 0; a result of 0 becomes 1 for a
// positive length and -1 for a negative one.
int32_t ZoomRuban(PartitionHandle score, int32_t v);
int32_t DeZoomRuban(PartitionHandle score, int32_t v);
// Clamps and stores the zoom; relays the staves and marks the pixel positions stale when it
// changed.
void InjecteZoomPartition(PartitionHandle score, double zoom);
// Stores the screen scale when it differs by more than 0.00001, then brings the pixel positions
// and the page layout up to date.
void SetEchelleEcran(PartitionHandle score, double echelle);
double GetEchelleEcran(PartitionHandle score);
// The destination resolution from the score's zoom and screen scale (72 without a score).
void SetDpiPartition(PartitionHandle score);

struct TextStyle;

// Text at the score's zoom (with a score) or at the destination resolution (without one), on the
// current port. A size of 0 means 12.
void TextSizeZoom(PartitionHandle score, short taille);
// Font, size and face; the printing music font is selected through the music-font code.
void TextLookZoom(PartitionHandle score, short police, short taille, short style);
// The style's font, size, face and colour.
void SetTextStyleZoom(PartitionHandle score, const TextStyle* style);
// The score whose zoom a drawn text follows: the ribbon's, drawn at the score's zoom. A page or a
// print is drawn at the destination's resolution (the zoom is then 72 and the screen scale carries
// the resolution), so its texts are sized without the score: null.
inline PartitionHandle PartitionTextesRuban(PartitionHandle score)
{
    return score != nullptr && (*score)->modeEcran == 0 ? score : nullptr;
}
