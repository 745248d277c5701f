// The headless browser with the real plug-in library: the example page's native score is
// streamed, laid on its page and drawn; a missing document shows the download error.
#include "browser/browser.h"
#include "browser/page.h"
#include "tests/support/wav_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <map>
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

// Each native score of the example page shows its music on its sheet: dark ink inside the area of
// the sheet's own colour (the one-measure score once showed a blank sheet in the charcoal colours,
// being a score without staves).
TEST(HeadlessBrowserTest, TheExamplePagesNativeScoresShowTheirMusic)
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    const char* elements[] = {
        R"(<embed src="rich.mus" width="640" height="480">)",
        R"(<object width="640" height="200" type="application/x-zelvane-music"><param name="SRC" value="minimal.mus">
           <param name="LOOK" value="MOON"><param name="COLOR_THEME" value="CHARCOAL"></object>)",
    };
    for (const char* element : elements) {
        Page page;
        std::string error;
        ASSERT_TRUE(ParsePage(element, &page, &error)) << error;
        BrowserOptions options;
        options.pluginPath = std::string(ZV_BUNDLE_DIR) + "/libzelvane_plugin.so";
        options.seconds = 0.3;
        options.log = false;
        HeadlessBrowser browser(options);
        ASSERT_TRUE(browser.Load(&error)) << error;
        ASSERT_TRUE(browser.Open(page, ZV_EXAMPLES_DIR, &error)) << error;
        std::vector<uint32_t> pixels = browser.PagePixels();
        const int width = browser.PageWidth(), height = browser.PageHeight();
        auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; };
        auto dark = [](uint32_t p) { return ((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80; };
        // The sheet: the box of the commonest light colour in the lower half, above the instance's
        // bottom edge (the bars above and the frame below share the paper's colours).
        const int low = height / 2, high = height - 20;
        std::map<uint32_t, int> counts;
        for (int y = low; y < high; y++)
            for (int x = 0; x < width; x++)
                if ((at(x, y) & 0xC0C0C0) == 0xC0C0C0) counts[at(x, y)]++;
        ASSERT_FALSE(counts.empty());
        uint32_t sheet = counts.begin()->first;
        for (auto [colour, n] : counts)
            if (n > counts[sheet]) sheet = colour;
        int left = width, right = -1, top = height, bottom = -1;
        for (int y = low; y < high; y++)
            for (int x = 0; x < width; x++)
                if (at(x, y) == sheet) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        // Up the sheet's left margin to its top edge.
        while (top > 0 && at(left, top - 1) == sheet) top--;
        int ink = 0;
        for (int y = top; y <= bottom; y++)
            for (int x = left; x <= right; x++) ink += dark(at(x, y)) ? 1 : 0;
        EXPECT_NE(0xF4F4F4u, sheet) << "the sheet is not the page around the instances";
        EXPECT_TRUE(left > 12 && right < width - 12) << "the sheet lies inside the desktop";
        EXPECT_GT(ink, 20) << element;
        browser.Close();
    }
}

// Every score of the example page is shown as a reader wants it in its area, its page the width of
// the area, not a thumbnail of the whole page in the middle of the desktop: low in each area, the
// sheet's colour spans nearly the area's width.
TEST(HeadlessBrowserTest, TheExamplePagesScoresFillTheirAreasWidth)
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    std::ifstream in(std::string(ZV_EXAMPLES_DIR) + "/example.html");
    std::stringstream html;
    html << in.rdbuf();
    Page page;
    std::string error;
    ASSERT_TRUE(ParsePage(html.str(), &page, &error)) << error;
    ASSERT_GE(page.elements.size(), 4u);
    BrowserOptions options;
    options.pluginPath = std::string(ZV_BUNDLE_DIR) + "/libzelvane_plugin.so";
    options.seconds = 0.3;
    options.log = false;
    HeadlessBrowser browser(options);
    ASSERT_TRUE(browser.Load(&error)) << error;
    ASSERT_TRUE(browser.Open(page, ZV_EXAMPLES_DIR, &error)) << error;
    const std::vector<uint32_t> pixels = browser.PagePixels();
    const int width = browser.PageWidth();
    auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; };
    // The elements stand one under the other, 10 pixels apart and from the page's edges.
    int top = 10;
    for (const PageElement& e : page.elements) {
        SCOPED_TRACE(e.source);
        ASSERT_GT(e.height, 60);
        ASSERT_LE(top + e.height, browser.PageHeight());
        std::map<uint32_t, int> counts;
        for (int y = top + e.height / 2; y < top + e.height - 12; y++)
            for (int x = 10; x < 10 + e.width; x++)
                if ((at(x, y) & 0xC0C0C0) == 0xC0C0C0) counts[at(x, y)]++;
        ASSERT_FALSE(counts.empty());
        uint32_t sheet = counts.begin()->first;
        for (auto [colour, n] : counts)
            if (n > counts[sheet]) sheet = colour;
        const int y = top + e.height - 16;
        int left = -1, right = -1;
        for (int x = 10; x < 10 + e.width; x++)
            if (at(x, y) == sheet) {
                if (left < 0) left = x;
                right = x;
            }
        EXPECT_GE(right - left + 1, e.width * 9 / 10) << "the sheet spans " << left << " to " << right;
        top += e.height + 10;
    }
    browser.Close();
}

