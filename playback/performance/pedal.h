// The sustain pedal: pedal marks (playback objects of kinds 23 down and 24 up, value 1 the depth
// 0..100) and the changes each staff hands its output device while playing.
#pragma once

#include "score/records.h"

#include <cstdint>

// Adds a pedal mark, or gives the depth to a mark of the same kind less than a sixteenth away;
// a down and an up at one time are kept one unit apart (the up first). The new mark's index, or
// -1 when an existing mark took the depth (or memory failed).
int32_t AjouteObjetPedale(PorteeHandle staff, int32_t temps, short profondeur, int32_t haut);
// Files of version 1551 or lower: the pedal flags of notes become pedal marks.
void CvtOldParamEffetPedaleEnDynamique(PartitionHandle score);
// The staff's next pedal change from a written time on (-1 none).
void PreparePedalePortee(PartitionHandle score, PorteeHandle staff, int32_t temps);
// Sends every staff's changes due by a written time to its device, in order.
void TraitePedaleSurPortees(PartitionHandle score, int32_t temps);
