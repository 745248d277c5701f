// Pack streams: the three kinds of stream, handle growth and trimming, the bounds of fixed
// blocks, the bit buffer across seeks and flushes, and allocation failures.
#include "platform/codecs/pack_stream.h"

#include "platform/core/memory.h"
#include "tests/support/scratch.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTag = FourCC('t', 'e', 's', 't');

// The copy covers the handle's whole current size. While a writing stream is open that includes
// its spare room, so the tests call this after DisposePackStream has trimmed the handle. The empty
// check keeps memcpy away from an empty vector's data pointer, which may be null.
Bytes Contents(Handle h)
{
    Bytes out(GetTailleHandle(h));
    if (!out.empty()) std::memcpy(out.data(), *h, out.size());
    return out;
}

// The caller owns the handle and frees it with DisposeHandleMem; disposing of a stream on it
// leaves the handle alive, which is how tests can inspect it afterwards.
Handle HandleOf(const Bytes& bytes)
{
    Handle h = NewHandleMem(uint32_t(bytes.size()), kTag);
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

TEST(PackStreamTest, WrittenHandleGrowsInStepsAndIsTrimmedOnClose)
{
    Handle h = NewHandleMem(0, kTag);
    PackStream* s = InitPackStreamHandle(h, 0, 1);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, s->write);
    EXPECT_EQ(128, s->bitMask);

    EXPECT_EQ(1, s->PutChar(0x41, s));
    EXPECT_EQ(4096u, GetTailleHandle(h)) << "a byte at the end grows the handle by 4096";
    // Starts at 1 because one byte is already in: the loop fills the 4096 bytes exactly, and only
    // the byte after it forces the next step to 8192.
    for (int i = 1; i < 4096; i++) ASSERT_EQ(1, s->PutChar(i & 0xFF, s));
    EXPECT_EQ(4096u, GetTailleHandle(h));
    EXPECT_EQ(1, s->PutChar(0x42, s));
    EXPECT_EQ(8192u, GetTailleHandle(h));

    // A block past the end grows the handle to its size + count + 4096.
    Bytes block(10000, 0x5A);
    // 8000 lies inside the 8192-byte handle, but the 10000-byte block ends at 18000, beyond it.
    // Growth is counted from the old size, not the position: 8192 + 10000 + 4096 = 22288.
    s->Seek(s, 8000);
    EXPECT_EQ(1, s->PutBlock(block.data(), uint32_t(block.size()), s));
    EXPECT_EQ(8192u + 10000 + 4096, GetTailleHandle(h));
    EXPECT_EQ(18000u, s->position);
    // While writing, Size reports the grown handle, spare room included, not the 18000 bytes
    // reached.
    EXPECT_EQ(GetTailleHandle(h), s->Size(s));

    DisposePackStream(s);
    // Closing cuts 22288 down to the position. This is an ASSERT because the checks below index up
    // to byte 17999.
    ASSERT_EQ(18000u, GetTailleHandle(h));
    Bytes out = Contents(h);
    EXPECT_EQ(0x41, out[0]);
    EXPECT_EQ(0x5A, out[8000]);
    EXPECT_EQ(0x5A, out[17999]);
    DisposeHandleMem(h);
}

TEST(PackStreamTest, WritingPastTheEndZeroesTheGap)
{
    Handle h = HandleOf({1, 2, 3});
    PackStream* s = InitPackStreamHandle(h, 10, 1);
    EXPECT_EQ(1, s->PutChar(9, s));
    DisposePackStream(s);
    EXPECT_EQ((Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 9}), Contents(h));

    // Closed beyond the end without a write: the handle reaches the position, zero-filled.
    s = InitPackStreamHandle(h, 14, 1);
    DisposePackStream(s);
    EXPECT_EQ((Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}), Contents(h));
    DisposeHandleMem(h);
}

