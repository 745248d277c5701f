// The event script: every line read before anything runs (a bad one is named by its number),
// then played on the virtual clock, each event logged with its time.
#include "browser/event_script.h"
#include "tests/support/image_compare.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

TEST(EventScriptTest, ReadsEachVerbWithItsTimeAndArguments)
{
    const std::string text =
        "# a user at the page\r\n"
        "\n"
        "0.5 click 100 60\n"
        "+0.25 down 7 8 secondary   # held\n"
        "+0 move 9 10\n"
        "1 up\n"
        "1.5 click 3 4 ticks 30 secondary\n"
        "2 key a\n"
        "2 key #\n"
        "2 key PageDown\n"
        "2 key space\n"
        "2.000001 hold shift\n"
        "3 release 127\n"
        "3 shot out/Page.PNG\n"
        "3 answer save /tmp/a b\n";
    EventScript script;
    std::string error;
    ASSERT_TRUE(ParseEventScript(text, &script, &error)) << error;
    ASSERT_EQ(13u, script.events.size());
    struct Expected {
        int line;
        uint64_t microseconds;
        ScriptVerb verb;
        int x, y;
        bool secondary;
        int ticks, keyCode;
        std::string characters;
    };
    const Expected expected[] = {
        {3, 500000, ScriptVerb::Click, 100, 60, false, 1, -1, ""},
        {4, 750000, ScriptVerb::Down, 7, 8, true, 1, -1, ""},
        {5, 750000, ScriptVerb::Move, 9, 10, false, 1, -1, ""},
        {6, 1000000, ScriptVerb::Up, 0, 0, false, 1, -1, ""},
        {7, 1500000, ScriptVerb::Click, 3, 4, true, 30, -1, ""},
        {8, 2000000, ScriptVerb::Key, 0, 0, false, 1, 0, "a"},
        {9, 2000000, ScriptVerb::Key, 0, 0, false, 1, 20, "#"},
        {10, 2000000, ScriptVerb::Key, 0, 0, false, 1, 121, "\xEF\x9C\xAD"},
        {11, 2000000, ScriptVerb::Key, 0, 0, false, 1, 49, " "},
        {12, 2000001, ScriptVerb::Hold, 0, 0, false, 1, 56, ""},
        {13, 3000000, ScriptVerb::Release, 0, 0, false, 1, 127, ""},
        {14, 3000000, ScriptVerb::Shot, 0, 0, false, 1, -1, ""},
        {15, 3000000, ScriptVerb::Answer, 0, 0, false, 1, -1, ""},
    };
    for (size_t i = 0; i < std::size(expected); i++) {
        const Expected& e = expected[i];
        const ScriptEvent& got = script.events[i];
        EXPECT_EQ(e.line, got.line) << i;
        EXPECT_EQ(e.microseconds, got.microseconds) << got.text;
        EXPECT_EQ(e.verb, got.verb) << got.text;
        EXPECT_EQ(e.x, got.x) << got.text;
        EXPECT_EQ(e.y, got.y) << got.text;
        EXPECT_EQ(e.secondary, got.secondary) << got.text;
        EXPECT_EQ(e.ticks, got.ticks) << got.text;
        EXPECT_EQ(e.keyCode, got.keyCode) << got.text;
        EXPECT_EQ(e.characters, got.characters) << got.text;
    }
    EXPECT_EQ("+0.25 down 7 8 secondary", script.events[1].text) << "the line without its comment";
    EXPECT_EQ("out/Page.PNG", script.events[11].file);
    EXPECT_EQ("save", script.events[12].kind);
    EXPECT_EQ((std::vector<std::string>{"/tmp/a", "b"}), script.events[12].arguments);
}