// A score named on the command line by a path relative to the working folder is found and shown.
TEST(HeadlessBrowserTest, AScoreNamedRelativeToTheWorkingFolder)
{
    std::string shot = std::string(ZV_EXAMPLES_DIR) + "/relative-shot.png";
    std::remove(shot.c_str());
    std::string command = std::string("cd '") + ZV_EXAMPLES_DIR + "/..' && ZELVANE_HOME='" + ZV_BUNDLE_DIR + "' '" +
                          ZV_BROWSER_PATH + "' examples/minimal.mus --shot '" + shot + "' --seconds 0.2 2>/dev/null";
    EXPECT_EQ(0, std::system(command.c_str())) << "the score was not found";
    struct stat st;
    EXPECT_EQ(0, stat(shot.c_str(), &st));
    std::remove(shot.c_str());
}

// An imported score shown alone fills the window with its whole sheet: its title stands centred on
// the sheet and its composer flush with the sheet's right, above the music; a tune's systems follow
// the titles and one another at their own spacing. (The sheet once framed only the printable page
// while the music was laid out on that page enlarged by the page setup's scale, so a title centred
// on the music's page stood right of the sheet's middle and a right-aligned composer fell off it;
// and a tune's three systems were spread over the whole height.)
TEST(HeadlessBrowserTest, ImportedScoresShowTheirTitlesOnTheWholeSheet)
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    for (const char* name : {"twinkle.abc", "scale.xml"}) {
        SCOPED_TRACE(name);
        Page page = FullWindowPage(name, 800, 1000);
        BrowserOptions options;
        options.pluginPath = std::string(ZV_BUNDLE_DIR) + "/libzelvane_plugin.so";
        options.seconds = 0.3;
        options.log = false;
        HeadlessBrowser browser(options);
        std::string error;
        ASSERT_TRUE(browser.Load(&error)) << error;
        ASSERT_TRUE(browser.Open(page, ZV_EXAMPLES_DIR, &error)) << error;
        const std::string shot = std::string(ZV_EXAMPLES_DIR) + "/../test-images/browser_" + name + ".png";
        mkdir((std::string(ZV_EXAMPLES_DIR) + "/../test-images").c_str(), 0755);
        EXPECT_TRUE(browser.WritePagePNG(shot, &error)) << error;
        std::vector<uint32_t> pixels = browser.PagePixels();
        const int width = browser.PageWidth(), height = browser.PageHeight();
        browser.Close();
        auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; };
        auto dark = [&](int x, int y) {
            uint32_t p = at(x, y);
            return ((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
        };
        // The sheet: the paper colour across a row low on the page (below any music), and up
        // its left edge to its top.
        const uint32_t paper = 0xFFFFEE;
        const int low = height * 9 / 10;
        int left = -1, right = -1;
        for (int x = 0; x < width; x++)
            if (at(x, low) == paper) {
                if (left < 0) left = x;
                right = x;
            }
        ASSERT_GT(right - left, width / 2);
        int top = low;
        while (top > 0 && at(left, top - 1) == paper) top--;
        const int sheet = right - left + 1;
        EXPECT_GT(left, 12);
        EXPECT_LT(right, width - 12);

        // The title band: from the sheet's top down to the first ink near its left edge (the
        // first system's clef). Its ink falls into words; gaps wider than a space part the texts.
        auto music = [&](int y) {
            for (int x = left; x < left + sheet * 15 / 100; x++)
                if (dark(x, y)) return true;
            return false;
        };
        int bandEnd = top;
        while (bandEnd < low && !music(bandEnd)) bandEnd++;
        std::vector<bool> used(size_t(width), false);
        int inkBottom = top;
        for (int y = top; y < bandEnd; y++)
            for (int x = left; x <= right; x++)
                if (dark(x, y)) used[size_t(x)] = true, inkBottom = y;
        struct Span {
            int from, to;
        };
        std::vector<Span> texts;
        for (int x = left, gap = 1000; x <= right; x++) {
            if (!used[size_t(x)]) {
                gap++;
                continue;
            }
            if (gap > 20) texts.push_back({x, x});
            texts.back().to = x;
            gap = 0;
        }
        ASSERT_EQ(2u, texts.size()) << "a title and a composer; first ink at " << texts[0].from << ".." << texts[0].to;
        const double centre = (left + right) / 2.0;
        EXPECT_NEAR(centre, (texts[0].from + texts[0].to) / 2.0, sheet * 0.02) << "the title is centred";
        EXPECT_GT(texts[1].to, left + sheet * 9 / 10) << "the composer ends at the right margin";
        EXPECT_LT(texts[1].to, right);

        if (std::string(name) != "twinkle.abc") continue;
        // The tune's staves: rows of staff lines (thin, so drawn grey) across most of the sheet.
        auto grey = [&](int x, int y) {
            uint32_t p = at(x, y);
            return ((p >> 16) & 0xFF) < 0xC0 && ((p >> 8) & 0xFF) < 0xC0 && (p & 0xFF) < 0xC0;
        };
        std::vector<int> staffTops;
        for (int y = bandEnd, last = -100; y < low; y++) {
            int n = 0;
            for (int x = left; x <= right; x++) n += grey(x, y) ? 1 : 0;
            if (n < sheet * 6 / 10) continue;
            if (y - last > 20) staffTops.push_back(y);
            last = y;
        }
        ASSERT_EQ(3u, staffTops.size());
        EXPECT_LT(staffTops[0] - inkBottom, sheet / 10) << "the first system stands close under the titles";
        const int step = staffTops[1] - staffTops[0];
        EXPECT_LT(step, sheet / 8) << "systems follow one another";
        EXPECT_NEAR(step, staffTops[2] - staffTops[1], 3) << "at an even spacing";
    }
}

