// Beams hooked across staves. A hook joins a chain of notes, on one staff or several, under one
// beam: each note's effect record holds the segment that leads to the next note (and names that
// note's staff) and the one that arrives from the previous. Here: walking a chain both ways,
// keeping it in order of position, its beam line, the beams, stems and tuplet brackets of one
// segment, and the beam counts a new segment starts with.
//
// Chains come from files, so a walk is bounded by the number of signs of the score: a corrupt
// cycle ends the walk instead of running forever.
//
// Main thread only; `accrocheDefaut` is process-wide and not locked.
#pragma once

#include "platform/graphics/big_rect.h"
#include "score/effect_records.h"
#include "score/records.h"

#include <cstdint>

// The shape a new hook segment takes: break at 50 %, one beam each side, the staff's beam
// thickness and gap (12 and 6 quarter points without a staff), everything else 0.
extern Accroche accrocheDefaut;
void ResetAccrocheDefaut(PorteeHandle staff);

// The chain through the note: the number of its notes (0 for a note that is not on the staff),
// its first and last notes and whether any note of it is in a tuplet. Each output may be null.
int32_t GetNoteFirstLastLiaisonAccroche(PorteeHandle staff, int32_t note, PorteeHandle* porteePremiere,
                                        int32_t* notePremiere, PorteeHandle* porteeDerniere, int32_t* noteDerniere,
                                        uint8_t* aNolet);

// One note of a chain being sorted.
struct NoteAccroche {
    int32_t ordre;          // its place in the walk
    int16_t indexPortee;    // its staff's index in the score
    int32_t note;
    int32_t x;              // ribbon x of its head
    PorteeHandle portee;
};
// qsort comparison: by x, then the staff's index, then the note's index.
int ClasseNotesAccroche(const void* a, const void* b);
// Puts the chain through the note in order of head x, linking it anew; 1 when it did, 0 when the
// chain was in order (or empty, or the table could not be had).
int32_t ReclasseLiaisonsAccroche(PorteeHandle staff, int32_t note);

// The y of the stem tip of a note whose head attaches at y (over the whole chord, with the note's
// screen or ribbon stem length).
int32_t AppliqueOffsetTige(PorteeHandle staff, int32_t note, uint8_t tablature, uint8_t ecran, int32_t y);
// The stem tips of the chain's first and last notes; 0 for a chain of fewer than two notes.
int32_t GetPosFirstLastLiaisonAccroche(PorteeHandle staff, int32_t note, uint8_t accroche, uint8_t tablature,
                                       uint8_t ecran, int32_t* xPremiere, int32_t* yPremiere, int32_t* xDerniere,
                                       int32_t* yDerniere);

// One stem from the head at yTete to yFin: nothing for a rest, nor for a half note or longer
// with the shape that shows the next longer value.
void TraceTige(PorteeHandle staff, const Signe* signe, int32_t x, int32_t yTete, int32_t yFin);

// The three points of the segment that leaves the note (start, break point, end) on the beam
// line of its chain; indexEffet other than -1 reads the hook from that record. 0 when the note
// leads nowhere or a head point cannot be had.
int32_t CalculeCoordonneesAccroche(uint8_t ecran, PorteeHandle staff, int32_t note, uint8_t tablature,
                                   int16_t indexEffet, BigPt* debut, BigPt* controle, BigPt* fin,
                                   PorteeHandle* porteeDest, int32_t* noteDest);

// Draws the segment that leaves the note now: the chain is put in order first, then the beams of
// both halves, the note's stem (and the destination's when the chain ends there) and, from the
// chain's first note, the chain's tuplet brackets. xDebutMesure: the x of the note's measure in
// the system being drawn, or -32768 for the note's own screen place. The caller sets the clip.
// 1 when something was drawn.
int32_t TraceSegmentAccroche(PorteeHandle staff, int32_t xDebutMesure, int32_t note, uint8_t tablature,
                             int16_t indexEffet);

// Whether a hook leaves the note for a note that starts at or after the time (a run drawn from
// before a system's start still draws its segment into the system).
bool AccrocheVersTemps(PorteeHandle staff, int32_t note, int32_t temps);

// The beam counts a new segment A -> B starts with (any output may be null): the outer count
// before A and its percent, the counts left and right of the break and the break's percent, the
// outer count after B and its percent.
void CalculeNbBarresDefautLiaisonAccroche(PorteeHandle porteeA, int32_t noteA, PorteeHandle porteeB, int32_t noteB,
                                          int16_t* exterieurAvant, int16_t* pourcentAvant, int16_t* gauche,
                                          int16_t* droite, int16_t* milieu, int16_t* exterieurApres,
                                          int16_t* pourcentApres);

// Gives the score model the default counts of new segments and the re-sorting of chains.
void RegisterCrossStaffHookScoreHooks();
