// The ZPAK decoder: hand-made streams with known bits (residual coding, predictor orders, silent
// blocks, odd byte counts, byte order), round trips through the test encoder over every predictor
// order and over block and history lengths, where the input is left, output refusals, and hostile
// streams: wrong headers, zero lengths, cut and corrupted data, allocation failures.
#include "platform/codecs/zpak.h"

#include "platform/core/memory.h"
#include "platform/codecs/pack_stream.h"
#include "tests/support/scratch.h"
#include "tests/support/zpak_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTag = FourCC('t', 'e', 's', 't');

// Bits written through a handle stream.
class Bits {
public:
    Bits() : h_(NewHandleMem(0, kTag)), s_(InitPackStreamHandle(h_, 0, 1)) {}
    ~Bits() { DisposeHandleMem(h_); }
    Bits& Put(uint64_t value, int n)
    {
        ZpakPutBits(s_, value, n);
        return *this;
    }
    Bits& Header(uint32_t byteCount, uint32_t blockLength, uint8_t history)
    {
        ZpakPutHeader(s_, byteCount, blockLength, history);
        return *this;
    }
    Bytes Finish()
    {
        DisposePackStream(s_);  // puts out the last partial byte
        Bytes out(GetTailleHandle(h_));
        std::memcpy(out.data(), *h_, out.size());
        return out;
    }

private:
    Handle h_;
    PackStream* s_;
};

struct Decoded {
    short result;
    Bytes bytes;
    uint32_t inputPosition;
};

// Decodes from a fixed block into a handle stream.
Decoded Decode(const Bytes& stream)
{
    PackStream* in = InitPackStreamPtr(const_cast<uint8_t*>(stream.data()), uint32_t(stream.size()), 0, 0);
    Handle h = NewHandleMem(0, kTag);
    PackStream* out = InitPackStreamHandle(h, 0, 1);
    Decoded d;
    d.result = UnpackWholeStream(in, out);
    d.inputPosition = in->position;
    DisposePackStream(out);
    d.bytes.resize(GetTailleHandle(h));
    if (!d.bytes.empty()) std::memcpy(d.bytes.data(), *h, d.bytes.size());
    DisposeHandleMem(h);
    DisposePackStream(in);
    return d;
}

Bytes BigEndian(const std::vector<int16_t>& samples)
{
    Bytes out;
    for (int16_t v : samples) out.push_back(uint8_t(uint16_t(v) >> 8)), out.push_back(uint8_t(v));
    return out;
}

