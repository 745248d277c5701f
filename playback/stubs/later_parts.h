// Calls of the sequencer and the audio output into the playback pieces built after them: the
// sampler and its voices, instruments, the sound base, the mixer and the effect channels, the
// tempo, dynamics, pedal and curve interpreters, the metronome, ornaments, note-matching rules
// and the staves generated for playing. The mixer and the effect channels now live in
// playback/mixer/; their headers are included here for the callers that named them here.
//
// Each body in later_parts.cpp is a stub marked "stub:" that does the least the callers need (no
// effect, no sound); the piece that builds the real call replaces its stub there
// and keeps the declaration. Two registrations stand in for the sampler and the mixer until they
// exist, so that tests and the play tool can hear what the sequencer sends.
#pragma once

#include "playback/output/audio_output.h"
#include "playback/performance/curves.h"
#include "playback/performance/dynamics.h"
#include "playback/performance/metronome.h"
#include "playback/performance/ornaments.h"
#include "playback/performance/pedal.h"
#include "playback/performance/tempo.h"
#include "score/records.h"

#include <cstddef>
#include <cstdint>

// --- Sampler voices and pitch increments ---
// Bytes of one voice of the sampler's voice table (stub: the size until the voice record exists).
size_t TailleVoixDigit();
// Clears the sampler's voice-overflow flag.
void ClearDebordementVoixDigit();
// Frees the sampler's pitch-increment table.
void DisposeTabIncrementDigit();

// --- Instruments and the sound base ---
// Attaches the staff's instrument and fills its device slots; 1, or 0 when it has no device.
short InitInstrumentPortee(PartitionHandle score, PorteeHandle staff);
// The velocity curve of an instrument: an offset and a scale (127 keeps the velocity).
void GetCourbeVelociteInstrument(const Instrument* instrument, short* decalage, short* echelle);
// Releases the staff's device (its `delete` slot when it is the last staff using the instrument).
void TermineInstrumentPortee(PartitionHandle score, PorteeHandle staff);
// Clears stale instrument use counts.
void CheckUtiliteInstrument(PartitionHandle score);

// The device that plays sampled instruments: fills a staff's slots. Until the sampler exists a
// test or a tool registers one; without one no sampled staff can install a device.
typedef short (*InstalleOrganeProc)(PorteeHandle staff, ZoneOrgane* zone);
void RegisterOrganeEchantillons(InstalleOrganeProc installe);
// Fills the staff's slots with the sampled device; 1, or 0 when none is installed.
short FixeOrganeDigit(PorteeHandle staff, ZoneOrgane* zone);

// --- Mixer and effect channels: playback/mixer/ ---
#include "playback/mixer/chunk_mixer.h"
#include "playback/mixer/effect_channels.h"
#include "playback/mixer/effect_objects.h"
#include "playback/mixer/output_effects.h"

// --- Metronome (playback/performance/metronome.h) ---
// The count-in bars of the preferences.
short GetNbMesuresDecompte();

// --- Rules, generated staves (ornaments are in playback/performance/ornaments.h) ---
bool IsPorteeLois(PorteeHandle staff);
short AjoutePorteesVolatilesAccompagnements(PartitionHandle score);
short AjoutePorteesVolatilesRythmes(PartitionHandle score);
short AjoutePorteesVirtuellesLois(PartitionHandle score);
void GenereAccompagnementSelonToutesPortees(PartitionHandle score);

// --- Singing ---
// The staff is sung and the sung-playback preference is on (its digital track sounds instead).
bool IsPorteeChanteeJouee(PorteeHandle staff);
