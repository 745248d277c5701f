// Times and measures placed horizontally on the screen: score pixels from the geometry of the
// per-measure table of the current display mode (bar-line x, margins, usable width, scale), and
// window positions (scroll, music area, the gutter left of the ribbon). A duration is worth 40
// pixels to the quarter note at 72 dpi before the measure's scale. Past the last measure the
// positions go on with virtual measures as long as the last one.
//
// Widths and margins given as 16-bit values are held to the 16-bit range.
#pragma once

#include "score/document.h"
#include "score/records.h"

#include <cstdint>

// Nominal pixels of a duration at the destination resolution, and back (the score is not read).
int32_t CvtDureeEnPixelEcran(PartitionHandle score, int32_t duree);
int32_t CvtPixelEcranEnDuree(PartitionHandle score, int32_t pixels);
// Pixels of a duration inside a measure: the measure's usable width when the duration is exactly
// the measure's (not for the last measure), else the nominal pixels at the measure's scale.
int32_t CvtDureeEnPixelEcranDansMesure(PartitionHandle score, int32_t duree, int32_t mesure);
// Screen x of a time (through the engraver when the score is spaced by it).
int32_t CvtTempsEnPixelEcran(PartitionHandle score, int32_t temps);
// The bar-line x of the measure when the time is exactly its start, else the x of the time.
int32_t CalculeDebutVis(PartitionHandle score, int32_t temps);
// Bar-line x of a measure, and x of its first note position.
int32_t CvtMesureEnPixelEcranDebutMesure(PartitionHandle score, int32_t mesure);
int32_t CvtMesureEnPixelEcran(PartitionHandle score, int32_t mesure);
// Total width of a measure.
short CvtMesureEnTaillePixelEcran(PartitionHandle score, int32_t mesure);
// x of a time spread evenly over its whole measure, bar line to bar line (unless exact placement
// is asked, the measure is the marked one or the first).
int32_t CvtPosTempsEnPixelEcranProportionnel(PartitionHandle score, int32_t temps, short exact);

// Margins and widths of a measure. "Outside the table" is a negative measure, one at or past the
// last entry, or no table; the value given there follows each name.
short CvtMesureEnMargeGaucheMesureEcran(PartitionHandle score, int32_t mesure);  // 0
short CalculeMargeDebutMesureEcran(PartitionHandle score, int32_t mesure);       // Zoom(16)
short CalculeMargeEcranApresCle(PartitionHandle score, int32_t mesure);          // Zoom(16)
short CvtMesureEnMargeDroiteMesureEcran(PartitionHandle score, int32_t mesure);  // 0
short CalculeMargeFinMesureEcran(PartitionHandle score, int32_t mesure);         // 0
// Past the end the last measure's; 0 for a negative measure or no table.
short CvtMesureEnTailleUtileMesureEcran(PartitionHandle score, int32_t mesure);
short CvtMesureEnTailleEcranClePixel(PartitionHandle score, int32_t mesure);     // 0

// Window x of a score pixel, of a time, of a bar line and of a measure's first note position, in
// the document's current score. In page display the score pixel is the window position.
int32_t CvtPixelEnPosEcr(DialogPartition* document, int32_t x);
int32_t CvtTempsEnPosEcr(DialogPartition* document, int32_t temps);
int32_t CvtMesureEnPosEcrDebutMesure(DialogPartition* document, int32_t mesure);
int32_t CvtMesureEnPosEcr(DialogPartition* document, int32_t mesure);
