// The staff record of the native score file: a staff with its settings, signs and effect records,
// texts, diagrams, graphic objects, tablature, rules, playback objects, effects, key and clef
// table, digital track, curves, singer block and layout events, older forms converted.
#pragma once

#include "score/key_clef_table.h"
#include "score/records.h"

#include <cstdint>

// Reads one staff into a new staff of the score (or, without a score, a staff of its own). The
// format flag is 0 for files that carry no graphic objects in staves; the old measure length
// converts the text grids of old files. The staff, or null when it cannot be read.
PorteeHandle ReadPortee(PartitionHandle score, short format, int32_t longueurMesureAncienne);
short ReadClef(Clef* clef);
short ReadTonalite(Tonalite* tonalite);
