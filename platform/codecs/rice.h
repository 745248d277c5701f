// Rice blocks: arrays of 32-bit integers stored with a variable-length Rice-style code, as the
// singing data keeps its spectra. Byte 0 is the width step k (signed 8-bit). With k = 0 the values
// follow as raw big-endian 32-bit words. Otherwise a bit stream follows (most significant bit of
// each byte first): per value, q one bits closed by a zero bit, then (q + 1) x k bits of value
// (at most 32), most significant first. Signed values are stored folded: an even v stands for
// v / 2, an odd v for -(v / 2).
#pragma once

#include "toolbox/mac_types.h"

#include <cstdint>

// Decodes `count` values from the block of `length` bytes into `values`. 1 on success; 0 when the
// block ends too soon, k is negative or above 32, or a value would take more than 32 bits. On
// failure the values not decoded are set to 0.
short RiceDecodeBlock(const void* block, uint32_t length, int32_t* values, uint32_t count, Boolean signedValues);
