// The headless browser shows one MusicXML score the same in every package the plug-in reads:
// each file, given alone on the command line, draws the page the plain document draws (below the
// title bar, which names the file and its size).
#include "browser/browser.h"
#include "browser/page.h"
#include "tests/import/musicxml/musicxml_packages.h"
#include "tests/support/scratch.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The page the browser draws for the file, or nothing when it could not be opened.
std::vector<uint32_t> PageOf(const ScratchFolder& folder, const std::string& name, std::vector<std::string>* failures,
                             size_t* width)
{
    BrowserOptions options;
    options.pluginPath = std::string(ZV_BUNDLE_DIR) + "/libzelvane_plugin.so";
    options.seconds = 0.2;
    options.log = false;
    HeadlessBrowser browser(options);
    std::string error;
    if (!browser.Load(&error) || !browser.Open(FullWindowPage(name, 500, 700), folder.path(), &error)) {
        ADD_FAILURE() << name << ": " << error;
        return {};
    }
    std::vector<uint32_t> pixels = browser.PagePixels();
    *failures = browser.Failures();
    *width = size_t(browser.PageWidth());
    browser.Close();
    return pixels;
}

TEST(BrowserPackagesTest, EveryPackageShowsThePlainDocumentsPage)
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    ScratchFolder folder;
    folder.write("score.xml", kSmallScore);
    std::vector<std::string> failures;
    size_t width = 0;
    std::vector<uint32_t> plain = PageOf(folder, "score.xml", &failures, &width);
    ASSERT_GE(plain.size(), size_t(500 * 700));
    EXPECT_TRUE(failures.empty());
    // The title bar shows the file's name and size; the music starts below it.
    const size_t below = width * 50;
    size_t inked = 0;
    for (size_t k = below; k < plain.size(); k++) inked += (plain[k] & 0xFFFFFF) < 0x404040;
    ASSERT_GT(inked, 150u) << "the plain document shows its music";
    for (const Package& p : Packages(kSmallScore)) {
        SCOPED_TRACE(p.name);
        folder.write(p.name, p.bytes);
        std::vector<uint32_t> pixels = PageOf(folder, p.name, &failures, &width);
        ASSERT_EQ(plain.size(), pixels.size());
        EXPECT_TRUE(failures.empty()) << failures[0];
        size_t differ = 0;
        for (size_t k = below; k < plain.size(); k++) differ += pixels[k] != plain[k];
        EXPECT_EQ(0u, differ);
    }
}

}  // namespace
