// The clock, the deferred tasks and the sound channels with their WAV and null back ends.
#include "toolbox/clock.h"
#include "toolbox/sound/deferred_tasks.h"
#include "toolbox/sound/sound_manager.h"

#include "tests/support/scratch.h"
#include "tests/support/wav_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Clock instants are in nanoseconds, so 95 * kMs is 95 ms after the virtual clock's start.
constexpr uint64_t kMs = 1000000;

// Every test starts at instant 0, and time passes only through the clock's wait calls, so results
// do not depend on the machine's speed. The back end, the sound file and the clock are global
// settings and are put back after each test.
class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override { ToolboxUseVirtualClock(true, 0); }
    void TearDown() override
    {
        ToolboxSetSoundBackEnd(nullptr);
        ToolboxSetSoundFile(nullptr);
        ToolboxUseVirtualClock(false);
    }
};

TEST_F(VirtualClock, MovesOnlyWhenToldAndReadsInTicksAndMicroseconds)
{
    EXPECT_EQ(TickCount(), 0u);
    ToolboxClockWait(1000 * kMs);
    EXPECT_EQ(TickCount(), 60u);
    // This wait names an instant, while ToolboxClockWait takes a duration. 500 ms lies behind the
    // present 1000 ms, so the clock must stay and not run backwards, as the 1000000 microseconds
    // below confirm.
    ToolboxClockWaitUntil(500 * kMs);  // the past: nothing
    UnsignedWide us;
    Microseconds(&us);
    EXPECT_EQ(us.hi, 0u);
    EXPECT_EQ(us.lo, 1000000u);
    // 5000 s are 5000000000 microseconds, more than 4294967295, so the high half becomes 1 and the
    // low half 705032704.
    ToolboxUseVirtualClock(true, uint64_t(5000) * 1000 * kMs);  // beyond 32 bits of microseconds
    Microseconds(&us);
    EXPECT_EQ((uint64_t(us.hi) << 32 | us.lo), uint64_t(5000) * 1000 * 1000);
}

// The state of a clock driver that logs its runs: the first at next, then one every step
// nanoseconds, until left reaches 0.
struct Recorder {
    std::vector<std::pair<int, uint64_t>>* log;
    int name;
    uint64_t next;
    uint64_t step;
    int left;
};

uint64_t RecorderNext(void* c)
{
    Recorder* r = static_cast<Recorder*>(c);
    // UINT64_MAX tells the clock that nothing more is due.
    return r->left > 0 ? r->next : UINT64_MAX;
}

void RecorderRun(void* c)
{
    Recorder* r = static_cast<Recorder*>(c);
    r->log->push_back({r->name, ToolboxClockNanoseconds()});
    // The next instant must move on with each run, or the clock would find the same work due
    // again.
    r->next += r->step;
    r->left--;
}

