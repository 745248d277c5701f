// The sound base: the user sound folder chosen at start-up; the base opened from an installation
// (installation into the user folder and updates by version, the index and its cache file, the
// remap file, the single-file editions, external samples and the nearest id).
#include "playback/sampler/sound_base.h"

#include "platform/files/paths.h"
#include "playback/platform_hooks.h"
#include "tests/playback/sampler/sound_base_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/sf2_writer.h"
#include "toolbox/files.h"
#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"
#include "tools/sound_base/sound_base_maker.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace {
namespace fs = std::filesystem;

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

TEST_F(SoundBase, TheInstalledBaseIsCopiedAndIndexed)
{
    Install(Font());
    EXPECT_EQ(std::string(GetNameSoundDataBase()), "<Not inited>");
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    EXPECT_EQ(std::string(GetNameSoundDataBase()), "Zarno.sdb");
    EXPECT_TRUE(ScratchFolder::exists(prefs + "GMDigit/GMParams.rsr"));
    EXPECT_TRUE(ScratchFolder::exists(UserBase() + "Melodic01.rsr"));
    EXPECT_EQ(Ids(), (std::vector<int>{0, 100, 2480, 20042, 20046, 20167}));
    // The main file holds the version only: the index lists the other files.
    for (const FichierSon& f : GetTabFichiersSon()) EXPECT_STRNE(f.name, "Zarno.rsr");
    EXPECT_EQ(GetTabFichiersSon().size(), 2u);

    short saved = CurResFile();
    ASSERT_EQ(OuvreFichierSonSelonDigit(100), 1);
    EXPECT_NE(Get1Resource(FourCC('D', 'g', 'i', 'g'), 100), nullptr);
    UseResFile(saved);
    EXPECT_EQ(IsIdStandardExisteDansBase(20046), 1);
    EXPECT_EQ(IsIdStandardExisteDansBase(555), 0);
    EXPECT_EQ(CurResFile(), saved);
    GarbageFichierSons();
    EXPECT_EQ(OuvreFichierSonSelonDigit(20042), 1) << "a file closed after playback opens again";
    UseResFile(saved);
    EXPECT_TRUE(alerts.messages().empty());
}

// A process killed while it installed the base left a file cut short, newer than its source. The
// next start replaces it, once, with one message, and the base plays; a whole base is not copied
// again, and no hidden partial copy is left in the folder.
TEST_F(SoundBase, AnInstalledFileCutShortIsReplacedAtTheNextStart)
{
    Install(Font());
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    const std::string installed = UserBase() + "Melodic01.rsr";
    const std::string whole = ScratchFolder::read(installed);
    ASSERT_GT(whole.size(), 100u);
    CloseFichiersRessourcesDigit();
    {
        std::ofstream cut(installed, std::ios::binary | std::ios::trunc);
        cut << whole.substr(0, whole.size() / 3);
    }
    alerts.clear();
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    EXPECT_EQ(whole, ScratchFolder::read(installed));
    ASSERT_EQ(1u, alerts.messages().size());
    EXPECT_NE(std::string::npos, alerts.messages()[0].find("Zarno.sdb was damaged")) << alerts.messages()[0];
    short saved = CurResFile();
    EXPECT_EQ(OuvreFichierSonSelonDigit(100), 1);
    UseResFile(saved);

    CloseFichiersRessourcesDigit();
    const auto stamp = fs::last_write_time(installed);
    alerts.clear();
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    EXPECT_EQ(stamp, fs::last_write_time(installed)) << "a whole copy is kept";
    EXPECT_TRUE(alerts.messages().empty());
    for (const auto& entry : fs::directory_iterator(UserBase()))
        EXPECT_NE('.', entry.path().filename().string()[0]) << entry.path();
}

