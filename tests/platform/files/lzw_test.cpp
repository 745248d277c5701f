// The LZW coder on its own: the code stream's exact bits, round trips across dictionary resets,
// where the decoder leaves the file, corrupt and truncated streams, and tables that cannot be had.
#include "platform/files/lzw.h"

#include "platform/core/memory.h"
#include "tests/support/scratch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

Bytes Contents(FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    Bytes out;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) out.push_back(uint8_t(c));
    return out;
}

Bytes Encode(const Bytes& input)
{
    FILE* f = std::tmpfile();
    InitCodeLZW(f);
    for (uint8_t b : input) EXPECT_EQ(0, PutcLZW(b, f));
    EndCodeLZW(f);
    Bytes out = Contents(f);
    std::fclose(f);
    return out;
}

// Decodes until -1, at most `limit` bytes; checks that the end is sticky.
Bytes Decode(const Bytes& stream, size_t limit = 64u << 20)
{
    FILE* f = std::tmpfile();
    if (!stream.empty()) std::fwrite(stream.data(), 1, stream.size(), f);
    std::rewind(f);
    InitDecodeLZW(f);
    Bytes out;
    int c;
    while (out.size() < limit && (c = GetcLZW(f)) != -1) out.push_back(uint8_t(c));
    if (out.size() < limit) {
        EXPECT_EQ(-1, GetcLZW(f)) << "the end of the data is sticky";
        EXPECT_EQ(-1, GetcLZW(f));
    }
    EndDecodeLZW(f);
    std::fclose(f);
    return out;
}

// Where a string-by-string reader stands after each code: the end of its string in the data
// and the bits of the stream read so far.
struct CodeEnd {
    size_t dataEnd;
    size_t bitEnd;
};

// An independent reading of the code stream: widths by code number within a run (9 bits for
// codes 1-256, 10 for 257-768, 11 for 769-1792, 12 for 1793-3840, then a fresh run), strings by
// a plain dictionary. Also checks that the padding is fewer than 8 zero bits.
Bytes ReferenceDecode(const Bytes& stream, size_t* codeCount, std::vector<CodeEnd>* ends = nullptr)
{
    size_t bit = 0, total = stream.size() * 8;
    auto take = [&](int width) {
        uint32_t v = 0;
        for (int i = 0; i < width; i++, bit++)
            v = (v << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    };
    Bytes out;
    std::vector<Bytes> dict;
    Bytes previous;
    int inRun = 0;
    *codeCount = 0;
    for (;;) {
        int n = inRun + 1;
        int width = n <= 256 ? 9 : n <= 768 ? 10 : n <= 1792 ? 11 : 12;
        if (total - bit < size_t(width)) break;
        uint32_t code = take(width);
        if (inRun == 0) {
            dict.clear();
            for (int i = 0; i < 256; i++) dict.push_back(Bytes{uint8_t(i)});
        }
        Bytes s;
        if (code < dict.size()) {
            s = dict[code];
        } else {
            EXPECT_EQ(dict.size(), code);
            EXPECT_FALSE(previous.empty());
            if (previous.empty()) return out;
            s = previous;
            s.push_back(previous[0]);
        }
        if (inRun > 0) {
            Bytes entry = previous;
            entry.push_back(s[0]);
            dict.push_back(entry);
        }
        out.insert(out.end(), s.begin(), s.end());
        if (ends != nullptr) ends->push_back({out.size(), bit});
        previous = s;
        ++*codeCount;
        inRun = n == 3840 ? 0 : n;
    }
    EXPECT_LT(total - bit, 8u) << "only the last byte is padded";
    while (bit < total) EXPECT_EQ(0u, take(1)) << "padding bits are zero";
    return out;
}

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng() % alphabet);
    return out;
}

// Score-like data: repeated records with a few changing fields, and now and then random noise.
Bytes MixedBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        if (rng() % 8 == 0) {
            for (int i = 0, k = int(rng() % 40); i < k; i++) out.push_back(uint8_t(rng()));
        } else {
            const uint8_t record[] = {0x00, 0x10, 0x4E, uint8_t(rng() % 12), 0x00, 0x60,
                                      uint8_t(rng() % 4), 0xFF, 0x01};
            out.insert(out.end(), std::begin(record), std::end(record));
        }
    }
    out.resize(n);
    return out;
}

