// Rice blocks: the known bit patterns, the signed folding, raw blocks, round trips through a
// small encoder over every width step, and blocks that end early or ask for too wide a value.
#include "platform/codecs/rice.h"
#include "tests/support/rice_writer.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

std::vector<int32_t> DecodeAll(const Bytes& block, uint32_t count, bool signedValues, short& result)
{
    std::vector<int32_t> values(count, 0x55555555);
    result = RiceDecodeBlock(block.data(), uint32_t(block.size()), values.data(), count, signedValues ? 1 : 0);
    return values;
}

TEST(RiceTest, KnownPatterns)
{
    short result;
    // k = 2: 0 then 2 bits 10 is 2; 1 0 then 4 bits 0111 is 7.
    Bytes block = RiceWriter(2).Bits(0b010, 3).Bits(0b10, 2).Bits(0b0111, 4).bytes();
    EXPECT_EQ((std::vector<int32_t>{2, 7}), DecodeAll(block, 2, false, result));
    EXPECT_EQ(1, result);
    // Signed: the raw values 3 and 4 are -1 and 2 (and 0, 1 both 0).
    block = RiceWriter(3).Bits(0b0011, 4).Bits(0b0100, 4).Bits(0b0000, 4).Bits(0b0001, 4).bytes();
    EXPECT_EQ((std::vector<int32_t>{-1, 2, 0, 0}), DecodeAll(block, 4, true, result));
    EXPECT_EQ(1, result);
    // k = 0: raw big-endian words from byte 1, not folded.
    block = {0, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ((std::vector<int32_t>{0x12345678, -2}), DecodeAll(block, 2, true, result));
    EXPECT_EQ(1, result);
    // A value of exactly 32 bits.
    block = RiceWriter(16).Bits(0b10, 2).Bits(0xFEDCBA98, 32).bytes();
    EXPECT_EQ((std::vector<int32_t>{int32_t(0xFEDCBA98)}), DecodeAll(block, 1, false, result));
    EXPECT_EQ(1, result);
}

TEST(RiceTest, RoundTrips)
{
    std::mt19937 rng(1);
    for (int k = 1; k <= 32; k++) {
        for (bool signedValues : {false, true}) {
            SCOPED_TRACE(std::to_string(k) + (signedValues ? " signed" : " unsigned"));
            std::vector<int32_t> values;
            RiceWriter w(k);
            for (int i = 0; i < 300; i++) {
                // Small values mostly, with some of every size.
                // A value takes a whole number of k-bit steps, 32 bits at most.
                int widest = 32 / k * k;
                int bits = std::min(widest, i % 10 == 0 ? int(rng() % 33) : int(rng() % (k + 3)));
                uint32_t v = bits == 0 ? 0 : uint32_t(rng()) >> (32 - bits);
                if (signedValues) {
                    int32_t x = int32_t(v >> 1);
                    if (rng() % 2) x = -x;
                    values.push_back(x);
                    w.Signed(x);
                } else {
                    values.push_back(int32_t(v));
                    w.Value(v);
                }
            }
            short result;
            EXPECT_EQ(values, DecodeAll(w.bytes(), uint32_t(values.size()), signedValues, result));
            EXPECT_EQ(1, result);
        }
    }
}

TEST(RiceTest, BadBlocksFailCleanly)
{
    short result;
    // Every cut of a block fails, and the values it could not decode are 0.
    RiceWriter w(3);
    for (uint32_t v = 0; v < 40; v++) w.Value(v * 37);
    Bytes full = w.bytes();
    for (size_t cut = 0; cut < full.size(); cut++) {
        Bytes block(full.begin(), full.begin() + long(cut));
        std::vector<int32_t> values = DecodeAll(block, 40, false, result);
        ASSERT_EQ(0, result) << "cut at " << cut;
        ASSERT_EQ(0, values.back());
    }
    // Flipped bits: a result either way, and nothing written past the values.
    std::mt19937 rng(2);
    for (int trial = 0; trial < 500; trial++) {
        Bytes bad = full;
        bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
        std::vector<int32_t> out(41, 0x77);
        short r = RiceDecodeBlock(bad.data(), uint32_t(bad.size()), out.data(), 40, trial & 1);
        ASSERT_TRUE(r == 0 || r == 1);
        ASSERT_EQ(0x77, out[40]);
    }
    Bytes raw = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<int32_t> values = DecodeAll(raw, 2, false, result);
    EXPECT_EQ(0, result) << "a raw block one byte short";
    EXPECT_EQ((std::vector<int32_t>{0x01020304, 0}), values);

    // A value wider than 32 bits: k = 5 with six one bits is 35 bits.
    EXPECT_EQ(0, (DecodeAll(RiceWriter(5).Bits(0b1111110, 7).Bits(0, 35).bytes(), 1, false, result), result));
    // A run of one bits is cut off as soon as it is too long, not read to the end.
    Bytes ones(100000, 0xFF);
    ones[0] = 1;
    EXPECT_EQ(0, (DecodeAll(ones, 1, false, result), result));
    // Width steps out of range.
    for (int k : {-1, -128, 33, 127}) {
        Bytes block(16, 0);
        block[0] = uint8_t(int8_t(k));
        EXPECT_EQ(0, (DecodeAll(block, 1, false, result), result)) << k;
    }
    // Nothing to decode needs no block at all; values without a block or array fail.
    EXPECT_EQ(1, RiceDecodeBlock(nullptr, 0, nullptr, 0, 0));
    int32_t one = 9;
    EXPECT_EQ(0, RiceDecodeBlock(nullptr, 0, &one, 1, 0));
    EXPECT_EQ(0, one);
    EXPECT_EQ(0, RiceDecodeBlock(raw.data(), uint32_t(raw.size()), nullptr, 1, 0));
}
}  // namespace
