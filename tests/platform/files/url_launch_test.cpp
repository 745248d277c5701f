// Opening addresses: the file address of a local path, the browser's route and the system
// opener's, the opener that cannot be found (and is not looked for again), and the real opener's
// process run with the address as one argument.
#include "platform/files/url_launch.h"

#include "platform/core/upcalls.h"
#include "tests/support/scratch.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {
struct Launches {
    int starts = 0;
    bool available = true;
    long result = 0;
    std::vector<std::string> urls;
} gLaunches;

const LanceurURL kRecorder = {
    [] {
        gLaunches.starts++;
        return gLaunches.available;
    },
    [](const char* url) {
        gLaunches.urls.push_back(url);
        return gLaunches.result;
    },
};

struct Browser {
    bool hasInstance = false;
    long result = 0;
    std::vector<std::string> urls;
} gBrowser;

bool BrowserTakes(const char* url, long* result)
{
    if (!gBrowser.hasInstance) return false;
    gBrowser.urls.push_back(url);
    *result = gBrowser.result;
    return true;
}

class UrlLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLaunches = {};
        gBrowser = {};
        FixeLanceurURL(&kRecorder);
    }
    void TearDown() override
    {
        gPlatformUpcalls.launchURLInBrowser = nullptr;
        FixeLanceurURL(nullptr);
    }
    AlertCapture alerts;
};

TEST_F(UrlLaunchTest, LocalPathsBecomeFileAddresses)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/Users/a b/x.htm", "file:///Users/a%20b/x.htm"},
        // Characters that would end the path or start an escape are escaped too.
        {"/tmp/a#1?x=%20.htm", "file:///tmp/a%231%3fx%3d%2520.htm"},
        {"/tmp/caf\xC3\xA9 'x'.htm", "file:///tmp/caf%c3%a9%20%27x%27.htm"},
        {"/a:b/-._~", "file:///a%3ab/-._~"},
        {"page.htm", "file:///page.htm"},
        {"file:///already/an%20address", "file:///already/an%20address"},
    };
    for (const auto& [path, url] : cases) EXPECT_EQ(CvtCheminEnURLFichier(path.c_str()), url) << path;
}

TEST_F(UrlLaunchTest, RequestsGoToTheSystemOpener)
{
    EXPECT_EQ(LaunchURL("https://example.org/a b?q=1&r=2", 0), 0);
    EXPECT_EQ(OpenDocument("/Users/a b/x.htm"), 0);
    EXPECT_EQ(OpenWebPage("mailto:someone@example.org"), 0);
    EXPECT_EQ(gLaunches.urls, (std::vector<std::string>{"https://example.org/a b?q=1&r=2",
                                                        "file:///Users/a%20b/x.htm", "mailto:someone@example.org"}));
    EXPECT_EQ(gLaunches.starts, 1);  // looked for once
    EXPECT_TRUE(alerts.messages().empty());

    // An opener's error is the result and is shown; a web page adds its own message.
    gLaunches.result = 2;
    EXPECT_EQ(OpenWebPage("https://example.org/"), 2);
    EXPECT_EQ(alerts.messages(), (std::vector<std::string>{"LaunchURL: 'https://example.org/' err 2",
                                                          "Internet Browser not found."}));
}

TEST_F(UrlLaunchTest, AMissingOpenerFailsAndIsNotLookedForAgain)
{
    gLaunches.available = false;
    EXPECT_EQ(LaunchURL("https://example.org/", 0), -1);
    gLaunches.available = true;
    EXPECT_EQ(LaunchURL("https://example.org/", 0), -1);
    EXPECT_EQ(OpenDocument("/tmp/x.htm"), -1);
    EXPECT_EQ(gLaunches.starts, 1);
    EXPECT_TRUE(gLaunches.urls.empty());
    EXPECT_TRUE(alerts.messages().empty());
    EXPECT_EQ(OpenWebPage("https://example.org/"), -1);
    EXPECT_EQ(alerts.messages(), std::vector<std::string>{"Internet Browser not found."});
}

TEST_F(UrlLaunchTest, APluginInstanceHandsTheRequestToTheBrowser)
{
    gPlatformUpcalls.launchURLInBrowser = BrowserTakes;
    gBrowser.hasInstance = true;
    EXPECT_EQ(OpenDocument("/tmp/a b.htm"), 0);
    EXPECT_EQ(gBrowser.urls, std::vector<std::string>{"file:///tmp/a%20b.htm"});
    EXPECT_EQ(gLaunches.starts, 0);
    gBrowser.result = 1;
    EXPECT_EQ(LaunchURL("https://example.org/", 0), 1);
    EXPECT_EQ(alerts.messages(), std::vector<std::string>{"LaunchURL: 'https://example.org/' err 1"});

    // Without an instance the system opener takes it.
    gBrowser.hasInstance = false;
    EXPECT_EQ(LaunchURL("https://example.org/", 0), 0);
    EXPECT_EQ(gLaunches.urls, std::vector<std::string>{"https://example.org/"});
}

// The real opener, with a stand-in "xdg-open" on $PATH that records its arguments.
class SystemOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        FixeLanceurURL(nullptr);
    }
    void TearDown() override
    {
        ::setenv("PATH", savedPath.c_str(), 1);
        FixeLanceurURL(nullptr);
    }

    void InstallOpener(const std::string& folder)
    {
        std::string script = scratch.write(folder + "/xdg-open",
                                           "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s' \"$#\" > \"$0.count.tmp\"\n"
                                           "printf '%s' \"$1\" > \"$0.arg.tmp\"\n"
                                           "mv \"$0.count.tmp\" \"$0.count\"; mv \"$0.arg.tmp\" \"$0.arg\"\n");
        ::chmod(script.c_str(), 0755);
    }

    // Waits for the opener, which runs detached, to leave its record.
    std::string WaitFor(const std::string& path)
    {
        for (int i = 0; i < 500 && !ScratchFolder::exists(path); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ScratchFolder::exists(path) ? ScratchFolder::read(path) : "<none>";
    }

    ScratchFolder scratch;
    AlertCapture alerts;
    std::string savedPath;
};

TEST_F(SystemOpenerTest, TheAddressIsOneArgumentAndNoShellSeesIt)
{
    InstallOpener("bin");
    ::setenv("PATH", (scratch.path() + "empty:" + scratch.path() + "bin").c_str(), 1);
    const std::string address = "https://example.org/a b?x=$(touch pwned);rm -rf \"$HOME\"`id` 'q' | * &";
    EXPECT_EQ(LaunchURL(address.c_str(), 0), 0);
    std::string opener = scratch.file("bin/xdg-open");
    EXPECT_EQ(WaitFor(opener + ".arg"), address);
    EXPECT_EQ(WaitFor(opener + ".count"), "1");
    EXPECT_FALSE(ScratchFolder::exists("pwned"));
}

TEST_F(SystemOpenerTest, WithoutAnOpenerOnThePathEveryRequestFails)
{
    scratch.mkdir("bin");
    ::setenv("PATH", (scratch.path() + "bin").c_str(), 1);
    EXPECT_EQ(LaunchURL("https://example.org/", 0), -1);
    InstallOpener("bin");  // too late: the opener is not looked for again
    EXPECT_EQ(LaunchURL("https://example.org/", 0), -1);
    EXPECT_FALSE(ScratchFolder::exists(scratch.file("bin/xdg-open.arg")));
    // A non-executable file of that name is no opener either.
    FixeLanceurURL(nullptr);
    ::chmod(scratch.file("bin/xdg-open").c_str(), 0644);
    EXPECT_EQ(LaunchURL("https://example.org/", 0), -1);
}
}  // namespace
