// The user sound folder chosen at start-up.
#include "playback/sampler/sound_base.h"

#include "platform/files/paths.h"
#include "playback/platform_hooks.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {
class UserSoundFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"App/Data", "App/Fonts", "App/Rsrc", "App/GMDigit", "App/Models", "App/Staves"})
            scratch.mkdir(folder);
        prefs = scratch.mkdir("config") + "Zelvane Preferences/";
        ToolboxSetPreferencesRoot(scratch.file("config").c_str());
        setenv("ZELVANE_HOME", scratch.file("App").c_str(), 1);
        IsUSB = 0xFFFF;
        RegisterPlaybackPlatformHooks();
    }
    void TearDown() override
    {
        ToolboxSetPreferencesRoot(nullptr);
        unsetenv("ZELVANE_HOME");
    }

    std::string Start()
    {
        SetPathInstallation();
        InitChemins(nullptr);
        char buffer[kTailleCheminComplet];
        return GetNomChemin(volumeDigit, PathDigit, buffer);
    }

    ScratchFolder scratch;
    AlertCapture alerts;
    std::string prefs;
};

TEST_F(UserSoundFolder, DefaultsToAFolderInThePreferences)
{
    EXPECT_EQ(prefs + "GMDigit/", Start());
    EXPECT_TRUE(alerts.messages().empty());
    EXPECT_EQ(prefs + "GMDigit/", Start()) << "found again on the next start";
}

TEST_F(UserSoundFolder, PathBaseNamesAnotherFolder)
{
    std::string sounds = scratch.mkdir("My Sounds");
    scratch.write("config/Zelvane Preferences/PathBase.cfg", sounds + "\n");
    EXPECT_EQ(sounds, Start());
    EXPECT_FALSE(ScratchFolder::exists(prefs + "GMDigit"));
}

TEST_F(UserSoundFolder, AMissingConfiguredFolderFallsBackToTheDefault)
{
    scratch.write("config/Zelvane Preferences/PathBase.cfg", scratch.file("Gone/"));
    EXPECT_EQ(prefs + "GMDigit/", Start());
}

TEST_F(UserSoundFolder, APortableInstallationNamesItsVolumeInThePath)
{
    scratch.write("App/nomad.txt", "");
    std::string sounds = scratch.mkdir("Sounds");
    // The volume of the scratch folder, then the rest of its path as a colon path.
    short volume = 0;
    long dirID = 0;
    ASSERT_TRUE(ToolboxFolderReference(sounds.c_str(), &volume, &dirID));
    std::string root;
    ASSERT_TRUE(ToolboxFolderPath(volume, fsRtDirID, &root));
    std::string colon = "%s:" + sounds.substr(root.size());
    for (char& c : colon)
        if (c == '/') c = ':';
    scratch.write("App/Zelvane Preferences/PathBase.cfg", colon);
    EXPECT_EQ(sounds, Start());
}
}  // namespace