TEST(LZW, HandExamplesCodeToTheirExactBytes)
{
    struct Case {
        const char* input;
        Bytes stream;
    } cases[] = {
        {"A", {0x20, 0x80}},
        {"AB", {0x20, 0x90, 0x80}},
        {"ABABABA", {0x20, 0x90, 0xA0, 0x10, 0x20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.stream, Encode(Text(c.input)));
        EXPECT_EQ(Text(c.input), Decode(c.stream));
    }
}

TEST(LZW, NothingCodedWritesNothing)
{
    EXPECT_TRUE(Encode({}).empty());
    EXPECT_TRUE(Decode({}).empty()) << "an empty file gives -1 at once";
}

TEST(LZW, RoundTripsOfManyLengthsAndKinds)
{
    std::mt19937 rng(7);
    std::vector<size_t> lengths = {1, 2, 3, 255, 256, 257, 511, 512, 513, 3839, 3840, 3841, 4095,
                                   4096, 4097, 8192, 65536, 100000};
    for (int i = 0; i < 30; i++) lengths.push_back(rng() % 100000);
    for (size_t n : lengths) {
        for (int kind = 0; kind < 3; kind++) {
            SCOPED_TRACE(testing::Message() << "length " << n << " kind " << kind);
            Bytes input = kind == 0   ? RandomBytes(n, uint32_t(n))
                          : kind == 1 ? RandomBytes(n, uint32_t(n), 3)
                                      : MixedBytes(n, uint32_t(n));
            Bytes stream = Encode(input);
            size_t codes = 0;
            ASSERT_EQ(input, ReferenceDecode(stream, &codes));
            ASSERT_EQ(input, Decode(stream));
        }
    }
}

TEST(LZW, ResetsAfterThe3840thCodeOfEachRun)
{
    // Random bytes make about one code per byte: this crosses several resets.
    Bytes input = RandomBytes(20000, 11);
    Bytes stream = Encode(input);
    size_t codes = 0;
    EXPECT_EQ(input, ReferenceDecode(stream, &codes));
    EXPECT_GT(codes, 3u * 3840);
    EXPECT_EQ(input, Decode(stream));

    // Exactly 3841 codes (the shortest prefix of the input that makes them): the last one must
    // be 9 bits wide, which the stream's length shows.
    size_t lo = 1, hi = input.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        size_t c = 0;
        ReferenceDecode(Encode(Bytes(input.begin(), input.begin() + long(mid))), &c);
        if (c < 3841) lo = mid + 1; else hi = mid;
    }
    Bytes cut(input.begin(), input.begin() + long(lo));
    Bytes s = Encode(cut);
    ReferenceDecode(s, &codes);
    ASSERT_EQ(3841u, codes);
    size_t bits = 256 * 9 + 512 * 10 + 1024 * 11 + 2048 * 12 + 9;
    EXPECT_EQ((bits + 7) / 8, s.size());
    EXPECT_EQ(cut, Decode(s));
}

TEST(LZW, LongestStringsOfARunDecode)
{
    // One byte repeated makes strings one byte longer each time: a whole run of 3840 codes ends
    // with a string of 3840 bytes, the longest a run can make.
    size_t n = size_t(3840) * 3841 / 2 + 5000;
    Bytes input(n, 0x55);
    Bytes stream = Encode(input);
    size_t codes = 0;
    EXPECT_EQ(input, ReferenceDecode(stream, &codes));
    EXPECT_GT(codes, 3840u);
    EXPECT_EQ(input, Decode(stream));
}

