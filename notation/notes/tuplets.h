// Tuplet numbers and brackets: the list of tuplet notes the stem and beam drawing collect during
// a note pass, its order, and the drawing of a group's number (or ratio) and straight or curved
// bracket from the stem table.
//
// Main thread only; the list is one work area of the note drawing.
#pragma once

#include "notation/notes/beam_queue.h"
#include "platform/core/memory.h"

#include <cstdint>

// One tuplet note collected for the bracket pass.
struct EltTuplet {
    uint8_t moved;     // moved by the merge of the two stem directions
    uint8_t first;     // starts a run
    uint8_t beamed;    // appended by a beamed group (or attached to one by the merge)
    int16_t largeur;   // the staff's head width when appended
    uint8_t inverse;   // the descriptor's inverse option
    int16_t crochet;   // hook length of the bracket
    Queue entry;       // a copy of the stem entry
};

// The records of the pass (null when none), tag "tpll".
extern Handle tupletList;
int32_t NbTuplets();
inline EltTuplet* Tuplets0() { return tupletList != nullptr ? reinterpret_cast<EltTuplet*>(*tupletList) : nullptr; }
// Appends a record; false when the list cannot grow (the pass then draws no bracket for it).
bool AjouteTuplet(const EltTuplet& elt);
void LibereTupletList();

// Unbeamed tuplet notes. Each unbeamed chord is its own note pass, so its tuplet record would be
// drawn alone, one number per note. While a staff's signs are drawn (between the opening and the
// closing call) the records of its own signs are held until their tuplet's notes fill its span,
// and the tuplet is then drawn once over all of them; outside that, or for a record that does not
// continue the held ones, what is held is drawn as it stands.
void OuvreTupletsIsoles(PorteeHandle staff);
void FermeTupletsIsoles();
// Takes the record of an unbeamed tuplet note drawn alone; false when it is not one (the caller
// draws it).
bool RetientTupletIsole(const EltTuplet& elt);

// The music-font codes of the digits 0 to 9 of tuplet numbers.
extern const uint8_t ChiffreTuplet[10];

// qsort comparison: a's sign's start time minus b's.
int ClasseTupletsPosTemps(const void* a, const void* b);

// The tuplet of stem entries premier..dernier; writes the group marks back into the signs.
void TraceNupletMultiple(uint8_t beamed, int16_t largeur, int16_t premier, int16_t dernier, bool tracer,
                         uint8_t inverse, int16_t crochet);
// A bracket from (x1, y1) to (x2, y2) with its number, below the notes when dessous.
void TraceMultipleTuplet(uint8_t beamed, int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool dessous, int16_t largeur,
                         const Nuplet* nuplet);
// The number (or ratio) centred on x, baseline y; its width, and the rectangle it covers.
int16_t TraceNuplet(int16_t x, int16_t y, const Nuplet* nuplet, Rect* rect);