TEST(ZpakTest, HandMadeBlocks)
{
    struct Case {
        const char* name;
        Bytes stream;
        Bytes expected;
    };
    // Code 0 (order 0, k 0): 0 0 1 0 is q = 2, sign + : 2; 1 1 is q = 0, sign - : 0.
    Bytes code0 = Bits().Header(4, 2, 0).Put(0, 1).Put(0, 7).Put(0b0010, 4).Put(0b11, 2).Put(2, 32).Finish();
    // Order 1 after a history of [100]: residuals 5 and -3 give 105, 102. The first block (order
    // 0, k 7) leaves the history at its last sample, 100.
    Bytes order1 = Bits()
                       .Header(8, 2, 1)
                       .Put(0, 1).Put(7, 7).Put(1, 1).Put(0, 7).Put(0, 1)             // 0
                       .Put(1, 1).Put(100, 7).Put(0, 1)                               // 100
                       .Put(0, 1).Put(17 + 2, 7)                                      // order 1, k 2
                       .Put(0b01, 2).Put(1, 2).Put(0, 1)                              // q 1, r 1: 5
                       .Put(0b1, 1).Put(3, 2).Put(1, 1)                               // q 0, r 3: -3
                       .Put(100 + 105 + 102, 32)
                       .Finish();
    // Byte count 5 with a block length of 2: a block of two samples, then one of a raw byte only.
    Bytes odd = Bits()
                    .Header(5, 2, 0)
                    .Put(0, 1).Put(16, 7)                                   // order 0, k 16
                    .Put(1, 1).Put(0x1234, 16).Put(0, 1)                    // 0x1234
                    .Put(1, 1).Put(0x0102, 16).Put(1, 1)                    // -0x0102
                    .Put(0xAB, 8)                                           // the raw byte
                    .Put(uint32_t(0x1234 - 0x0102), 32)
                    .Finish();
    // Low byte first, and a silent block after which an order-2 block predicts from zeros.
    Bytes silent = Bits()
                       .Header(12, 2, 2)
                       .Put(1, 1).Put(16, 7).Put(1, 1).Put(0x0300, 16).Put(0, 1).Put(1, 1).Put(0x0400, 16).Put(0, 1)
                       .Put(0, 1).Put(127, 7)                                 // two zero samples
                       .Put(0, 1).Put(2 * 17 + 0, 7)                          // order 2, k 0
                       .Put(0b00001, 5).Put(0, 1)                             // 4
                       .Put(0b1, 1).Put(0, 1)                                 // 0: 4 + (4 - 0) = 8
                       .Put(0x0300 + 0x0400 + 4 + 8, 32)
                       .Finish();
    const Case cases[] = {
        {"code 0", code0, {0x00, 0x02, 0x00, 0x00}},
        {"order 1 from a history", order1, {0x00, 0x00, 0x00, 100, 0x00, 105, 0x00, 102}},
        {"odd byte count", odd, {0x12, 0x34, 0xFE, 0xFE, 0xAB}},
        {"low first, silence, then prediction from zeros", silent,
         {0x00, 0x03, 0x00, 0x04, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x08}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = Decode(c.stream);
        EXPECT_EQ(1, d.result);
        EXPECT_EQ(c.expected, d.bytes);
        EXPECT_EQ(c.stream.size(), d.inputPosition);
    }
}

std::vector<int16_t> Signal(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; i++) {
        double t = double(i) / 44100.0;
        double v = 9000 * std::sin(2 * M_PI * 440 * t) + 5000 * std::sin(2 * M_PI * 1234.5 * t) + noise(rng);
        if (i / 3000 % 4 == 2) v = 0;  // stretches of silence
        out[i] = int16_t(std::lround(std::fmax(-32768, std::fmin(32767, v))));
    }
    out[n / 2] = 32767;  // full-scale steps
    out[n / 2 + 1] = -32768;
    return out;
}

TEST(ZpakTest, RoundTrips)
{
    std::vector<int16_t> signal = Signal(30001, 1);
    struct Case {
        const char* name;
        ZpakEncodeOptions options;
        size_t samples;
    };
    std::vector<Case> cases = {
        {"defaults", {}, signal.size()},
        {"block of one sample", {.blockLength = 1, .history = 3}, 500},
        {"history longer than a block", {.blockLength = 5, .history = 255}, 3000},
        {"no history, order 0 only", {.blockLength = 300, .history = 0}, signal.size()},
        {"one block longer than the decoder's chunks", {.blockLength = 100000, .history = 16}, signal.size()},
        {"low byte first", {.blockLength = 1000, .history = 4, .lowFirst = 1}, signal.size()},
        {"odd trailing byte", {.blockLength = 1024, .trailing = uint8_t(0x5C)}, signal.size()},
        {"odd trailing byte alone in its block", {.blockLength = 10, .trailing = uint8_t(0xC5)}, 100},
    };
    for (int order = 0; order <= 7; order++)
        cases.push_back({"forced order", {.blockLength = 777, .history = 9, .forceCode = order * 17 + (order == 7 ? 7 : 12)},
                         signal.size()});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.options.forceCode));
        std::vector<int16_t> samples(signal.begin(), signal.begin() + long(c.samples));
        Bytes stream = ZpakEncode(samples, c.options);
        Decoded d = Decode(stream);
        ASSERT_EQ(1, d.result);
        Bytes expected;
        for (int16_t v : samples) {
            uint8_t hi = uint8_t(uint16_t(v) >> 8), lo = uint8_t(v);
            expected.push_back(c.options.lowFirst ? lo : hi);
            expected.push_back(c.options.lowFirst ? hi : lo);
        }
        if (c.options.trailing) expected.push_back(*c.options.trailing);
        ASSERT_EQ(expected, d.bytes);
        EXPECT_EQ(stream.size(), d.inputPosition);
    }
}

