// The sequencer step, run by the audio task once per chunk right after the clock step, and the
// per-staff table of scheduled notes it fills and drains. Every note (and every ornament note) is
// first written as an entry of its staff's delayed-note table with a start and an end tick; later
// steps start and stop the entries through the staff's output device.
#pragma once

#include "score/records.h"

#include <cstdint>

constexpr uint16_t kNoteLibre = 0xFFFF;

// One sequencer step on the playing score (audio task, double-buffer lock held).
void DoJoueMusique();
// Writes the entries that play sign `index` of the staff.
void AddDelayedNote(PorteeHandle staff, ZoneOrgane* zone, int32_t index, Signe* signe, int32_t decalage,
                    short tremolo);
// Appends one entry; false when the table is full (the entry is dropped).
bool AjouteEntreeNote(ZoneOrgane* zone, int32_t index, uint8_t sorte, int8_t hauteur, int8_t velocite,
                      uint32_t debut, uint32_t fin);
// Stops and removes every entry whose end has come, with `force` as the device's forced flag.
void ArreteNotesLancees(PorteeHandle staff, short force);
// Silences every staff of the score at once.
void ForceArreteToutesNotes(PartitionHandle score);
// Positions the staff's cursor at a written time.
void FixePosSigneDepartPortee(PartitionHandle score, PorteeHandle staff, int32_t temps);
// The table of measure entry points: rebuilt, and one measure added (0 when it cannot grow).
void CalculeTabFast(PartitionHandle score);
short AddTabFast(PartitionHandle score, short mesure);
void DisposeTabFast(PartitionHandle score);
// Whether the staff may sound in a pass.
bool IsPorteeJouable(PorteeHandle staff);