TEST(LZW, CorruptAndTruncatedStreamsEndTheData)
{
    Bytes valid = Encode(MixedBytes(30000, 3));
    Bytes original = Decode(valid);
    struct Case {
        const char* what;
        Bytes stream;
        Bytes expected;  // what is decoded before the end
    } cases[] = {
        // 256 as the first code: no entry exists yet.
        {"undefined first code", {0x80, 0x00}, {}},
        // 'A', then 300 (next free index 256).
        {"code far above the next free index", {0x20, 0xCB, 0x00}, Text("A")},
        // 'A', 'B', then 258 while the next free index is 257.
        {"code one above the next free index", {0x20, 0x90, 0xA0, 0x40}, Text("AB")},
        // 'A', 'B', then 6 bits of a 9-bit code, not all zero.
        {"stops in the middle of a code", {0x20, 0x90, 0xA0}, Text("AB")},
        {"one byte only", {0x20}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, Decode(c.stream));
    }

    // Cut anywhere, a valid stream decodes to a prefix of its data and then ends.
    for (size_t cut : {size_t(1), size_t(2), size_t(17), valid.size() / 2, valid.size() - 1}) {
        SCOPED_TRACE(cut);
        Bytes part = Decode(Bytes(valid.begin(), valid.begin() + long(cut)));
        ASSERT_LE(part.size(), original.size());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), original.begin()));
    }

    // Flipped bits and noise: whatever comes out, decoding ends, in bounds (checked under the
    // sanitizers), and no code yields more than a run's longest string.
    std::mt19937 rng(5);
    for (int i = 0; i < 200; i++) {
        Bytes s = i % 2 == 0 ? valid : RandomBytes(1 + rng() % 5000, rng());
        for (int k = 0; k < 1 + int(rng() % 8); k++) s[rng() % s.size()] ^= uint8_t(1 << (rng() % 8));
        Bytes out = Decode(s);
        EXPECT_LE(out.size(), s.size() * 8 / 9 * 4096 + 1);
    }
}

TEST(LZW, DecoderLeavesTheFileAfterThePaddedLastByte)
{
    Bytes data = MixedBytes(5000, 9);
    Bytes stream = Encode(data);
    FILE* f = std::tmpfile();
    std::fputs("HEAD", f);
    std::fwrite(stream.data(), 1, stream.size(), f);
    std::fputs("TAIL", f);
    std::fseek(f, 4, SEEK_SET);
    InitDecodeLZW(f);
    for (uint8_t expected : data) ASSERT_EQ(expected, GetcLZW(f));
    EndDecodeLZW(f);
    EXPECT_EQ(long(4 + stream.size()), std::ftell(f));
    EXPECT_EQ('T', std::fgetc(f));
    std::fclose(f);
}

TEST(LZW, EndingWithUnreadBytesMovesBackOneMoreThanTheirCount)
{
    // "AAAAAAAAAA" decodes as A, AA, AAA, AAAA: after 7 bytes, 3 of the last string are unread.
    Bytes stream = Encode(Bytes(10, 'A'));
    FILE* f = std::tmpfile();
    std::fwrite(stream.data(), 1, stream.size(), f);
    std::fputs("0123456789", f);
    std::rewind(f);
    InitDecodeLZW(f);
    for (int i = 0; i < 7; i++) ASSERT_EQ('A', GetcLZW(f));
    long before = std::ftell(f) - ReadAheadLZW();  // where string-by-string reading stands
    EndDecodeLZW(f);
    EXPECT_EQ(before - 4, std::ftell(f));
    EndDecodeLZW(f);  // the second end finds no tables
    EXPECT_EQ(before - 4, std::ftell(f));
    EXPECT_EQ(-1, GetcLZW(f)) << "no decoder: no data";
    std::fclose(f);
}

TEST(LZW, EndingBeforeAnyReadGivesTheByteReadAheadBack)
{
    FILE* f = std::tmpfile();
    std::fputs("xyz", f);
    std::rewind(f);
    InitDecodeLZW(f);
    EndDecodeLZW(f);
    EXPECT_EQ(0, std::ftell(f));
    std::fclose(f);
}

TEST(LZW, StoppingAnywhereLeavesTheFileWhereStringByStringReadingWould)
{
    // A reader that decodes one string per code reads the stream's bytes only as each code needs
    // them. Wherever the caller stops, ending the decoder puts the file there (moved back one more
    // than the unread bytes of the last string, when some are left), and so does asking where the
    // file is while decoding.
    Bytes data = MixedBytes(60000, 21);
    Bytes stream = Encode(data);
    size_t codes = 0;
    std::vector<CodeEnd> ends;
    ASSERT_EQ(data, ReferenceDecode(stream, &codes, &ends));
    const long start = 5;
    FILE* f = std::tmpfile();
    std::fputs("plain", f);
    std::fwrite(stream.data(), 1, stream.size(), f);
    std::fputs("after", f);

    std::mt19937 rng(4);
    std::vector<size_t> stops = {0, 1, 2, 3, data.size() - 1, data.size()};
    for (int i = 0; i < 60; i++) stops.push_back(rng() % data.size());
    for (size_t taken : stops) {
        SCOPED_TRACE(taken);
        std::fseek(f, start, SEEK_SET);
        InitDecodeLZW(f);
        for (size_t i = 0; i < taken; i++) ASSERT_EQ(data[i], GetcLZW(f));
        long expected = start;  // nothing decoded: the byte read ahead goes back
        if (taken > 0) {
            size_t k = 0;
            while (ends[k].dataEnd < taken) k++;
            long after = start + long((ends[k].bitEnd + 7) / 8);
            EXPECT_EQ(after, std::ftell(f) - ReadAheadLZW()) << "position while decoding";
            size_t unread = ends[k].dataEnd - taken;
            expected = after - (unread > 0 ? long(unread) + 1 : 0);
        }
        EndDecodeLZW(f);
        EXPECT_EQ(expected, std::ftell(f));
    }
    std::fclose(f);
}