TEST(ZpakTest, InputIsLeftJustAfterTheStream)
{
    std::vector<int16_t> samples = Signal(1001, 2);
    Bytes stream = ZpakEncode(samples, {.blockLength = 100});
    Bytes withMore = stream;
    withMore.insert(withMore.begin(), {0xDE, 0xAD});
    withMore.insert(withMore.end(), {0x77, 0x88});
    PackStream* in = InitPackStreamPtr(withMore.data(), uint32_t(withMore.size()), 2, 0);
    Bytes out(samples.size() * 2);
    PackStream* o = InitPackStreamPtr(out.data(), uint32_t(out.size()), 0, 1);
    EXPECT_EQ(1, UnpackWholeStream(in, o));
    EXPECT_EQ(BigEndian(samples), out);
    EXPECT_EQ(stream.size() + 2, in->position);
    EXPECT_EQ(0x77, in->GetChar(in));
    DisposePackStream(in);
    DisposePackStream(o);
}

// A callback output that takes a limited number of bytes.
struct Sink {
    Bytes bytes;
    size_t limit;
    int calls = 0;
};

int SinkPutBlock(const void* buffer, uint32_t count, PackStream* s)
{
    auto* sink = static_cast<Sink*>(s->source);
    sink->calls++;
    if (sink->bytes.size() + count > sink->limit) return 0;
    const auto* b = static_cast<const uint8_t*>(buffer);
    sink->bytes.insert(sink->bytes.end(), b, b + count);
    s->position += count;
    return 1;
}

TEST(ZpakTest, RefusedWriteStopsDecoding)
{
    std::vector<int16_t> samples = Signal(100000, 3);
    Bytes stream = ZpakEncode(samples, {.blockLength = 1000});
    Bytes expected = BigEndian(samples);
    Sink sink{{}, 150000};
    PackStream* in = InitPackStreamPtr(stream.data(), uint32_t(stream.size()), 0, 0);
    PackStream* out =
        InitPackStreamVector(&sink, 0, nullptr, nullptr, nullptr, SinkPutBlock, nullptr, nullptr, nullptr, 0, 1);
    EXPECT_EQ(0, UnpackWholeStream(in, out));
    ASSERT_GT(sink.bytes.size(), 0u);
    EXPECT_LE(sink.bytes.size(), sink.limit);
    EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), expected.begin())) << "the bytes written stay";
    // Writing stops at the first refusal.
    int accepted = sink.calls;
    Sink again{{}, sink.bytes.size()};
    PackStream* in2 = InitPackStreamPtr(stream.data(), uint32_t(stream.size()), 0, 0);
    PackStream* out2 =
        InitPackStreamVector(&again, 0, nullptr, nullptr, nullptr, SinkPutBlock, nullptr, nullptr, nullptr, 0, 1);
    EXPECT_EQ(0, UnpackWholeStream(in2, out2));
    EXPECT_EQ(accepted, again.calls);
    DisposePackStream(in);
    DisposePackStream(out);
    DisposePackStream(in2);
    DisposePackStream(out2);

    // Fixed output block too small for the data.
    Bytes small(1500);
    in = InitPackStreamPtr(stream.data(), uint32_t(stream.size()), 0, 0);
    out = InitPackStreamPtr(small.data(), uint32_t(small.size()), 0, 1);
    EXPECT_EQ(0, UnpackWholeStream(in, out));
    DisposePackStream(in);
    DisposePackStream(out);
}

TEST(ZpakTest, BadHeadersAndChecksumsAreRefused)
{
    std::vector<int16_t> samples = Signal(2000, 4);
    Bytes good = ZpakEncode(samples, {.blockLength = 512});
    ASSERT_EQ(1, Decode(good).result);

    Bytes magic = good;
    magic[3] = 'Q';
    Decoded d = Decode(magic);
    EXPECT_EQ(0, d.result);
    EXPECT_TRUE(d.bytes.empty()) << "refused before anything is written";

    EXPECT_EQ(0, Decode(ZpakEncode(samples, {.version = 2})).result);
    EXPECT_EQ(0, Decode(Bits().Header(0, 16, 2).Put(0, 32).Finish()).result) << "byte count 0";

    // A block length of 0 would give blocks of no bytes forever.
    d = Decode(Bits().Header(100, 0, 2).Put(0, 64).Finish());
    EXPECT_EQ(0, d.result);
    EXPECT_TRUE(d.bytes.empty());

    // No history with a predictor order above 0.
    d = Decode(Bits().Header(4, 2, 0).Put(0, 1).Put(17, 7).Put(0b11, 2).Put(0b11, 2).Put(0, 32).Finish());
    EXPECT_EQ(0, d.result);

    // A checksum off by one: every byte is written, and the stream is still refused.
    d = Decode(ZpakEncode(samples, {.blockLength = 512, .checksumDelta = 1}));
    EXPECT_EQ(0, d.result);
    EXPECT_EQ(BigEndian(samples), d.bytes);

    // A byte count larger than the data: the input ends.
    EXPECT_EQ(0, Decode(ZpakEncode(samples, {.blockLength = 512, .byteCountOverride = 4002})).result);
}

