// Grace notes: the small notes of a note's effect record drawn before or after it, laid out once
// without drawing to measure them and then drawn right-aligned against the main note with the
// ordinary chord, stem and beam drawing at a reduced size, with half-size beams and an optional
// slash. The main drawing's work tables are set aside and put back around them.
//
// Main thread only; drawing is not re-entrant.
#pragma once

#include "notation/notes/grace_positions.h"
#include "platform/core/memory.h"
#include "score/records.h"

#include <cstdint>

// inDrawGrace (1 while grace notes are drawn) is the stem lengths' (notation/staves/stem_lengths.h).
extern int32_t indexNoteGraced;    // the main note's index

// The grace notes of a drawn note; x, y: its head. Returns -1.
short TraceGraceNotes(PorteeHandle staff, int32_t time, int32_t x, uint8_t hasAccidental, int32_t y, int32_t index,
                      Signe* sign, int16_t effectIndex, Rect* hitRect, int16_t hitMode);
// One list of grace notes from x (draw 0: laid out only, each entry's x offset stored). Returns -1.
short TraceSeriePetitesNotes(PorteeHandle staff, int32_t time, const ParamEffet* effet, int32_t x, Signe* main,
                             int32_t xEnd, int32_t yMain, TabGraceNote* list, int16_t count, uint8_t after,
                             uint8_t draw, Rect* hitRect, int16_t hitMode, uint8_t placed);
