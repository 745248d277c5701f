// The chunk mixer: one 1/200 s chunk of output from every sampler voice. Each voice is advanced
// (envelopes, vibrato, tremolo, loop release) and added into the 32-bit buffer of its staff's
// mixing channel (channel 0 serves voices without a staff); at quality levels that oversample,
// each channel's buffer is brought back to the output rate by a 2× decimator; channels are panned
// by their staff's instrument, summed into the master mix and converted to the output format.
//
// Scale: a voice adds sample × volume >> 13, so a full-volume voice counts four times its sample;
// the 16-bit output is the mix >> 2, the 8-bit one the mix >> 10. Nothing saturates before the
// output conversion.
//
// `CalculeTamponDigit` (declared with the other playback calls in playback/stubs/later_parts.h)
// runs in the audio task under the output's lock. It allocates only when the playing score has
// more staves than any chunk before. The level meters are published once per chunk, so that the
// main thread reads them without the lock.
#pragma once

#include "score/records.h"

#include <cstdint>

// The 2× decimator's state of one channel: a group for the even and one for the odd values, a
// shared value and a held half.
struct Decimateur {
    int32_t a1, b1, c1, d1, e1;
    int32_t a2, b2, c2, d2, e2;
    int32_t s, h;
};
// Decimates the `count` values (even) of `buffer` into count / 2 values written from its start.
// A constant input that is a multiple of 8 comes out unchanged once the state has settled.
void DecimeParDeux(Decimateur* d, int32_t* buffer, long count);

// destination[i] += gain × source[i] >> 8; a gain of 256 adds the values unchanged.
void DoAjouteTampons(const int32_t* source, int32_t* destination, int32_t gain, long count);
// The output conversions of `count` mix values: >> 2 held to 16 bits; >> 10 held to 8 bits
// as offset binary.
void AsmCopyTampon32To16(const int32_t* mix, long count, int16_t* output);
void AsmCopyTampon32To8(const int32_t* mix, long count, uint8_t* output);

// While non-zero the mixer writes silence (raised while the channels are rebuilt).
extern int16_t CptStopFX;
