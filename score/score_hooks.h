// The score operations of the notation core: the staff range of a staff's signs, the duration of
// a score, the tempo staff type, the walk over the signs of the selected staves, and the notice
// that the staff count changed.
#pragma once

#include "score/records.h"

#include <cstdint>

// First = 0; end = the staff's sign count, or 0 when the index is past the last staff.
void LocaliseIndexStartEnd(PartitionHandle score, short indexPortee, int32_t* debut, int32_t* fin);
// The longest written duration of the staves (tempo staves skipped), each less 2; 0 without one.
int32_t CalculeDureePartition(PartitionHandle score);
// Makes the staff a tempo staff.
void InitPorteeTempo(PorteeHandle staff);

// An action on one sign; it reports what it changed in `change` and returns non-zero when it did
// something to the staff.
typedef short (*ActionSigne)(PorteeHandle staff, int32_t index, void* argument, uint8_t* change, void* argument2);
typedef void (*ActionApresPortee)(PorteeHandle staff);
// Applies the action to the signs of the staves of the score's staff range; the OR of the change
// bytes. Without marking the signs go from the last to the first; with marking each sign present
// at the start is visited once, whatever the action inserts, removes or reorders.
uint8_t AppliqueAuxSymbolesSelectionnes(PartitionHandle score, ActionSigne action, ActionApresPortee apresPortee,
                                        void* argument, short marquage, void* argument2);
// Whether the score is the one playing.
short JeTePreviensNbPorteesChange(PartitionHandle score);
