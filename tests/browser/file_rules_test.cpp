// What a page may make the browser read: regular files only, in the page's folder unless the
// browser is let out, no bigger than the cap, and no more pixels than a page may ask for. A bad
// element is reported and left blank; the page's other elements are drawn.
#include "browser/browser.h"
#include "browser/page.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A folder with a page's files: two scores, a folder, a FIFO and a file over the test's cap; a
// score beside it that the page may reach only when let out.
struct PageFolder {
    ScratchFolder root;
    std::string folder;
    PageFolder()
    {
        folder = root.mkdir("page");
        std::string score = ScratchFolder::read(std::string(ZV_EXAMPLES_DIR) + "/rich.mus");
        root.write("page/rich.mus", score);
        root.write("outside/rich.mus", score);
        root.write("page/big.mus", std::string(200000, 'x'));
        root.mkdir("page/sub");
        mkfifo((folder + "pipe.mus").c_str(), 0600);
        symlink("../outside/rich.mus", (folder + "link.mus").c_str());
    }
};

constexpr uint64_t kTestCap = 100000;

const char* const kPage = R"(
    <embed src="rich.mus" width="300" height="200">
    <embed src="sub" width="300" height="50">
    <embed src="pipe.mus" width="300" height="50">
    <embed src="/dev/zero" width="300" height="50">
    <object data="file:///dev/urandom" type="application/x-zelvane-music" width="300" height="50"></object>
    <embed src="../outside/rich.mus" width="300" height="200">
    <embed src="link.mus" width="300" height="200">
    <embed src="big.mus" width="300" height="50">
    <embed src="rich.mus" width="16000" height="16000">
    <embed src="rich.mus" width="300" height="200">)";

struct Expected {
    const char* what;     // the words of the failure
    const char* allowed;  // with --allow-file-access (null: the element is shown)
};
const Expected kExpected[] = {
    {"sub is a folder", "sub is a folder"},
    {"pipe.mus is not a regular file", "pipe.mus is not a regular file"},
    {"/dev/zero lies outside the page's folder", "/dev/zero is not a regular file"},
    {"/dev/urandom lies outside the page's folder", "/dev/urandom is not a regular file"},
    {"outside/rich.mus lies outside the page's folder", nullptr},
    {"big.mus has 200000 bytes, more than the 100000", "big.mus has 200000 bytes, more than the 100000"},
    {"element 9 (16000 x 16000) left out", "element 9 (16000 x 16000) left out"},
};

bool Mentions(const std::vector<std::string>& texts, const std::string& words)
{
    for (const std::string& t : texts)
        if (t.find(words) != std::string::npos) return true;
    return false;
}

TEST(BrowserFileRulesTest, BadSourcesAreRefusedAndTheOtherEmbedsDrawn)
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    PageFolder files;
    Page page;
    std::string error;
    ASSERT_TRUE(ParsePage(kPage, &page, &error)) << error;
    ASSERT_EQ(10u, page.elements.size());
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "let out" : "kept in");
        BrowserOptions options;
        options.pluginPath = std::string(ZV_BUNDLE_DIR) + "/libzelvane_plugin.so";
        options.seconds = 0.2;
        options.log = false;
        options.maxDocumentBytes = kTestCap;
        options.allowFileAccess = allow;
        HeadlessBrowser browser(options);
        ASSERT_TRUE(browser.Load(&error)) << error;
        ASSERT_TRUE(browser.Open(page, files.folder, &error)) << error;
        EXPECT_EQ(9u, browser.InstanceCount()) << "the oversized element is left out";
        size_t expected = 0;
        for (const Expected& e : kExpected) {
            const char* words = allow ? e.allowed : e.what;
            if (words == nullptr) continue;
            expected++;
            EXPECT_TRUE(Mentions(browser.Failures(), words)) << words;
        }
        // A link in the page's folder is followed: it reaches outside like the path it names.
        const size_t outside = allow ? 0 : 1;
        EXPECT_EQ(expected + outside, browser.Failures().size());

        // The first and last scores show their paper, at their places on the page.
        std::vector<uint32_t> pixels = browser.PagePixels();
        const int width = browser.PageWidth();
        auto paperIn = [&](int top, int bottom) {
            int n = 0;
            for (int y = top; y < bottom; y++)
                for (int x = 10; x < 310; x++) n += (pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF) == 0xFFFFEE;
            return n;
        };
        const int lastTop = browser.PageHeight() - 10 - 200;
        EXPECT_GT(paperIn(10, 210), 1000) << "the first score";
        EXPECT_GT(paperIn(lastTop, lastTop + 200), 1000) << "the last score";
        EXPECT_LE(uint64_t(browser.PageWidth()) * uint64_t(browser.PageHeight()), kMaxPagePixels);
        browser.Close();
    }
}

