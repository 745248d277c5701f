// The page's picture coder: every picture reads back through libpng to the same pixels, whatever
// its runs, repeated rows, noise, block boundaries or row length; flat pictures come out small.
#include "browser/browser.h"
#include "browser/png_writer.h"
#include "tests/support/image_compare.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Picture {
    const char* name;
    int width, height;
    std::function<uint32_t(int x, int y)> pixel;
};

uint32_t Noise(int x, int y)
{
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return (h ^ (h >> 15)) & 0xFFFFFFu;
}

// Cream paper, a staff's five lines, grey stems and heads that repeat, a shaded band at the top.
uint32_t PageLike(int x, int y)
{
    if (y < 20) return 0x101010u * uint32_t(y % 16);
    if (y >= 40 && y < 80 && (y - 40) % 8 == 0) return 0x000000u;
    if (x % 37 == 5 && y > 30 && y < 90) return 0x808080u;
    if ((x % 37) < 5 && y % 29 < 4) return 0x404040u + uint32_t(x % 37) * 0x111111u;
    return 0xFFFFEEu;
}

TEST(PagePNGTest, EveryPictureReadsBackToItsPixels)
{
    const Picture pictures[] = {
        {"one pixel", 1, 1, [](int, int) { return 0x123456u; }},
        {"one colour", 300, 200, [](int, int) { return 0xFFFFEEu; }},
        {"noise over several blocks", 211, 97, Noise},
        {"page", 400, 300, PageLike},
        {"rows past the window", 11000, 4, [](int x, int) { return x < 5000 ? 0xFFFFFFu : 0x0000FFu; }},
        {"runs about the longest match", 87, 3, [](int x, int y) { return x == 86 - y ? 0u : 0xFFFFFFu; }},
        {"runs one byte past it", 88, 2, [](int x, int y) { return y == 1 && x == 87 ? 1u : 0xFFFFFFu; }},
        {"stripes", 64, 64, [](int x, int y) { return ((x / 3 + y / 5) % 2) != 0 ? 0xFF0000u : 0x00FF00u; }},
        {"noise below equal rows", 120, 60, [](int x, int y) { return y < 30 ? 0xFFFFEEu : Noise(x, y % 3); }},
    };
    ScratchFolder scratch;
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < picture.height; y++)
            for (int x = 0; x < picture.width; x++) pixels.push_back(0xFF000000u | picture.pixel(x, y));
        const std::string path = scratch.file("picture.png");
        std::string error;
        ASSERT_TRUE(WritePNG(path, pixels.data(), picture.width, picture.height, &error)) << error;
        TestImage image;
        ASSERT_TRUE(ReadPNGFile(path, &image, &error)) << error;
        ASSERT_EQ(picture.width, image.width);
        ASSERT_EQ(picture.height, image.height);
        EXPECT_EQ(pixels, image.pixels);
    }
}

// Runs and repeated rows are matches, not bytes: a flat page comes out at a few bytes a row, a
// page of drawn lines and signs at a small part of its pixels' bytes.
TEST(PagePNGTest, FlatPicturesComeOutSmall)
{
    std::vector<uint32_t> flat(size_t(800) * 1000, 0xFFFFFFEEu), page;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodePagePNG(flat.data(), 800, 1000, &bytes));
    EXPECT_LT(bytes.size(), size_t(8 * 1000));
    for (int y = 0; y < 1000; y++)
        for (int x = 0; x < 800; x++) page.push_back(0xFF000000u | PageLike(x, y));
    ASSERT_TRUE(EncodePagePNG(page.data(), 800, 1000, &bytes));
    EXPECT_LT(bytes.size(), page.size() * 3 / 100);
}

// What a run killed while writing its picture left beside it (a hidden partial file, no longer
// locked) goes at the next picture written there; a partial file still being written stays.
TEST(PagePNGTest, APictureRemovesTheLeftoverOfAKilledRun)
{
    ScratchFolder scratch;
    const std::string shot = scratch.file("shot.png");
    const std::string left = scratch.write(".shot.png.Ab12Cd", "half a picture");
    const struct timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, left.c_str(), old, 0));
    std::string being;
    const int writing = ToolboxMakeReplacement(shot, &being);  // another run's, locked
    ASSERT_GE(writing, 0);
    ASSERT_EQ(0, utimensat(AT_FDCWD, being.c_str(), old, 0));
    const std::vector<uint32_t> pixels(6, 0xFF102030u);
    std::string error;
    ASSERT_TRUE(WritePNG(shot, pixels.data(), 3, 2, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(being));
    ::close(writing);
    ::unlink(being.c_str());
}

// The page's picture is coded from its rows put together one at a time: two embeds of different
// widths one below the other, with the page's colour around and between them, read back to the
// pixels of the whole page.
TEST(PagePNGTest, ThePagePictureIsThePagesPixels)
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    Page page;
    page.elements.resize(2);
    page.elements[0].source = "scale.xml";
    page.elements[0].width = 300;
    page.elements[0].height = 200;
    page.elements[1].width = 120;
    page.elements[1].height = 90;
    BrowserOptions options;
    options.pluginPath = std::string(ZV_BUNDLE_DIR) + "/libzelvane_plugin.so";
    options.seconds = 0.1;
    options.log = false;
    HeadlessBrowser browser(options);
    std::string error;
    ASSERT_TRUE(browser.Load(&error)) << error;
    ASSERT_TRUE(browser.Open(page, ZV_EXAMPLES_DIR, &error)) << error;
    ScratchFolder scratch;
    const std::string shot = scratch.file("page.png");
    ASSERT_TRUE(browser.WritePagePNG(shot, &error)) << error;
    std::vector<uint32_t> pixels = browser.PagePixels();
    const int width = browser.PageWidth(), height = browser.PageHeight();
    browser.Close();
    TestImage image;
    ASSERT_TRUE(ReadPNGFile(shot, &image, &error)) << error;
    ASSERT_EQ(width, image.width);
    ASSERT_EQ(height, image.height);
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    EXPECT_EQ(pixels, image.pixels);
}

TEST(PagePNGTest, NoPictureOfNoPixels)
{
    std::vector<uint8_t> bytes;
    uint32_t pixel = 0;
    EXPECT_FALSE(EncodePagePNG(&pixel, 0, 1, &bytes));
    EXPECT_FALSE(EncodePagePNG(&pixel, 1, 0, &bytes));
}

}  // namespace
