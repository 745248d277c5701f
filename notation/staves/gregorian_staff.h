// The plainchant staff (staff type 9): four lines, square C and F clefs, notes grouped into neumes
// by their slurs (notation/staves/neumes.h), no bar lines, a custos at the end of each line, and
// one karaoke slot per neume.
//
// Main thread only.
#pragma once

#include "score/key_clef_table.h"
#include "score/records.h"

#include <cstdint>

constexpr int kMaxTaquetsNeumes = 256;

// One karaoke slot of a plainchant measure: one neume. Times and x are from the measure's start.
struct TaquetNeume {
    int32_t temps;
    int32_t xRuban, largeurRuban;
    int32_t xEcran, largeurEcran;
};

// Installs the type's slots, code, pitched flag, interline count and settings.
void InitPorteeGregorien(PorteeHandle staff);

// The square clef at x (F and C clefs; others draw nothing); the x after it.
short TraceClef(PorteeHandle staff, const Clef* clef, short x);

// One slot per neume starting in the measure (at most kMaxTaquetsNeumes); their number.
short GregorienCalculeTableauTaquetKaraokeMesure(TaquetNeume* taquets, PorteeHandle staff, short mesure,
                                                 short avecPositions, short avecTemps);

// Removes the slurs that would nest inside another, and the ends of slurs never started, on every
// plainchant staff of the score, so that neumes never nest.
void ValidePartitionGregorienne(PartitionHandle score);

// The ribbon rectangle of the note at index inside its neume; 1, or 0 for a rest or no note.
short VectCvtIndexNoteEnAireRubanGregorien(PorteeHandle staff, int32_t index, BigRect* aire);