// The program says why on standard error, still writes the page, and ends with status 1.
TEST(BrowserFileRulesTest, TheProgramReportsEachRefusalAndFails)
{
    PageFolder files;
    files.root.write("page/page.html", kPage);
    const std::string shot = files.root.file("page.png"), log = files.root.file("stderr.txt");
    std::string command = std::string("ZELVANE_HOME='") + ZV_BUNDLE_DIR + "' '" + ZV_BROWSER_PATH + "' '" + files.folder +
                          "page.html' --max-document-bytes " + std::to_string(kTestCap) + " --seconds 0.2 --shot '" +
                          shot + "' >/dev/null 2>'" + log + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    std::string text = ScratchFolder::read(log);
    for (const Expected& e : kExpected) EXPECT_NE(std::string::npos, text.find(e.what)) << e.what << "\n" << text;
    EXPECT_NE(std::string::npos, text.find("8 element(s) of the page could not be shown")) << text;
    EXPECT_TRUE(ScratchFolder::exists(shot));
}

// A broken document: the plug-in's alert gives the reader's words, and the program fails. A folder
// given as the input is refused with a message, never an abort.
TEST(BrowserFileRulesTest, ADocumentThatDoesNotLoadFailsTheRun)
{
    ScratchFolder scratch;
    scratch.write("broken.xml", "<?xml version=\"1.0\"?>\n<score-partwise><part-list>");
    struct Case {
        std::string input;
        const char* words;
    };
    const Case cases[] = {
        {scratch.file("broken.xml"), "broken.xml cannot be read: no element found at line 2"},
        {scratch.path(), "is a folder: give a page or a score file"},
    };
    // A score named alone is the user's choice, read wherever its link leads.
    symlink((std::string(ZV_EXAMPLES_DIR) + "/minimal.mus").c_str(), scratch.file("linked.mus").c_str());
    std::string linked = std::string("ZELVANE_HOME='") + ZV_BUNDLE_DIR + "' '" + ZV_BROWSER_PATH + "' '" +
                         scratch.file("linked.mus") + "' --seconds 0.1 >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(linked.c_str()));
    for (const Case& c : cases) {
        const std::string log = scratch.file("stderr.txt");
        std::string command = std::string("ZELVANE_HOME='") + ZV_BUNDLE_DIR + "' '" + ZV_BROWSER_PATH + "' '" + c.input +
                              "' --seconds 0.1 >/dev/null 2>'" + log + "'";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.input;
        EXPECT_EQ(1, WEXITSTATUS(status)) << c.input;
        std::string text = ScratchFolder::read(log);
        EXPECT_NE(std::string::npos, text.find(c.words)) << text;
    }
}

TEST(BrowserFileRulesTest, ReadBoundedFileReadsRegularFilesUnderTheCap)
{
    ScratchFolder scratch;
    scratch.write("page.html", "<embed src=a.mus>");
    scratch.mkdir("folder");
    mkfifo(scratch.file("fifo").c_str(), 0600);
    struct Case {
        std::string path;
        uint64_t cap;
        const char* error;  // null: read
    };
    const Case cases[] = {
        {scratch.file("page.html"), 17, nullptr},
        {scratch.file("page.html"), 16, "more than the 16"},
        {scratch.file("folder"), 100, "is a folder"},
        {scratch.file("fifo"), 100, "is not a regular file"},
        {"/dev/zero", 100, "is not a regular file"},
        {scratch.file("missing"), 100, "cannot be read"},
    };
    for (const Case& c : cases) {
        std::string data, error;
        bool read = ReadBoundedFile(c.path, c.cap, &data, &error);
        EXPECT_EQ(c.error == nullptr, read) << c.path;
        if (c.error == nullptr) EXPECT_EQ("<embed src=a.mus>", data);
        else EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
}

// The page's picture takes its name only once written whole: a failed write leaves the earlier
// picture as it was, and nothing beside it.
TEST(BrowserFileRulesTest, ThePictureReplacesTheOldOneWhole)
{
    ScratchFolder scratch;
    const std::string shot = scratch.write("shot.png", "the earlier picture");
    const std::vector<uint32_t> pixels(6, 0xFF102030u);
    std::string error;
    EXPECT_FALSE(WritePNG(shot, pixels.data(), 0, 2, &error));
    EXPECT_FALSE(WritePNG(scratch.file("missing/shot.png"), pixels.data(), 3, 2, &error));
    EXPECT_EQ("the earlier picture", ScratchFolder::read(shot));
    ASSERT_TRUE(WritePNG(shot, pixels.data(), 3, 2, &error)) << error;
    EXPECT_EQ(0u, ScratchFolder::read(shot).find("\x89PNG"));
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        entries += entry.path().filename() == "shot.png" ? 1 : 100;
    EXPECT_EQ(1u, entries);
}

}  // namespace
