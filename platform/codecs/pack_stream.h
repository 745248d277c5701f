// Pack streams: the byte-and-bit streams the audio codecs read from and write to. A stream is a
// position over a source (a growable handle, a fixed memory block, or a context the caller serves
// through its own operations) with a one-byte bit buffer, and seven operations in a fixed order.
#pragma once

#include "platform/core/memory.h"

#include <cstdint>

struct PackStream;

// The next byte (0-255), or a negative value at the end.
typedef int (*PackGetCharProc)(PackStream* stream);
// 1 when the byte was written, 0 otherwise.
typedef int (*PackPutCharProc)(int c, PackStream* stream);
// 1 when all `count` bytes were read, 0 otherwise.
typedef int (*PackGetBlockProc)(void* buffer, uint32_t count, PackStream* stream);
// 1 when all `count` bytes were written, 0 otherwise.
typedef int (*PackPutBlockProc)(const void* buffer, uint32_t count, PackStream* stream);
typedef void (*PackSeekProc)(PackStream* stream, uint32_t position);
typedef uint32_t (*PackSizeProc)(PackStream* stream);
typedef void (*PackCloseProc)(PackStream* stream);

struct PackStream {
    void* source;        // the handle, the memory block, or the caller's context
    uint32_t position;   // byte position in the source
    uint32_t size;       // size of a fixed block, or the caller's value; 0 for handles
    uint8_t write;       // 1 for a stream being written, 0 for reading
    uint8_t bitMask;     // reading: next bit to take (0: empty); writing: next bit to set (128: empty)
    uint8_t bitBuffer;   // the byte being taken apart or built
    PackGetCharProc GetChar;
    PackPutCharProc PutChar;
    PackGetBlockProc GetBlock;
    PackPutBlockProc PutBlock;
    PackSeekProc Seek;
    PackSizeProc Size;
    PackCloseProc Close;  // may be null
};

// A stream over a handle, positioned at `start`. Written handles grow as bytes are put past their
// end (by 4096 bytes beyond what a write needs); disposing of the stream cuts the handle at the
// position.
PackStream* InitPackStreamHandle(Handle h, uint32_t start, uint8_t write);
// A stream over a block of `size` bytes; nothing is read or written outside it.
PackStream* InitPackStreamPtr(void* block, uint32_t size, uint32_t start, uint8_t write);
// A stream over the caller's context and operations (any of them may be null); the caller's
// `seek` is called with the start position.
PackStream* InitPackStreamVector(void* context, uint32_t size, PackGetCharProc getChar,
                                 PackPutCharProc putChar, PackGetBlockProc getBlock,
                                 PackPutBlockProc putBlock, PackSeekProc seek, PackSizeProc sizeProc,
                                 PackCloseProc close, uint32_t start, uint8_t write);
// Calls the stream's `Close` when it has one, then frees it. A null stream is ignored.
void DisposePackStream(PackStream* stream);

// Empties the bit buffer: mask 128 when writing, 0 when reading.
void ZpakInitReadWriteBits(PackStream* stream);
// Puts a partly built byte through `PutChar`, then empties the bit buffer for writing.
void ZpakFlushWriteBits(PackStream* stream);
