// Tagged blocks and emulated handles: sizes, resizes, appends and copies, and what every one of
// them does when memory runs out.
#include "platform/core/memory.h"

#include "platform/files/preferences.h"
#include "tests/support/scratch.h"
#include "toolbox/memory_manager.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
// Plain blocks and handles are allocated, resized, appended to, copied and freed, with allocation
// failures injected at chosen points. A handle is two allocations, a record and its content, and
// several tests rest on that split. The fixture compares the number of live blocks before and
// after, so a test must give back whatever it took, and a block leaked by the code under test
// shows up as well. Alerts are captured throughout, because a refused request reports its size and
// tag there.
constexpr uint32_t kTag = FourCC('t', 'e', 's', 't');

// A handle of size zero has a null content, hence the check for empty bytes before the copy. A
// failed allocation is passed on as nullptr.
Handle MakeHandle(const std::string& bytes)
{
    Handle h = NewHandleMem(uint32_t(bytes.size()), kTag);
    if (h != nullptr && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// The length comes from the handle and not from a terminator, so zero bytes inside the content are
// kept. The handle itself must not be null.
std::string Contents(Handle h) { return std::string(*h != nullptr ? *h : "", GetTailleHandle(h)); }

class MemoryTest : public ::testing::Test {
protected:
    // Only the difference matters, so blocks that were alive before the test do not count against
    // it.
    void SetUp() override { liveBefore = LiveBlockCount(); }
    void TearDown() override
    {
        // Failures are switched off here as well as in the tests, so one that stops at an
        // assertion does not leave the next without memory.
        StopAllocationFailure();
        EXPECT_EQ(liveBefore, LiveBlockCount()) << "every block given back";
    }

    AlertCapture alerts;
    long liveBefore = 0;
};

TEST_F(MemoryTest, ZeroSizesAreLegal)
{
    // A request for zero bytes gives nullptr without an alert, so nullptr alone does not mean that
    // memory ran out. A handle of zero bytes is real, must be freed, and has a null content.
    EXPECT_EQ(nullptr, NewPtrMem(0, kTag));
    EXPECT_EQ(nullptr, NewPtrMemClear(0, kTag));
    Handle h = NewHandleMem(0, kTag);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(nullptr, *h);
    EXPECT_EQ(0u, GetTailleHandle(h));
    Handle copy = DupHandle(h);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0u, GetTailleHandle(copy));
    DisposeHandleMem(copy);
    DisposeHandleMem(h);
    EXPECT_TRUE(alerts.messages().empty());
}

TEST_F(MemoryTest, FailedRequestsNameTheirSizeAndTag)
{
    // With 0, the very first request is refused.
    FailAllocationsAfter(0);
    EXPECT_EQ(nullptr, NewPtrMem(100, FourCC('f', 'l', 'u', 'x')));
    EXPECT_EQ(nullptr, NewPtrMemClear(7, FourCC('a', 'b', 'c', 'd')));
    // DupPtr takes no tag from its caller; its failures are reported under DUPP.
    EXPECT_EQ(nullptr, DupPtr("abc", 3));
    EXPECT_EQ(nullptr, NewHandleMem(10, kTag));
    // The handle asked for 10 bytes, but its record is requested first and fails first, so the
    // size reported is that of the record.
    std::vector<std::string> expected = {
        "no memory (100) ''flux'",
        "no memory (7) ''abcd'",
        "no memory (3) ''DUPP'",
        "no memory (" + std::to_string(sizeof(HandleRecord)) + ") ''test'",  // the record itself
    };
    EXPECT_EQ(expected, alerts.messages());
}

TEST_F(MemoryTest, HandleWhoseContentCannotBeHadIsGivenUpWhole)
{
    // The record obtained before the content was refused must be released again; the block count
    // in TearDown would show it otherwise.
    FailAllocationsAfter(1);  // the record, not its content
    EXPECT_EQ(nullptr, NewHandleMem(64, kTag));
    EXPECT_EQ(nullptr, NewHandleMemClear(64, kTag));
    ASSERT_EQ(2u, alerts.messages().size());
    EXPECT_EQ("no memory (64) ''test'", alerts.messages()[0]);
}

TEST_F(MemoryTest, ClearedBlocksAndHandlesAreZero)
{
    // 33 is not a multiple of a word, so a fill that stopped at the last whole word would leave a
    // byte uncleared.
    Ptr p = NewPtrMemClear(33, kTag);
    Handle h = NewHandleMemClear(33, kTag);
    ASSERT_NE(nullptr, p);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(std::string(33, '\0'), std::string(p, 33));
    EXPECT_EQ(std::string(33, '\0'), Contents(h));
    DisposePtrMem(p);
    DisposeHandleMem(h);
}

TEST_F(MemoryTest, ResizeKeepsTheBytesThatFit)
{
    Handle h = MakeHandle("abcdef");
    EXPECT_EQ(1, RetailleHandle(h, 3));
    EXPECT_EQ("abc", Contents(h));
    EXPECT_EQ(1, RetailleHandle(h, 5));
    // Only the first three bytes are compared after growing from 3 to 5: the two new ones have no
    // promised value.
    EXPECT_EQ(5u, GetTailleHandle(h));
    EXPECT_EQ("abc", Contents(h).substr(0, 3));
    // Resizing to zero returns 0 although it is carried out: the content is gone and the size is
    // 0. Callers cannot take 0 as failure without looking at the size they asked for.
    EXPECT_EQ(0, RetailleHandle(h, 0));
    EXPECT_EQ(nullptr, *h);
    EXPECT_EQ(0u, GetTailleHandle(h));
    EXPECT_EQ(0, RetailleHandle(nullptr, 10));
    DisposeHandleMem(h);
}

// A table grown a record at a time (a layout's pages) keeps every record and, once large, grows
// within room its block keeps: copying the whole table at each record made a layout of thousands
// of pages take tens of seconds. Shrinking and appending keep their contents the same way.
TEST_F(MemoryTest, ATableGrownARecordAtATimeKeepsItsRecordsAndRarelyMoves)
{
    Handle h = NewHandleMem(0, kTag);
    constexpr int kRecords = 20000;
    int moves = 0;
    char* where = nullptr;
    for (int k = 0; k < kRecords; k++) {
        // Sizes are in bytes: 4 for the first record, 80000 for the last.
        ASSERT_EQ(1, RetailleHandle(h, int32_t(sizeof(int32_t)) * (k + 1)));
        // The content is reached through the handle again after each resize, because a resize may
        // have moved it.
        reinterpret_cast<int32_t*>(*h)[k] = k * 7;
        // The first block counts as a move, since the address starts as null.
        if (*h != where) moves++, where = *h;
    }
    EXPECT_EQ(uint32_t(sizeof(int32_t)) * kRecords, GetTailleHandle(h));
    // One move for each record would make 20000; the limit allows about one in eighteen.
    EXPECT_LT(moves, 1100) << "grown in place once large";
    for (int k = 0; k < kRecords; k++) ASSERT_EQ(k * 7, reinterpret_cast<int32_t*>(*h)[k]) << k;
    // Eight bytes keep two records, 0 and 7. Appending two more gives 16 bytes, with -2 as record
    // 3.
    ASSERT_EQ(1, RetailleHandle(h, 8));
    EXPECT_EQ(8u, GetTailleHandle(h));
    EXPECT_EQ(7, reinterpret_cast<int32_t*>(*h)[1]);
    const int32_t more[2] = {-1, -2};
    ASSERT_EQ(noErr, PtrAndHandMem(more, h, sizeof more));
    EXPECT_EQ(16u, GetTailleHandle(h));
    EXPECT_EQ(7, reinterpret_cast<int32_t*>(*h)[1]);
    EXPECT_EQ(-2, reinterpret_cast<int32_t*>(*h)[3]);
    DisposeHandleMem(h);
}

TEST_F(MemoryTest, FailedResizeLeavesTheHandleAsItWas)
{
    Handle h = MakeHandle("abcdef");
    char* before = *h;
    FailAllocationsAfter(0);
    EXPECT_EQ(0, RetailleHandle(h, 100));
    // The address is compared as well as the bytes: after a failed resize, pointers into the
    // content still hold.
    EXPECT_EQ(before, *h);
    EXPECT_EQ("abcdef", Contents(h));
    EXPECT_EQ(0, RetailleHandle(h, -1)) << "a negative size is refused";
    StopAllocationFailure();
    EXPECT_EQ("abcdef", Contents(h));
    DisposeHandleMem(h);
}

TEST_F(MemoryTest, Appending)
{
    // Each row runs through both ways of appending, from a plain pointer and from another handle,
    // which must agree in result and content. Appending nothing succeeds on "ab" but gives
    // memFullErr on an empty handle, so that code does not always mean a lack of memory.
    struct Case {
        std::string start;
        std::string appended;
        OSErr result;
        std::string after;
    } cases[] = {
        {"", "", memFullErr, ""},  // nothing onto nothing
        {"ab", "", noErr, "ab"},
        {"", "xyz", noErr, "xyz"},
        {"ab", "cd", noErr, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + "+" + c.appended);
        Handle h = MakeHandle(c.start);
        EXPECT_EQ(c.result, PtrAndHandMem(c.appended.data(), h, uint32_t(c.appended.size())));
        EXPECT_EQ(c.after, Contents(h));
        Handle source = MakeHandle(c.appended);
        Handle target = MakeHandle(c.start);
        EXPECT_EQ(c.result, HandAndHandMem(source, target));
        EXPECT_EQ(c.after, Contents(target));
        DisposeHandleMem(h);
        DisposeHandleMem(source);
        DisposeHandleMem(target);
    }
    // A null target is also reported as memFullErr.
    EXPECT_EQ(memFullErr, PtrAndHandMem("x", nullptr, 1));

    Handle h = MakeHandle("ab");
    FailAllocationsAfter(0);
    EXPECT_EQ(memFullErr, PtrAndHandMem("cd", h, 2));
    StopAllocationFailure();
    EXPECT_EQ("ab", Contents(h));
    DisposeHandleMem(h);
}

TEST_F(MemoryTest, Copying)
{
    Handle source = MakeHandle("music");
    Handle target = MakeHandle("xy");
    // Copying replaces both content and size: the target grows from 2 bytes to 5.
    EXPECT_EQ(noErr, CopyHandleMem(source, target));
    EXPECT_EQ("music", Contents(target));

    Handle empty = NewHandleMem(0, kTag);
    // An empty source returns -1 and still empties the target, so -1 does not mean that the target
    // was left alone.
    EXPECT_EQ(-1, CopyHandleMem(empty, target));
    EXPECT_EQ(0u, GetTailleHandle(target));
    EXPECT_EQ(-1, CopyHandleMem(source, nullptr));

    Handle kept = MakeHandle("kept");
    FailAllocationsAfter(0);
    // "kept" has 4 bytes and "music" needs 5, so the copy must ask for memory; when refused, the
    // old content stays.
    EXPECT_EQ(-1, CopyHandleMem(source, kept));
    EXPECT_EQ(nullptr, DupHandle(source));
    StopAllocationFailure();
    EXPECT_EQ("kept", Contents(kept));

    Handle dup = DupHandle(source);
    EXPECT_EQ("music", Contents(dup));
    // The duplicate has a block of its own, so changing or freeing one leaves the other as it was.
    EXPECT_NE(*source, *dup);
    EXPECT_EQ(nullptr, DupHandle(nullptr));
    for (Handle h : {source, target, empty, kept, dup}) DisposeHandleMem(h);
}

TEST_F(MemoryTest, FreeingThroughReferences)
{
    Handle h = MakeHandle("abc");
    // The caller's variable is set to null, which makes the second call on it harmless.
    LibereHandle(&h);
    EXPECT_EQ(nullptr, h);
    LibereHandle(&h);
    Ptr p = NewPtrMem(4, kTag);
    LiberePtr(&p);
    EXPECT_EQ(nullptr, p);
    LiberePtr(&p);
    DisposeHandleMem(nullptr);
    DisposePtrMem(nullptr);
}

namespace {
// Blocks taken less blocks returned through the two functions below; zero means balanced.
long gBrowserBlocks = 0;
void* CountingAlloc(uint32_t size)
{
    gBrowserBlocks++;
    return std::malloc(size);
}
void CountingFree(void* p)
{
    gBrowserBlocks--;
    std::free(p);
}
}  // namespace

TEST_F(MemoryTest, BlocksComeFromTheBrowserOnceItIsThere)
{
    FixeAllocateurNavigateur(CountingAlloc, CountingFree);
    Handle h = MakeHandle("abc");
    EXPECT_EQ(2, gBrowserBlocks);  // record and content
    DisposeHandleMem(h);
    EXPECT_EQ(0, gBrowserBlocks);
    // The counting functions are removed only after the handle is gone, so its blocks go back
    // through the pair that supplied them.
    FixeAllocateurNavigateur(nullptr, nullptr);
}

TEST_F(MemoryTest, TemporaryMemoryOnlyWhenThePreferencesAllowIt)
{
    // The standard preferences must be in place first; temporary memory is allowed under them.
    FixePrefStd();
    ToolboxSetTempMemoryLimit(1 << 20);
    EXPECT_EQ(1 << 20, TempMemAvail());
    SysHandle h = TempMemNewHandle(1000);
    ASSERT_NE(nullptr, h);
    // The pool is 1048576 bytes, so 1047576 remain.
    EXPECT_EQ((1 << 20) - 1000, TempMemAvail());
    EXPECT_EQ(1, TempMemSetHandleSize(h, 4000));
    // 2097152 bytes is twice the pool. The refusal leaves the handle at 4000 bytes.
    EXPECT_EQ(0, TempMemSetHandleSize(h, 2 << 20)) << "beyond the pool";
    EXPECT_EQ(4000, GetHandleSize(h));
    TempMemDisposeHandle(h);
    EXPECT_EQ(nullptr, TempMemNewHandle(2 << 20));
    // With the preference off, nothing is available, whatever the limit says.
    pref.autoriseMemoireTemp = 0;
    EXPECT_EQ(0, TempMemAvail());
    // The limit is global, so a large one, 536870912 bytes, is set for the tests that follow.
    ToolboxSetTempMemoryLimit(Size(512) * 1024 * 1024);
}
}  // namespace