TEST(ZpakTest, HugeAnnouncedSizesEndWithTheInput)
{
    // A block length and byte count of 4 GB on a stream of a few bytes: decoding ends with the
    // input, holding no memory in proportion to what was announced.
    long before = LiveBlockCount();
    Bytes stream = Bits().Header(0xFFFFFFFF, 0xFFFFFFFF, 255).Put(0, 1).Put(16, 7).Put(0, 40).Finish();
    EXPECT_EQ(0, Decode(stream).result);
    // Silent blocks need no input: they run until the output refuses them.
    Bytes silent = Bits().Header(0xFFFFFFFF, 0x40000000, 1).Put(0, 1).Put(127, 7).Put(0, 32).Finish();
    Bytes out(1 << 20);
    PackStream* in = InitPackStreamPtr(silent.data(), uint32_t(silent.size()), 0, 0);
    PackStream* o = InitPackStreamPtr(out.data(), uint32_t(out.size()), 0, 1);
    EXPECT_EQ(0, UnpackWholeStream(in, o));
    EXPECT_EQ(out.size(), o->position);
    DisposePackStream(in);
    DisposePackStream(o);
    EXPECT_EQ(before, LiveBlockCount());
}

TEST(ZpakTest, TruncatedAndCorruptedStreamsFailCleanly)
{
    std::vector<int16_t> samples = Signal(6000, 5);
    Bytes stream = ZpakEncode(samples, {.blockLength = 700, .history = 6, .trailing = uint8_t(1)});
    const size_t byteCount = samples.size() * 2 + 1;
    for (size_t cut = 0; cut < stream.size(); cut += (cut < 40 ? 1 : 29)) {
        Decoded d = Decode(Bytes(stream.begin(), stream.begin() + long(cut)));
        ASSERT_EQ(0, d.result) << "cut at " << cut;
        ASSERT_LE(d.bytes.size(), byteCount);
        ASSERT_LE(d.inputPosition, cut);
    }
    std::mt19937 rng(6);
    for (int trial = 0; trial < 300; trial++) {
        Bytes bad = stream;
        for (int k = 0, n = 1 + int(rng() % 3); k < n; k++) {
            size_t at = 17 + rng() % (bad.size() - 17);  // past the header
            bad[at] ^= uint8_t(1u << (rng() % 8));
        }
        Decoded d = Decode(bad);
        ASSERT_LE(d.bytes.size(), byteCount);
        if (d.result == 1) {
            ASSERT_EQ(byteCount, d.bytes.size());
        }
    }
}

TEST(ZpakTest, AllocationFailureGivesUp)
{
    std::vector<int16_t> samples = Signal(100, 7);
    Bytes stream = ZpakEncode(samples, {.blockLength = 50});
    for (long n = 0; n < 3; n++) {
        AlertCapture capture;
        PackStream* in = InitPackStreamPtr(stream.data(), uint32_t(stream.size()), 0, 0);
        Bytes out(200);
        PackStream* o = InitPackStreamPtr(out.data(), uint32_t(out.size()), 0, 1);
        long before = LiveBlockCount();
        FailAllocationsAfter(n);
        EXPECT_EQ(0, UnpackWholeStream(in, o));
        StopAllocationFailure();
        EXPECT_EQ(before, LiveBlockCount());
        ASSERT_FALSE(capture.messages().empty());
        EXPECT_NE(std::string::npos, capture.messages()[0].find("no memory"));
        DisposePackStream(in);
        DisposePackStream(o);
    }
}
}  // namespace
