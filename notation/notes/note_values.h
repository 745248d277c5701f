// Note values: the written value that shows a duration (a power-of-two fraction of four whole
// notes, up to four dots, a tuplet ratio), the split of a note that fits no single value or
// crosses a bar line into a chain of tied pieces, and the dots of a sign.
//
// Main thread only.
#pragma once

#include "notation/notes/note_tables.h"
#include "score/records.h"

#include <cstdint>

constexpr int32_t kDureeQuadrupleRonde = 645120;
constexpr int32_t kDureeCarree = 322560;  // breve
constexpr int32_t kSansLimite = 9999999;

// One displayed piece of a note (60 bytes).
struct AffCorps {
    int16_t piece;       // number in its tied chain, 0 first
    int32_t base;        // undotted value shown; -1 for signs that are not decomposed
    int32_t reserve1;
    int32_t reserve2;
    int16_t largeurCorps;
    int16_t nbPoints;    // 0 to 4 (three and four only where they show the length exactly)
    int32_t xPoints;
    int32_t yPoints;
    uint8_t flags;
    uint8_t nuplet[9];   // the sign's tuplet bytes with the ratio actually shown
    int32_t affichee;    // duration this piece shows
    int32_t reserve3;
    int32_t reserve4;
    int16_t reserve5;
    int16_t nbBarres;    // flags or beams of the value; -20 for rests and other non-notes
};

// Fills out with the value that shows min(room, remaining); *atteint (may be null) is 1 when the
// piece shown equals room.
void CalculeNotePossible(int32_t place, int32_t reste, uint8_t* atteint, const uint8_t* nuplet, AffCorps* out,
                         int16_t type);
// The sign's pieces as sign copies (tag 'nltl'): an empty handle for a bad staff or index, null when
// memory fails.
Handle CvtNoteEnListeNotesLieesBorne(PorteeHandle staff, int32_t index, int32_t, int32_t, int32_t);
Handle CvtNoteEnListeNotesLiees(PorteeHandle staff, int32_t index);
short IsNoteLiee(PorteeHandle staff, int32_t index);
// The sign's pieces as displayed records (tag 'afco'); null for an index outside the staff's signs.
Handle CvtNoteEnAffCorps(PorteeHandle staff, int32_t index, int32_t temps, int32_t mesure);
// 0 to 4 dots.
short CalculePointeNote(PorteeHandle staff, const Signe* signe);

// The time left from a time to where notes must be split in its measure: the next bar line, past
// bar lines whose measure joins the next one; kSansLimite on staves that never split.
int32_t PlaceJusquaBarre(PorteeHandle staff, int32_t mesure, int32_t temps);