TEST(PackStreamTest, ReadHandleEndsAndIsCutAtTheReadPosition)
{
    Handle h = HandleOf({10, 20, 30, 40, 50});
    // Reading from offset 1 takes one byte, then two, so the position ends at 4 and the unread 50
    // is what disposal cuts off.
    PackStream* s = InitPackStreamHandle(h, 1, 0);
    EXPECT_EQ(0, s->bitMask);
    EXPECT_EQ(20, s->GetChar(s));
    uint8_t two[2];
    EXPECT_EQ(1, s->GetBlock(two, 2, s));
    EXPECT_EQ(30, two[0]);
    EXPECT_EQ(40, two[1]);
    EXPECT_EQ(4u, s->position);
    DisposePackStream(s);
    EXPECT_EQ((Bytes{10, 20, 30, 40}), Contents(h)) << "disposing of a reader cuts the handle where it stopped";

    s = InitPackStreamHandle(h, 3, 0);
    EXPECT_EQ(40, s->GetChar(s));
    EXPECT_EQ(-1, s->GetChar(s));
    EXPECT_EQ(-1, s->GetChar(s));
    s->Seek(s, 2);
    uint8_t many[5];
    // The 0xEE fill proves that GetBlock itself zeroes the missing tail: from offset 2 only 30 and
    // 40 are left for the five bytes asked.
    std::memset(many, 0xEE, sizeof many);
    EXPECT_EQ(0, s->GetBlock(many, 5, s)) << "a block past the end is refused";
    EXPECT_EQ((Bytes{30, 40, 0, 0, 0}), Bytes(many, many + 5)) << "what is missing reads as zeros";
    s->Seek(s, 100);  // beyond the end: closing does not grow a read handle
    EXPECT_EQ(-1, s->GetChar(s));
    DisposePackStream(s);
    EXPECT_EQ(4u, GetTailleHandle(h));
    DisposeHandleMem(h);
}

TEST(PackStreamTest, FixedBlockKeepsWithinItsSize)
{
    // The stream is told of 4 bytes only; the two 0xEE bytes behind them are guards that show any
    // overrun.
    uint8_t block[6] = {1, 2, 3, 4, 0xEE, 0xEE};
    PackStream* s = InitPackStreamPtr(block, 4, 2, 1);
    EXPECT_EQ(nullptr, s->Close);
    EXPECT_EQ(4u, s->Size(s));
    EXPECT_EQ(1, s->PutChar(7, s));
    EXPECT_EQ(1, s->PutChar(8, s));
    EXPECT_EQ(0, s->PutChar(9, s)) << "no byte is written past the block";
    const uint8_t three[3] = {5, 6, 7};
    s->Seek(s, 2);
    EXPECT_EQ(0, s->PutBlock(three, 3, s)) << "a block that does not fit is refused";
    EXPECT_EQ((Bytes{1, 2, 5, 6, 0xEE, 0xEE}), Bytes(block, block + 6)) << "what fits is written, no more";
    DisposePackStream(s);

    s = InitPackStreamPtr(block, 4, 0, 0);
    uint8_t got[4];
    EXPECT_EQ(1, s->GetBlock(got, 4, s));
    EXPECT_EQ(-1, s->GetChar(s));
    EXPECT_EQ(0, s->GetBlock(got, 1, s));
    DisposePackStream(s);
}

// Reached by the callbacks through the stream's source pointer. The log keeps their order: "p" for
// a byte put, "s" and the position for a seek, "c" for a close.
struct Calls {
    std::string log;
    Bytes written;
};

// A callback has to advance the position itself, and returns 1 to say the byte was taken.
int VectorPutChar(int c, PackStream* s)
{
    auto* calls = static_cast<Calls*>(s->source);
    calls->log += "p";
    calls->written.push_back(uint8_t(c));
    s->position++;
    return 1;
}

void VectorSeek(PackStream* s, uint32_t position)
{
    auto* calls = static_cast<Calls*>(s->source);
    calls->log += "s" + std::to_string(position);
    s->position = position;
}

void VectorClose(PackStream* s) { static_cast<Calls*>(s->source)->log += "c"; }

TEST(PackStreamTest, CallbackStreamSeeksToItsStartAndClosesOnDispose)
{
    Calls calls;
    PackStream* s = InitPackStreamVector(&calls, 77, nullptr, VectorPutChar, nullptr, nullptr, VectorSeek, nullptr,
                                         VectorClose, 123, 1);
    ASSERT_NE(nullptr, s);
    // The start position goes through the seek callback, which sets s->position, so a source can
    // move along with it.
    EXPECT_EQ("s123", calls.log);
    EXPECT_EQ(123u, s->position);
    EXPECT_EQ(77u, s->size);
    EXPECT_EQ(128, s->bitMask);
    DisposePackStream(s);
    EXPECT_EQ("s123c", calls.log);

    // Without a seek operation the position is set directly.
    s = InitPackStreamVector(&calls, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 9, 0);
    EXPECT_EQ(9u, s->position);
    EXPECT_EQ(0, s->bitMask);
    DisposePackStream(s);
}

