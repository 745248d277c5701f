// Where links and hooks meet their notes: the head point a tie, slur or hook segment leaves from
// or arrives at, what a note shown as tied pieces splits into, and the number of beams a duration
// needs. Shared by the tie and slur drawing and by the cross-staff hooks.
//
// Main thread only.
#pragma once

#include "score/records.h"

#include <cstdint>

// The beams a duration needs: 0 for a quarter, a half and a dotted half, 1 an eighth, up to 7;
// -1 a whole, -2 a breve, -3 four wholes and longer. `octetNolet`: the tuplet byte (number n in
// the high nibble, the m it stands for in the low one); with both above 1 the written value
// d * n / m is counted.
short GetNbBarresSelonDureeNote(int32_t duree, uint8_t octetNolet);

// The note's start time and duration; 1 when it is shown as two or more tied pieces, and then the
// first piece's duration instead, the start of the last piece and its duration. Any output may
// be null; without pieces the last two are 0.
short GetInfoNoteLiee(PorteeHandle staff, int32_t note, int32_t* debut, int32_t* premiereDuree,
                      int32_t* debutDerniere, int32_t* derniereDuree);

// The point of the note's head where a link or stem attaches, on the screen (ecran 1) or the
// ribbon. tigeBas: the side of the stem (clear: the point moves to the right edge of the head);
// piecesLiees: a note shown as tied pieces gives its last piece; extremeAccord: within a chord
// the extreme head of the same duration on the stem's far side (the highest for tigeBas set, else
// the lowest note); tablature: the y of the tablature serving the staff. 0 when tablature
// coordinates are asked and no tablature serves the staff, or for a note that is not on the staff;
// x and y may be null.
short GetCoordonneesTeteNoteAccroche(PorteeHandle staff, int32_t note, uint8_t tigeBas, uint8_t piecesLiees,
                                     uint8_t extremeAccord, uint8_t tablature, uint8_t ecran, int32_t* x, int32_t* y);

// The y of a sign on the tablature that serves the staff, on the screen (ecran 1) or the ribbon,
// and the tablature's screen string spacing; false when no tablature serves the staff. Filled by
// the tablature layer; empty: no tablature is known.
extern bool (*gPositionNoteTablature)(PorteeHandle staff, int32_t index, uint8_t ecran, int32_t* y, float* ecart);
