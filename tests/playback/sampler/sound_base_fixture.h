// Test fixtures: the user's sound folder chosen as at start-up, and a sound base installed from a
// SoundFont made by the test and opened from the installation.
#pragma once

#include "platform/files/paths.h"
#include "playback/platform_hooks.h"
#include "playback/sampler/sound_base.h"
#include "tests/support/scratch.h"
#include "tests/support/sf2_writer.h"
#include "toolbox/files.h"
#include "toolbox/resources.h"
#include "tools/sound_base/sound_base_maker.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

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

// The base opened from an installation, with the folders chosen as at start-up.
class SoundBase : public UserSoundFolder {
protected:
    void SetUp() override
    {
        UserSoundFolder::SetUp();
        Start();
        RemoveCache();
    }
    void TearDown() override
    {
        CloseFichiersRessourcesDigit();
        RemoveCache();
        UserSoundFolder::TearDown();
    }

    // The installation's base, made from a SoundFont.
    void Install(const std::string& font, const char* version = "1.0.0")
    {
        sf2::SoundFont sf;
        std::string error;
        ASSERT_TRUE(sf2::Read(reinterpret_cast<const uint8_t*>(font.data()), font.size(), &sf, &error)) << error;
        soundbase::Options options;
        options.version = version;
        soundbase::Report report;
        ASSERT_TRUE(soundbase::MakeSoundBase(sf, scratch.file("App/GMDigit"), options, &report, &error)) << error;
    }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (const DescSon& d : GetTabDescSons()) ids.push_back(d.id);
        return ids;
    }
    // The index cache lives in the process's temporary folder, which outlives each test.
    static std::string CacheFile()
    {
        char folder[kTailleCheminComplet];
        SetPathTmp();
        return std::string(GetNomCheminCourant(folder)) + "Zarno-FileCache.dat";
    }
    static void RemoveCache() { std::remove(CacheFile().c_str()); }
    std::string UserBase() const { return prefs + "GMDigit/Zarno.sdb/"; }
};

// A SoundFont of one sine: pianos on programs 0 and 1 (and 24 of bank 8), a kit with keys 42 and
// 46, and kit 1 with key 42.
inline std::string Font(int programs = 2)
{
    using namespace sf2test;
    Writer w;
    Sample s{"sine", Sine(400, 8, 9000)};
    s.loopStart = 50, s.loopEnd = 350;
    w.samples = {s};
    w.instruments.push_back({"Piano", {{Value(54, 1), Value(53, 0)}}});
    w.instruments.push_back({"Kit", {{Range(43, 42, 42), Value(53, 0)}, {Range(43, 46, 46), Value(53, 0)}}});
    w.instruments.push_back({"Kit 1", {{Range(43, 42, 42), Value(53, 0)}}});
    for (int p = 0; p < programs; ++p) w.presets.push_back({"Piano", p, 0, 0, {}});
    w.presets.push_back({"Bank 8", 24, 8, 0, {}});
    w.presets.push_back({"Kit", 0, 128, 1, {}});
    w.presets.push_back({"Kit 1", 1, 128, 2, {}});
    return w.bytes();
}
