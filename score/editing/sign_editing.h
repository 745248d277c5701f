// Editing the sign array of a staff: inserting and removing signs, placing notes at exact times
// (splitting rests, joining chords), adding notes to chords, keeping every measure filled with
// filler rests, tidying the rests of drum grids, and splitting notes that cross a boundary.
//
// The time of a sign is implicit: it starts where the chord before it ends, and a chord advances
// by the duration of its last member. So every operation here keeps the members of a chord sorted
// longest first and makes up for any change of a chord's advance, so that the signs that follow
// keep their times. Every change clears the staff's time cache from the changed index on and marks
// the staff's tablature, chord analysis and the score's chord grid stale. Every operation holds the
// bracket of score/audio_access.h while it changes the signs, so the audio task never sees them
// half changed.
#pragma once

#include "score/records.h"

#include <cstdint>

// Makes room for one sign at index (RazNote defaults, pitch 0, duration 0); 1, or 0 when memory
// fails (the array is unchanged).
short InsereSigne(PorteeHandle staff, int32_t index);
// Removes the sign with its effect record and the graphics tied to it; 1, or 0 for an index
// outside the staff or when the array cannot be resized.
short SupprimeSigne(PorteeHandle staff, int32_t index);
// Inserts count filler rests at index, each of `duree` units, or with a negative duration each as
// long as one of the successive measures from the measure of the sign at index; 1 or 0.
short InsereSilencesFantomes(PorteeHandle staff, int32_t index, int32_t nombre, int32_t duree);
// Ends the staff on a bar line with a filler rest when needed; 1, or 0 when memory fails. `ajoute`
// (may be null) tells whether a filler rest was appended.
short CheckFinPortee(PorteeHandle staff, Boolean* ajoute);
// Takes `duree` units from the filler rests at and after index; 1, or 0 when a removal fails.
short AjouteDureeDansMesure(PorteeHandle staff, int32_t index, int32_t duree, int32_t inutilise = 0);
// Gives `duree` units to the first filler rest after index (a filler rest is made right after
// index when none follows, so that no time is lost); 1, or 0 when memory fails.
short SupprimeDureeDansMesure(PorteeHandle staff, int32_t index, int32_t duree, short debutApres);
// After a note placed at index and time, shortens or removes the rests that follow so that the
// later signs keep their times, or completes the measure when the note is the last sign; 1 or 0.
short TraiteAjoutDureeSansDecaler(PartitionHandle score, PorteeHandle staff, int32_t index, int32_t temps,
                                  int32_t duree, short silencesReels);
// Places the note so that it starts exactly at the time; its index, or -1.
int32_t AjouteNoteEnPosExacte(PorteeHandle staff, const Signe* note, int32_t temps, short remplace, short marque);
// -1 for a note whose pitch is negative, else AjouteNoteEnPosExacte(..., 1).
int32_t AjouteNote(PorteeHandle staff, const Signe* note, int32_t temps, short remplace);
// Adds the note to the chord that starts at index; its index, or -1.
int32_t InsereNoteDansAccord(PorteeHandle staff, const Signe* note, int32_t index, short inutilise1 = 0,
                             short inutilise2 = 0);
// Inserts the note at the sign that starts at the time, or at the end; its index or -1.
int32_t InsereNoteBrut(PorteeHandle staff, const Signe* note, int32_t temps, short inutilise1 = 0,
                       short inutilise2 = 0);
// InsereNoteBrut, or AjouteEvenementBatterie on a drum grid, after marking the staff for new
// synthesis.
int32_t InsereNote(PorteeHandle staff, const Signe* note, int32_t temps, short inutilise1 = 0, short inutilise2 = 0);
// Places an event on a drum grid (64th-note grid); its index or -1.
int32_t AjouteEvenementBatterie(PorteeHandle staff, const Signe* note, int32_t temps);
// Tidies the rests of a drum grid from sign index, which starts at the time; 1, or 0 when a
// removal fails.
short ReduitSilences(PorteeHandle staff, int32_t index, int32_t temps);
// Re-sorts the chord around index; the new index of the sign that was at index, or -1 when that
// sign was removed.
int32_t ReclasseNotesDansAccord(PorteeHandle staff, int32_t index, short purge);
// Removes or lengthens the rests that close the chords in the range; returns the new end.
int32_t SolfegePurgeAccord(PorteeHandle staff, int32_t premier, int32_t fin);
// Splits a note in two: at its split duration, or with a pixel limit at the writable lengths that
// reach the ribbon pixel; 1 when the second part was placed, else 0.
short SupprimeLieNote(PorteeHandle staff, int32_t index, const int32_t* limitePixel);
// Splits, on every staff, the signs that run across the start of the measure.
void DeleteLiaisonsACheval(PartitionHandle score, short mesure);
