// A score's instruments: one table of `Instrument` records that staves name by index, the
// connection of a staff to its instrument and output device while the score plays, and the
// sound-base identifiers of General MIDI programs, banks, drum kits and keys.
//
// Identifiers: a melodic sound is program × 100 plus the bank number's two decimal digits swapped
// (bank 8 adds 80, bank 12 adds 21); a drum sound is 20000 + kit × 125 + key.
//
// The table operations run on the main thread; the audio task reads instruments only through the
// staves' instrument pointers.
#pragma once

#include "score/native/native_score_records.h"
#include "score/records.h"

#include <cstdint>

constexpr int32_t kPremierIdBatterie = 20000;

// Replaces the table by `n` free slots with the creation defaults; 1, or 0 when memory fails.
short CreeTableauInstrument(PartitionHandle score, short n);
// The index of a new instrument in the first free slot (the table grows by 16 when full); -1
// when the table cannot grow.
short AjouteInstrument(PartitionHandle score);
// Copies at most 79 characters; the stored name, or null for an index out of range.
const char* SetNomInstrument(PartitionHandle score, short index, const char* name);
// The name, or "NON SPECIFIE" for an index out of range or a free slot.
const char* GetNomInstrument(PartitionHandle score, short index);
// The first used instrument other than `except` of that name (without regard to case); -1.
short RechercheInstrumentParNom(PartitionHandle score, const char* name, short except);
// The metronome, the score's own staves, rules, accompaniments and rhythms naming it.
short InstrumentUtiliseCombienDeFois(PartitionHandle score, short index);
// Frees an instrument's loaded sounds; 1.
short LibereDonneesInstrument(Instrument* instrument);
// Frees every instrument's loaded sounds, then the table.
void DisposeInstruments(PartitionHandle score);

short RsrcDgitInstrument(short program, short bank);
short RsrcDgitBatterie(short kit, short key);
void CvtIDBatterieEnParamMidi(short ignored, int32_t id, short* kit, short* melodic, uint16_t* bank, short* key);
// The MIDI fields from the sound-base identifier; the instrument's MIDI output (-1: none here).
short CvtIdStandardEnParamMIDIInstrument(Instrument* instrument);

// Applies the sound base's remap file to every instrument of a score just read.
void ConvertitIdInstrumentsApresChargement(PartitionHandle score);

// The record at `index`, or null when out of range.
Instrument* GetInstrument(PartitionHandle score, short index);

// Attaches the staff's instrument and fills its device slots; 1, or 0 when it has no device.
short InitInstrumentPortee(PartitionHandle score, PorteeHandle staff);
// The velocity curve of an instrument: an offset and a scale (127 keeps the velocity).
void GetCourbeVelociteInstrument(const Instrument* instrument, short* decalage, short* echelle);
// Releases the staff's device (its `delete` slot when it is the last staff using the instrument).
void TermineInstrumentPortee(PartitionHandle score, PorteeHandle staff);
// Clears stale instrument use counts.
void CheckUtiliteInstrument(PartitionHandle score);

// Lets the score layer's readers and importers add, name, count and free instruments.
void RegisterInstrumentScoreHooks();
