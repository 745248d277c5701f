// A writer of Rice blocks for tests: the width step k, then per value the shortest code (q one
// bits, a zero, (q + 1) x k bits of value), signed values folded.
#pragma once

#include <cstdint>
#include <vector>

class RiceWriter {
public:
    explicit RiceWriter(int k) : k_(k) { bytes_.push_back(uint8_t(int8_t(k))); }
    RiceWriter& Bits(uint64_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> used_);
            used_ = (used_ + 1) % 8;
        }
        return *this;
    }
    // The shortest code of an unsigned value.
    RiceWriter& Value(uint32_t v)
    {
        int width = 0;
        while (width < 32 && (uint64_t(v) >> width) != 0) width++;
        int q = width <= k_ ? 0 : (width + k_ - 1) / k_ - 1;
        for (int i = 0; i < q; i++) Bits(1, 1);
        Bits(0, 1);
        return Bits(v, (q + 1) * k_);
    }
    RiceWriter& Signed(int32_t x) { return Value(x >= 0 ? uint32_t(x) * 2 : uint32_t(-int64_t(x)) * 2 + 1); }
    std::vector<uint8_t> bytes() const { return bytes_; }

private:
    int k_;
    std::vector<uint8_t> bytes_;
    int used_ = 0;
};