// The index is kept in a cache file while the folder's files stay as they were.
TEST_F(SoundBase, TheIndexCacheServesUntilAFileChanges)
{
    Install(Font());
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    fs::path cacheFile = CacheFile();
    ASSERT_TRUE(fs::exists(cacheFile));
    // Change id 100 into 101 in the cache: an unchanged folder takes the index from it.
    std::string bytes;
    {
        std::ifstream in(cacheFile, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t descriptors = 12 + 2 * 270 + 4;
    ASSERT_GE(bytes.size(), descriptors + 2 * 78);
    ASSERT_EQ(uint8_t(bytes[descriptors + 78 + 72]) << 8 | uint8_t(bytes[descriptors + 78 + 73]), 100);
    bytes[descriptors + 78 + 73] = 101;
    bytes[6] = 9;  // another interface language: still accepted
    std::ofstream(cacheFile, std::ios::binary) << bytes;
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    EXPECT_EQ(Ids(), (std::vector<int>{0, 101, 2480, 20042, 20046, 20167}));
    // A file added to the folder makes the index anew.
    fs::copy_file(UserBase() + "Drums01.rsr", UserBase() + "Extra.rsl");
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    EXPECT_EQ(Ids(), (std::vector<int>{0, 100, 2480, 20042, 20042, 20046, 20046, 20167, 20167}));
    EXPECT_EQ(GetTabFichiersSon().size(), 3u);
    // A truncated cache is ignored and made again.
    std::ofstream(cacheFile, std::ios::binary) << bytes.substr(0, 600);
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    EXPECT_EQ(GetTabFichiersSon().size(), 3u);
}

TEST_F(SoundBase, ANewerInstalledVersionIsInstalledOverTheUsersCopy)
{
    Install(Font(2), "1.0.0");
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    CloseFichiersRessourcesDigit();
    // The same version with more sounds is not installed again...
    Install(Font(3), "1.0.0");
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    EXPECT_EQ(GetTabDescSons().size(), 6u);
    CloseFichiersRessourcesDigit();
    // ...a higher one is (the files made again are newer than the user's copies).
    Install(Font(3), "1.0.1");
    for (const auto& e : fs::directory_iterator(scratch.file("App/GMDigit/Zarno.sdb")))
        fs::last_write_time(e.path(), fs::file_time_type::clock::now() + std::chrono::hours(1));
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    EXPECT_EQ(Ids(), (std::vector<int>{0, 100, 200, 2480, 20042, 20046, 20167}));
}

TEST_F(SoundBase, TheRemapFileMovesIdsAndWholeKits)
{
    Install(Font());
    scratch.write("config/Zelvane Preferences/Zarno.cfg", "100 2480\nnot a line\n20042 20125\n");
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    EXPECT_EQ(isLutDigit, 1);
    std::map<int, int> replaced;
    for (const DescSon& d : GetTabDescSons()) replaced[d.id] = d.replacementId;
    EXPECT_EQ(replaced[100], 2480);
    EXPECT_EQ(replaced[0], -1);
    EXPECT_EQ(replaced[20042], 20125 + 42);  // kit 0 plays as kit 1, key for key
    EXPECT_EQ(replaced[20046], 20125 + 46);
    EXPECT_EQ(replaced[20167], -1);
    EXPECT_EQ(IdRemappeDansBase(100), 2480);
    EXPECT_EQ(IdRemappeDansBase(150), 2480) << "an id missing from the base takes the one below it";
    EXPECT_EQ(IdRemappeDansBase(2480), 2480);
}

TEST_F(SoundBase, TheNearestIdOfASoundThatCannotLoad)
{
    Install(Font());
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    struct Case {
        int32_t id;
        short lowerOnly;
        int32_t expected;
    } cases[] = {
        {150, 0, 100},      // the largest indexed id below
        {100, 0, 0},        // strictly below
        {0, 0, 0},          // nothing below
        {20044, 0, 20042},  // a drum: the nearest key, the first of two as near
        {20045, 0, 20046},
        {20125 + 46, 0, 20046},  // the lowest kit first, then the nearest key
        {20044, 1, 20042},       // lowerOnly: the largest below
        {0x10000 + 150, 0, 100}, // only the low 16 bits count
    };
    for (const Case& c : cases) EXPECT_EQ(RechercheIdMidiProche(c.id, c.lowerOnly), c.expected) << c.id;
}

TEST_F(SoundBase, ExternalSamplesAreFoundInTheirFile)
{
    Install(Font());
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    auto record = [](uint16_t id, const std::string& bytes) {
        std::string r;
        r.push_back(char(id >> 8)), r.push_back(char(id));
        uint32_t n = uint32_t(bytes.size());
        for (int i = 3; i >= 0; --i) r.push_back(char(n >> (8 * i)));
        return r + bytes;
    };
    std::string sample(30, 'x');
    std::ofstream(UserBase() + "00007.rsd", std::ios::binary)
        << record(3, "abcde") + record(8, sample) + record(9, "") + std::string("\x00\x0A\x7F\xFF\xFF\xFF", 6);
    Handle h = ReadSonInDataFile(7, 8);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(*h, GetTailleHandle(h)), sample);
    DisposeHandleMem(h);
    h = ReadSonInDataFile(7, 8);  // found again through the remembered position
    ASSERT_NE(h, nullptr);
    DisposeHandleMem(h);
    EXPECT_EQ(ReadSonInDataFile(7, 11), nullptr) << "a sample that is not there";
    EXPECT_EQ(ReadSonInDataFile(7, 11), nullptr) << "...and still not the second time";
    EXPECT_EQ(ReadSonInDataFile(7, 10), nullptr) << "a record longer than its file";
    EXPECT_EQ(ReadSonInDataFile(8, 3), nullptr) << "a file that is not there";
}

TEST_F(SoundBase, SingleFileEditionsAndRequestedLevels)
{
    // Only "GMKDBASE.RSR" is installed: start-up opens it, and so does a page asking for level 5.
    Install(Font());
    fs::copy_file(scratch.file("App/GMDigit/Zarno.sdb/Melodic01.rsr"), scratch.file("App/GMDigit/GMKDBASE.RSR"));
    fs::remove_all(scratch.file("App/GMDigit/Zarno.sdb"));
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    EXPECT_EQ(std::string(GetNameSoundDataBase()), "GMKDBASE.RSR");
    EXPECT_EQ(Ids(), (std::vector<int>{0, 100, 2480}));
    EXPECT_EQ(isLutDigit, 0);
    ASSERT_EQ(InitFichiersRessourcesDigitPlugIn(5), 1);
    EXPECT_EQ(std::string(GetNameSoundDataBase()), "GMKDBASE.RSR");
    ASSERT_EQ(InitFichiersRessourcesDigitPlugIn(1), 1);
    EXPECT_EQ(OuvreFichierSonSelonDigit(2480), 1);
    CloseFichiersRessourcesDigit();
    EXPECT_EQ(SoundDigitInited, 0);
    EXPECT_EQ(std::string(GetNameSoundDataBase()), "<Not inited>");

    struct Level {
        const char* name;
        short level;
    } levels[] = {{"GMKABASE.RSR", 0}, {"gmkfbase.rsr", 5}, {"GMKDBASE.RSR", 3}, {"Zarno.sdb", 6}, {"Other", 6}};
    for (const Level& l : levels) EXPECT_EQ(LevelBase(l.name), l.level) << l.name;
}

TEST_F(SoundBase, NoBaseLeavesTheSoundBaseClosed)
{
    EXPECT_EQ(InitFichiersRessourcesDigit(), 0);
    EXPECT_EQ(InitFichiersRessourcesDigitPlugIn(6), 0);
    EXPECT_TRUE(GetTabDescSons().empty());
    EXPECT_EQ(OuvreFichierSonSelonDigit(0), 0);
    EXPECT_EQ(RechercheIdMidiProche(20042, 0), 0);
}

}  // namespace
