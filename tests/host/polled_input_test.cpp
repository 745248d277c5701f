// The input the plug-in polls from the browser's services record: the mouse point in page
// pixels, the button bits and the key map, each read where the program asks, never an event.
#include "host/commands/transport.h"
#include "host/events/events.h"
#include "tests/host/host_fixture.h"
#include "toolbox/clock.h"
#include "toolbox/events.h"

#include <cstddef>

namespace {

uint64_t gBrowserMicroseconds = 0;
uint64_t gLastPollAt = 0;
int gPolls = 0;

class PolledInputTest : public HostTest {
protected:
    void SetUp() override
    {
        record_ = {};
        record_.size = uint16_t(sizeof record_);
        record_.version = kZvHostServicesInputVersion;
        record_.microseconds = [] { return gBrowserMicroseconds; };
        record_.pollInput = [](uint64_t at) {
            gPolls++;
            gLastPollAt = at;
        };
        gBrowserMicroseconds = 0;
        gPolls = 0;
        browser_.services = &record_;
        HostTest::SetUp();
    }
    void TearDown() override
    {
        HostTest::TearDown();
        ToolboxSetInput(ToolboxInput{});
    }
    NPZvHostServices record_ = {};
};

TEST_F(PolledInputTest, PollsReadTheRecordAtTheProgramsClock)
{
    record_.mouseX = 70;
    record_.mouseY = 40;
    record_.buttons = 2;
    record_.keyMap[1] = 1u << (56 - 32);
    EXPECT_TRUE(Button());
    EXPECT_EQ(2u, GetCurrentButtonState());
    KeyMap keys;
    GetKeys(keys);
    EXPECT_TRUE(ToolboxKeyHeld(keys, 56));
    EXPECT_FALSE(ToolboxKeyHeld(keys, 55));
    // A wait of the program's runs its clock ahead of the browser's: the poll says how far.
    Delay(30, nullptr);
    gPolls = 0;
    record_.buttons = 0;
    EXPECT_FALSE(StillDown());
    EXPECT_EQ(1, gPolls);
    EXPECT_EQ(ToolboxClockNanoseconds() / 1000, gLastPollAt);
    EXPECT_GE(gLastPollAt, 500000u);

    // The instance reads the point in its own area: the window's place on the page is taken off.
    auto instance = New({});
    SetWindow(instance.get(), 20, 10, 400, 300);
    Point where{};
    PlugGetMouse(instance->record(), &where);
    EXPECT_EQ(50, where.h);
    EXPECT_EQ(30, where.v);
    Destroy(instance);
}

TEST_F(PolledInputTest, ADragFollowsTheRecordAndEndsAtItsRelease)
{
    auto instance = New({});
    SetWindow(instance.get(), 20, 10, 400, 300);
    PlugInInstance* p = instance->record();
    p->stillDown = PlugInStillDownSplit;
    struct Step {
        int pageX;
        uint32_t buttons;
        int areaLeft;
    };
    // The secondary button drags as the main one does; the release ends the drag where it was.
    for (Step s : {Step{23, 1, 14}, Step{220, 1, 200}, Step{180, 2, 160}, Step{300, 0, 160}}) {
        record_.mouseX = s.pageX;
        record_.mouseY = 15;
        record_.buttons = s.buttons;
        PlugInIdle(p);
        EXPECT_EQ(s.areaLeft, p->areaLeft) << s.pageX;
    }
    EXPECT_EQ(nullptr, p->stillDown);
    Destroy(instance);
}

TEST_F(PolledInputTest, AFirstVersionRecordGivesTheClockAlone)
{
    NP_Shutdown();
    record_.version = 1;
    record_.size = uint16_t(offsetof(NPZvHostServices, mouseX));
    ASSERT_EQ(NPERR_NO_ERROR, NP_Initialize(&browser_.functions));
    EXPECT_NE(nullptr, browserHostServices) << "still taken for its clock";
    record_.buttons = 1;
    ToolboxSetMouse(Point{1, 2}, false);
    EXPECT_FALSE(Button()) << "the host's own state, not fields the record does not have";
    EXPECT_EQ(0, gPolls);
}

}  // namespace
