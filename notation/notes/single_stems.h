// The stem and flags of a chord that is not beamed to a neighbour, drawn from its stem entry in
// `TabQueue`: the stem, lengthened for three flags or more, then the flag glyphs (or straight
// strokes when the staff asks for them); a tuplet note is recorded for its bracket.
//
// Main thread only.
#pragma once

#include "notation/notes/note_tables.h"
#include "score/records.h"

#include <cstdint>

// Flag glyphs of the music face.
constexpr uint8_t kGlypheCrochetHaut1 = 0x6A;
constexpr uint8_t kGlypheCrochetHaut2 = 0x6B;
constexpr uint8_t kGlypheCrochetHautSegment = 0xFB;
constexpr uint8_t kGlypheCrochetBas1 = 0x4A;
constexpr uint8_t kGlypheCrochetBas2 = 0x4B;
constexpr uint8_t kGlypheCrochetBasSegment = 0xF0;

// Draws entry first's stem and flags; with recordTuplets and draw, a tuplet note appends one tuplet
// record per entry first..last. draw 0 sets the entry's stem offset and the drawn extent only.
// tablature: the tablature of rhythm stems, or null.
void TraceQueueUneSeuleNote(PorteeHandle staff, int16_t first, int16_t last, int16_t recordTuplets, int16_t draw,
                            Handle tablature);
// The stem-down half.
void TraceQueueUneSeuleNoteQueueBasse(PorteeHandle staff, int16_t largeurTige, Queue* q, int16_t draw,
                                      Handle tablature, int16_t f);
