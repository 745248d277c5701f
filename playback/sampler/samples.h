// Sample records (`Echantillon`): a 22-byte big-endian header and the sample data, in one handle,
// as the sound base ('son ' resources, "%05d.rsd" records) and native score files store them; and
// their conversion to the width, rate and coding a caller wants.
//
// Header: u16 coding flags, i16 bits (8 unsigned with 128 as silence, or 16 signed), u32 rate
// (16.16), i8 root key, i8 highest key (0 or less: no limit), u32 loop start, u8 loop fraction
// (1/256 sample), u24 loop end (equal to the loop start: no loop), u32 length in samples. A plain
// sample holds length × bits / 8 bytes of data; its handle is two bytes longer, because the
// resampler may read one sample past the end.
//
// Main thread only (instrument loading, installation, score reading).
#pragma once

#include "platform/core/memory.h"

#include <cstdint>

constexpr long kEchantillonHeaderSize = 22;

// Coding flags.
enum : uint16_t {
    kCodageDemiFrequence = 1,  // every second sample of the full-rate signal
    kCodageDelta = 2,          // 8-bit codes of a 128-step table
    kCodageMP3 = 4,
    kCodageRLE = 8,            // runs of equal samples
    kCodageOgg = 16,
    kCodageZPAK = 32,
    kCodagePlainLoaded = 0x4000,  // plain data already loaded or installed
};

struct EchantillonInfo {
    uint16_t flags;
    int16_t bits;
    uint32_t rate;  // 16.16
    int8_t rootKey, highestKey;
    uint32_t loopStart;
    uint8_t loopFraction;
    uint32_t loopEnd;  // 24 bits
    uint32_t length;
};

// The header of a sample; false when the handle is shorter than a header.
bool LitEnteteEchantillon(Handle sample, EchantillonInfo* info);
void EcritEnteteEchantillon(Handle sample, const EchantillonInfo& info);
// A new plain sample of `length` samples of `bits` with the header of `info` (its flags,
// length and bits replaced), data cleared; null when memory runs out.
Handle NouvelEchantillon(const EchantillonInfo& info, uint32_t length, int16_t bits);

// A new sample with the wanted bits per sample (8 or 16), rate (16.16) and coding flags (0 plain),
// decoded, resampled, widened or narrowed and coded again as needed; null on failure (with its
// message). The argument is never changed.
Handle CvtBuffDigit(Handle sample, short bits, uint32_t rate, uint16_t coding);
// The other width (8 ↔ 16 bits), header copied; null when memory runs out.
Handle DupSampleNbBitsSample(Handle sample, short bits);
// A 16-bit sample resampled to `rate` (linear interpolation, loop points scaled); null when memory
// runs out or the sample is not 16-bit.
Handle DupSampleFreq(Handle sample, uint32_t rate);

// A sample block of a native score file (its 24-byte header in memory order, then the stored
// bytes) as an `Echantillon` of the same coding; null when the header or the lengths do not hold
// (bits other than 8 or 16, plain data shorter than the length says) or memory runs out.
Handle CvtEchantillonNatif(Handle native);
