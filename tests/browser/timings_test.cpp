// --timings: one line on standard error that splits the run's wall-clock time into its stages,
// each a measured share of the whole; without the switch the run says nothing of its times.
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

// Runs the browser on the example score; its standard error.
std::string RunBrowser(const ScratchFolder& root, const std::string& options)
{
    const std::string log = root.file("stderr.txt");
    std::string command = std::string("ZELVANE_HOME='") + ZV_BUNDLE_DIR + "' '" + ZV_BROWSER_PATH + "' '" + ZV_EXAMPLES_DIR +
                          "/rich.mus' --seconds 0.2 --shot '" + root.file("page.png") + "' " + options + " >/dev/null 2>'" + log + "'";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return ScratchFolder::read(log);
}

TEST(BrowserTimingsTest, TheSwitchSplitsTheRunIntoItsStages)
{
    ScratchFolder root;
    const std::string text = RunBrowser(root, "--timings");
    const size_t at = text.find("[timings] ");
    ASSERT_NE(std::string::npos, at) << text;
    double load = -1, import = -1, layout = -1, draw = -1, write = -1, total = -1;
    ASSERT_EQ(6, std::sscanf(text.c_str() + at,
                             "[timings] load %lf ms, import %lf ms, layout %lf ms, draw %lf ms, write %lf ms, total %lf ms",
                             &load, &import, &layout, &draw, &write, &total))
        << text.substr(at);
    for (double stage : {load, import, layout, draw, write}) EXPECT_GE(stage, 0.0);
    // A document was read and a picture written: neither took no time at all.
    EXPECT_GT(import, 0.0);
    EXPECT_GT(write, 0.0);
    // The stages do not overlap: together they fit in the whole (printing rounds each).
    EXPECT_LE(load + import + layout + draw + write, total + 0.5);
    EXPECT_TRUE(ScratchFolder::exists(root.file("page.png")));

    EXPECT_EQ(std::string::npos, RunBrowser(root, "").find("[timings]"));
}

}  // namespace
