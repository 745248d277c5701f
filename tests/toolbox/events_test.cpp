// Event polls and tick waits on the virtual clock: waits that poll the clock end, Delay ends at
// the tick it promises and lets the clock's work run on the way.
#include "toolbox/clock.h"
#include "toolbox/events.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TickWaits : public ::testing::Test {
protected:
    void SetUp() override { ToolboxUseVirtualClock(true, 0); }
    void TearDown() override { ToolboxUseVirtualClock(false); }
};

TEST_F(TickWaits, APollingWaitEnds)
{
    // The classic modal wait: poll until the clock reads an instant.
    uint32_t end = TickCount() + 10;
    int polls = 0;
    EventRecord event;
    while (TickCount() < end && polls < 1000) {
        EXPECT_FALSE(EventAvail(everyEvent, &event));
        polls++;
    }
    EXPECT_EQ(10, polls) << "each poll lets exactly one tick pass";
    EXPECT_EQ(nullEvent, event.what);
    EXPECT_EQ(end, event.when);
}

TEST_F(TickWaits, DelayEndsAtTheTickItPromises)
{
    struct Case {
        uint64_t startNanoseconds;
        unsigned long ticks;
        uint32_t finalTick;
    };
    // From a tick's start, from the middle of one and from its last nanosecond.
    const Case cases[] = {
        {0, 0, 0}, {0, 1, 1}, {0, 60, 60}, {25000000, 1, 2}, {16666666, 3, 3}, {1000000000ULL * 3600, 6, 216006},
    };
    for (const Case& c : cases) {
        ToolboxUseVirtualClock(true, c.startNanoseconds);
        unsigned long finalTicks = 12345;
        Delay(c.ticks, &finalTicks);
        EXPECT_EQ(c.finalTick, finalTicks) << c.startNanoseconds << " + " << c.ticks;
        EXPECT_EQ(c.finalTick, TickCount());
        if (c.ticks > 0) {
            // Not one instant longer than needed.
            EXPECT_LT(ToolboxClockNanoseconds() * 60, (uint64_t(c.finalTick) * 1000000000ULL) + 60);
        }
    }
}

TEST_F(TickWaits, DelayRunsTheWorkDueMeanwhile)
{
    struct Work {
        std::vector<uint64_t> instants;
        std::vector<uint64_t> ranAt;
    } work{{5000000, 40000000, 900000000}, {}};
    ToolboxClockDriver driver{
        [](void* c) {
            auto* w = static_cast<Work*>(c);
            return w->ranAt.size() < w->instants.size() ? w->instants[w->ranAt.size()] : UINT64_MAX;
        },
        [](void* c) { static_cast<Work*>(c)->ranAt.push_back(ToolboxClockNanoseconds()); }, &work};
    int id = ToolboxAddClockDriver(driver);
    Delay(3, nullptr);  // to 50 ms: the first two are due, the third is not
    EXPECT_EQ((std::vector<uint64_t>{5000000, 40000000}), work.ranAt);
    ToolboxRemoveClockDriver(id);
}

// The input the program polls: the buttons, the keys held and the mouse, from the state the
// tests set or from a source read before every poll.
class PolledInput : public ::testing::Test {
protected:
    void TearDown() override
    {
        ToolboxSetInputPoll(nullptr);
        ToolboxSetInput(ToolboxInput{});
    }
};

TEST_F(PolledInput, ButtonsAndKeysReadTheirBits)
{
    struct Case {
        uint32_t buttons;
        bool button;
        uint32_t state;
    };
    // Bit 0 main, bit 1 secondary; any other bit is no button of the mouse's.
    for (Case c : {Case{0, false, 0}, Case{1, true, 1}, Case{2, true, 2}, Case{3, true, 3}, Case{4, false, 0}}) {
        ToolboxInput input = {};
        input.buttons = c.buttons;
        ToolboxSetInput(input);
        EXPECT_EQ(c.button, Button() != 0) << c.buttons;
        EXPECT_EQ(c.button, StillDown() != 0) << c.buttons;
        EXPECT_EQ(c.state, GetCurrentButtonState()) << c.buttons;
    }
    ToolboxInput input = {};
    input.keys[1] = 1u << (56 - 32);  // shift
    input.keys[3] = 1u << (127 - 96);
    ToolboxSetInput(input);
    KeyMap keys = {};
    GetKeys(keys);
    EXPECT_TRUE(ToolboxKeyHeld(keys, 56));
    EXPECT_TRUE(ToolboxKeyHeld(keys, 127));
    for (int code : {0, 55, 57, 59, 88, 126, -1, 128}) EXPECT_FALSE(ToolboxKeyHeld(keys, code)) << code;
}

TEST_F(PolledInput, ALoopWaitingForTheReleaseEndsWhenItsSourceLetsGo)
{
    // The source moves the mouse on each poll and lets the button go at the fifth.
    static int polls;
    polls = 0;
    ToolboxSetInputPoll([](ToolboxInput* input) {
        polls++;
        input->where = Point{10, int16_t(100 + polls)};
        input->buttons = polls < 5 ? 1 : 0;
        input->keys[1] = 1u << (55 - 32);
    });
    int loops = 0;
    while (StillDown() && loops < 100) loops++;
    EXPECT_EQ(4, loops);
    EXPECT_EQ(5, polls) << "read once per poll";
    Point where;
    GetMouse(&where);
    EXPECT_EQ(106, where.h);
    EXPECT_EQ(10, where.v);
    KeyMap keys = {};
    GetKeys(keys);
    EXPECT_TRUE(ToolboxKeyHeld(keys, 55));
    // With no source the state stays as the last poll left it.
    ToolboxSetInputPoll(nullptr);
    EXPECT_FALSE(Button());
    GetMouse(&where);
    EXPECT_EQ(107, where.h);
}

}  // namespace