TEST(EventScriptTest, ABadLineIsNamedAndNothingIsKept)
{
    struct Case {
        std::string line;
        std::string why;  // a piece of the message
    };
    const Case cases[] = {
        {"1", "TIME VERB ARGS"},
        {"click 1 2", "bad time"},
        {"-1 up", "bad time"},
        {"1e3 up", "bad time"},
        {"0x10 up", "bad time"},
        {"inf up", "bad time"},
        {"nan up", "bad time"},
        {"1.2.3 up", "bad time"},
        {"++1 up", "bad time"},
        {". up", "bad time"},
        {"86401 up", "bad time"},
        {"+86400 up", "past 24 hours"},
        {"0.5 up", "before the line above"},
        {"2 jump 1 2", "unknown verb"},
        {"2 Click 1 2", "unknown verb"},
        {"2 click 1", "needs X Y"},
        {"2 click -1 2", "page pixels"},
        {"2 click 1 32768", "page pixels"},
        {"2 click 1.5 2", "page pixels"},
        {"2 click 1 2 ticks", "unexpected 'ticks'"},
        {"2 click 1 2 ticks 0", "ticks is a whole number"},
        {"2 click 1 2 ticks 216001", "ticks is a whole number"},
        {"2 click 1 2 secondary secondary", "unexpected 'secondary'"},
        {"2 down 1 2 ticks 3", "unexpected 'ticks'"},
        {"2 move 1 2 3", "nothing more"},
        {"2 up now", "up takes nothing"},
        {"2 key", "one key"},
        {"2 key a b", "one key"},
        {"2 key escape", "unknown key"},
        {"2 key \xC3\xA9", "unknown key"},
        {"2 hold alt", "unknown key"},
        {"2 hold 128", "unknown key"},
        {"2 release", "one key"},
        {"2 shot", "one FILE.png"},
        {"2 shot page.jpg", ".png"},
        {"2 shot .png", ".png"},
        {"2 answer", "KIND"},
        {"2 answer Save x", "lower-case"},
        {std::string("2 up\0", 5), "NUL"},
    };
    for (const Case& c : cases) {
        EventScript script;
        std::string error;
        // The bad line comes third, after a comment and a good line.
        EXPECT_FALSE(ParseEventScript("# start\n1 up\n" + c.line + "\n3 up\n", &script, &error)) << c.line;
        EXPECT_EQ(0u, error.rfind("line 3: ", 0)) << c.line << ": " << error;
        EXPECT_NE(std::string::npos, error.find(c.why)) << c.line << ": " << error;
        EXPECT_TRUE(script.events.empty()) << c.line;
    }
}

