// Conversions between the signs of a staff and written time, and the horizontal places of signs.
// A staff keeps its signs in time order without storing where each begins; these conversions find
// the sign at a time and the time of a sign through a per-staff cache: the start time cached in
// each sign (a known prefix of the array) and the pair (index, time) of the last time search, from
// which the usual forward scans go on.
//
// Threads. The main thread and the audio task both convert; any thread but the main one converts
// holding the double-buffer lock, which the main thread holds around every change of signs (see
// score/audio_access.h). Each thread keeps its own last pair and its own last-found time (the main
// thread in the staff record, the others beside the thread), so one thread's searches never move
// another's; a stamp renewed by every clear retires the other threads' pairs. The start times
// cached in the signs are shared, read and written one word at a time (atomically): while no edit
// runs, every thread computes the same values from the same signs.
#pragma once

#include "score/records.h"

#include <cstdint>

// The index of the first sign that starts at or after the time (the sign count when none does).
// A time inside a filler rest, more than a sixty-fourth before its end, finds the rest itself
// (not on drum-grid staves).
int32_t CvtTempsEnIndexNote(PorteeHandle staff, int32_t temps);
// That index minus 1, or 0 when it is 0.
int32_t RechercheSignePrecedent(PorteeHandle staff, int32_t temps);
// The first sign at or after the measure's start time.
int32_t CvtMesureEnIndexNote(PartitionHandle score, PorteeHandle staff, int32_t mesure);
// Start time of a sign (the start of its chord); past the last sign, the end of the last sign; 0
// for a negative index or an empty staff. Fills the start times it passes.
int32_t CvtIndexNoteEnTemps(PorteeHandle staff, int32_t index);
// The measure in which the sign starts, in the staff's score.
short CvtIndexNoteEnMesure(PorteeHandle staff, int32_t index);
// Forgets what the cache knows from the sign `index` on. Every operation that inserts or removes
// signs or changes their durations or chord flags calls it with the first sign affected, after
// the change, on the main thread, inside the change's bracket (it opens one when called outside).
void ClrTurboCvtTempsEnIndexNote(PorteeHandle staff, int32_t index);
// The staff's sign stamp: unique in the process and renewed by every clear of its time cache,
// which every edit of its signs makes; a staff never cleared gets its first one here. 0 without
// a staff.
uint64_t EstampilleSignesPortee(PorteeHandle staff);
// The start time found by this thread's last `CvtTempsEnIndexNote` (the staff's end when it gave
// the sign count).
int32_t GetTempsLastCvtTempsEnIndxNote();

// Screen x of a sign: the screen x of its time plus its head's offset in its chord (page geometry).
int32_t CvtIndexNoteEnPixelEcran(PorteeHandle staff, int32_t index);
// Ribbon x of a sign: the ribbon x of its time plus its head's offset in its chord.
int32_t CvtIndexNoteEnPixelRuban(PorteeHandle staff, int32_t index);
// The ribbon x, moved by one ribbon head width for a head on the other side of the stem (right for
// a stem up, left for a stem down).
int32_t CvtIndexNoteEnPixelRubanSelonSensCorps(PorteeHandle staff, int32_t index);
// What the staff type's note-to-ribbon (note-to-screen) slot answers for the sign; 0 without one.
short CvtIndexNoteEnPosRubanLin(PorteeHandle staff, int32_t index);
short CvtIndexNoteEnPosEcranLin(PorteeHandle staff, int32_t index);
