// The sample-playback device: the slots of every staff whose instrument plays sampled, the
// global voice table's allocation (exclusive groups, free voices, stealing) and voice set-up.
// The chunk mixer that advances the voices is in playback/mixer/chunk_mixer.h.
//
// `new` and `delete` run on the main thread while no chunk is computed; note starts and stops
// and the mixer run in the audio task under the output's lock; the pedal and forced stops also
// on the main thread when playback starts, stops or moves.
#pragma once

#include "playback/output/audio_output.h"
#include "playback/sampler/sampler_voices.h"
#include "playback/sampler/sound_templates.h"
#include "score/native/native_score_records.h"
#include "score/records.h"

#include <cstddef>
#include <cstdint>

// Set whenever a note found no free voice.
extern uint8_t OverlowDigitalVoices;

// The voice table and its size (the output configuration's voice count).
VoixDigit* VoixDigitTable();
int VoixDigitCount();

// Fills the staff's slots with this device after opening the audio output; 1/0. A test or a tool
// may register a device that stands in for the sampler (null: the sampler itself).
short FixeOrganeDigit(PorteeHandle staff, ZoneOrgane* zone);
typedef short (*InstalleOrganeProc)(PorteeHandle staff, ZoneOrgane* zone);
void RegisterOrganeEchantillons(InstalleOrganeProc installe);
// Bytes of one voice of the voice table.
size_t TailleVoixDigit();
// Clears the voice-overflow flag.
void ClearDebordementVoixDigit();
// Copies the source's sample handles into the destination: all four arrays with `all`, else only
// the source samples (the others cleared); 1, or 0 when a copy fails (that array's copies freed).
short DupliqueInstrumentDigit(Instrument* source, Instrument* destination, short all);
// The instrument's creation defaults of this device: nothing loaded.
void InitParamDefautDigit(Instrument* instrument);

// The voice a new note of the instrument takes, stealing one when none is free; null when none.
VoixDigit* RechercheVoixLibre(Instrument* instrument, int16_t pitch);
void InitVoixFnNoteEtInstrument(VoixDigit* voice, Signe* signe, Instrument* instrument, Handle sample,
                                int16_t crossFade, Handle secondSample, int16_t pitch, int16_t velocity,
                                int32_t duration, const ZoneDgig* zone, short kind);
// Frees a voice at once.
void LibereVoix(VoixDigit* voice);
// Releases a voice held past its note (the mixer's hold countdown ran out).
void StopVoix(VoixDigit* voice);
// The level of velocity layer `layer` at velocity v from the template's breakpoints; -1 none.
int32_t NiveauCoucheVelocite(const TmplDgig& tmpl, int layer, int32_t v);
