// Stem lengths in stem units (at a note size of 100 %, one interline is 6.2 units), on the screen
// and on the ribbon; the drawing of one horizontal staff or ledger line of any thickness; and the
// colour of a sign on a greyed staff.
//
// Main thread only (the drawing state and the grace-note flag).
#pragma once

#include "score/records.h"

#include <cstdint>

// Stem units per interline at 100 %, times 100.
constexpr int32_t kUnitesTigeParInterligne100 = 620;
// The default stem length in stem units, before the engraving style's adjustment.
constexpr int32_t kLongueurTigeDefaut = 21;
// The grey in which the contents of a greyed staff are drawn.
constexpr short kCouleurPorteeGrisee = 247;

// Set while grace notes are drawn: their stems keep the default length.
extern uint8_t inDrawGrace;

// The note's stem length in stem units: its own length when it has one, else the default, made to
// reach the middle line from a head far from it on the stem's side, with a unit more or less
// toward a beamed neighbour. index: the sign's place in the staff (outside: the default).
// sansAllonge: the default alone.
short GetTailleStdTigeNote(PorteeHandle staff, const Signe* signe, int32_t index, short sansAllonge);
// The same in screen and in ribbon pixels.
short GetTailleEcranTigeNote(PorteeHandle staff, const Signe* signe, int32_t index, short sansAllonge);
short GetTailleRubanTigeNote(PorteeHandle staff, const Signe* signe, int32_t index);
// A screen length in pixels back to stem units at 100 %.
short GetTailleTigeFnEcran(PorteeHandle staff, short pixels);

// One horizontal line from x over longueur pixels, its top edge at y, epaisseur pixels thick
// (fractions allowed); interligne: the staff's in pixels (the line no longer depends on it);
// couleur: a palette index, or -1 for the last one set. With smooth drawing off, one pen stroke of
// a whole number of pixels; with it on, the partly covered top and bottom rows are blended with the
// background, and a staff's line has its top on a whole pixel. The foreground colour is left as
// it was.
void TraceLigneHorizontale(PorteeHandle staff, short x, float y, short longueur, float epaisseur, float interligne,
                           short couleur);
// The coverage-to-intensity table of the smooth line drawing (filled on first use).
const float* GetGammaLine();

// The foreground colour for a sign: couleur, or the grey on a greyed staff (a member of a merged run).
void SetForeColorSigne(PorteeHandle staff, short couleur);
