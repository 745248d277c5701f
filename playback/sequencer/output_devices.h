// Output devices: the nine slots of a staff's `Organe`, the silent tempo device, the installation
// of a staff's device and the velocity curve the sampled device applies to every note.
#pragma once

#include "score/records.h"

#include <cstdint>

constexpr short kOrganeEchantillons = 6;  // the sample-playback device

// Installs the staff's device; 1, or 0 with a warning.
short InitOrganePortee(PartitionHandle score, PorteeHandle staff);
// Fills the slots with the tempo device, which does nothing; 1.
short FixeOrganeTempo(ZoneOrgane* zone);
// The device code for new instruments: always the sample-playback device.
short MeilleurOrganeSortie(short inutilise);
// Applies an instrument's transposition and velocity curve to one note.
void ReajusteNoteVelocite(uint16_t* hauteur, int16_t* velocite, short transposition, short decalage, short echelle);
// Empties the staff's delayed-note table.
void ViderNotesRetardees(ZoneOrgane* zone);
