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
// The pitch a sign sounds at: the played pitch the preparation wrote (the written one moved by the
// octave lines over it). A sign never prepared (one made after the preparation, or played without
// one) still holds 0 there and sounds at its written pitch; a note that an octave line truly takes
// to 0 is below every sound's range anyway.
int16_t HauteurJoueeSigne(const Signe* signe);
// Empties the staff's delayed-note table.
void ViderNotesRetardees(ZoneOrgane* zone);
