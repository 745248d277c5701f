// The current folder, full path names, and the application folders found at start-up.
#include "platform/files/paths.h"

#include "platform/files/file_system.h"
#include "platform/core/upcalls.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/time.h>

namespace {
// Reads the current folder back from the platform as text. Folder names come back with a closing
// slash, as in "Base/Data/", so the expected strings in the tests carry one too.
std::string CurrentFolder()
{
    char buffer[kTailleCheminComplet];
    return GetNomCheminCourant(buffer);
}

// Turns a volume and folder reference back into a full path, which lets the tests compare
// references such as PathDonnees with readable names. The current folder plays no part in it.
std::string FolderOf(short volume, long dirID)
{
    char buffer[kTailleCheminComplet];
    return GetNomChemin(volume, dirID, buffer);
}

// An installation folder in a scratch folder, with the preferences root beside it.
class Installation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These folders are present in each test that expects an empty error text. The folders for
        // icons and Cantoril are left out, and their absence is not reported as an error.
        for (const char* folder : {"App/Data", "App/Fonts", "App/Rsrc", "App/GMDigit", "App/Models", "App/Staves"})
            scratch.mkdir(folder);
        // The closing slash matters: the tests append names such as "Data/" to app directly and
        // compare the result with full folder names.
        app = scratch.file("App/");
        prefsRoot = scratch.mkdir("config");
        ToolboxSetPreferencesRoot(prefsRoot.c_str());
        setenv("ZELVANE_HOME", app.c_str(), 1);
        // 0xFFFF is neither of the two results the tests look for, 0 and 1, so a right value
        // afterwards shows that start-up has set it.
        IsUSB = 0xFFFF;
        // With an empty table start-up makes no call into the sound code. A test that wants the
        // call installs its function after this point and before Start.
        gPlatformUpcalls = {};
    }
    // The preferences root, the environment variable and IsUSB belong to the whole process, so
    // they are put back here. Otherwise the next test would start from this one's folders.
    void TearDown() override
    {
        ToolboxSetPreferencesRoot(nullptr);
        unsetenv("ZELVANE_HOME");
        IsUSB = 0xFFFF;
    }

    // Runs the two start-up steps in their order: the installation folder is set first and must
    // succeed, then InitChemins looks up the folders. Its result goes back to the caller, and
    // errorText receives the message about a missing folder when the caller passes a buffer.
    OSErr Start(char* errorText = nullptr)
    {
        EXPECT_EQ(noErr, SetPathInstallation());
        return InitChemins(errorText);
    }

    ScratchFolder scratch;
    AlertCapture alerts;
    std::string app;
    std::string prefsRoot;
};

TEST_F(Installation, FindsEveryFolderAndCreatesThePreferences)
{
    scratch.mkdir("App/Icons");
    scratch.mkdir("App/Cantoril/Voices");
    scratch.mkdir("App/Cantoril/Data");
    char error[256] = "";
    EXPECT_EQ(noErr, Start(error));
    EXPECT_STREQ("", error);
    EXPECT_EQ(app, CurrentFolder()) << "the application folder stays current";
    // Pairs each folder reference with its name below the application folder. The loop turns the
    // reference back into a path, so a reference recorded for the wrong folder shows up by name.
    struct Expected {
        long dirID;
        const char* folder;
    } folders[] = {
        {PathApplication, ""},         {PathDonnees, "Data/"},   {PathFonts, "Fonts/"},
        {PathRsrc, "Rsrc/"},           {PathDigitRef, "GMDigit/"}, {PathModeles, "Models/"},
        {PathPortees, "Staves/"},      {PathIcons, "Icons/"},    {PathCantorilVoices, "Cantoril/Voices/"},
        {PathCantorilData, "Cantoril/Data/"},
    };
    for (const Expected& f : folders) EXPECT_EQ(app + f.folder, FolderOf(volumeApplication, f.dirID));
    // SetUp and this test create Voices and Data under Cantoril but no folder for the languages,
    // so this reference keeps its zero.
    EXPECT_EQ(0, PathCantorilLanguages) << "recorded only when found";
    EXPECT_EQ(prefsRoot + "Zelvane Preferences/", FolderOf(volumePref, PathPref));
    EXPECT_EQ(0, IsUSB);
    EXPECT_TRUE(alerts.messages().empty());
}

