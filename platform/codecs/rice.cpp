// The Rice block decoder.
#include "platform/codecs/rice.h"

#include <cstring>

namespace {
// Turns a Rice block into 32-bit integers, either by copying raw words or by drawing each value
// bit by bit from a cursor that refuses to pass the block's end. Failures share one exit that
// zeroes the undecoded tail, so the caller's array is completely set.
constexpr int kMaxValueBits = 32;

// Bits from byte 1 of the block on, most significant first; reading past the block fails.
class BitCursor {
public:
    BitCursor(const uint8_t* bytes, uint32_t length) : bytes_(bytes), length_(length) {}

    bool Bit(uint32_t& bit)
    {
        if (position_ >= length_) return false;
        bit = (bytes_[position_] & mask_) != 0 ? 1 : 0;
        mask_ >>= 1;
        if (mask_ == 0) {
            mask_ = 128;
            position_++;
        }
        return true;
    }

    bool Bits(int n, uint32_t& value)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; i++) {
            uint32_t bit;
            if (!Bit(bit)) return false;
            v = (v << 1) | bit;
        }
        value = uint32_t(v);
        return true;
    }

private:
    const uint8_t* bytes_;
    uint32_t length_;
    // Byte 0 holds the width step, so the bits start at byte 1.
    uint32_t position_ = 1;
    uint8_t mask_ = 128;
};

short Fail(int32_t* values, uint32_t from, uint32_t count)
{
    if (values != nullptr && from < count) std::memset(values + from, 0, size_t(count - from) * sizeof(int32_t));
    return 0;
}
}  // namespace

short RiceDecodeBlock(const void* block, uint32_t length, int32_t* values, uint32_t count, Boolean signedValues)
{
    if (count == 0) return 1;
    if (values == nullptr) return 0;
    if (block == nullptr || length == 0) return Fail(values, 0, count);
    const auto* bytes = static_cast<const uint8_t*>(block);
    // Read as signed, so a byte of 200 becomes -56 and is rejected below.
    int k = int8_t(bytes[0]);

    if (k == 0) {
        // Whole words after byte 0: a length of 10 gives 9 / 4 = 2.
        uint64_t available = (uint64_t(length) - 1) / 4;
        uint32_t n = available < count ? uint32_t(available) : count;
        for (uint32_t i = 0; i < n; i++) {
            const uint8_t* p = bytes + 1 + 4 * size_t(i);
            values[i] = int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
        }
        return n == count ? 1 : Fail(values, n, count);
    }
    if (k < 0 || k > kMaxValueBits) return Fail(values, 0, count);

    BitCursor bits(bytes, length);
    for (uint32_t i = 0; i < count; i++) {
        int width = k;
        for (;;) {
            uint32_t bit;
            if (!bits.Bit(bit)) return Fail(values, i, count);
            if (bit == 0) break;
            // With k = 5, the bits 110 give a width of 15; a sixth one bit would make 35 and
            // fails.
            width += k;
            if (width > kMaxValueBits) return Fail(values, i, count);
        }
        uint32_t v;
        if (!bits.Bits(width, v)) return Fail(values, i, count);
        // 6 gives 3 and 7 gives -3; the unsigned subtraction wraps to the negative bit pattern.
        if (signedValues) v = (v & 1) != 0 ? 0u - (v >> 1) : v >> 1;
        values[i] = int32_t(v);
    }
    return 1;
}
