// The chunk mixer: one 1/200 s chunk of output. In one call it rewinds the channels when the
// played time went backwards, brings every channel's effect values up to the played time, runs
// every sampler voice (envelopes, vibrato, tremolo, loop release) into the mono buffer of its
// staff's channel (channel 0 serves voices without a staff), decimates the oversampled buffers,
// runs each channel's effects and panning and its reverb send, sums the channels into the master
// mix, adds the reverbs, applies the document's output effects and converts the mix to the
// output format.
//
// Scale: a voice adds sample × volume >> 13, so a full-volume voice counts four times its sample;
// the 16-bit output is the mix >> 2, the 8-bit one the mix >> 10. Apart from the equaliser's and
// the bass boost's limits, only the output conversion clamps.
//
// Threads: `CalculeTamponDigit` runs in the audio task under the output's lock and never
// allocates: every buffer is made when the channels are built (effect_channels.h). Without
// channels (none built, or a failed build) it writes silence. The level meters are published once
// per chunk, so that the main thread reads them (`GetVolumeFXDigit`) without the lock.
#pragma once

#include "playback/output/audio_output.h"
#include "score/document.h"
#include "score/records.h"

#include <atomic>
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

// Mixes one chunk of `octets` bytes into the output format of the configuration. Audio task.
void CalculeTamponDigit(DialogPartition* document, char* tranche, long octets, const ConfigSortieNumerique* config);
// The peak levels of a staff's mixing channel (null: the master); 0 when the mixer does not
// measure it. Main thread.
short GetVolumeFXDigit(PorteeHandle staff, short* gauche, short* droite);

// A source that adds into each chunk after it was converted (tests and tools that stand in for
// a device).
typedef void (*MixeurProc)(char* tranche, long octets, const ConfigSortieNumerique* config);
void RegisterMixeurTranche(MixeurProc mixeur);
