// The drum grid (staff type 2): one percussion instrument on a strip between two lines, cut into
// cells of equal subdivisions of each beat; every note is an outlined triangle pointing right that
// fills the cell where it starts. Pitches are not shown.
//
// Main thread only.
#pragma once

#include "score/records.h"

#include <cstdint>

// Installs the type's slots, code, pitched flag and interline count.
void InitPorteeBatterie(PorteeHandle staff);

// Cells per beat at a measure: the key/clef entry's count when it sets one, else the staff's
// default (never below 1).
short CvtMesureEnSubdivisionsBatterie(PorteeHandle staff, short mesure);
// Cells of a measure and the duration of one (the measure's duration shared out, truncated).
int32_t NbCellulesMesureBatterie(PorteeHandle staff, short mesure, int32_t* dureeCellule);

// Ribbon rectangle of the cell a note starts; 0 for a sign that is not a note.
short CvtIndexNoteEnAireRubanBatterie(PorteeHandle staff, int32_t index, BigRect* aire);
