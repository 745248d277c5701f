// Accompaniments: before playing, one staff is generated for every accompaniment that the
// accompaniment matrix plays, holding for each chord of its source (the chord grid, one fixed
// chord or the notes of a staff) the notes of its style: a plain chord of 3, 4 or 5 notes, or a
// pattern written for C7(9) whose pitches are mapped onto the chord and which repeats in a cycle.
// The generated staves (kind kVolatileAccompagnement) are removed whenever playing is prepared
// again. Main thread, before the sequencer starts.
#pragma once

#include "score/native/native_score_records.h"  // Accompagnement, PatternAccompagnement
#include "score/records.h"
#include "tablature_chords/chords/chord_model.h"

constexpr int16_t kSourceGrille = -1;      // chords of the chord grid; -2 - k: the fixed root k
constexpr int16_t kStylePattern = 3;       // styles 0, 1, 2: plain chords of 3, 4, 5 notes
constexpr uint8_t kPasDeNote = 255;        // a mapping-table entry that plays nothing
// The signs a generated staff may hold: a pattern or a rhythm of tiny notes over a long score
// stops there (reported), so that preparing to play stays bounded. Notes are added one by one in
// time order, each addition costing up to the staff's length, so the bound is kept where that
// stays well under a second (a chord line of a damaged file reached 262,144 notes in over 10 s);
// 65,536 notes are hours of a sixteenth-note pattern.
constexpr int32_t kMaxSignesGeneres = 1 << 16;
// Whether the staff may take one more generated note; reported once a staff reaches the bound.
bool PeutAjouterNoteGeneree(PorteeHandle staff);

// The mapping of the reference pitches (the pattern's C7(9): 48, 52, 55, 58, 62) onto a chord:
// one output pitch per reference pitch, kPasDeNote where none.
void CalculeTabHarmonise(const AccordAbsolu* accord, uint8_t table[128], short octave);
// Whether a generated staff can play instrument `index` of the score (it exists and is in use).
short IsInstrumentJouable(PartitionHandle score, short index);
// The accompaniment's records and their count.
Accompagnement* GetAccompagnements(PartitionHandle score, short* nb);
// Appends a cleared accompaniment (grid source, no generated staff); its index, or -1.
short AjouteAccompagnement(PartitionHandle score);
// Writes the notes of one chord span [debut, fin) at `phase` in the pattern's cycle; 0 when a note
// cannot be added.
short AppliqueNotesAccompagnement(PorteeHandle staff, const Accompagnement* accompagnement, int32_t debut,
                                  int32_t fin, const uint8_t table[128], int32_t phase);
// Fills `staff` with accompaniment `index` over the matrix's ranges; 1, or 0 when it failed.
short GenereAccompagnementSurPortee(PartitionHandle score, short index, PorteeHandle staff);
// Recognises the grid, then generates a staff for every accompaniment active in the matrix; 1.
short AjoutePorteesVolatilesAccompagnements(PartitionHandle score);
void SupprimePorteesVolatilesAccompagnements(PartitionHandle score);
