// The headless browser with the real plug-in library: the example page's native score is
// streamed, laid on its page and drawn; a missing document shows the download error.
#include "browser/browser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

TEST(HeadlessBrowserTest, ShowsTheExamplePage)
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    Page page;
    std::string error;
    ASSERT_TRUE(ParsePage(R"(<embed src="rich.mus" width="300" height="400" TITLEBKCOLOR="FF0000" LOOK="MOON">
                             <embed src="missing.mus" width="300" height="100">)",
                          &page, &error));
    BrowserOptions options;
    options.pluginPath = std::string(ZV_BUNDLE_DIR) + "/libzelvane_plugin.so";
    options.chunkSize = 333;
    options.seconds = 0.3;
    options.log = false;
    HeadlessBrowser browser(options);
    ASSERT_TRUE(browser.Load(&error)) << error;
    ASSERT_TRUE(browser.Open(page, ZV_EXAMPLES_DIR, &error)) << error;
    EXPECT_EQ(2u, browser.InstanceCount());
    EXPECT_EQ(300000u, browser.Microseconds());
    std::vector<uint32_t> pixels = browser.PagePixels();
    int width = browser.PageWidth();
    ASSERT_EQ(320, width);
    ASSERT_EQ(10 + 400 + 10 + 100 + 10, browser.PageHeight());
    auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(0xFF0000u, at(250, 15)) << "the first instance's title bar";
    EXPECT_EQ(0xF4F4F4u, at(5, 5)) << "the page around the instances";
    // The paper of the first page is in the image background colour, the desktop around it grey.
    bool paper = false, desktop = false;
    for (int y = 60; y < 400; y++) {
        paper = paper || at(160, y) == 0xFFFFEEu;
        desktop = desktop || at(12, y) == 0x808080u;
    }
    EXPECT_TRUE(paper);
    EXPECT_TRUE(desktop);
    browser.Close();
}

// A score named on the command line by a path relative to the working folder is found and shown.
TEST(HeadlessBrowserTest, AScoreNamedRelativeToTheWorkingFolder)
{
    std::string shot = std::string(ZV_EXAMPLES_DIR) + "/relative-shot.png";
    std::remove(shot.c_str());
    std::string command = std::string("cd '") + ZV_EXAMPLES_DIR + "/..' && ZELVANE_HOME='" + ZV_BUNDLE_DIR + "' '" +
                          ZV_BROWSER_PATH + "' examples/minimal.mus --shot '" + shot + "' --seconds 0.2 2>&1 | grep -q '(cannot be read)'";
    EXPECT_NE(0, std::system(command.c_str())) << "the score was not found";
    struct stat st;
    EXPECT_EQ(0, stat(shot.c_str(), &st));
    std::remove(shot.c_str());
}

TEST(HeadlessBrowserTest, RefusesALibraryThatIsNoPlugIn)
{
    BrowserOptions options;
    options.pluginPath = "/nonexistent/libnothing.so";
    HeadlessBrowser browser(options);
    std::string error;
    EXPECT_FALSE(browser.Load(&error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
