// The stems and beams of beamed groups of stem entries: one straight beam line fitted over each
// group with its slope held to the staff's limit, stems lengthened to meet it, beams split into
// full and partial beams by the neighbours' counts and the secondary-beam breaks, and the group's
// tuplet notes collected for the bracket pass.
//
// Main thread only; the beam-run state is one work area of the note drawing.
#pragma once

#include "notation/notes/beam_queue.h"

#include <cstdint>

// Beam-run state across the segments of one group.
extern int16_t LastnBarres;  // count of the open run; -1 none yet; -2 after the group's last
extern int16_t LastColonne, LastLigne, LastColDest, LastLinDest, LastSens;

// Draws the groups among entries first..last. draw 0 fits beam lines and stems only (the markers of
// hooked stems are still drawn on screen). tablature: the tablature of rhythm stems, or null.
void TraceQueuePlusieursNote(PorteeHandle staff, int16_t first, int16_t last, int16_t draw, Handle tablature);
// Beams on the left and right of entry k's stem in group first..last: -2 none, -1 the open run's.
void GetBeamLeftRight(int16_t first, int16_t last, int16_t k, bool shiftedStyle, int16_t* left, int16_t* right);
// The flags an entry shows (tuplet notes without flags give -997 or -1).
int16_t NbCrochetsAffiches(const Queue& e, bool shiftedStyle);
