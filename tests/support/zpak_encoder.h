// A ZPAK encoder for tests and benchmarks (the system itself only decodes). It writes its bits
// through a pack stream's own bit buffer, so that the stream's bit writing is exercised as well,
// and chooses for each block the predictor order and remainder width that give the fewest bits.
#pragma once

#include "platform/core/memory.h"
#include "platform/codecs/pack_stream.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

struct ZpakEncodeOptions {
    uint32_t blockLength = 4096;
    uint8_t history = 8;
    uint8_t lowFirst = 0;               // the byte-order bit of every block
    int forceCode = -1;                 // a code for every block instead of the best one
    std::optional<uint8_t> trailing = std::nullopt;  // an odd last byte
    uint32_t checksumDelta = 0;         // added to the stored checksum
    uint16_t version = 1;
    uint32_t byteCountOverride = 0;     // stored instead of the real byte count when nonzero
};

// Bit writing through the stream's own bit buffer (most significant bit first).
inline void ZpakPutBits(PackStream* s, uint64_t value, int n)
{
    for (int i = n - 1; i >= 0; i--) {
        if ((value >> i) & 1) s->bitBuffer |= s->bitMask;
        s->bitMask >>= 1;
        if (s->bitMask == 0) {
            s->PutChar(s->bitBuffer, s);
            s->bitMask = 128;
            s->bitBuffer = 0;
        }
    }
}

inline void ZpakPutResidual(PackStream* s, int32_t r, int k)
{
    uint32_t magnitude = r < 0 ? 0u - uint32_t(r) : uint32_t(r);
    for (uint32_t q = magnitude >> k; q > 0; q--) ZpakPutBits(s, 0, 1);
    ZpakPutBits(s, 1, 1);
    ZpakPutBits(s, magnitude & ((1u << k) - 1), k);
    ZpakPutBits(s, r < 0 ? 1 : 0, 1);
}

// Writes the stream header (byte aligned at the start).
inline void ZpakPutHeader(PackStream* s, uint32_t byteCount, uint32_t blockLength, uint8_t history,
                          uint16_t version = 1)
{
    ZpakPutBits(s, FourCC('Z', 'P', 'A', 'K'), 32);
    ZpakPutBits(s, version, 16);
    ZpakPutBits(s, byteCount, 32);
    ZpakPutBits(s, blockLength, 32);
    ZpakPutBits(s, history, 8);
}

// Encodes `samples` (then the odd trailing byte, if any) as one ZPAK stream.
inline std::vector<uint8_t> ZpakEncode(const std::vector<int16_t>& samples, const ZpakEncodeOptions& o = {})
{
    // Room for 32 bits a sample, which the best code never needs, so that the handle does not
    // grow byte after byte; closing the stream trims it.
    Handle h = NewHandleMem(uint32_t(64 + samples.size() * 4), FourCC('t', 'e', 's', 't'));
    PackStream* s = InitPackStreamHandle(h, 0, 1);
    uint32_t byteCount = uint32_t(samples.size() * 2 + (o.trailing ? 1 : 0));
    ZpakPutHeader(s, o.byteCountOverride != 0 ? o.byteCountOverride : byteCount, o.blockLength, o.history,
                  o.version);

    const uint32_t H = o.history;
    std::vector<uint32_t> history(H, 0);
    std::vector<uint32_t> work;
    std::vector<int32_t> best;
    uint32_t sum = 0;
    size_t pos = 0;
    uint32_t remaining = byteCount;
    while (remaining > 0) {
        uint32_t n = uint64_t(remaining) < 2 * uint64_t(o.blockLength) ? remaining : 2 * o.blockLength;
        uint32_t count = n / 2;
        if (count > 0) {
            work.assign(history.begin(), history.end());
            bool silent = true;
            for (uint32_t j = 0; j < count; j++) {
                work.push_back(uint32_t(int32_t(samples[pos + j])));
                silent = silent && samples[pos + j] == 0;
                sum += uint32_t(int32_t(samples[pos + j]));
            }
            int code = o.forceCode;
            if (code < 0 && silent) code = 127;
            if (code < 0) {
                // The cheapest code: residual bits are count x (k + 2) plus the quotients.
                uint64_t bestBits = UINT64_MAX;
                int lastOrder = H == 0 ? 0 : 7;
                std::vector<uint32_t> d = work;
                for (int order = 0; order <= lastOrder; order++) {
                    // Codes stop at 126 (127 is silence): order 7 has k up to 7 only.
                    for (int k = 0; k <= 16 && order * 17 + k < 127; k++) {
                        uint64_t bits = uint64_t(count) * uint64_t(k + 2);
                        for (uint32_t j = 0; j < count; j++) {
                            int32_t r = int32_t(d[H + j]);
                            bits += (r < 0 ? 0u - uint32_t(r) : uint32_t(r)) >> k;
                        }
                        if (bits < bestBits) bestBits = bits, code = order * 17 + k;
                    }
                    for (size_t i = d.size() - 1; i >= 1; i--) d[i] -= d[i - 1];
                }
            }
            if (code != 127) {
                for (int m = 0; m < code / 17; m++)
                    for (size_t i = work.size() - 1; i >= 1; i--) work[i] -= work[i - 1];
                best.assign(count, 0);
                for (uint32_t j = 0; j < count; j++) best[j] = int32_t(work[H + j]);
            }
            ZpakPutBits(s, o.lowFirst, 1);
            ZpakPutBits(s, uint32_t(code), 7);
            if (code != 127)
                for (int32_t r : best) ZpakPutResidual(s, r, code % 17);
            for (uint32_t j = 0; j < count; j++) history.push_back(uint32_t(int32_t(samples[pos + j])));
            history.erase(history.begin(), history.end() - H);
            pos += count;
        }
        if ((n & 1) != 0) ZpakPutBits(s, o.trailing.value_or(0), 8);
        remaining -= n;
    }
    ZpakPutBits(s, sum + o.checksumDelta, 32);
    ZpakFlushWriteBits(s);
    DisposePackStream(s);
    std::vector<uint8_t> out(GetTailleHandle(h));
    if (!out.empty()) std::memcpy(out.data(), *h, out.size());
    DisposeHandleMem(h);
    return out;
}
