// Ogg Vorbis decoding through libogg and libvorbis's low-level interface: the data is taken 8192
// bytes at a time, every logical stream of a chained file is decoded in turn, and each float
// sample becomes trunc(x * 32767) held to the 16-bit range. Channels stay interleaved.
//
// Main thread only (score reading, sample preparation); each call keeps its state on its stack.
#pragma once

#include "platform/core/memory.h"

#include <cstdint>

// Gives up to `wanted` bytes of the source into the buffer; the count given, 0 at the end.
typedef long (*OggReadProc)(void* source, uint8_t* buffer, long wanted);
// Takes `count` bytes of host-order 16-bit PCM; 0 stops the decoding (a failure).
typedef int (*OggWriteProc)(void* destination, const uint8_t* pcm, long count);

// Decodes every stream of the source into the writer. Out: rate in Hz as 16.16, stereo 1 when a
// stream has two or more channels, bits 16 and flag 1 (each may be null). 1 when all the data was
// decoded; 0 when it is no Ogg Vorbis data, its headers are damaged or the writer stopped. Fewer
// than 8192 bytes that hold no Ogg page are taken as empty data (1, nothing written).
short DecodeOggGenerique(void* source, OggReadProc read, void* destination, OggWriteProc write,
                         uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag);

// Decodes a block of Ogg Vorbis data into a new handle. A positive capacity makes a handle of
// exactly that many bytes (what was not decoded stays zero, what does not fit is dropped); a
// negative one makes one of at most -capacity bytes, cut to the bytes decoded when fewer. Null on
// failure or a zero capacity. Out as `DecodeOggGenerique`.
Handle DecodeMemoryOgg(const uint8_t* data, long size, long capacity, uint32_t* rate, uint8_t* stereo,
                       uint16_t* bits, uint8_t* flag);