TEST_F(VirtualClock, RunsWorkInInstantOrderUpToTheDeadline)
{
    std::vector<std::pair<int, uint64_t>> log;
    // Runs at 10, 40, 70 and 100, while b runs at 25, 50, 75 and 100. The two must be merged by
    // time and not run one driver after the other.
    Recorder a{&log, 1, 10, 30, 100};
    Recorder b{&log, 2, 25, 25, 100};
    int ia = ToolboxAddClockDriver({RecorderNext, RecorderRun, &a});
    int ib = ToolboxAddClockDriver({RecorderNext, RecorderRun, &b});
    ToolboxClockWaitUntil(75);
    // Work due at the deadline itself runs.
    std::vector<std::pair<int, uint64_t>> expected{{1, 10}, {2, 25}, {1, 40}, {2, 50}, {1, 70}, {2, 75}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(ToolboxClockNanoseconds(), 75u);
    // Both drivers are due next at 100. With the first removed, only the second may run then. The
    // clock holds pointers to these locals, so both must be removed before the test returns.
    ToolboxRemoveClockDriver(ia);
    ToolboxClockWaitUntil(100);
    EXPECT_EQ(log.back(), (std::pair<int, uint64_t>{2, 100}));
    ToolboxRemoveClockDriver(ib);
}

TEST(DeferredTasks, RunOnOneOtherThreadInOrder)
{
    // Static because the routine is passed as a plain function pointer, and a lambda that captures
    // cannot become one. As statics outlive the test, the list is cleared first for repeated runs.
    static std::vector<long> order;
    static std::thread::id where;
    order.clear();
    auto routine = [](long p) {
        where = std::this_thread::get_id();
        order.push_back(p);
    };
    DeferredTask tasks[3] = {};
    for (int i = 0; i < 3; i++) {
        tasks[i].qType = dtQType;
        tasks[i].dtAddr = NewDeferredTaskUPP(routine);
        tasks[i].dtParam = 10 + i;
        ASSERT_EQ(DTInstall(&tasks[i]), noErr);
    }
    // The other thread writes order and where, so they may be read only after this wait. The tasks
    // are locals as well and must not go out of scope while still queued.
    DTWaitForTasks();
    EXPECT_EQ(order, (std::vector<long>{10, 11, 12}));
    EXPECT_NE(where, std::this_thread::get_id());

    DeferredTask wrong = {};
    wrong.qType = 1;
    wrong.dtAddr = routine;
    EXPECT_EQ(DTInstall(&wrong), vTypErr);
    EXPECT_EQ(DTInstall(nullptr), vTypErr);
}

// A double buffer whose double-back writes a running frame number into both channels.
struct Counter {
    SndDoubleBufferHeader header{};
    SndDoubleBuffer buffers[2]{};
    std::vector<int16_t> data[2];
    // Atomic because the device thread counts here while RealClock's test thread polls the value.
    std::atomic<long> backs{0};
    // Starts at 1 so that the first written frame can be told from the zeros the buffers are made
    // with.
    int16_t next = 1;
    long lastAfter = -1;  // mark the buffer after this many double-backs the last

    // The header and the buffers keep pointers into this object and to the object itself, so a
    // Counter must stay where it was built and must outlive the play.
    explicit Counter(long frames)
    {
        header.dbhNumChannels = 2;
        header.dbhSampleSize = 16;
        // The rate is 16.16 fixed point. 44100 << 16 is 2890137600, too large for a signed 32-bit
        // value, hence the unsigned constant.
        header.dbhSampleRate = 44100u << 16;
        for (int i = 0; i < 2; i++) {
            data[i].assign(size_t(2 * frames), 0);
            buffers[i].dbNumFrames = frames;
            buffers[i].dbFlags = dbBufferReady;
            buffers[i].dbSoundData = reinterpret_cast<char*>(data[i].data());
            buffers[i].dbUserInfo[0] = reinterpret_cast<long>(this);
            header.dbhBufferPtr[i] = &buffers[i];
        }
        header.dbhDoubleBack = DoubleBack;
    }

    // Static so that it can serve as a plain callback; it finds its Counter through dbUserInfo[0].
    // The numbering continues from buffer to buffer, so a lost or repeated buffer shows as a jump
    // in the output.
    static void DoubleBack(SndChannelPtr, SndDoubleBuffer* b)
    {
        Counter* c = reinterpret_cast<Counter*>(b->dbUserInfo[0]);
        int16_t* s = reinterpret_cast<int16_t*>(b->dbSoundData);
        for (long i = 0; i < b->dbNumFrames; i++) s[2 * i] = s[2 * i + 1] = c->next++;
        long n = ++c->backs;
        // The count starts at 1, so the default lastAfter of -1 never matches and the play goes on
        // until the channel is disposed of.
        b->dbFlags = dbBufferReady | (n == c->lastAfter ? dbLastBuffer : 0);
    }
};

TEST_F(VirtualClock, WavBackEndWritesEveryBufferAtTheInstantItEnds)
{
    ScratchFolder scratch;
    std::string path = scratch.file("out.wav");
    ToolboxSetSoundFile(path.c_str());
    SndChannelPtr channel = nullptr;
    ASSERT_EQ(SndNewChannel(&channel, sampledSynth, initStereo, nullptr), noErr);
    EXPECT_STREQ(ToolboxSoundBackEndInUse(), "wav");
    Counter counter(441);  // 10 ms per buffer
    ASSERT_EQ(SndPlayDoubleBuffer(channel, &counter.header), noErr);

    ToolboxClockWaitUntil(95 * kMs);  // nine buffers end before 95 ms
    EXPECT_EQ(counter.backs.load(), 9);
    EXPECT_EQ(ToolboxSoundFileFrames(), 9u * 441);

    // Given at 95 ms, in the middle of the tenth period. The periods ending at 100 and 110 ms come
    // out silent, and the waiting buffer is kept for later.
    SndCommand pause{pauseCmd, 0, 0};
    ASSERT_EQ(SndDoImmediate(channel, &pause), noErr);
    SCStatus status;
    ASSERT_EQ(SndChannelStatus(channel, sizeof status, &status), noErr);
    EXPECT_TRUE(status.scChannelPaused);
    ToolboxClockWaitUntil(115 * kMs);  // two periods of silence, no double-back
    EXPECT_EQ(counter.backs.load(), 9);
    SndCommand resume{resumeCmd, 0, 0};
    SndDoImmediate(channel, &resume);
    // Each 16-bit half sets one side: 0x80 is 128, half of the full 256.
    SndCommand half{volumeCmd, 0, 0x00800080};
    SndDoImmediate(channel, &half);
    ToolboxClockWaitUntil(125 * kMs);
    EXPECT_EQ(SndDisposeChannel(channel, true), noErr);
    // Until it is closed the file is written under a hidden name: a run killed meanwhile leaves
    // no sound cut short under its own.
    EXPECT_FALSE(ScratchFolder::exists(path));
    ToolboxCloseSoundFile();
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(scratch.path()), std::filesystem::directory_iterator()))
        << "the file alone, the hidden one renamed";

    WavContents w = ReadWav(path);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.rate, 44100u);
    // Nine periods before the pause, two silent ones and the one that ends at 120 ms.
    ASSERT_EQ(w.Frames(), 12u * 441);
    // The RIFF size leaves out its own 8 bytes, so of the 44-byte header 36 are counted on top of
    // the data.
    EXPECT_EQ(w.riffSize, w.dataSize + 36);
    // Buffer 0 and 1 were the silence they were made with; then the numbers in order.
    EXPECT_EQ(w.At(0, 0), 0);
    EXPECT_EQ(w.At(882, 0), 1);
    // Of the nine buffers two were silent, so seven numbered ones end here, at 7 * 441 = 3087.
    EXPECT_EQ(w.At(9 * 441 - 1, 1), 7 * 441);
    EXPECT_EQ(WavRms(w, 0, 9 * 441, 2 * 441), 0.0);  // paused
    // The play resumes with 3088, the number after the last one heard, so the pause lost nothing.
    // At half volume that is 1544.
    EXPECT_EQ(w.At(11 * 441, 0), (7 * 441 + 1) / 2);  // half volume
}

