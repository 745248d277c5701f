// Small rhythms written inside a staff text or lyric: notes, rests, dots, ties, flags, beams and
// tuplets drawn on the text's line from the pen, stems up, through the same stem table as the
// notes of staves. The pen is left where the rhythm ends so that the text goes on after it.
// Texts carry such a rhythm as "$(...)": the reading of that code into signs and the drawing of a
// text with its rhythms are here too, for every text that can hold one (tempo marks, free texts).
//
// Main thread only. A rhythm can be drawn while a note pass is under way (a mark's text): the note
// drawing's work tables are set aside and put back around it.
#pragma once

#include "platform/core/memory.h"
#include "platform/files/preferences.h"
#include "score/records.h"
#include "toolbox/graphics/quickdraw_types.h"

#include <cstdint>

// The signed spacing, in points, the rhythm code gives a sign (added to the space after it).
inline int8_t EspacementRythmeSigne(const Signe& s) { return int8_t(s.miseEnPage2[0]); }

// Draws `count` signs of the handle from the pen. beamThickness and beamGap: quarter points at full
// size; straightFlags: flags drawn as strokes instead of glyphs.
void TraceSignesRhythmicPattern(Handle signs, int16_t count, int16_t beamThickness, int16_t beamGap,
                                int16_t straightFlags);

// What a rhythm code sets besides its signs.
struct RythmeTexte {
    int16_t epaisseurBarre = 12;  // "W": beam thickness, quarter points at full size
    int16_t ecartBarre = 6;       // "G": beam gap
    int16_t groupe = 0;           // "B": passed on as the straight-flags choice
    int16_t alteration = -1;      // the last accidental given (sign accidental code), -1 none
    int16_t couleur = 0;          // the colour index in force at the end
    int16_t taille = 75;          // the size percent in force at the end
};

// Reads a rhythm code (the characters between "$(" and ")") into a new handle of signs, each
// begun as a quarter note on middle C; sizes are scale times the code's percentages. Null when
// the code holds no sign or memory is short; *count receives the number of signs.
Handle LitSignesRythme(const char* code, int32_t length, float scale, RythmeTexte* reglages, int16_t* count);

// Draws a text (plain or styled string data of `length` bytes) in rect with its "$(...)" rhythms,
// from rect's left on a baseline near its bottom, carriage returns starting new lines. Face bit 7
// of the style keeps rect from being erased first. The width drawn, in pixels from rect's left;
// 0 when nothing could be drawn.
int32_t DrawTextWithRhythmicPattern(const TextStyle* style, const char* text, int32_t length, const Rect* rect,
                                    float scale);