TEST(LZW, SynchronizingMidwayLosesNothing)
{
    // Putting the file back where string-by-string reading stands, then going on, decodes the
    // rest exactly: the decoder's own state goes back with it.
    Bytes data = MixedBytes(50000, 8);
    Bytes stream = Encode(data);
    FILE* f = std::tmpfile();
    std::fwrite(stream.data(), 1, stream.size(), f);
    std::rewind(f);
    InitDecodeLZW(f);
    std::mt19937 rng(2);
    for (size_t i = 0; i < data.size(); i++) {
        if (rng() % 1000 == 0) {
            SynchronizeLZW(f);
            EXPECT_EQ(0, ReadAheadLZW());
        }
        ASSERT_EQ(data[i], GetcLZW(f)) << i;
    }
    SynchronizeLZW(f);
    EXPECT_EQ(-1, GetcLZW(f));
    EXPECT_NE(0, std::feof(f)) << "reading past the end met the end of the file";
    EndDecodeLZW(f);
    EXPECT_EQ(long(stream.size()), std::ftell(f));
    std::fclose(f);
}

TEST(LZW, TheEndOfFileIndicatorWaitsForTheCaller)
{
    // Decoding ahead meets the end of the file before the caller has the last bytes; the
    // indicator is set only when the caller reads past them, as string by string.
    Bytes data = MixedBytes(3000, 5);
    Bytes stream = Encode(data);
    FILE* f = std::tmpfile();
    std::fwrite(stream.data(), 1, stream.size(), f);
    std::rewind(f);
    InitDecodeLZW(f);
    for (uint8_t expected : data) {
        ASSERT_EQ(expected, GetcLZW(f));
        ASSERT_EQ(0, std::feof(f));
    }
    EXPECT_EQ(-1, GetcLZW(f));
    EXPECT_NE(0, std::feof(f));
    EndDecodeLZW(f);
    std::fclose(f);
}

TEST(LZW, TablesThatCannotBeHadEndReadsAndFailWrites)
{
    AlertCapture alerts;
    Bytes stream = Encode(Text("ABABABA"));
    long live = LiveBlockCount();
    for (long allowed = 0; allowed < 2; allowed++) {
        SCOPED_TRACE(allowed);
        FailAllocationsAfter(allowed);
        EXPECT_TRUE(Decode(stream).empty());
        StopAllocationFailure();
        EXPECT_EQ(live, LiveBlockCount());
    }

    FILE* f = std::tmpfile();
    FailAllocationsAfter(0);
    InitCodeLZW(f);
    StopAllocationFailure();
    EXPECT_NE(0, PutcLZW('A', f));
    EXPECT_NE(0, PutcLZW('B', f));
    EndCodeLZW(f);
    EXPECT_TRUE(Contents(f).empty());
    EXPECT_EQ(live, LiveBlockCount());
    EXPECT_FALSE(alerts.messages().empty()) << "the memory manager said so";
    std::fclose(f);
}

TEST(LZW, AFailedWriteIsReportedFromThenOn)
{
    ScratchFolder scratch;
    std::string path = scratch.write("ro.bin", "");
    FILE* f = std::fopen(path.c_str(), "rb");  // every putc fails
    ASSERT_NE(nullptr, f);
    InitCodeLZW(f);
    EXPECT_EQ(0, PutcLZW('A', f)) << "nothing written yet";
    EXPECT_NE(0, PutcLZW('B', f)) << "the code for 'A' could not be written";
    EXPECT_NE(0, PutcLZW('A', f));
    EndCodeLZW(f);
    std::fclose(f);
}
}  // namespace
