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

}  // namespace
