// Sample streams in memory and in files: storage choice, slot numbers, reads past the end, growth,
// shortening, fills, the move to disk, failed file transfers, invalid slots, and the two locks
// with a second thread.
#include "platform/files/sample_streams.h"

#include "platform/core/memory.h"
#include "platform/files/preferences.h"
#include "platform/files/temp_files.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"
#include "toolbox/memory_manager.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {
// SetUp and TearDown both put the pool back to this limit, so a test may shrink it without
// affecting the next one.
constexpr Size kDefaultTempLimit = Size(512) * 1024 * 1024;

// A straight line, so the value tells where a sample came from: Pattern(0) is -3000 and
// Pattern(1000) is 4000. No index used here gives 0 (3000 is not a multiple of 7), so silence
// cannot pass for pattern data. The values also stay within 16 bits for the lengths used, which
// end at 4096.
int16_t Pattern(long k) { return int16_t(k * 7 - 3000); }

std::vector<int16_t> Patterned(long from, long count)
{
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (long i = 0; i < count; i++) samples[size_t(i)] = Pattern(from + i);
    return samples;
}

// Seeks and then reads, so the stream is left at at + count. The buffer starts as 0x5555, which is
// neither silence nor a pattern value at the indexes used; samples that the read leaves alone
// therefore show up in the comparison. A caller that cares about the returned count passes result.
std::vector<int16_t> Read(short slot, long at, long count, long* result = nullptr)
{
    std::vector<int16_t> samples(size_t(count), int16_t(0x5555));
    EXPECT_EQ(0, SeekFlux(slot, at));
    long got = ReadFlux(samples.data(), count, slot);
    if (result != nullptr) *result = got;
    return samples;
}

// Every test gets fresh preferences, an empty scratch folder as temporary root and reset stream
// and file tables. Tests can therefore expect fixed slot numbers and file names such as
// PlayDig0.tmp.
class Streams : public ::testing::Test {
protected:
    void SetUp() override
    {
        FixePrefStd();
        ToolboxSetTempMemoryLimit(kDefaultTempLimit);
        ToolboxSetTemporaryRoot(scratch.path().c_str());
        ResetTempFilesForTests();
        ResetSampleStreamsForTests();
        // Taken after the resets, so it is the level that the pool must return to once the test's
        // streams are gone.
        memoryBefore = ToolboxTempMemoryInUse();
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, perhaps with allocation failures still switched on
        // or streams still open. Both are undone here before the memory level is compared.
        StopAllocationFailure();
        ResetSampleStreamsForTests();
        ResetTempFilesForTests();
        ToolboxSetTemporaryRoot(nullptr);
        ToolboxSetTempMemoryLimit(kDefaultTempLimit);
        EXPECT_EQ(memoryBefore, ToolboxTempMemoryInUse()) << "every memory stream given back";
    }

