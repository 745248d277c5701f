// What marks do to playback: the sign and effect-record values each mark code sets, and their
// undoing when a mark goes; the arpeggio delays of chords; the grace-note slots; the microtonal
// offsets; and the preparation, before playback, of ornament and link intervals in the key.
#pragma once

#include "score/records.h"

#include <cstdint>

struct ParamEffet;

// Applies the playback effect of a mark code to the record and to sign i of the staff's signs; 1
// when the sign itself changed, else 0.
short AppliqueParamEffetSelonMark(ParamEffet* record, Signe* signes, int32_t i, int32_t nbSignes, short code);
// Undoes on sign i what the mark code set on the sign (the record is not touched).
void EnleveMarkSurNote(Signe* signes, int32_t i, int32_t nbSignes, short code);
// Removes mark j of note i and undoes its effect; the record goes when it holds nothing more.
void SupprimeOrnementNote(PorteeHandle staff, int32_t i, short j);
// The microtonal offset of mark codes 77 to 82 in hundredths of a semitone; any other code is
// returned unchanged.
short GetValCommaStd(short code);
// Spreads the start delays of the chord holding sign i: from the lowest pitch up, `premier`, then
// one step more for each next distinct pitch (downward: from the highest).
void AppliqueArpeggio(Signe* signes, int32_t i, int32_t nbSignes, short premier, short pas, short descendant);
// Re-applies every played arpeggio mark of the staff.
void RecalculeArpeggio(PorteeHandle staff);
// Stores a grace note of note i (before slot `position` when it is 0 or more, moving the later
// ones up); 1 when stored, 0 otherwise (no such note, all ten slots used, memory).
short AddGraceNote(PorteeHandle staff, int32_t i, uint8_t sorte, int8_t decalage, uint8_t alteration, short flag,
                   short position);
// Computes the trill, turn and link intervals of note i (a note with a record).
void PrepareParamEffetsSigne(PartitionHandle score, PorteeHandle staff, Signe* signe, int32_t i);
// Prepares every note of the score before playback; 0.
short PrepareParamEffetsPartition(PartitionHandle score);
