// Ties, slurs and hooks between notes. A link (a slur from a source note to a destination note,
// possibly on another staff) or a hook (a beam link, for beams across staves and two-note
// tremolos) lives in the effect records of its two notes under one identifier from the score's
// link counter: the source's record holds it as its source identifier and names the destination's
// staff, the destination's record holds it as its destination identifier and names the source's
// staff. Tied notes of the same pitch are not links: they are merged into one longer note.
//
// `accroche` non-zero selects the hook block of the records, 0 the link block.
#pragma once

#include "score/effect_records.h"
#include "score/records.h"

// Raises the score's link counter and returns it (0 without a score).
int32_t NewIdLiaison(PartitionHandle score);
// Links note i of one staff to note j of another (or the same); 0 when both are the same note,
// else 1. Links that left i or arrived at j are undone first; an identifier that arrived at j is
// used again for the new link.
short SetLiaison(PorteeHandle source, int32_t i, PorteeHandle dest, int32_t j, short accroche);
// The identifier of the link of which the note is the source, and the staff holding the other
// end (null when unknown); 0 when none or when the note or its record is not valid.
int32_t GetLiaisonSourceNote(PorteeHandle staff, int32_t note, PorteeHandle* autre, short accroche);
// The same for the link of which the note is the destination (the staff holding the source).
int32_t GetLiaisonDestNote(PorteeHandle staff, int32_t note, PorteeHandle* autre, short accroche);
// As GetLiaisonSourceNote for an effect record given directly (-1 gives 0).
int32_t GetLiaisonSourceParamEffet(PorteeHandle staff, int32_t indexEffet, PorteeHandle* autre, short accroche);
// The note of the staff whose record has that source (destination) identifier, and, when `autre`
// is given, names that staff; -1 when none or for identifier 0.
int32_t LocIdLiaisonSource(PorteeHandle staff, int32_t id, PorteeHandle autre, short accroche);
int32_t LocIdLiaisonDest(PorteeHandle staff, int32_t id, PorteeHandle autre, short accroche);
// Sets or clears (id 0) one side of a link on a note, naming `autre` (null: the staff itself). The
// note gets a record when it needs one; a record left holding nothing is freed.
void SetLiaisonSourceNote(PorteeHandle staff, int32_t note, int32_t id, PorteeHandle autre, short accroche);
void SetLiaisonDestNote(PorteeHandle staff, int32_t note, int32_t id, PorteeHandle autre, short accroche);
// Copy the note's link (hook) block when it is the source of one; 1, else 0.
short GetDataLiaisonNote(PorteeHandle staff, int32_t note, LiaisonCoule* bloc);
short GetDataAccrocheNote(PorteeHandle staff, int32_t note, Accroche* bloc);
// Store the block in the note's record (an internal error is reported when it has none).
void SetDataLiaisonNote(PorteeHandle staff, int32_t note, const LiaisonCoule* bloc);
void SetDataAccrocheNote(PorteeHandle staff, int32_t note, const Accroche* bloc);
// Whether a member of the note's chord starts (ends) a two-note tremolo hook.
Boolean IsTremoloStart(PorteeHandle staff, int32_t note);
Boolean IsTremoloEnd(PorteeHandle staff, int32_t note);
// Writes into every effect record of the score the index of the note that owns it.
void CalculeIndexSignePerePartition(PartitionHandle score);
// Recomputes every staff field of every link from the identifiers (after staves moved), then
// collects garbage; nothing while the document holds the recomputation back.
void RecalculePorteesLiaison(PartitionHandle score);
// Turns the links (hooks) of a staff that run from right to left round.
void ReclasseSensLiaison(PartitionHandle score, PorteeHandle staff, short accroche);
// Orients every link, numbers them 1..N in order and removes those that lost an end.
void GarbageLiaisonsPartition(PartitionHandle score);
// Merges the tied notes of the same pitch from the chord of the first note, up to the last note.
// The measure table's times are brought up to date and the links sorted after it, unless
// `termine` is false: a caller that merges a run of ties does both once after the last.
void LieDeuxNotes(PorteeHandle staff, int32_t premiere, int32_t derniere, bool termine = true);