    // Temporary files in the folder.
    std::vector<std::string> TempFileNames() const
    {
        // The folder iterator gives no fixed order, so callers compare the number of names, or the
        // whole list only when a single file is expected.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Makes the temporary memory hold exactly `bytes` more, beside the reserve streams leave.
    void RoomForStreams(long bytes)
    {
        // The limit is worked out from the memory in use and the block size at the time of the
        // call. Set tailleBlocFichierTemp first and create the stream afterwards. With a block
        // size of 1024 and 2001 bytes asked for, the limit becomes the memory in use plus 10240
        // plus 2001.
        ToolboxSetTempMemoryLimit(ToolboxTempMemoryInUse() + 10 * Size(pref.tailleBlocFichierTemp) + bytes);
    }

    ScratchFolder scratch;
    AlertCapture alerts;
    Size memoryBefore = 0;
};

// A request for 1000 samples takes 2000 bytes, and the room beside the reserve must be greater
// than that, not equal: 2000 sends the stream to a file, 2001 keeps it in memory.
TEST_F(Streams, StorageDependsOnTheRequestThePreferencesAndTheRoom)
{
    struct Case {
        const char* what;
        bool allowed;
        long room;  // bytes beyond the reserve, -1 for the whole pool
        short wanted;
        // A memory stream has its full length as soon as it is created, while a file stream starts
        // at 0 and grows as it is written.
        long length;  // at once
        bool file;
    } cases[] = {
        {"memory wanted, with room", true, -1, 1, 1000, false},
        {"memory not allowed", false, -1, 1, 0, true},
        {"memory not wanted", true, -1, 0, 0, true},
        {"exactly the size: not enough", true, 2000, 1, 0, true},
        {"one byte more", true, 2001, 1, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pref.autoriseMemoireTemp = c.allowed ? 1 : 0;
        if (c.room < 0)
            ToolboxSetTempMemoryLimit(kDefaultTempLimit);
        else
            RoomForStreams(c.room);
        short slot = CreateFlux("Dig", 1000, c.wanted);
        ASSERT_NE(0, slot);
        EXPECT_EQ(c.length, GetLengthFlux(slot));
        EXPECT_EQ(0, TellFlux(slot));
        // The file exists from creation on, before any sample is written.
        EXPECT_EQ(c.file ? 1u : 0u, TempFileNames().size());
        DisposeFlux(slot);
        EXPECT_TRUE(TempFileNames().empty());
    }
    EXPECT_TRUE(alerts.messages().empty());
}

// Slot 0 is never handed out, so nbFlux is one more than the highest slot used: the first stream
// gets slot 1 and the count becomes 2. A freed slot is given out again without raising the count,
// as in the step that disposes of 1, gets 1 back and stays at 4.
TEST_F(Streams, SlotsStartAtOneAndTheCountFollowsTheHighestSlotUsed)
{
    EXPECT_EQ(0, nbFlux);
    struct Step {
        short dispose;
        short slot;
        int16_t count;
    } steps[] = {
        {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {1, 1, 4}, {2, 2, 4}, {0, 4, 5}, {3, 3, 5},
    };
    for (const Step& step : steps) {
        if (step.dispose != 0) {
            EXPECT_EQ(1, DisposeFlux(step.dispose));
        }
        EXPECT_EQ(step.slot, CreateFlux("Dig", 10, 1)) << "after disposing of " << step.dispose;
        EXPECT_EQ(step.count, nbFlux);
    }
}

TEST_F(Streams, NoStreamWithoutMemoryOrFile)
{
    const std::string folder = scratch.mkdir("vanishing");
    ToolboxSetTemporaryRoot(folder.c_str());
    ResetTempFilesForTests();
    // The folder has to be accepted while it still exists. Removing it afterwards makes the
    // creation of the file fail, and not the choice of the folder.
    ASSERT_EQ(1, InitPathTmp());
    ASSERT_EQ(0, ::rmdir(folder.c_str()));
    EXPECT_EQ(0, CreateFlux("Dig", 100, 0));
    EXPECT_EQ(0, nbFlux) << "the slot was not taken";
    EXPECT_EQ(1u, alerts.messages().size()) << "the temporary file's own message";
}

TEST_F(Streams, InvalidSlotsAreHarmless)
{
    // Created first so that the freed slot lies below a live one, inside the range of slots in
    // use. The loop then covers slots under the range, a free one within it and others far above
    // it.
    short freed = CreateFlux("Dig", 10, 1);
    short kept = CreateFlux("Dig", 10, 1);
    ASSERT_EQ(4, WriteFlux(Patterned(0, 4).data(), 4, kept));
    DisposeFlux(freed);
    int16_t buffer[4] = {7, 7, 7, 7};
    for (short slot : {short(0), short(-1), short(SHRT_MIN), freed, short(999), short(SHRT_MAX)}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(1, DisposeFlux(slot));
        EXPECT_EQ(-1, SeekFlux(slot, 0));
        EXPECT_EQ(0, TellFlux(slot));
        EXPECT_EQ(0, GetLengthFlux(slot));
        // An invalid slot returns 0 and leaves the buffer alone, unlike a read past the end of a
        // valid stream, which fills it with zeros.
        EXPECT_EQ(0, ReadFlux(buffer, 4, slot));
        EXPECT_EQ(0, WriteFlux(buffer, 4, slot));
        EXPECT_EQ(0, WriteFluxPos(slot, 0, buffer, 4));
        EXPECT_EQ(0, FillFlux(slot, 4));
        SetLengthFlux(slot, 100);
    }
    EXPECT_EQ(7, buffer[0]) << "nothing read into the buffer";
    // The live neighbour must keep its length, position and samples through all the calls on bad
    // slots.
    EXPECT_EQ(10, GetLengthFlux(kept));
    EXPECT_EQ(4, TellFlux(kept));
    EXPECT_EQ(Patterned(0, 4), Read(kept, 0, 4));
    // Counts and positions that do not fit a stream are refused before any access.
    EXPECT_EQ(0, ReadFlux(nullptr, 4, kept));
    EXPECT_EQ(0, ReadFlux(buffer, -4, kept));
    EXPECT_EQ(0, WriteFlux(buffer, LONG_MAX, kept));
    // Positions stop at the 32-bit limit: 2147483648 is refused although a 64-bit long can hold
    // it.
    EXPECT_EQ(-1, SeekFlux(kept, long(INT32_MAX) + 1));
    EXPECT_TRUE(alerts.messages().empty()) << "freeing a free slot shows nothing";
}

// The same behaviour from a memory stream and a file stream.
enum class Storage { Memory, File };

// Each TEST_P below runs once per storage, and its expectations are the same for both. Only Make
// knows the differences.
class EveryStorage : public Streams, public ::testing::WithParamInterface<Storage> {
protected:
    // A stream holding the pattern's first `length` samples, positioned at 0.
    short Make(long length)
    {
        bool memory = GetParam() == Storage::Memory;
        short slot = CreateFlux("Dig", length, memory ? 1 : 0);
        EXPECT_NE(0, slot);
        // The two kinds differ only until the first write: the file stream reports 0 here and
        // reaches the full length through the write that follows.
        EXPECT_EQ(memory ? length : 0, GetLengthFlux(slot));
        EXPECT_EQ(length, WriteFluxPos(slot, 0, Patterned(0, length).data(), length));
        // WriteFluxPos leaves the position behind the last sample written, so it has to be brought
        // back to 0.
        EXPECT_EQ(0, SeekFlux(slot, 0));
        // Exactly one file is expected, so a test calls Make once and before it creates other file
        // streams.
        EXPECT_EQ(memory ? 0u : 1u, TempFileNames().size());
        return slot;
    }
};

// Reading 100 samples at 950 of 1000 yields 50 real ones and 50 zeros, yet the call returns 100
// and the position goes to 1050. The returned count alone therefore does not tell a caller that
// the end was passed.
TEST_P(EveryStorage, ReadingPastTheEndCopiesWhatExistsAndZeroFillsTheRest)
{
    short slot = Make(1000);
    long got = 0;
    std::vector<int16_t> samples = Read(slot, 950, 100, &got);
    EXPECT_EQ(100, got);
    std::vector<int16_t> expected = Patterned(950, 50);
    expected.resize(100, 0);
    EXPECT_EQ(expected, samples);
    EXPECT_EQ(1050, TellFlux(slot));

    // Filled with 9 so that the zeros found afterwards must have been written by the read.
    std::vector<int16_t> beyond(10, 9);
    EXPECT_EQ(10, ReadFlux(beyond.data(), 10, slot));
    EXPECT_EQ(std::vector<int16_t>(10, 0), beyond);
    EXPECT_EQ(1060, TellFlux(slot));
    EXPECT_EQ(1000, GetLengthFlux(slot));
    EXPECT_TRUE(alerts.messages().empty());
}

TEST_P(EveryStorage, WritingAtOrBeyondTheEndGrowsTheStream)
{
    short slot = Make(1000);
    ASSERT_EQ(0, SeekFlux(slot, 1000));
    EXPECT_EQ(10, WriteFlux(Patterned(1000, 10).data(), 10, slot));
    EXPECT_EQ(1010, GetLengthFlux(slot));
    EXPECT_EQ(1010, TellFlux(slot));
    // The range from 990 to 1009 spans the old end, so it checks the join between old and new
    // samples.
    EXPECT_EQ(Patterned(990, 20), Read(slot, 990, 20));

    // The position may lie beyond the end; the gap reads as silence.
    EXPECT_EQ(5, WriteFluxPos(slot, 1200, Patterned(1200, 5).data(), 5));
    EXPECT_EQ(1205, GetLengthFlux(slot));
    // The gap runs from 1010, the length before the write, up to 1200, which makes 190 samples.
    EXPECT_EQ(std::vector<int16_t>(190, 0), Read(slot, 1010, 190));
    EXPECT_EQ(Patterned(1200, 5), Read(slot, 1200, 5));
    EXPECT_TRUE(alerts.messages().empty());
}

// The position is pulled back only when it lies beyond the new length: 800 becomes 500 when the
// stream is cut to 500. Growing to 600 afterwards does not restore it.
TEST_P(EveryStorage, ShorteningPullsThePositionBack)
{
    short slot = Make(1000);
    ASSERT_EQ(0, SeekFlux(slot, 800));
    SetLengthFlux(slot, 500);
    EXPECT_EQ(500, GetLengthFlux(slot));
    EXPECT_EQ(500, TellFlux(slot));
    SetLengthFlux(slot, 600);
    EXPECT_EQ(600, GetLengthFlux(slot));
    EXPECT_EQ(500, TellFlux(slot)) << "growing leaves the position";
    EXPECT_EQ(Patterned(490, 10), Read(slot, 490, 10));
    SetLengthFlux(slot, -1);
    EXPECT_EQ(600, GetLengthFlux(slot)) << "a negative length is ignored";
}

TEST_P(EveryStorage, SeekOutsideTheRangeKeepsThePosition)
{
    short slot = Make(1000);
    ASSERT_EQ(0, SeekFlux(slot, 300));
    EXPECT_NE(0, SeekFlux(slot, -1));
    EXPECT_EQ(300, TellFlux(slot));
    EXPECT_EQ(0, SeekFlux(slot, 5000)) << "beyond the length is a position like any other";
    EXPECT_EQ(5000, TellFlux(slot));
}

// A fill acts like a write of zeros at the current position. From 990, 20 samples overwrite the
// last 10 and add 10 more, giving a length of 1010.
TEST_P(EveryStorage, FillWritesSilenceAndGrows)
{
    short slot = Make(1000);
    ASSERT_EQ(0, SeekFlux(slot, 990));
    EXPECT_EQ(1, FillFlux(slot, 20));
    EXPECT_EQ(1010, GetLengthFlux(slot));
    EXPECT_EQ(1010, TellFlux(slot));
    std::vector<int16_t> expected = Patterned(980, 10);
    expected.resize(30, 0);
    EXPECT_EQ(expected, Read(slot, 980, 30));
    // A count of 0 succeeds and changes nothing.
    EXPECT_EQ(1, FillFlux(slot, 0));
    EXPECT_EQ(1010, GetLengthFlux(slot));
}

TEST_P(EveryStorage, DisposeGivesTheStorageBack)
{
    short slot = Make(1000);
    EXPECT_EQ(1, DisposeFlux(slot));
    EXPECT_TRUE(TempFileNames().empty());
    EXPECT_EQ(memoryBefore, ToolboxTempMemoryInUse());
    // Disposing of a free slot counts as success, so callers may dispose twice.
    EXPECT_EQ(1, DisposeFlux(slot));
    EXPECT_TRUE(alerts.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Storage, EveryStorage, ::testing::Values(Storage::Memory, Storage::File),
                         [](const ::testing::TestParamInfo<Storage>& info) {
                             // Puts Memory or File in the test names in place of an index.
                             return info.param == Storage::Memory ? "Memory" : "File";
                         });

TEST_F(Streams, FillOfAFileStreamWithoutItsZeroBufferFails)
{
    short slot = CreateFlux("Dig", 0, 0);
    ASSERT_EQ(100, WriteFlux(Patterned(0, 100).data(), 100, slot));
    FailAllocationsAfter(0);
    EXPECT_EQ(0, FillFlux(slot, 50));
    StopAllocationFailure();
    // The position moves from 100 to 150 even though the fill failed, just as it does for failed
    // reads and writes.
    EXPECT_EQ(150, TellFlux(slot));
    EXPECT_EQ(1, FillFlux(slot, 2)) << "four bytes need no buffer";
}

TEST_F(Streams, MemoryStreamThatCannotGrowMovesToDiskWithEverySample)
{
    // The reserve is ten blocks of this size, so it has to be set before RoomForStreams works out
    // the limit.
    pref.tailleBlocFichierTemp = 1024;
    RoomForStreams(2001);
    short slot = CreateFlux("Dig", 1000, 1);
    ASSERT_EQ(1000, GetLengthFlux(slot)) << "in memory";
    // With the limit equal to the memory in use, the existing block stays valid but cannot grow.
    ToolboxSetTempMemoryLimit(ToolboxTempMemoryInUse());  // and the pool is exhausted
    // Fills the 1000 samples the stream already has. No growth is needed, so there must be no file
    // yet.
    ASSERT_EQ(1000, WriteFlux(Patterned(0, 1000).data(), 1000, slot));
    ASSERT_TRUE(TempFileNames().empty());

    // This write starts at 1000 and needs a length of 3000, which forces the move. The old samples
    // have to be copied to the file as well as the new ones written.
    EXPECT_EQ(2000, WriteFlux(Patterned(1000, 2000).data(), 2000, slot));
    EXPECT_EQ(3000, GetLengthFlux(slot));
    EXPECT_EQ(3000, TellFlux(slot));
    // The file made by the move has a name of its own and does not use the "Dig" given at
    // creation.
    EXPECT_EQ(std::vector<std::string>{"PlaySos0.tmp"}, TempFileNames());
    EXPECT_EQ(memoryBefore, ToolboxTempMemoryInUse()) << "the memory was given back";
    EXPECT_EQ(Patterned(0, 3000), Read(slot, 0, 3000));
    // The private file holds the samples as the host keeps them.
    std::string bytes = ScratchFolder::read(scratch.file("PlaySos0.tmp"));
    std::vector<int16_t> all = Patterned(0, 3000);
    // 3000 samples of two bytes each, with no header before or after them.
    ASSERT_EQ(6000u, bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), all.data(), bytes.size()));
    EXPECT_TRUE(alerts.messages().empty()) << "the move is silent";
}

// Neither way out is open: the pool is exhausted and the folder for the file is gone. The stream
// must stay usable in memory at its old length.
TEST_F(Streams, MemoryStreamThatCanGoNowhereKeepsItsLength)
{
    const std::string folder = scratch.mkdir("vanishing");
    ToolboxSetTemporaryRoot(folder.c_str());
    ResetTempFilesForTests();
    ASSERT_EQ(1, InitPathTmp());
    ASSERT_EQ(0, ::rmdir(folder.c_str()));
    pref.tailleBlocFichierTemp = 1024;
    RoomForStreams(2001);
    short slot = CreateFlux("Dig", 1000, 1);
    ASSERT_EQ(1000, GetLengthFlux(slot));
    ToolboxSetTempMemoryLimit(ToolboxTempMemoryInUse());

    // Only the samples that fit are written; the position still moves by the whole count.
    EXPECT_EQ(10, WriteFluxPos(slot, 990, Patterned(990, 20).data(), 20));
    EXPECT_EQ(1000, GetLengthFlux(slot));
    EXPECT_EQ(1010, TellFlux(slot));
    // Starts at 1010, already past the end, so nothing fits and the fill reports failure; the
    // position still moves on to 1020.
    EXPECT_EQ(0, FillFlux(slot, 10));
    EXPECT_EQ(1020, TellFlux(slot));
    EXPECT_EQ(Patterned(990, 10), Read(slot, 990, 10));
    std::vector<std::string> messages = alerts.messages();
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ("WriteFlux:write error", messages[1]);
}

TEST_F(Streams, FailedFileTransfersReportWhatWasTransferred)
{
    short slot = CreateFlux("Dig", 0, 0);
    ASSERT_EQ(100, WriteFlux(Patterned(0, 100).data(), 100, slot));
    ASSERT_EQ(0, SeekFlux(slot, 10));
    // The module's first temporary file: slot 1, counter 0. Closed and replaced by a folder, it
    // cannot be opened again.
    const std::string path = scratch.file("PlayDig0.tmp");
    // Closing the file behind the stream's back forces the next transfer to open it again by path,
    // which is where the folder gets in the way.
    ASSERT_EQ(0, UnivClose(1));
    // Renaming keeps the contents, so the file can be put back at the end and its samples
    // compared.
    ASSERT_EQ(0, std::rename(path.c_str(), (path + ".away").c_str()));
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));