// The main job: the example page's AUTOPLAY score is heard from the file the browser writes. The
// score starts after its one-second lead, moves in whole seconds (a quarter note at 60) with a
// triplet on the fourth beat, and ends about 39 s in (its D.S. al Coda takes the To Coda to the
// coda); the rest is the release and the tail.
TEST(HeadlessBrowserTest, TheExamplePageSoundsItsScore)
{
    std::string wav = std::string(ZV_EXAMPLES_DIR) + "/example-sound.wav";
    std::string command = std::string("ZELVANE_HOME='") + ZV_BUNDLE_DIR + "' '" + ZV_BROWSER_PATH + "' '" +
                          ZV_EXAMPLES_DIR + "/example.html' --wav '" + wav + "' --seconds 50 >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));
    WavContents w = ReadWav(wav);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(2, w.channels);
    EXPECT_EQ(16, w.bits);
    EXPECT_EQ(44100u, w.rate);
    double seconds = double(w.Frames()) / w.rate;
    EXPECT_GT(seconds, 40.0);
    EXPECT_LT(seconds, 46.0);

    // Level: clearly heard, never at the rails.
    int peak = WavPeak(w);
    EXPECT_GT(peak, 1000);
    EXPECT_LT(peak, 32767);

    // The loudest sample of each 10 ms, and an onset wherever it jumps above the last 50 ms.
    const size_t window = w.rate / 100;
    std::vector<int> loudest(w.Frames() / window, 0);
    for (size_t i = 0; i < loudest.size() * window; i++)
        for (int c = 0; c < w.channels; c++)
            loudest[i / window] = std::max(loudest[i / window], std::abs(w.At(i, c)));
    std::vector<double> onsets;
    for (size_t k = 5; k < loudest.size(); k++) {
        double before = 0;
        for (size_t j = k - 5; j < k; j++) before += loudest[j] / 5.0;
        bool jump = loudest[k] > 300 && loudest[k] > 2.5 * before + 50;
        if (jump && (onsets.empty() || double(k) / 100 - onsets.back() > 0.08)) onsets.push_back(double(k) / 100);
    }
    ASSERT_GE(onsets.size(), 15u);
    const double expected[] = {1.0, 2.0, 3.0, 3.33, 3.67, 4.0, 5.0};
    for (size_t i = 0; i < std::size(expected); i++) EXPECT_NEAR(expected[i], onsets[i], 0.03) << "onset " << i;
    for (size_t k = 0; k < 95; k++) EXPECT_LE(loudest[k], 100) << "sound before the lead ends, at " << k * 10 << " ms";
    EXPECT_GT(onsets.back(), 30.0);
    std::remove(wav.c_str());
}

