// The ribbon: the unpaginated layout of a score, every measure side by side on one line and every
// staff at its own height, at the score's own zoom. This file places times and measures on it
// (through the working per-measure table; past the last measure, virtual measures as long as the
// last one), maps ribbon x to the screen x of the page and print layouts and back, and sizes and
// stacks the staves' ribbon areas.
#pragma once

#include "score/records.h"

#include <cstdint>

// Widths of a measure on the ribbon, 16-bit. The usable width of a measure past the table is the
// last one's, 0 for a negative measure; the margins outside the table are the zoomed 16 points.
short CvtMesureEnTailleUtileMesureRuban(PartitionHandle score, int32_t mesure);
short CalculeMargeDebutMesureRuban(PartitionHandle score, int32_t mesure);
short CalculeMargeRubanApresCle(PartitionHandle score, int32_t mesure);
// Ribbon x of a measure's left edge, and of where its notes begin.
int32_t CvtMesureEnPixelRubanDebutMesure(PartitionHandle score, int32_t mesure);
int32_t CvtMesureEnPixelRuban(PartitionHandle score, int32_t mesure);
// The measure under a ribbon x (virtual measure numbers past the last measure).
short CvtPixelRubanEnMesure(PartitionHandle score, int32_t x);
// Time to ribbon x and back (through the engraver when the score is spaced by it). An x in the
// left half of a measure's left part gives two units before the measure's start.
int32_t CvtTempsEnPixelRuban(PartitionHandle score, int32_t temps);
int32_t CvtPixelRubanEnTemps(PartitionHandle score, int32_t x);
// Screen x of the page and print layouts to ribbon x and back; the identity in ribbon display and
// for a score without measures.
int32_t CvtPixelEcranEnPixelRuban(PartitionHandle score, int32_t x);
int32_t CvtPixelRubanEnPixelEcran(PartitionHandle score, int32_t x);

// The staff's ribbon sizes from its 72-dpi sizes and the score's zoom.
void InitTailleRubanPortee(PartitionHandle score, PorteeHandle staff);
// Sizes every staff and stacks their ribbon areas from the top: a hidden staff takes no height,
// the staves of a merged run share their master's area.
void CalculeAireRubanPorteesPartition(PartitionHandle score);
// The staff takes the master's ribbon geometry (and its tablature the master's tablature's);
// returns the staff's tablature.
Handle AppliquePorteeFusionneRuban(PorteeHandle maitre, PorteeHandle staff);

// The right edge of every staff's ribbon area.
constexpr int32_t kDroiteAireRuban = 268435455;
