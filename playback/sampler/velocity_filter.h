// Velocity-filtered samples: an instrument whose template asks for it gets, for every zone, a soft
// and a loud copy of its playable sample, made by two cascaded second-order filters whose cutoffs
// follow the sample's root pitch. The note start cross-fades a copy with the plain sample by the
// note's velocity. The copies are computed once and kept in a cache file: for sounds of the base
// in the base's cache folder ("<base>-<id>.tmp"), for instruments whose template came with the
// score in the temporary folder ("Play-<seed>-<index>.tmp").
//
// Main thread only (the sampler's `new` slot and the freeing of an instrument's samples): the
// filter state is one for the whole system, so one instrument is filtered at a time.
#pragma once

#include "score/native/native_score_records.h"

#include <cstdint>

constexpr uint32_t kMagicCacheVelocite = 0x43313030;  // "C100"

// One second-order stage: its coefficients and its last two inputs and outputs.
struct FiltreBiquad {
    float a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    float in1 = 0, in2 = 0, out1 = 0, out2 = 0;
};
extern FiltreBiquad filtre1_, filtre2_;
// The share of each stage's filtered signal, 0..1.
extern float multFiltre1, multFiltre2;

// The settings of one side (soft or loud) of a template, as its bytes 18..73 store them.
struct ReglageFiltre {
    uint8_t type;  // 0 low-pass, else high-pass
    float mix;     // percent
    float cutoff;  // a multiple of the root frequency
    float resonance;  // 0..100
};
// Stage `stage` (0, 1) of the soft (loud false) or loud side of a template's bytes 17..73.
ReglageFiltre GetReglageFiltre(const uint8_t settings[57], bool loud, int stage);
void SetReglageFiltre(uint8_t settings[57], bool loud, int stage, const ReglageFiltre& reglage);

// One stage's coefficients: low-pass for type 0, high-pass otherwise.
void CalculeParamsFiltre(short type, double cutoff, double q, double sampleRate, float* a1, float* a2, float* b1,
                         float* b2);
// Filters `count` samples through the current filter state, scaled so that the result's
// peak-to-peak range is the input's; 1, or 0 (output untouched) when memory runs out.
short FiltreVelocite(long count, const int16_t* input, int16_t* output);

// Makes the instrument's soft and loud filtered samples, from its cache file unless `rebuild`
// (or unless the file is missing or damaged), else by filtering and writing the file. 1 when they
// are in place or none are needed; 0 when the cache file cannot be created (none are made then).
short CalculeVelociteSampleCacheInstrument(Instrument* instrument, short rebuild);
// Deletes the standard cache file of sound `id` when the base file `path` was modified after it.
void VerifieDateFichierCache(const char* path, short id);
// Deletes the cache file of an instrument whose template came with the score and filters.
void EffaceFichierCacheVelocite(Instrument* instrument);
// The cache file name of an instrument; false when it has no loaded sound.
bool NomFichierCacheVelocite(Instrument* instrument, char* buffer, size_t size);
