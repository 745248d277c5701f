// The LZH block encoder, the counterpart of `DecodeAR`: -lh5- data (LZ77 over an 8192-byte
// window, matches of 3 to 256 bytes, static Huffman codes sent with each block of symbols).
#pragma once

#include <cstdint>
#include <vector>

// Codes `size` bytes into `out` (replaced), which `DecodeAR` expands back to them. False when
// memory fails.
bool EncodeAR(const uint8_t* data, uint32_t size, std::vector<uint8_t>* out);