TEST_F(Installation, AMissingRequiredFolderStandsForTheApplicationFolder)
{
    // std::remove deletes an empty folder as well as a file. Staves has nothing in it, so this
    // leaves an installation with one required folder missing.
    std::remove(scratch.file("App/Staves").c_str());
    char error[256] = "";
    // The missing folder is told through the text alone: the result is still noErr, and the other
    // folders, such as Models, are found as usual.
    EXPECT_EQ(noErr, Start(error));
    EXPECT_STREQ("Can't find folder ':Staves:', please reinstall the application.", error);
    EXPECT_EQ(PathApplication, PathPortees);
    EXPECT_EQ(app + "Models/", FolderOf(volumeApplication, PathModeles));
}

TEST_F(Installation, FoldersAreFoundWithoutRegardToCase)
{
    std::rename(scratch.file("App/Data").c_str(), scratch.file("App/DATA").c_str());
    char error[256] = "";
    Start(error);
    EXPECT_STREQ("", error);
    // The reference leads to the folder as it is spelled on disk, so the name read back is "DATA/"
    // and not the "Data/" that was looked for.
    EXPECT_EQ(app + "DATA/", FolderOf(volumeApplication, PathDonnees));
}

TEST_F(Installation, APortableInstallationKeepsItsPreferencesInside)
{
    // The presence of nomad.txt in the application folder is what makes the installation portable;
    // the file is empty, so its content does not count.
    scratch.write("App/nomad.txt", "");
    Start();
    EXPECT_EQ(1, IsUSB);
    EXPECT_NE('\0', USBVolName[0]);
    EXPECT_EQ(app + "Zelvane Preferences/", FolderOf(volumePref, PathPref));
    EXPECT_FALSE(ScratchFolder::exists(prefsRoot + "Zelvane Preferences"));

    // The buffer is rewritten in place and its size is passed along because the volume name may be
    // longer than the "%s" it replaces. With a volume called "Disk" the text would become
    // "Disk:Sounds:".
    char stored[64] = "%s:Sounds:";
    ConvertPathToCurrentUSBDevice(stored, sizeof stored);
    EXPECT_EQ(std::string(USBVolName) + ":Sounds:", stored);
    // The stored text is never a format: other '%' sequences stay as they are.
    char odd[64] = "%n%d%s";
    ConvertPathToCurrentUSBDevice(odd, sizeof odd);
    EXPECT_EQ(std::string("%n%d") + USBVolName, odd);
}

TEST_F(Installation, AnOlderPreferencesFolderIsRenamed)
{
    // The settings file lets the test tell a rename from a new folder: "kept" has to be readable
    // under the new name while the old folder is gone.
    scratch.write("config/Sonarel Preferences/settings.txt", "kept");
    Start();
    EXPECT_EQ(prefsRoot + "Zelvane Preferences/", FolderOf(volumePref, PathPref));
    EXPECT_EQ("kept", ScratchFolder::read(prefsRoot + "Zelvane Preferences/settings.txt"));
    EXPECT_FALSE(ScratchFolder::exists(prefsRoot + "Sonarel Preferences"));
}

TEST_F(Installation, WithoutPortableInstallationStoredPathsStayAsTheyAre)
{
    Start();
    char stored[64] = "%s:Sounds:";
    ConvertPathToCurrentUSBDevice(stored, sizeof stored);
    EXPECT_STREQ("%s:Sounds:", stored);
}

namespace {
// The function installed as the upcall takes no argument, so its count has to live outside it. The
// test sets it back to zero before use.
int gDigitCalls = 0;
void CountDigitCall() { gDigitCalls++; }
}  // namespace

TEST_F(Installation, TheSoundCodeChoosesItsFolderOnceThePreferencesAreKnown)
{
    gDigitCalls = 0;
    gPlatformUpcalls.initCheminDigitUser = CountDigitCall;
    Start();
    EXPECT_EQ(1, gDigitCalls);
}

