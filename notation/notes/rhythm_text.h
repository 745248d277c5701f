// Small rhythms written inside a staff text or lyric: notes, rests, dots, ties, flags, beams and
// tuplets drawn on the text's line from the pen, stems up, through the same stem table as the
// notes of staves. The pen is left where the rhythm ends so that the text goes on after it.
//
// Main thread only. A rhythm can be drawn while a note pass is under way (a mark's text): the note
// drawing's work tables are set aside and put back around it.
#pragma once

#include "platform/core/memory.h"
#include "score/records.h"

#include <cstdint>

// The signed spacing, in points, the rhythm code gives a sign (added to the space after it).
inline int8_t EspacementRythmeSigne(const Signe& s) { return int8_t(s.miseEnPage2[0]); }

// Draws `count` signs of the handle from the pen. beamThickness and beamGap: quarter points at full
// size; straightFlags: flags drawn as strokes instead of glyphs.
void TraceSignesRhythmicPattern(Handle signs, int16_t count, int16_t beamThickness, int16_t beamGap,
                                int16_t straightFlags);