// A browser unloads the plug-in between uses: the library is really unmapped at Close (nothing of
// it keeps it loaded), and loaded again it starts afresh and draws the same page. Run under the
// leak checker, whatever the first copy made for the whole process and did not give back at
// NP_Shutdown is reported as lost once its copy is unmapped.
TEST(HeadlessBrowserTest, APlugInUnloadedBetweenUsesStartsAgainAndDrawsTheSame)
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    const std::string library = std::string(ZV_BUNDLE_DIR) + "/libzelvane_plugin.so";
    Page page;
    std::string error;
    ASSERT_TRUE(ParsePage(R"(<embed src="rich.mus" width="400" height="300">
                             <embed src="scale.xml" width="400" height="300" LOOK="OCEAN">)",
                          &page, &error));
    std::vector<uint32_t> first;
    for (int use = 0; use < 2; use++) {
        SCOPED_TRACE(use);
        BrowserOptions options;
        options.pluginPath = library;
        options.seconds = 0.3;
        options.log = false;
        HeadlessBrowser browser(options);
        ASSERT_TRUE(browser.Load(&error)) << error;
        ASSERT_TRUE(browser.Open(page, ZV_EXAMPLES_DIR, &error)) << error;
        std::vector<uint32_t> pixels = browser.PagePixels();
        if (use == 1) {
            mkdir((std::string(ZV_EXAMPLES_DIR) + "/../test-images").c_str(), 0755);
            EXPECT_TRUE(browser.WritePagePNG(std::string(ZV_EXAMPLES_DIR) + "/../test-images/browser_reloaded.png", &error))
                << error;
        }
        browser.Close();
        void* still = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(nullptr, still) << "the library stayed mapped after Close";
        if (still != nullptr) dlclose(still);
        if (use == 0) {
            first = pixels;
            continue;
        }
        ASSERT_EQ(first.size(), pixels.size());
        size_t differing = 0;
        for (size_t i = 0; i < pixels.size(); i++) differing += (pixels[i] & 0xFFFFFF) != (first[i] & 0xFFFFFF) ? 1 : 0;
        EXPECT_EQ(0u, differing) << "pixels drawn otherwise by the second copy";
        size_t ink = 0;
        for (uint32_t p : pixels) ink += (p & 0xFFFFFF) == 0 ? 1 : 0;
        EXPECT_GT(ink, 200u) << "the second copy drew its music";
    }
}

// A run's length is a number of seconds from 0 to a day: anything else is a usage error, not a
// clock that overflows and runs for ever.
TEST(HeadlessBrowserTest, RunLengthsOutsideADayAreUsageErrors)
{
    const struct {
        const char* seconds;
        int status;
    } cases[] = {{"0", 0}, {"0.2", 0}, {"1e300", 2}, {"inf", 2}, {"nan", 2}, {"-1", 2}, {"90000", 2}, {"2x", 2}, {"", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::string command = std::string("ZELVANE_HOME='") + ZV_BUNDLE_DIR + "' timeout 60 '" + ZV_BROWSER_PATH + "' '" +
                              ZV_EXAMPLES_DIR + "/minimal.mus' --seconds '" + c.seconds + "' >/dev/null 2>&1";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(c.status, WEXITSTATUS(status));
    }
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
