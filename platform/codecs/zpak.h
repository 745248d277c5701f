// The ZPAK lossless audio decoder. A ZPAK stream is a bit stream (most significant bit of each
// byte first): the characters "ZPAK", a 16-bit version (1), a 32-bit output byte count, a 32-bit
// block length in samples and an 8-bit history length, then one block after another (a byte-order
// bit, a 7-bit predictor code, Rice-style residuals of a fixed polynomial predictor of order 0 to
// 7, and a raw last byte when a block has an odd number of bytes), and a 32-bit sum of the
// decoded values. All multi-byte fields are big-endian.
#pragma once

#include "platform/codecs/pack_stream.h"

// Decodes one whole ZPAK stream from the input's position and writes the decoded bytes to the
// output with its `PutBlock`. 1 on success; 0 for a wrong magic or version, a zero byte count or
// block length, a block the format cannot decode (a predictor order above 0 with no history), an
// input that ends too soon, a refused write, or a wrong checksum. Bytes already written stay in
// the output. The input is left just after the last bit read.
short UnpackWholeStream(PackStream* in, PackStream* out);