// Runs the browser on the example page with a script; its exit status and standard error.
int RunScript(const ScratchFolder& root, const std::string& script, const std::string& options, std::string* log,
              const std::string& document = "example.html")
{
    const std::string scriptFile = root.file("script.txt");
    std::ofstream(scriptFile, std::ios::binary) << script;
    const std::string errors = root.file("stderr.txt");
    std::string command = std::string("ZELVANE_HOME='") + ZV_BUNDLE_DIR + "' '" + ZV_BROWSER_PATH + "' '" + ZV_EXAMPLES_DIR +
                          "/" + document + "' --events '" + scriptFile + "' " + options + " >/dev/null 2>'" + errors + "'";
    int status = std::system(command.c_str());
    *log = ScratchFolder::read(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EventScriptTest, ABadScriptStopsBeforeTheRun)
{
    ScratchFolder root;
    std::string log;
    const std::string shot = root.file("page.png");
    EXPECT_EQ(2, RunScript(root, "0.5 click 100 60\n0.7 drag 1 2\n", "--shot '" + shot + "'", &log));
    EXPECT_NE(std::string::npos, log.find("script.txt: line 2: unknown verb 'drag'")) << log;
    EXPECT_EQ(std::string::npos, log.find("[event]")) << "nothing was played";
    EXPECT_EQ(std::string::npos, log.find("[browser] stream")) << "the page was not even opened";
    EXPECT_FALSE(ScratchFolder::exists(shot));
    EXPECT_EQ(2, RunScript(root, "", "--events '" + root.file("missing.txt") + "'", &log));
}

TEST(EventScriptTest, EventsArePlayedAndLoggedAtTheirTimes)
{
    ScratchFolder root;
    std::string log;
    const std::string shot = root.file("mid.png");
    // The page's first element starts at (10, 10); the margin beside it is no instance's.
    const std::string script = "0.5 click 100 60 ticks 30\n"
                               "+0.1 key right\n"
                               "0.7 click 3 3\n"
                               "0.8 hold shift\n"
                               "1 shot " + shot + "\n"
                               "1.2 answer save x\n"
                               "9 up\n";
    ASSERT_EQ(0, RunScript(root, script, "--seconds 1.5", &log)) << log;
    for (const char* line : {"[event] 0.500 0.5 click 100 60 ticks 30 -> instance 1\n",
                             "[event] 1.000 buttons up\n", "[event] 1.000 +0.1 key right -> instance 1\n",
                             "[event] 1.000 0.7 click 3 3 -> no instance there\n",
                             "[event] 1.200 1.2 answer save x queued\n",
                             "[event] 9.000 9 up (after the run's end: not played)\n"})
        EXPECT_NE(std::string::npos, log.find(line)) << line << "in\n" << log;
    // The click held 30 ticks: the lines due meanwhile wait for its release.
    EXPECT_LT(log.find("buttons up"), log.find("key right"));
    EXPECT_NE(std::string::npos, log.find("shot " + shot + " written")) << log;
    EXPECT_TRUE(ScratchFolder::exists(shot));
}

TEST(EventScriptTest, AKeyTypedInTheScriptTurnsThePage)
{
    ScratchFolder root;
    std::string log;
    const std::string before = root.file("before.png"), after = root.file("after.png"), back = root.file("back.png");
    const std::string script = "0.2 shot " + before + "\n0.3 click 400 500\n0.4 key pagedown\n0.6 shot " + after +
                               "\n0.7 key home\n0.9 shot " + back + "\n";
    ASSERT_EQ(0, RunScript(root, script, "", &log, "rich.mus")) << log;
    TestImage first, second, third;
    std::string error;
    ASSERT_TRUE(ReadPNGFile(before, &first, &error)) << error;
    ASSERT_TRUE(ReadPNGFile(after, &second, &error)) << error;
    ASSERT_TRUE(ReadPNGFile(back, &third, &error)) << error;
    ASSERT_EQ(first.width, second.width);
    ASSERT_EQ(first.height, second.height);
    // The sheet, below the title and the icon bar, turns; the whole picture comes back (the
    // icons' shadows stay inside their bar however often it is drawn again).
    size_t changed = 0, returned = 0;
    for (size_t i = 0; i < first.pixels.size(); i++) {
        if (i >= size_t(first.width) * 80) changed += first.pixels[i] != second.pixels[i];
        returned += first.pixels[i] != third.pixels[i];
    }
    EXPECT_GT(changed, first.pixels.size() / 50) << "the second page is shown";
    EXPECT_EQ(0u, returned) << "home brings the first page back as it was";
}

TEST(EventScriptTest, TheExampleScriptPlaysDragsZoomsScrollsAndStops)
{
    // The shots are named relative to the working folder: a scratch one.
    ScratchFolder root;
    const std::string errors = root.file("stderr.txt");
    const std::string command = "cd '" + root.path() + "' && ZELVANE_HOME='" + ZV_BUNDLE_DIR + "' '" + ZV_BROWSER_PATH +
                                "' '" + ZV_EXAMPLES_DIR + "/example.html' --events '" + ZV_EXAMPLES_DIR +
                                "/example-events.txt' >/dev/null 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    const std::string log = ScratchFolder::read(errors);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(std::string::npos, log.find("no instance there")) << log;
    EXPECT_EQ(std::string::npos, log.find("not played")) << log;
    const char* names[] = {"playing", "dragged", "zoomed", "scrolled", "stopped"};
    TestImage shots[5];
    for (int i = 0; i < 5; i++) {
        std::string error;
        ASSERT_TRUE(ReadPNGFile(root.file(std::string("example-") + names[i] + ".png"), &shots[i], &error)) << error;
    }
    // The first score's page area, below its bars: each step changes what it shows.
    auto differ = [&](const TestImage& a, const TestImage& b) {
        size_t n = 0;
        for (int y = 80; y < 620; y++)
            for (int x = 12; x < 630; x++) n += a.pixels[size_t(y) * size_t(a.width) + size_t(x)] != b.pixels[size_t(y) * size_t(b.width) + size_t(x)];
        return n;
    };
    for (int i = 0; i + 1 < 5; i++)
        EXPECT_GT(differ(shots[i], shots[i + 1]), 100u) << names[i] << " to " << names[i + 1];
}

TEST(PopupMenus, TheScriptsAnswerChoosesAnItem)
{
    const std::vector<PopupItem> items = {{"All", false, true}, {"Piano", true, true}, {"Harp", false, false}};
    EXPECT_EQ("All, *Piano, (Harp)", PopupItemsText(items));
    struct Case {
        std::vector<std::string> words;
        uint32_t chosen;
        const char* why;
    } cases[] = {
        {{"2"}, 2, ""},
        {{"All"}, 1, ""},
        {{"cancel"}, 0, "cancelled"},
        {{}, 0, "cancelled"},
        {{"4"}, 0, "item 4 is past the menu's 3; cancelled"},
        {{"0"}, 0, "item 0 is past the menu's 3; cancelled"},
        {{"99999999999999"}, 0, "no item \"99999999999999\"; cancelled"},
        {{"3"}, 0, "item 3 is disabled; cancelled"},
        {{"Grand", "piano"}, 0, "no item \"Grand piano\"; cancelled"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(c.chosen, PopupChoice(c.words, items, &why)) << c.why;
        EXPECT_EQ(c.why, why);
    }
}

}  // namespace
