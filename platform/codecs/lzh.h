// The LZH block decoder: blocks compressed with the LHA -lh5- method (LZ77 over an 8192-byte
// dictionary, with static Huffman codes sent with each block of symbols). A compressed block is
// {u32 expanded size, u32 packed size, packed data}, big-endian; a block whose two sizes are equal
// holds its bytes uncompressed.
#pragma once

#include "platform/core/memory.h"

#include <cstdint>

// The largest expanded size `UnZip` accepts (the sizes come from the data).
constexpr uint32_t kUnZipMaxExpandedSize = uint32_t(1) << 28;

// Expands the compressed block of `length` bytes at `block` into a new handle (tag 'uzip') of the
// expanded size. Null when the block is shorter than its header and packed size say, when its
// expanded size is above `kUnZipMaxExpandedSize`, when memory fails, or when the coded data is
// invalid (bad code tables, or data that ends before the expanded size is reached).
Handle UnZip(const void* block, uint32_t length);

// Expands `packedSize` bytes of -lh5- data from the source (a `FILE*` when `sourceIsStream`, else
// a memory block of at least `packedSize` bytes) into the destination (likewise a `FILE*` or a
// block of at least `expandedSize` bytes). Returns the bytes written: `expandedSize` on success,
// fewer when the data is invalid or cut short, or the destination refuses bytes. "Bad table" is
// written to the debugger output when a block's code tables are invalid.
uint32_t DecodeAR(Boolean sourceIsStream, void* source, uint32_t packedSize, Boolean destinationIsStream,
                  void* destination, uint32_t expandedSize);

// The decoder's source and destination (limits: the packed and the expanded size) and byte counts.
void HufPrepareFiles(Boolean sourceIsStream, void* source, uint32_t packedSize, Boolean destinationIsStream,
                     void* destination, uint32_t expandedSize);
// Writes to the destination, never beyond its limit; the bytes written.
uint32_t writefile(const uint8_t* buffer, uint32_t count);
uint32_t getWrittenSize();