    std::vector<int16_t> samples(20, 9);
    EXPECT_EQ(0, ReadFlux(samples.data(), 20, slot));
    EXPECT_EQ(std::vector<int16_t>(20, 0), samples) << "silence, not stale samples";
    EXPECT_EQ(30, TellFlux(slot)) << "the position moves by the count all the same";
    // The position stands at 30 after the failed read, and this failed write of 10 takes it to 40.
    EXPECT_EQ(0, WriteFlux(Patterned(0, 10).data(), 10, slot));
    EXPECT_EQ(40, TellFlux(slot));
    EXPECT_EQ(-1, SeekFlux(slot, 10));
    EXPECT_EQ(40, TellFlux(slot)) << "a failed seek keeps the position";
    SetLengthFlux(slot, 35);
    EXPECT_EQ(40, TellFlux(slot)) << "not pulled back where the file cannot be positioned";
    EXPECT_EQ(35, GetLengthFlux(slot));
    // The position, 40, is beyond the new length of 35, so all 5 samples are silence and the full
    // count is returned.
    EXPECT_EQ(5, ReadFlux(samples.data(), 5, slot)) << "past the end is no failure: no file access";
    // The exact list also shows that the failed seek and the shortening display no message.
    std::vector<std::string> expected = {"ReadFlux:read error", "WriteFlux:write error"};
    EXPECT_EQ(expected, alerts.messages());

