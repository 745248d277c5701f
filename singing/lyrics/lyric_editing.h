// Operations that rewrite the cells of a whole text line and keep each consistent with its slots:
// an edit buffer that holds one cell and moves through the cells in played order, the write-back
// that leaves no more separators than slots, the consolidation that pads or joins syllables, the
// injection of a whole text (cells in played order, each ended by '/'), and the widening of
// measures so that every syllable fits.
//
// Main thread only.
#pragma once

#include "platform/files/preferences.h"
#include "score/records.h"
#include "singing/lyrics/karaoke_slots.h"
#include "singing/lyrics/staff_texts.h"

#include <cstdint>

struct BufferTexteCellule {
    PorteeHandle staff;
    short ligne;
    short mesure;
    short passage;
    short indexJoue;         // of (measure, pass) in the played order, -1 none
    short nbTaquets;
    TextStyle style;         // in force at the cell's start
    char texte[kMaxTexteCellule + 1];
    TaquetKaraoke taquets[kMaxTaquets];
};

// The played index of the (pass + 1)-th time a measure is played; -1 when it is not played that
// often (or for a negative pass).
short CvtPosMesureLigneEnMesureJouee(PartitionHandle score, short mesure, short passage);

// A buffer on a cell, or null when its measure has no slot (or memory fails); freed with
// DisposeBufferTexteCellule.
BufferTexteCellule* NewBufferTexteCellule(PorteeHandle staff, short ligne, short mesure, short passage);
void DisposeBufferTexteCellule(BufferTexteCellule* buffer);
// Loads the cell the buffer names; 1 when its measure has slots.
short ActiveBufferTexte(BufferTexteCellule* buffer);
// Moves delta cells on in played order (backwards when negative) and loads that cell; 0 at either
// end (the buffer keeps its cell).
short ChangeMesureEditeKaraoke(BufferTexteCellule* buffer, short delta);
// Writes the buffer's text back into its cell: past the last slot spaces become '^' and hyphens
// '=', so that the words there stay with the last syllable.
void ValideBuffer(BufferTexteCellule* buffer);
// The same rule on a text of a measure of n slots, in place.
void JoinsSeparateursAuDela(char* texte, int32_t nbTaquets);
// Makes every cell of the line hold as many separators as its measure has slots.
void ConsolideTextePortee(PorteeHandle staff, short ligne);
// The same on one text (at most kMaxTexteCellule bytes), in place; whether it changed.
bool ConsolideTexte(char* texte, int32_t nbTaquets);
// Replaces the line's cells by a whole text, cut at each '/' into the cells of the played order;
// 1, or 0 when the line is not shown.
short InjecteTexteCompletDansPorteeKaraoke(PorteeHandle staff, short ligne, const char* texte, int32_t longueur);
// Widens the measures whose syllables do not fit their slots (never narrows one); with reset every
// measure's scale goes back to 1000 first. 1 when a measure was widened.
short CalculeEchelleIdealePorteeKaraoke(short reset, PorteeHandle staff, short ligne);

// What DoActionCellulesParoles does to the display rows of the lyrics line.
enum : short {
    kRangeeInsere = 1,   // a free row at `rangee`: the passes from there on move down one row
    kRangeeSupprime = 2, // the pass on `rangee` is hidden, the passes after it move up one row
    kRangeeCompacte = 3, // the shown passes take the rows 0, 1, 2... in pass order
    kRangeeMontreTout = 4 // every hidden pass is shown again on the row after the one before it
};
// Edits the display rows of the lyrics line (the pass-to-row table of the staff's key and clef
// entries) over the measures premiere .. derniere, and places every cell on its new row; the
// result of the key and clef table's clean-up (1 when it removed an entry).
short DoActionCellulesParoles(PartitionHandle score, PorteeHandle staff, short action, short premiere, short derniere,
                              short rangee);
// The same edit on one pass-to-row table (kNbPassagesKaraoke entries), in place.
void EditeRangeesKaraoke(int16_t* table, short action, short rangee);
