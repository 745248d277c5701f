// The play list's six modes heard through the headless browser: an archive of three scores of
// 4, 6 and 10 seconds, started by an event script (a click in the instance, then the space bar),
// and a page script noting each entry as it starts (its duration tells which) and the entry
// shown when the music has stopped for good.
#include "browser/browser.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

struct ListRun {
    std::vector<long> starts;  // the duration of each entry that began to play, in order
    std::string last;          // the last line: "stopped D" or "playing D"
};

ListRun PlayList(const ScratchFolder& folder, int mode, double seconds)
{
    const std::string page = folder.write("list.html", R"(<embed src="three.zva" width="640" height="400" LIST_PLAY_MODE=")" +
                                                           std::to_string(mode) + R"(">
        <script>
        var s = document.embeds[0], was = "stopped 0";
        setInterval(function () {
            var now = (s.playedposition >= 0 ? "playing " : "stopped ") + s.totalduration;
            if (now != was && now.indexOf("playing") == 0) console.log("start " + s.totalduration);
            if (now != was) console.log(now);
            was = now;
        }, 100);
        </script>)");
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    setenv("ZELVANE_SOUND", "null", 1);
    std::string html, error;
    Page parsed;
    EXPECT_TRUE(ReadBoundedFile(page, 1 << 20, &html, &error) && ParsePage(html, &parsed, &error)) << error;
    BrowserOptions options;
    options.pluginPath = std::string(ZV_BUNDLE_DIR) + "/libzelvane_plugin.so";
    options.seconds = 0;
    options.log = false;
    EventScript events;
    // The click lands on the grey desk beside the sheet: it only gives the instance the keys.
    EXPECT_TRUE(ParseEventScript("0.1 click 240 300\n0.3 key space\n", &events, &error)) << error;
    HeadlessBrowser browser(options);
    EXPECT_TRUE(browser.Load(&error)) << error;
    EXPECT_TRUE(browser.Open(parsed, folder.path(), &error)) << error;
    EXPECT_TRUE(browser.RunEvents(events, seconds, &error)) << error;
    EXPECT_TRUE(browser.Failures().empty());
    browser.Close();
    ListRun run;
    for (const std::string& line : browser.ScriptLog()) {
        long duration = 0;
        if (std::sscanf(line.c_str(), "console start %ld", &duration) == 1) run.starts.push_back(duration);
        else if (line.rfind("console ", 0) == 0) run.last = line.substr(8);
    }
    return run;
}

class PlayListModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string examples = ZV_EXAMPLES_DIR;
        const std::string command = std::string("'") + ZV_MAKE_ARCHIVE_PATH + "' '" + folder_.file("three.zva") + "' '" +
                                    examples + "/minimal.mus' '" + examples + "/scale.xml' '" + examples +
                                    "/tablature.mus' >/dev/null 2>&1";
        ASSERT_EQ(0, std::system(command.c_str()));
    }
    ScratchFolder folder_;
};

TEST_F(PlayListModes, EachModeTakesItsNextEntry)
{
    struct Case {
        int mode;
        std::vector<long> starts;  // the first ones
        const char* last;          // "" while it still plays
    };
    const Case cases[] = {
        {0, {4000}, "stopped 4000"},                                 // the entry alone
        {1, {4000, 4000, 4000, 4000}, ""},                          // the same again
        {2, {4000, 6000, 10000}, "stopped 10000"},                  // each in turn, then it stops
        {3, {4000, 6000, 10000, 4000, 6000, 10000}, ""},            // around again
        {5, {4000}, "stopped 6000"},                                // the next selected, not played
    };
    for (const Case& c : cases) {
        ListRun run = PlayList(folder_, c.mode, 40);
        ASSERT_GE(run.starts.size(), c.starts.size()) << "mode " << c.mode;
        EXPECT_EQ(c.starts, std::vector<long>(run.starts.begin(), run.starts.begin() + long(c.starts.size())))
            << "mode " << c.mode;
        if (c.last[0] != 0) {
            EXPECT_EQ(c.starts.size(), run.starts.size()) << "mode " << c.mode << ": nothing more plays";
            EXPECT_EQ(c.last, run.last) << "mode " << c.mode;
        }
    }
}

// In random order each entry plays once, then the marks are cleared and each plays once again;
// the browser's runs are repeatable, so the order is the same each time. Each entry plays at its
// own tempo: the one the space bar chose took the first entry's (10 s played as 16).
TEST_F(PlayListModes, RandomOrderPlaysEachEntryOnceThenClearsTheMarks)
{
    ListRun run = PlayList(folder_, 4, 50);
    ASSERT_GE(run.starts.size(), 6u);
    const std::set<long> all = {4000, 6000, 10000};
    EXPECT_EQ(all, std::set<long>(run.starts.begin(), run.starts.begin() + 3));
    EXPECT_EQ(all, std::set<long>(run.starts.begin() + 3, run.starts.begin() + 6));
    EXPECT_EQ(run.starts, PlayList(folder_, 4, 50).starts);
}

}  // namespace