    ASSERT_EQ(0, ::rmdir(path.c_str()));
    ASSERT_EQ(0, std::rename((path + ".away").c_str(), path.c_str()));
    EXPECT_EQ(Patterned(0, 35), Read(slot, 0, 35)) << "the samples were never touched";
}

// The two locks, each shown to make a second holder wait.
struct LockCalls {
    const char* name;
    void (*start)();
    void (*end)();
    // Destroys the lock. It may be called when there is none, and the next start makes the lock
    // again.
    void (*exitHandler)();
};

// GoogleTest finds this overload through the type's namespace and prints the name in failure
// messages in place of the raw bytes of the struct.
void PrintTo(const LockCalls& lock, std::ostream* out) { *out << lock.name; }

class Locks : public ::testing::TestWithParam<LockCalls> {};

// A second thread that asks for the lock while this one holds it gets it only after `end`.
void ExpectSecondHolderWaits(const LockCalls& lock)
{
    lock.start();
    // Set just before the other thread asks for the lock, so the wait below ends only once that
    // thread is running.
    std::atomic<bool> trying{false};
    std::atomic<bool> entered{false};
    std::thread other([&] {
        trying = true;
        lock.start();
        entered = true;
        lock.end();
    });
    while (!trying) std::this_thread::yield();
    // Gives the other thread time to reach the lock. If the lock works, entered cannot become true
    // before end, however slowly the threads run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Must stay an EXPECT: leaving the function here would destroy a thread that has not been
    // joined, which terminates the program.
    EXPECT_FALSE(entered) << "still waiting while the first holder has the lock";
    // Has to come before the join, because the other thread cannot finish until it gets the lock.
    lock.end();
    other.join();
    EXPECT_TRUE(entered);
}