TEST_F(Installation, ApplicationFoldersBecomeCurrentByName)
{
    Start();
    // Neighbouring cases name different folders, and Start leaves the application folder current.
    // A setter that did nothing would therefore leave the previous folder in place and fail the
    // comparison.
    struct Case {
        OSErr (*set)();
        const char* folder;
    } cases[] = {
        {SetPathDonnees, "App/Data/"}, {SetPathFonts, "App/Fonts/"}, {SetPathDigitRef, "App/GMDigit/"},
        {SetPathApplication, "App/"},  {SetPathPref, "config/Zelvane Preferences/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(noErr, c.set());
        EXPECT_EQ(scratch.file(c.folder), CurrentFolder());
    }
}

TEST_F(Installation, SavedFolderIsRestored)
{
    Start();
    SetPathDonnees();
    PreservePath();
    SetPathPref();
    EXPECT_EQ(prefsRoot + "Zelvane Preferences/", CurrentFolder());
    RestorePath();
    EXPECT_EQ(app + "Data/", CurrentFolder());
    EXPECT_TRUE(alerts.messages().empty());

    // The slot holds one folder: a second save without a restore is reported and wins.
    PreservePath();
    SetPathFonts();
    PreservePath();
    SetPathPref();
    RestorePath();
    EXPECT_EQ(app + "Fonts/", CurrentFolder());
    RestorePath();
    EXPECT_EQ((std::vector<std::string>{"PreservePath : Error", "RestorePath : Error"}), alerts.messages());
}

class CurrentFolderTest : public ::testing::Test {
protected:
    // Makes Base current and then reads its volume and folder references back from the current
    // folder. The null argument means that the path text is not wanted.
    void SetUp() override
    {
        scratch.mkdir("Base/Data/Fonts");
        ASSERT_EQ(noErr, SetPath(scratch.file("Base").c_str(), 0));
        SaisitChemin(&volume, nullptr, &base);
    }

    ScratchFolder scratch;
    AlertCapture alerts;
    short volume = 0;
    long base = 0;
};

TEST_F(CurrentFolderTest, FixeCheminTakesColonPathsAndFullPaths)
{
    // A path that begins with a colon is followed from base, while a full path is taken by itself.
    // When a full path does not exist the call fails and the current folder stays where it was.
    EXPECT_EQ(noErr, FixeChemin(base, ":Data:Fonts:"));
    EXPECT_EQ(scratch.file("Base/Data/Fonts/"), CurrentFolder());
    EXPECT_EQ(noErr, FixeChemin(base, scratch.file("Base/Data").c_str()));
    EXPECT_EQ(scratch.file("Base/Data/"), CurrentFolder());
    EXPECT_NE(noErr, FixeChemin(base, scratch.file("Base/Nowhere").c_str()));
    EXPECT_EQ(scratch.file("Base/Data/"), CurrentFolder());

    // The component walk skips a missing component and reports how its last step went.
    FixeVolPath(volume, base);
    EXPECT_EQ(noErr, FixeChemin(base, ":Missing:Data:"));
    EXPECT_EQ(scratch.file("Base/Data/"), CurrentFolder());
    FixeVolPath(volume, base);
    EXPECT_NE(noErr, FixeChemin(base, ":Data:Missing:"));
    EXPECT_EQ(scratch.file("Base/Data/"), CurrentFolder());

    // 779 characters is the first length refused with memFullErr, before the folder changes. A
    // name of 778 passes the length check and fails for another reason, as no such folder exists.
    std::string tooLong(779, 'a');
    FixeVolPath(volume, base);
    EXPECT_EQ(memFullErr, FixeChemin(base, tooLong.c_str()));
    EXPECT_EQ(scratch.file("Base/"), CurrentFolder()) << "nothing changed";
    EXPECT_NE(memFullErr, FixeChemin(base, std::string(778, 'a').c_str()));
}

TEST_F(CurrentFolderTest, FixeCheminRelatifStartsFromTheGivenFolder)
{
    scratch.mkdir("Elsewhere/Data");
    // The leading colon is optional here, and an empty path stands for the starting folder itself.
    EXPECT_EQ(noErr, FixeCheminRelatif(volume, base, ":Data:Fonts"));
    EXPECT_EQ(scratch.file("Base/Data/Fonts/"), CurrentFolder());
    EXPECT_EQ(noErr, FixeCheminRelatif(volume, base, "Data/Fonts"));
    EXPECT_EQ(scratch.file("Base/Data/Fonts/"), CurrentFolder());
    EXPECT_EQ(noErr, FixeCheminRelatif(volume, base, ""));
    EXPECT_EQ(scratch.file("Base/"), CurrentFolder());
    EXPECT_EQ(noErr, FixeCheminRelatif(volume, base, "Data"));
    EXPECT_EQ(scratch.file("Base/Data/"), CurrentFolder());

    // A missing folder is not looked for from whatever folder happens to be current.
    short v = 0;
    long elsewhere = 0;
    ToolboxFolderReference(scratch.file("Elsewhere").c_str(), &v, &elsewhere);
    FixeVolPath(v, elsewhere);
    // Fonts lies under Base/Data and not directly in Base, so the search fails and Elsewhere stays
    // current.
    EXPECT_NE(noErr, FixeCheminRelatif(volume, base, ":Fonts:"));
    EXPECT_EQ(scratch.file("Elsewhere/"), CurrentFolder());
}

TEST_F(CurrentFolderTest, OpeningRetriesWithColonsInPlaceOfSlashes)
{
    // This is one file in Base whose name contains a colon, not a file inside Data. Opening
    // "Data/Fonts.set" finds nothing as a path, since Fonts is an empty folder, and succeeds on
    // the second try.
    scratch.write("Base/Data:Fonts.set", "charset");
    FILE* f = OuvreFichier("Data/Fonts.set", "r");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    scratch.write("Base/Data/Real.set", "real");
    f = OuvreFichier("data/REAL.set", "r");
    ASSERT_NE(nullptr, f) << "names are found without regard to case";
    std::fclose(f);
    EXPECT_EQ(nullptr, OuvreFichier("Data/None.set", "r"));
    // A retry in write mode would create a file called "Nowhere:new.set" in the current folder, so
    // a missing folder has to end in failure when writing.
    EXPECT_EQ(nullptr, OuvreFichier("Nowhere/new.set", "w"));
    EXPECT_FALSE(ScratchFolder::exists(scratch.file("Base/Nowhere:new.set"))) << "no stray file is made";
}

TEST_F(CurrentFolderTest, FullPathNamesAndVolumes)
{
    char buffer[kTailleCheminComplet];
    // The result tells whether the path text was delivered: 1 when no buffer is given, 0 once the
    // buffer is filled.
    EXPECT_EQ(1, SaisitChemin(nullptr, nullptr, nullptr));
    EXPECT_EQ(0, SaisitChemin(nullptr, buffer, nullptr));
    EXPECT_EQ(scratch.file("Base/"), buffer);
    EXPECT_EQ(noErr, SaisitCheminCompletMac(volume, base, buffer));
    EXPECT_EQ(scratch.file("Base/"), buffer);
    // 999999 is a number no folder was registered under in this test, so no path can be built from
    // it.
    EXPECT_NE(noErr, SaisitCheminCompletMac(volume, 999999, buffer));

    char name[256];
    EXPECT_EQ(1, GetCurVolName(name));
    EXPECT_NE('\0', name[0]);
    EXPECT_EQ(noErr, FixeVolume(volume, 1));
    EXPECT_NE(noErr, FixeVolume(-400, 1));
    EXPECT_EQ(std::vector<std::string>{"Can't select drive -400. This media is not available."},
              alerts.messages());
    EXPECT_EQ('/', SeparateurChemin());

    // Colons are removed in place, doubled ones included: the six characters "a:b::c" shrink to
    // "abc".
    char simple[] = "a:b::c";
    CarboniseSupprimeDeuxPointsNomPathSimple(simple);
    EXPECT_STREQ("abc", simple);
}

TEST_F(CurrentFolderTest, ModificationTimesAreLocalSecondsSince1970)
{
    // In this notation the sign runs against common use: "UTC-1" is one hour ahead of UTC, hence
    // the 3600 seconds added to the expected time. tzset makes the C library take up the new
    // value, and is needed again after the variable is removed.
    setenv("TZ", "UTC-1", 1);
    tzset();
    std::string file = scratch.write("Base/tune.mus", "x");
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, ::utimes(file.c_str(), times));
    EXPECT_EQ(1000000000L + 3600, GetFileModifiedTime("tune.mus"));
    // A file that is not there gives 0.
    EXPECT_EQ(0, GetFileModifiedTime("missing.mus"));
    unsetenv("TZ");
    tzset();
}
}  // namespace
