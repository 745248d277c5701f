// The document's output effects on the master mix: echo, widening (surround), smoothing (noise
// reduction), bass boost, automatic gain with one chunk of look-ahead, and the playback volume.
// The settings belong to the document (its native file's playback settings; a document without
// them plays at volume 64 with every effect off); the coefficients are derived when the channels
// are built.
//
// Threads: `InitEffetsNumeriques` and `ChangeParamsEffetsNumeriques` run on the main thread while
// the channels are built (under the double-buffer lock), `DisposeEffetsNumeriques` once the output
// has stopped; `AppliqueEffetsNumeriques` runs in the audio task under the lock. A ring or buffer
// that could not be allocated skips the effects that need it.
#pragma once

#include "playback/mixer/wide_kernels.h"
#include "score/document.h"
#include "score/native/native_score_records.h"

#include <algorithm>
#include <cstdint>

// The playback settings of a document: its file's, or the defaults (volume 64, effects off).
ConfigDigit GetConfigDigitDocument(const DialogPartition* document);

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
