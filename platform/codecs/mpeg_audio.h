// MPEG audio Layer III decoding. Frames are found by our own header scan: Layer I and II frames
// are passed over, 0xFF filler is never taken for a header, free-format frames are refused and an
// MPEG-2.5 header ends the decoding. Each Layer III frame found is decoded by libmpg123 (feed
// mode, 16-bit output, no gapless trimming) and handed on one 576-sample granule at a time.
//
// One decode at a time, on the main thread (score reading, sample preparation): the two slots and
// the decoder are globals.
#pragma once

#include "platform/core/memory.h"

#include <cstdint>

// Input: fills the buffer with n bytes. 0: delivered; kMp3FinEntree: the input is exhausted (what
// was left was delivered, the rest of the buffer is zero); any other value stops the decoding.
constexpr int kMp3FinEntree = 48;
// Samples of one channel in a granule.
constexpr int kMp3Granule = 576;
typedef int (*Mp3InputProc)(uint8_t* buffer, long n);
// Output: one granule, 576 samples of one channel or 1152 interleaved left, right; non-zero stops
// the decoding with -1.
typedef int (*Mp3OutputProc)(const int16_t* samples, short channels);

extern Mp3InputProc vect_get_input;
extern Mp3OutputProc VectMP3FeedBack;

// Prepares a decode (the slots are filled by the caller before or after); false when the decoder
// cannot be made.
bool initialise_decoderMP3();
// Decodes until the input ends or a stop. 0, or -1 when no valid header was found, the first
// header is MPEG-2.5, or the output stopped. Out (when a header was found): rate in Hz, stereo 1
// unless the last header is single channel.
short DoDecodeMp3(long* rate, short* stereo);
// Frees what one decode made.
void dispose_t43();

// Decodes a block of Layer III data to the output callback. Out as `DoDecodeMp3`.
short MP3DecodeMemory(const uint8_t* data, long size, Mp3OutputProc output, long* rate, short* stereo);
