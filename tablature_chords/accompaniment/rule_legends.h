// Rule legends: the name of the rule that governs a note, written above the notes as a text mark
// (code kMarkLegende) on the first governed note of a staff, once per system or on every note as
// the rule asks, each placed on the ribbon where no other legend stands. Laid out after a score is
// loaded; the legends then stay in the notes' marks. Main thread.
#pragma once

#include "score/records.h"

#include <cstdint>

constexpr short kMarkLegende = 100;  // the text mark with a leader line that carries a legend

// One legend of a layout.
struct Legende {
    int32_t x;          // the note's ribbon x, moved by the staff's head width
    int16_t y;          // the note's vertical ribbon position
    int32_t index;      // the note's sign index
    int16_t loi;        // the rule's index
    int16_t portee;     // the staff's index
    int32_t gauche, droite, haut, bas;  // the placed rectangle
    uint8_t aPlacer;    // still to be placed
};

// Updates the measure table and lays out the legends of every staff.
void CalculeLegendesLoisPartition(PartitionHandle score);
// The legends of a staff's merged run: its old legends are removed, then each governed note of
// the run gets the legend its rule asks for.
void CalculeLegendesLoisPortee(PartitionHandle score, PorteeHandle staff);
// Sort order: placed records first, then by x and then by vertical position, larger first.
bool CompareLegende(const Legende& a, const Legende& b);