TEST_P(Locks, SecondHolderWaitsUntilTheFirstEnds) { ExpectSecondHolderWaits(GetParam()); }

TEST_P(Locks, MadeAgainAfterItsExitHandler)
{
    const LockCalls& lock = GetParam();
    // One full use first, so that the exit handler has a lock to destroy.
    lock.start();
    lock.end();
    lock.exitHandler();
    lock.exitHandler();  // a second time finds nothing to destroy
    // Made again on first use, it still keeps a second thread out.
    ExpectSecondHolderWaits(lock);
}

// The name of each entry becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    BothLocks, Locks,
    ::testing::Values(
        LockCalls{"Flux", StartFluxCriticalSection, EndFluxCriticalSection, ExitFluxCriticalSection},
        LockCalls{"DblBuff", StartDblBuffCriticalSection, EndDblBuffCriticalSection, ExitDblBuffCriticalSection}),
    [](const ::testing::TestParamInfo<LockCalls>& info) { return std::string(info.param.name); });

// An "audio" thread reads and repositions two streams under the stream lock while the main
// thread creates, fills and frees many others without it, growing both tables under the reader,
// and now and then refills one of the streams being read, under the lock.
TEST_F(Streams, AudioThreadReadsWhileOtherStreamsComeAndGo)
{
    constexpr long kLength = 4096;
    constexpr long kBlock = 64;
    short onDisk = CreateFlux("Aud", 0, 0);
    short inMemory = CreateFlux("Aud", kLength, 1);
    for (short slot : {onDisk, inMemory}) {
        ASSERT_NE(0, slot);
        ASSERT_EQ(kLength, WriteFluxPos(slot, 0, Patterned(0, kLength).data(), kLength));
    }

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> faults{0};
    std::thread audio([&] {
        int16_t block[kBlock];
        for (long k = 0; !stop; k++) {
            for (short slot : {onDisk, inMemory}) {
                // Start positions run from 0 to 4031, so a block ends at 4095 at the latest and
                // always lies within the 4096 samples. The step of 61 spreads them: k = 66 gives
                // 4026 and k = 67 wraps to 55.
                long at = (k * 61) % (kLength - kBlock);
                // Seek, read and tell depend on one shared position, which the refill on the main
                // thread also moves. They must stay under a single hold of the lock, or the
                // position could change between them.
                StartFluxCriticalSection();
                int seek = SeekFlux(slot, at);
                long got = ReadFlux(block, kBlock, slot);
                long now = TellFlux(slot);
                EndFluxCriticalSection();
                if (seek != 0 || got != kBlock || now != at + kBlock) faults++;
                for (long i = 0; i < kBlock; i++)
                    if (block[i] != Pattern(at + i)) {
                        // Counts a block once, however many of its samples differ.
                        faults++;
                        break;
                    }
                reads++;
            }
        }
    });
    while (reads < 10) std::this_thread::yield();

    // The same values that already lie at 1000, so a reader finds the pattern whether it reads
    // before or after the refill.
    const std::vector<int16_t> refill = Patterned(1000, 256);
    for (long held : {40, 90, 150}) {
        std::vector<short> made;
        for (long i = 0; i < held; i++) {
            // Even i makes a file stream and odd i a memory stream, so both tables grow while the
            // reader runs.
            short slot = CreateFlux("Oth", 256, short(i % 2));
            ASSERT_NE(0, slot);
            EXPECT_EQ(256, WriteFluxPos(slot, 0, Patterned(i, 256).data(), 256));
            made.push_back(slot);
        }
        // Each stream starts its pattern at its own i, so samples that ended up in the wrong
        // stream would be noticed.
        for (size_t i = 0; i < made.size(); i++) EXPECT_EQ(Patterned(long(i), 256), Read(made[i], 0, 256));
        StartFluxCriticalSection();
        WriteFluxPos(onDisk, 1000, refill.data(), 256);
        WriteFluxPos(inMemory, 1000, refill.data(), 256);
        EndFluxCriticalSection();
        for (short slot : made) DisposeFlux(slot);
    }
    // Waiting for ten more reads makes sure the reader also runs after the last streams have been
    // freed.
    long readsDuringWork = reads;
    while (reads < readsDuringWork + 10) std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(0, faults);
    // The last round holds 150 streams beside the two being read, so slot 152 at least was used
    // and the count is 153 or more.
    EXPECT_GT(nbFlux, 150);
    // Of those 150, 75 are files, and onDisk makes 76 open together.
    EXPECT_GT(nbFichTemp, 64);
    EXPECT_TRUE(alerts.messages().empty());
}
}  // namespace
