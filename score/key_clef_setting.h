// Setting keys and clefs on staves.
#pragma once

#include "score/key_clef_table.h"

// Sets the key and the clef of a staff from a measure on.
void FixeTonaliteEtClefMesure(PartitionHandle score, PorteeHandle staff, short mesure, const Tonalite* tonalite,
                              const Clef* clef, short flags, short visible, short option, short indexEffet);
