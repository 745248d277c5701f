// The sampler's voices: the record the note starts set up and the mixer advances every chunk,
// the pitch-increment and comma tables that turn semitone offsets into sample increments, and
// the loops that add one voice into a 32-bit mixing buffer at each quality level.
//
// The loops and `CalculeIncrementVoix` run in the audio task; the tables are built on the main
// thread while no chunk is computed.
#pragma once

#include "platform/core/memory.h"
#include "playback/sampler/envelopes.h"
#include "score/records.h"

#include <cstdint>

struct Instrument;

enum : int16_t { kVoixLibre = 0, kVoixJoue = 1, kVoixTenue = 2, kVoixRelache = 3 };

struct VoixDigit {
    int32_t instrumentIndex = 0;
    int32_t lastValue = 0;        // the area-averaging loop's last interpolated value
    Signe* signe = nullptr;
    uint8_t keepLoop = 0;
    int16_t pedalRelease = 0, release = 0;
    int16_t exclusiveGroup = 0;
    int16_t level = 0;
    int32_t position = 0;         // bytes into the 16-bit data, even
    int32_t endPosition = 0;      // bytes
    int32_t loopLength = 0;       // bytes, 0 for none
    uint16_t loopFraction = 0;
    Handle sample = nullptr;      // plain 16-bit `Echantillon`
    int16_t crossFade = 256;      // 256: the sample alone
    Handle secondSample = nullptr;
    uint32_t baseIncrement = 0;   // 16.16
    Enveloppe volumeEnv, pitchEnv, vibratoEnv, tremoloEnv;
    SuiveurVibrato vibrato, tremolo;
    int32_t tick = 0;
    int32_t loopReleaseCountdown = -1;
    int16_t pitch = 0;
    uint32_t increment = 0;       // 16.16
    int16_t state = kVoixLibre;
    int16_t volume = 0, previousVolume = 0;
    int32_t volumeStep = 0;       // 16.16 per output sample
    uint16_t fraction = 0;
    Instrument* instrument = nullptr;
    PorteeHandle staff = nullptr;
    int32_t pendingOffset = 0;    // the level a stolen voice left, faded out by the mixer
    int16_t holdCountdown = 0;
};

// Builds the 257 increments of the master tune in tenths of Hz (entry 128 = 65536 at 4400) and
// the comma table, once per tune; 1, or 0 when memory runs out.
short CalculeTabIncrementDigit(int32_t tune);
void DisposeTabIncrementDigit();
// The 16.16 increment of a sample of `rate` (16.16) played `semitones` (plus `fine` 1/256 semitone)
// above its root key at the output rate (16.16) and quality level.
uint32_t CalculeIncrementVoix(uint32_t rate, int32_t semitones, int32_t fine, uint32_t outputRate, short quality);
// Quality levels from 2 run voices at twice the output rate.
bool IsPhysicalOversampling(short quality);

// Add `count` output samples of the voice into `buffer` and advance it; a voice without a loop
// that reaches its end becomes free. Quality 0: nearest sample at constant volume; 1 and 2:
// linear interpolation with a volume ramp and the velocity cross-fade; 3 on: area averaging.
void AsmAjouteVoixAuBufferLM(VoixDigit* voice, int32_t* buffer, long count);
void AsmAjouteVoixAuBufferHM(VoixDigit* voice, int32_t* buffer, long count);
void AjouteVoixAuBufferVHM(VoixDigit* voice, int32_t* buffer, long count);
