// An ABC tune played into the document's first score: the document texts, key, unit note length
// and tempo, then the parts in the order the tune gives, read character by character into notes,
// rests, chords, ties, slurs, grace notes, marks, bar lines, repeats, voltas and meter, key and
// tempo changes.
#pragma once

#include "import/abc/abc_tune.h"

// Plays the tune's parts into staves; 1 when every part went through, 0 when a part was missing
// or stopped. `premier` gives the document the tune's texts.
short TransfereMusiqueABCVersSonarel(DialogPartition* document, ABCTune* tune, short premier);
// Plays one part at the current time; "?" is the tune's first part. 1 or 0.
short TransferePartieVersSonarel(DialogPartition* document, ABCTune* tune, int16_t lettre);
// Closes the pending note (or grace note), inserts it, and prepares the next one.
void ValideNoteEnCours(ABCTune* tune);
// A bar line at the current time: 0 plain, 2 double, 3 start, 4 end, 5 double repeat, 6 repeat
// start, 7 repeat end, 8 repeat end before a volta, -n volta n.
void TraiteBarre(ABCTune* tune, short sorte);