TEST(PackStreamTest, PendingBitsAreWrittenByFlushAndSeek)
{
    Calls calls;
    PackStream* s = InitPackStreamVector(&calls, 0, nullptr, VectorPutChar, nullptr, nullptr, VectorSeek, nullptr,
                                         nullptr, 0, 1);
    // A mask of 128 points at the top bit, meaning the buffer is empty.
    ZpakFlushWriteBits(s);
    EXPECT_TRUE(calls.written.empty()) << "nothing is written when no bit was set";

    s->bitBuffer = 0xA0;
    // The mask marks the next free bit: 0x80, 0x40 and 0x20 are used, and the unused low bits go
    // out as zeros.
    s->bitMask = 0x10;  // three bits set
    ZpakFlushWriteBits(s);
    EXPECT_EQ(Bytes{0xA0}, calls.written);
    EXPECT_EQ(128, s->bitMask);
    EXPECT_EQ(0, s->bitBuffer);
    DisposePackStream(s);

    // The built-in seek puts out the pending byte before moving.
    Handle h = NewHandleMem(0, kTag);
    s = InitPackStreamHandle(h, 0, 1);
    s->bitBuffer = 0xC0;
    s->bitMask = 0x20;
    // The order matters: 0xC0 must land at offset 0 before the move to 5. The later write at 5
    // then zero-fills offsets 1 to 4.
    s->Seek(s, 5);
    EXPECT_EQ(128, s->bitMask);
    EXPECT_EQ(1, s->PutChar(0x11, s));
    // Closing puts out a partial byte too, so the last bits written are never lost.
    s->bitBuffer = 0x80;
    s->bitMask = 0x40;
    // The pending 0x80 is written at offset 6 before the handle is trimmed, giving 7 bytes.
    DisposePackStream(s);
    EXPECT_EQ((Bytes{0xC0, 0, 0, 0, 0, 0x11, 0x80}), Contents(h));
    DisposeHandleMem(h);

    // A reading stream's seek drops the bits it had.
    Handle r = HandleOf({1, 2});
    s = InitPackStreamHandle(r, 0, 0);
    s->bitMask = 4;
    s->bitBuffer = 0xFF;
    s->Seek(s, 1);
    EXPECT_EQ(0, s->bitMask);
    EXPECT_EQ(2, s->GetChar(s));
    // Disposal cuts a read handle at its position, so ending at 2 keeps both bytes.
    s->Seek(s, 2);
    DisposePackStream(s);
    EXPECT_EQ((Bytes{1, 2}), Contents(r));
    DisposeHandleMem(r);
}

TEST(PackStreamTest, AllocationFailures)
{
    // Must exist before the first forced failure, since the last check expects the failures to
    // have raised messages.
    AlertCapture capture;
    Handle h = NewHandleMem(0, kTag);
    FailAllocationsAfter(0);
    EXPECT_EQ(nullptr, InitPackStreamHandle(h, 0, 1));
    EXPECT_EQ(nullptr, InitPackStreamPtr(nullptr, 0, 0, 0));
    StopAllocationFailure();
    EXPECT_EQ(nullptr, InitPackStreamHandle(nullptr, 0, 1));

    // Opened while allocation works, so that the failures below come from growing the handle and
    // not from creating the stream.
    PackStream* s = InitPackStreamHandle(h, 0, 1);
    FailAllocationsAfter(0);
    EXPECT_EQ(0, s->PutChar(1, s)) << "a handle that cannot grow refuses the byte";
    const uint8_t block[3] = {1, 2, 3};
    EXPECT_EQ(0, s->PutBlock(block, 3, s));
    StopAllocationFailure();
    // Refused writes leave the position alone, so the retry starts at offset 0 and the result has
    // no gap.
    EXPECT_EQ(0u, s->position);
    EXPECT_EQ(1, s->PutBlock(block, 3, s));
    DisposePackStream(s);
    EXPECT_EQ((Bytes{1, 2, 3}), Contents(h));
    DisposeHandleMem(h);
    EXPECT_FALSE(capture.messages().empty());
}
}  // namespace
