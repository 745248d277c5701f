// The spectral synthesiser: sings the voice fragments that hold recorded magnitude spectra in
// place of formant tracks. Each frame of 44 samples picks or interpolates the fragment's spectrum,
// morphs it toward the next fragment's, warps its frequency axis to the singer's formant settings,
// applies the singing formant and resynthesises it additively with up to 150 partials of the sung
// pitch. It also writes the breath that ends a silence between phrases.
// Runs on the main thread: sung tracks are rendered in idle time ahead of playback.
#pragma once

#include <cstdint>

struct Fragment;
struct VoixChanteur;
struct VoixParam;

constexpr int kTimbrexPartiels = 150;
// Bins of the spectra the synthesiser works on: 0 to 22050 Hz, bin i at i x 44100 / 512 Hz.
constexpr int kTimbrexBins = 256;

// The spectral state of one chord voice.
struct EtatTimbrex {
    uint8_t initialise;
    float amplitude[kTimbrexPartiels];     // current amplitude of partials 1 to 150
    int32_t increment[kTimbrexPartiels];   // phase increment per sample, 2^30 a cycle
    uint32_t phase[kTimbrexPartiels];      // 30-bit phases
    float partJitter[kTimbrexPartiels];    // each partial's share of the random frequency jitter
    int32_t lastBreathPosition;            // stream position of the last breath
    float ouverture;                       // lip rounding (1.0 open)
};

// The synthesiser's own generator, in place of the C library's: 15-bit values, seedable so that a
// render is repeatable to the sample.
void TimbrexSeedGenerateur(uint32_t graine);

// out[i] = a[i] x gA x (1 - t) + b[i] x gB x t, gA = gainA / 100 (0 below 1), gB likewise.
void MorpheSpectres(const float* a, float gainA, const float* b, float gainB, int32_t bins, float* out, float t);
// The frequency warp of a spectrum of `bins` values toward the singer's formant scales (coeffF1..5,
// the F1 and F2 jitter states), the first two scaled by factor (the lip opening).
void DeformeSpectre(float factor, const VoixParam* voix, const float* in, float* out, int32_t bins);
// The additive resynthesis of `count` samples of one frame from a spectrum of `bins` values (only
// the first 256 are read; a shorter one is padded with zeros). Replaces out's samples when replace
// is set, else adds with saturation.
void GenerateSamplesFromSpectre(float pitch, float breathiness, float noise, const VoixParam* voix, EtatTimbrex* state,
                                const float* spectrum, int32_t bins, int16_t* out, int32_t count, short replace);
// One frame of spectral fragments: current and next (either may be null), their alternate
// fragment indexes in voiceFile (-1 none; voiceFile may be null), the frame's index in its element
// of `frames` frames, a transition length override (used when positive). fadeFormant is the
// singing formant's fade (0..1) while the held part of a note is sung, negative when it does not
// apply. pitch in Hz; gain = the frame's spectral gain x the formant synthesiser's output gain.
void TimbrexGenerate(float pitch, float gain, const VoixChanteur* voiceFile, const VoixParam* voix, EtatTimbrex* state,
                     Fragment* current, int16_t currentIndex, Fragment* next, int16_t nextIndex, int32_t frame,
                     int32_t frames, int32_t transitionOverride, float fadeFormant, int16_t* out, int32_t count,
                     short replace);

// How a rest of `frames` frames divides between silence and the breath made from the voice's
// "ASP" fragment: the silent frames first, then the breath's. No breath without a spectral "ASP".
struct PartageSilence {
    int32_t framesSilence;
    int32_t framesSouffle;
    int16_t fragmentSouffle;  // the "ASP" fragment, -1 none
};
PartageSilence TimbrexPartageSilence(const VoixChanteur* voiceFile, int32_t frames);
// Renders breath frame `index` of `total` into 44 samples of out (replacing): pitch in Hz (kept
// within 100..500), level from 0 to 1 (the distance to the previous breath).
void TimbrexSouffleFrame(const VoixChanteur* voiceFile, int16_t fragmentSouffle, const VoixParam* voix,
                         EtatTimbrex* state, float pitch, float level, int32_t index, int32_t total, int16_t* out);
// The breath level at stream position `position` (samples): in proportion to the distance to the
// previous breath below about 5 s, else 1; the position is remembered.
float TimbrexNiveauSouffle(EtatTimbrex* state, int32_t position);

void TimbrexDisposeSynthesis();
void DisposeTimbrexRuntime(EtatTimbrex* state);