TEST_F(VirtualClock, LastBufferEndsThePlay)
{
    ToolboxSetSoundBackEnd("null");
    SndChannelPtr channel = nullptr;
    ASSERT_EQ(SndNewChannel(&channel, sampledSynth, initStereo, nullptr), noErr);
    Counter counter(100);
    // Buffers 0 and 1 take turns: double-backs 1 and 2 refill both, and the third marks buffer 0
    // as the last. Buffer 1 is still to be played and gives the fourth, then buffer 0 plays out
    // without another.
    counter.lastAfter = 3;
    ASSERT_EQ(SndPlayDoubleBuffer(channel, &counter.header), noErr);
    EXPECT_EQ(SndPlayDoubleBuffer(channel, &counter.header), siDeviceBusyErr);
    ToolboxClockWait(1000 * kMs);
    // The buffer marked last still plays; the other one, handed back before it, too.
    EXPECT_EQ(counter.backs.load(), 4);
    SCStatus status;
    SndChannelStatus(channel, sizeof status, &status);
    EXPECT_FALSE(status.scChannelBusy);
    SndDisposeChannel(channel, true);
}

TEST_F(VirtualClock, ChoosesABackEndThatCanPlay)
{
    struct Case {
        const char* asked;
        bool file;
        const char* used;
    };
    ScratchFolder scratch;
    for (Case c : {Case{"null", true, "null"}, Case{"wav", true, "wav"}, Case{"wav", false, "null"},
                   Case{"alsa", true, "wav"}, Case{"alsa", false, "null"}, Case{"", true, "wav"}}) {
        ToolboxSetSoundBackEnd(c.asked);
        std::string path = scratch.file("choice.wav");
        ToolboxSetSoundFile(c.file ? path.c_str() : nullptr);
        SndChannelPtr channel = nullptr;
        ASSERT_EQ(SndNewChannel(&channel, sampledSynth, initStereo, nullptr), noErr) << c.asked;
        EXPECT_STREQ(ToolboxSoundBackEndInUse(), c.used) << c.asked << " " << c.file;
        // Disposed of in every round, so that the next channel chooses its back end anew from the
        // settings just made.
        SndDisposeChannel(channel, true);
    }
}

TEST_F(VirtualClock, RefusesWhatItCannotPlay)
{
    SndChannelPtr channel = nullptr;
    EXPECT_EQ(SndNewChannel(&channel, 1, initStereo, nullptr), badChannel);
    EXPECT_EQ(SndNewChannel(nullptr, sampledSynth, initStereo, nullptr), badChannel);
    ToolboxSetSoundBackEnd("null");
    ASSERT_EQ(SndNewChannel(&channel, sampledSynth, initStereo, nullptr), noErr);
    Counter counter(100);
    EXPECT_EQ(SndPlayDoubleBuffer(channel, nullptr), paramErr);
    counter.header.dbhSampleSize = 12;
    EXPECT_EQ(SndPlayDoubleBuffer(channel, &counter.header), badFormat);
    // Made valid again before the channel count is spoiled, so that the second refusal can come
    // only from the three channels.
    counter.header.dbhSampleSize = 16;
    counter.header.dbhNumChannels = 3;
    EXPECT_EQ(SndPlayDoubleBuffer(channel, &counter.header), badFormat);
    EXPECT_EQ(SndDisposeChannel(channel, true), noErr);
    SCStatus status;
    EXPECT_EQ(SndChannelStatus(nullptr, sizeof status, &status), badChannel);
}

// Runs outside the fixture and so on the real clock, which is why it has to reset the back end
// itself at the end.
TEST(RealClock, NullBackEndKeepsTimeOnItsDeviceThread)
{
    ToolboxSetSoundBackEnd("null");
    SndChannelPtr channel = nullptr;
    ASSERT_EQ(SndNewChannel(&channel, sampledSynth, initStereo, nullptr), noErr);
    Counter counter(441);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(SndPlayDoubleBuffer(channel, &counter.header), noErr);
    while (counter.backs.load() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Five buffers of 10 ms are handed back no sooner than their time.
    EXPECT_GE(elapsed, std::chrono::milliseconds(45));
    // The device thread calls back into counter, so the channel must be gone before that local is
    // destroyed.
    EXPECT_EQ(SndDisposeChannel(channel, true), noErr);
    ToolboxSetSoundBackEnd(nullptr);
}

}  // namespace
