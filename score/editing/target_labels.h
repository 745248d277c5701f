// The labels of rehearsal targets (their name, a letter sequence or a number), and the
// concert-key mode that shows transposing instruments at sounding pitch.
#pragma once

#include "score/document.h"
#include "score/records.h"

// The default label settings of a score: labels shown in letter style, font 20, face 0x81, size
// 24, vertical offset -8.
void InitLibelleCiblePartition(PartitionHandle score);
// The label of the target at the measure of a written time, in the style ('A' letters, '#'
// numbers, any other its name), into a destination of at least 256 bytes; 1, or 0 when no shown
// target is there.
short CalculeLibelleCible(DialogPartition* document, char style, int32_t temps, char* destination);

short GetModeConcertKey(PartitionHandle score);
// Switches the concert-key mode; 1 when a staff was rewritten.
short SetModeConcertKey(PartitionHandle score, short mode);
// With the mode on, rewrites at concert pitch every staff whose instrument transposes by more than
// whole octaves; 1 when a staff was rewritten.
short CheckAndSaveInfoForConcertKey(PartitionHandle score, short avertir);
// Gives the staff's instrument a new transposition, the staff's keys (and with how 1 or 2 its
// notes) following; 1.
short AppliqueInstrumentTranspositeur(PartitionHandle score, PorteeHandle staff, short transposition, short comment);
