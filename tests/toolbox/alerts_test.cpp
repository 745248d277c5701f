// The alert and debugger-output record: empty unless asked for, and bounded while it is kept.
#include "toolbox/alerts.h"

#include <gtest/gtest.h>
#include <string>

namespace {
// A Pascal string: the first byte, 5, is the length of the text after it. The hex escape ends at
// the h, which is no hex digit.
const unsigned char kHello[] = "\x05hello";

// Silences both echoes for one test's scope. The destructor also runs when a failed ASSERT leaves
// the test early, so no recording carries over; it turns the echoes on whatever they were before.
struct Quiet {
    Quiet()
    {
        ToolboxSetAlertEcho(false);
        ToolboxSetDebugEcho(false);
    }
    ~Quiet()
    {
        ToolboxSetRecording(false);
        ToolboxSetAlertEcho(true);
        ToolboxSetDebugEcho(true);
    }
};

TEST(Alerts, NothingIsKeptUnlessRecordingWasAskedFor)
{
    Quiet quiet;
    ToolboxSetRecording(false);
    for (int i = 0; i < 100; i++) {
        ParamText(kHello, nullptr, nullptr, nullptr);
        EXPECT_EQ(1, Alert(128, nullptr));
        DebugStr(kHello);
    }
    EXPECT_TRUE(ToolboxRecordedAlerts().empty());
    EXPECT_TRUE(ToolboxRecordedDebugOutput().empty());

    ToolboxSetRecording(true);
    ParamText(kHello, nullptr, nullptr, nullptr);
    Alert(129, nullptr);
    DebugStr(kHello);
    // Exactly one entry shows that the hundred earlier alerts were not kept; the ASSERT also
    // guards the indexing below.
    ASSERT_EQ(1u, ToolboxRecordedAlerts().size());
    EXPECT_EQ(129, ToolboxRecordedAlerts()[0].alertID);
    EXPECT_EQ("hello", ToolboxRecordedAlerts()[0].params[0]);
    EXPECT_EQ(std::vector<std::string>{"hello"}, ToolboxRecordedDebugOutput());

    // Stopping the recording drops what it held.
    ToolboxSetRecording(false);
    EXPECT_TRUE(ToolboxRecordedAlerts().empty());
    EXPECT_TRUE(ToolboxRecordedDebugOutput().empty());
}

TEST(Alerts, TheRecordKeepsTheNewestEntriesUpToItsLimit)
{
    Quiet quiet;
    ToolboxSetRecording(true);
    // Ten more than the limit, so numbers 0 to 9 must drop out and 10 becomes the oldest kept.
    const int total = static_cast<int>(kToolboxRecordLimit) + 10;
    for (int i = 0; i < total; i++) {
        std::string text = std::to_string(i);
        // The length goes first and the digits follow, so 10 becomes 2, '1', '0'. Eight bytes
        // leave room for seven digits.
        unsigned char pascal[8] = {static_cast<unsigned char>(text.size())};
        text.copy(reinterpret_cast<char*>(pascal + 1), text.size());
        ParamText(pascal, nullptr, nullptr, nullptr);
        Alert(static_cast<short>(i), nullptr);
        DebugStr(pascal);
    }
    std::vector<AlertRecord> alerts = ToolboxRecordedAlerts();
    std::vector<std::string> lines = ToolboxRecordedDebugOutput();
    ASSERT_EQ(kToolboxRecordLimit, alerts.size());
    ASSERT_EQ(kToolboxRecordLimit, lines.size());
    // Entries run from oldest to newest.
    EXPECT_EQ(10, alerts.front().alertID);
    EXPECT_EQ(total - 1, alerts.back().alertID);
    EXPECT_EQ("10", lines.front());
    EXPECT_EQ(std::to_string(total - 1), lines.back());
}
}  // namespace
