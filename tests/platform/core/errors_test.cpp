// Alerts and traces: what reaches the user, what only a DEBUG instance writes, and messages
// raised away from the main thread.
#include "platform/core/errors.h"

#include "tests/support/scratch.h"
#include "toolbox/alerts.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {
// Errors, warnings and traces are raised on purpose while an AlertCapture collects them, so that
// tests can compare what the user would see with what is only traced. The code under test keeps
// global state: the trace flag, the newer-version flag, the alert handler, messages queued by
// other threads and the cause of the last fatal error. Tests therefore set or empty what they
// depend on. TraceFlag turns tracing on for one scope and sets it to 0 on leaving, even when an
// assertion ends the test early.
struct TraceFlag {
    explicit TraceFlag(int16_t on) { IsPlugTrace = on; }
    ~TraceFlag() { IsPlugTrace = 0; }
};

// With no handler installed the answer is 1. The message fills the first alert parameter and the
// second stays empty.
TEST(Errors, CollapseShowsAlert300WithTheMessageCutTo255Characters)
{
    AlertCapture alerts;
    std::string longText(300, 'x');
    EXPECT_EQ(1, Collapse("%s", longText.c_str()));
    std::vector<AlertRecord> shown = ToolboxRecordedAlerts();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(300, shown[0].alertID);
    EXPECT_EQ(std::string(255, 'x'), shown[0].params[0]);
    EXPECT_EQ("", shown[0].params[1]);
}

TEST(Errors, CollapseReturnsTheItemTheUserChose)
{
    AlertCapture alerts;
    // The handler plays the user and picks item 2. It is global, so it is taken out again once the
    // call is done.
    ToolboxSetAlertHandler([](const AlertRecord&) -> short { return 2; });
    EXPECT_EQ(2, Collapse("Read error on '%s'", "a.mus"));
    ToolboxSetAlertHandler(nullptr);
    EXPECT_EQ(std::vector<std::string>{"Read error on 'a.mus'"}, alerts.messages());
}

TEST(Errors, BigBadErrorNamesSourceAndCode)
{
    AlertCapture alerts;
    BigBadError("SolFiles", 4);
    EXPECT_EQ(std::vector<std::string>{"BIG_BAD_ERROR SolFiles 4"}, alerts.messages());
}

TEST(Errors, TracesOnlyWhileTheTraceFlagIsOn)
{
    AlertCapture alerts;
    // With the flag off, neither the trace nor the warning leaves anything, and Collapse still
    // alerts but adds no trace.
    PlugTrace("hidden %d", 1);
    Avertissement(0, 0, "hidden too");
    Collapse("shown");
    EXPECT_TRUE(alerts.traces().empty());

    TraceFlag on(1);
    PlugTrace("step %d", 2);
    Avertissement(0, 0, "Can't open the file '%s' for writing.", "x");
    Collapse("boom");
    // Each kind has its own trace form: a plain trace is bare, a warning gets a marker, and an
    // alert is repeated behind the word Collapse.
    std::vector<std::string> expected = {
        "step 2",
        "-- AVERTISSEMENT -- Can't open the file 'x' for writing.",
        "Collapse : boom",
    };
    EXPECT_EQ(expected, alerts.traces());
    EXPECT_EQ((std::vector<std::string>{"shown", "boom"}), alerts.messages()) << "warnings show nothing";
}

TEST(Errors, MessagesFromAnotherThreadWaitForTheMainThread)
{
    AlertCapture alerts;
    short answer = 0;
    std::thread audio([&answer] { answer = Collapse("ReadFlux:read error"); });
    // The join comes before answer is read, so the thread's write is complete. The thread got 1
    // without waiting for a user.
    audio.join();
    EXPECT_EQ(1, answer);
    EXPECT_TRUE(alerts.messages().empty()) << "nothing is shown from the audio task";
    // The next alert on the main thread first delivers what was waiting, so the older message
    // comes out ahead of the new one.
    Collapse("next");
    EXPECT_EQ((std::vector<std::string>{"ReadFlux:read error", "next"}), alerts.messages());

    alerts.clear();
    std::thread([] { Collapse("queued"); }).join();
    // Flushing delivers the queue without needing a new message.
    FlushCollapseQueue();
    EXPECT_EQ(std::vector<std::string>{"queued"}, alerts.messages());
}

TEST(Errors, OnlyTheNewerVersionWarningSetsItsFlag)
{
    FichierTropRecent = 0;
    AvertissementVrac(260);
    EXPECT_EQ(0, FichierTropRecent);
    AvertissementVrac(261);
    EXPECT_EQ(1, FichierTropRecent);
    FichierTropRecent = 0;
}
// Fatal errors: words of their own are an alert; a code's words go to the trace and are kept as the
// cause of the failure that the code's caller returns (reported once, higher up).
TEST(Errors, FatalErrorsReachTheUserOnce)
{
    AlertCapture alerts;
    TraceFlag on(1);
    ErreurGrave("Can't find the language resources.");
    // A null text still alerts, with a general sentence in place of the missing words.
    ErreurGrave(nullptr);
    EXPECT_EQ((std::vector<std::string>{"Can't find the language resources.", "A fatal error stopped the operation."}),
              alerts.messages());

    alerts.clear();
    // Any cause left by earlier calls is dropped first, so the empty string is a known start.
    OublieErreurGrave();
    EXPECT_EQ("", DerniereErreurGrave());
    // Code 17 has no words of its own and falls back to its number; its trace reads "-- FATAL 17
    // -- fatal error 17".
    const struct {
        int code;
        const char* cause;
    } cases[] = {
        {443, "it is not a score file of this system"},
        {331, "the score file is damaged (its check block does not match)"},
        {405, "no memory for the zeros that fill a temporary file"},
        {17, "fatal error 17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Without this, the traces of earlier codes would pile up and the one-line comparison
        // below would fail.
        alerts.clear();
        ErreurGraveVrac(c.code);
        EXPECT_EQ(c.cause, DerniereErreurGrave());
        EXPECT_TRUE(alerts.messages().empty());
        EXPECT_EQ(std::vector<std::string>{"-- FATAL " + std::to_string(c.code) + " -- " + c.cause}, alerts.traces());
    }
    // The cause held here is still that of code 17, the last case, so reading the words of 443
    // afterwards proves that the other thread replaced it.
    std::thread([] { ErreurGraveVrac(443); }).join();
    EXPECT_EQ("it is not a score file of this system", DerniereErreurGrave()) << "kept from any thread";
    OublieErreurGrave();
    EXPECT_EQ("", DerniereErreurGrave());

    alerts.clear();
    // These two trace only their number, and only because the flag set at the top of the test is
    // still on.
    InformationDebrayableVrac(404);
    AvertissementVrac(581);
    EXPECT_EQ((std::vector<std::string>{"-- INFORMATION 404 --", "-- AVERTISSEMENT 581 --"}), alerts.traces());
    EXPECT_TRUE(alerts.messages().empty());
}
}  // namespace
