// The document's output effects on the master mix: echo, widening (surround), smoothing (noise
// reduction), bass boost, automatic gain with one chunk of look-ahead, and the playback volume.
// The settings belong to the document (its native file's playback settings; a document without
// them plays at volume 64 with every effect off); the coefficients are derived when the channels
// are built.
//
// Threads: `InitEffetsNumeriques` and `ChangeParamsEffetsNumeriques` run on the thread building a
// set of channels, in that set's state, which the audio task takes with the channels in one
// exchange; `DisposeEffetsNumeriques` frees the state playing once the output has stopped;
// `AppliqueEffetsNumeriques` runs in the audio task under the double-buffer lock. A ring or buffer
// that could not be allocated skips the effects that need it.
#pragma once

#include "playback/mixer/wide_kernels.h"
#include "score/document.h"
#include "score/native/native_score_records.h"

#include <algorithm>
#include <cstdint>

// The playback settings of a document: its file's, or the defaults (volume 64, effects off).
ConfigDigit GetConfigDigitDocument(const DialogPartition* document);

// The coefficients, rings and gains of the output effects of one set of channels.
struct EtatEffetsSortie {
    // Derived when the channels are built.
    int32_t reverbDelta = 0, reverbMult = 0;
    int32_t surroundDelta = 0, surroundMult = 0;
    int32_t noiseRedMult = 0;
    int32_t bassBoostEvol = 0, bassBoostMult = 0;
    int64_t bassBoostLastVal = 0;
    int32_t agcVolume = 32767, agcDescente = 1, agcRemontee = 1;
    // Buffers.
    int32_t* historique = nullptr;
    int32_t tailleHistorique = 0;
    int32_t posHistorique = 0;
    int32_t* agc[2] = {nullptr, nullptr};
    int32_t tailleAGC = 0;
    int agcCourant = 0;
    int32_t agcGain[2] = {32767, 32767};
};

// The calls below work on the state of the channels playing or, on a thread building a new set of
// channels, on that set's state: `EffetsSortieConstruitDans` names it (null: back to the one
// playing).
void EffetsSortieConstruitDans(EtatEffetsSortie* etat);
// Exchanges the state playing with `etat`. Under the double-buffer lock.
void EffetsSortieEchange(EtatEffetsSortie* etat);

void InitEffetsNumeriques(int32_t frequence, uint8_t stereo);
void ChangeParamsEffetsNumeriques(int32_t frequence, uint8_t stereo);
void DisposeEffetsNumeriques();
// Applies the effects in place to `count` values (both channels counted in stereo); the
// digital-effects switch of the output decides whether anything but the volume runs.
void AppliqueEffetsNumeriques(const DialogPartition* document, int32_t* mix, long count, bool stereo, bool effets);

// x × g / 32768 for a 16-bit gain, without overflow. Inline: the output effects and the reverbs
// call it several times a value.
ZV_DANS_NOYAU int32_t EchelleFX(int32_t gain, int32_t x)
{
    int64_t a = x < 0 ? -int64_t(x) : int64_t(x);
    int64_t v = int64_t(gain) * (a >> 15) + ((int64_t(gain) * (a & 32767)) >> 15);
    return int32_t(std::clamp<int64_t>(x < 0 ? -v : v, INT32_MIN, INT32_MAX));
}
