// The File and Folder Manager over POSIX folders: folder references, colon paths, the caseless
// lookup, aliases, renames and the Folder Manager's special folders.
#include "toolbox/files.h"

#include "tests/support/scratch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string Current() { return ToolboxCurrentFolder(); }

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch.mkdir("App/Data/Fonts");
        scratch.mkdir("App/Rsrc");
        scratch.write("App/Data/Notes.txt", "x");
        ASSERT_TRUE(ToolboxFolderReference(scratch.file("App").c_str(), &volume, &app));
        ASSERT_EQ(noErr, PBHSetVol(nullptr, volume, app));
    }

    ScratchFolder scratch;
    short volume = 0;
    long app = 0;
};

TEST_F(FilesTest, ColonPathsAreRelativeToTheGivenFolder)
{
    struct Case {
        const char* path;
        const char* expected;  // relative to the scratch folder, null for a failure
    } cases[] = {
        {":Data:", "App/Data/"},
        {":Data:Fonts:", "App/Data/Fonts/"},
        {"Data", "App/Data/"},
        {":Data:Fonts::", "App/Data/"},   // "::" steps up from Fonts
        {":Data::Rsrc:", "App/Rsrc/"},          // one step up
        {":Data:Fonts:::Rsrc:", "App/Rsrc/"},  // two steps up
        {":data:FONTS:", "App/Data/Fonts/"},  // caseless, as the original file system
        {":Missing:", nullptr},
        {":Data:Notes.txt:", nullptr},     // a file is not a folder
        {"a/b", nullptr},                  // "/" has no place in a colon path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(noErr, PBHSetVol(nullptr, volume, app));
        OSErr err = PBHSetVol(c.path, volume, app);
        if (c.expected == nullptr) {
            EXPECT_NE(noErr, err);
            EXPECT_EQ(scratch.file("App/"), Current()) << "a failure leaves the current folder";
        } else {
            EXPECT_EQ(noErr, err);
            EXPECT_EQ(scratch.file(c.expected), Current());
        }
    }
}

TEST_F(FilesTest, FolderReferencesNameTheSameFolderAgain)
{
    ASSERT_EQ(noErr, PBHSetVol(":Data:Fonts:", volume, app));
    short v = 0;
    long fonts = 0;
    ASSERT_EQ(noErr, PBHGetVol(&v, &fonts));
    EXPECT_NE(fonts, app);
    ASSERT_EQ(noErr, PBHSetVol(nullptr, volume, app));
    ASSERT_EQ(noErr, PBHSetVol(nullptr, v, fonts));
    EXPECT_EQ(scratch.file("App/Data/Fonts/"), Current());
    EXPECT_EQ(dirNFErr, PBHSetVol(nullptr, v, 987654));
}

TEST_F(FilesTest, FileSpecificationsGiveTheRealSpellingAndSayWhatIsMissing)
{
    FSSpec spec;
    EXPECT_EQ(noErr, FSMakeFSSpec(volume, app, ":data:notes.TXT", &spec));
    EXPECT_STREQ("Notes.txt", spec.name);
    EXPECT_EQ(fnfErr, FSMakeFSSpec(volume, app, ":Data:New.txt", &spec));
    EXPECT_STREQ("New.txt", spec.name);
    EXPECT_EQ(dirNFErr, FSMakeFSSpec(volume, app, ":Nowhere:New.txt", &spec));

    FSRef ref;
    ASSERT_EQ(noErr, FSMakeFSSpec(volume, app, ":Data:Notes.txt", &spec));
    ASSERT_EQ(noErr, FSpMakeFSRef(&spec, &ref));
    EXPECT_EQ(scratch.file("App/Data/Notes.txt"), ref.path);
    FSCatalogInfo info;
    ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, &info));
    EXPECT_EQ(0, info.nodeFlags & kFSNodeIsDirectoryMask);
    EXPECT_EQ(1u, info.dataLogicalSize);
}

TEST_F(FilesTest, AliasesAreSymbolicLinks)
{
    ASSERT_EQ(0, ::symlink(scratch.file("App/Data/Fonts").c_str(), scratch.file("App/FontsAlias").c_str()));
    ASSERT_EQ(0, ::symlink(scratch.file("App/Gone").c_str(), scratch.file("App/Dangling").c_str()));
    FSSpec spec;
    Boolean isFolder = 0, wasAliased = 0;
    ASSERT_EQ(noErr, FSMakeFSSpec(volume, app, "FontsAlias", &spec));
    ASSERT_EQ(noErr, ResolveAliasFile(&spec, 1, &isFolder, &wasAliased));
    EXPECT_TRUE(isFolder);
    EXPECT_TRUE(wasAliased);
    EXPECT_STREQ("Fonts", spec.name);

    ASSERT_EQ(noErr, FSMakeFSSpec(volume, app, "Dangling", &spec));
    EXPECT_EQ(fnfErr, ResolveAliasFile(&spec, 1, &isFolder, &wasAliased));
}

TEST_F(FilesTest, RenamedFoldersKeepTheirReferences)
{
    ASSERT_EQ(noErr, PBHSetVol(":Data:Fonts:", volume, app));
    short v = 0;
    long fonts = 0;
    PBHGetVol(&v, &fonts);
    FSSpec spec;
    ASSERT_EQ(noErr, FSMakeFSSpec(volume, app, "Data", &spec));
    ASSERT_EQ(noErr, FSpRename(&spec, "Donnees"));
    EXPECT_EQ(scratch.file("App/Donnees/Fonts/"), Current()) << "the current folder follows";
    ASSERT_EQ(noErr, PBHSetVol(nullptr, volume, app));
    ASSERT_EQ(noErr, PBHSetVol(nullptr, v, fonts));
    EXPECT_EQ(scratch.file("App/Donnees/Fonts/"), Current());

    ASSERT_EQ(noErr, FSMakeFSSpec(volume, app, "Rsrc", &spec));
    EXPECT_EQ(dupFNErr, FSpRename(&spec, "Donnees"));
    EXPECT_EQ(bdNamErr, FSpRename(&spec, "a/b"));
}

TEST_F(FilesTest, FolderCreation)
{
    long created = 0;
    EXPECT_EQ(noErr, DirCreate(volume, app, "Models", &created));
    EXPECT_TRUE(ScratchFolder::exists(scratch.file("App/Models")));
    EXPECT_EQ(dupFNErr, DirCreate(volume, app, "Models", &created));
    EXPECT_EQ(dirNFErr, DirCreate(volume, app, ":Nowhere:Models", &created));
    ASSERT_EQ(noErr, PBHSetVol(nullptr, volume, created));
    EXPECT_EQ(scratch.file("App/Models/"), Current());
}

TEST_F(FilesTest, ResolvingPathsForOpeningAndCreating)
{
    std::string full;
    EXPECT_TRUE(ToolboxResolvePath("data/NOTES.txt", &full, false));
    EXPECT_EQ(scratch.file("App/Data/Notes.txt"), full);
    EXPECT_FALSE(ToolboxResolvePath("Data/Other.txt", &full, false));
    EXPECT_TRUE(ToolboxResolvePath("data/Other.txt", &full, true));
    EXPECT_EQ(scratch.file("App/Data/Other.txt"), full);
    EXPECT_FALSE(ToolboxResolvePath("Nowhere/Other.txt", &full, true));

    FILE* f = ToolboxOpenFile("DATA/new.bin", "wb");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    EXPECT_TRUE(ScratchFolder::exists(scratch.file("App/Data/new.bin")));
}

// A file opened to be read is a regular file: a folder, a device without end or a FIFO without a
// writer is refused at once (the readers above once waited on a FIFO for ever).
TEST_F(FilesTest, OnlyRegularFilesOpenForReading)
{
    scratch.mkdir("App/Data/Folder.mus");
    ASSERT_EQ(0, mkfifo(scratch.file("App/Data/pipe.xml").c_str(), 0600));
    ASSERT_EQ(0, symlink("/dev/zero", scratch.file("App/Data/zero.xml").c_str()));
    struct Case {
        const char* path;
        const char* mode;
        int error;  // 0: opens
    };
    const Case cases[] = {
        {"Data/Notes.txt", "rb", 0},      {"Data/Notes.txt", "r+b", 0},    {"Data/Folder.mus", "rb", EISDIR},
        {"Data/pipe.xml", "rb", ENODEV}, {"Data/zero.xml", "rb", ENODEV}, {"/dev/zero", "r", ENODEV},
        // Names spelled in another case are found as they are on the disk; missing ones are not.
        {"DATA/notes.TXT", "rb", 0},      {"data/NOTES.txt", "r+b", 0},    {"Data/Absent.txt", "rb", ENOENT},
        {"Absent/Notes.txt", "rb", ENOENT},
    };
    for (const Case& c : cases) {
        errno = 0;
        FILE* f = ToolboxOpenFile(c.path, c.mode);
        EXPECT_EQ(c.error == 0, f != nullptr) << c.path;
        if (f != nullptr) {
            char byte = 0;
            EXPECT_EQ(1u, std::fread(&byte, 1, 1, f)) << "the file reads, waiting as a file does";
            std::fclose(f);
        } else {
            EXPECT_EQ(c.error, errno) << c.path;
        }
    }
}

// A folder's listing is kept for the caseless lookup while the folder stays as it was; a name
// that appears in it later is found, as one in a folder that changed a moment ago.
TEST_F(FilesTest, CaselessLookupSeesNamesAddedAfterItListedTheFolder)
{
    scratch.write("App/Settled/Name.txt", "x");
    // Last changed an hour ago: its listing is kept.
    const struct timespec hier[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, scratch.file("App/Settled").c_str(), hier, 0));
    scratch.write("App/Fresh/Name.txt", "x");
    for (const char* folder : {"Settled", "Fresh"}) {
        const std::string f(folder);
        std::string full;
        EXPECT_TRUE(ToolboxResolvePath((f + "/NAME.TXT").c_str(), &full, false)) << folder;
        EXPECT_EQ(scratch.file("App/" + f + "/Name.txt"), full);
        EXPECT_FALSE(ToolboxResolvePath((f + "/LATER.txt").c_str(), &full, false)) << folder;
        EXPECT_EQ(nullptr, ToolboxOpenFile((f + "/LATER.txt").c_str(), "rb")) << folder;
        scratch.write("App/" + f + "/Later.txt", "y");
        EXPECT_TRUE(ToolboxResolvePath((f + "/LATER.txt").c_str(), &full, false)) << folder;
        EXPECT_EQ(scratch.file("App/" + f + "/Later.txt"), full);
        FILE* file = ToolboxOpenFile((f + "/later.TXT").c_str(), "rb");
        EXPECT_NE(nullptr, file) << folder;
        if (file != nullptr) std::fclose(file);
    }
}

TEST(FolderManager, PreferencesAndTemporaryFolders)
{
    ScratchFolder scratch;
    std::string prefs = scratch.file("config/");
    ToolboxSetPreferencesRoot(prefs.c_str());
    short v = 0;
    long dirID = 0;
    EXPECT_EQ(fnfErr, FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &v, &dirID));
    ASSERT_EQ(noErr, FindFolder(kOnSystemDisk, kPreferencesFolderType, kCreateFolder, &v, &dirID));
    std::string path;
    ASSERT_TRUE(ToolboxFolderPath(v, dirID, &path));
    EXPECT_EQ(prefs, path);
    ToolboxSetPreferencesRoot(nullptr);

    // The temporary folder is private to the process: made fresh and readable by us only.
    setenv("TMPDIR", scratch.path().c_str(), 1);
    ToolboxSetTemporaryRoot(nullptr);
    ASSERT_EQ(noErr, FindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &v, &dirID));
    ASSERT_TRUE(ToolboxFolderPath(v, dirID, &path));
    EXPECT_EQ(0u, path.find(scratch.path() + "zelvane-"));
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    long again = 0;
    FindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &v, &again);
    EXPECT_EQ(dirID, again) << "found once per process";
    ToolboxSetTemporaryRoot(nullptr);
    EXPECT_FALSE(ScratchFolder::exists(path)) << "the private folder goes with its contents";
    unsetenv("TMPDIR");

    EXPECT_EQ(fnfErr, FindFolder(kOnSystemDisk, FourCC('x', 'x', 'x', 'x'), kCreateFolder, &v, &dirID));
}

// The process's private temporary folder made afresh under `tmpdir` as the system's temporary
// folder (TMPDIR), or "" when none was made.
std::string PrivateTemporaryFolder(const std::string& tmpdir)
{
    setenv("TMPDIR", tmpdir.c_str(), 1);
    ToolboxSetTemporaryRoot(nullptr);
    short v = 0;
    long dirID = 0;
    std::string path;
    if (FindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &v, &dirID) != noErr ||
        !ToolboxFolderPath(v, dirID, &path))
        path.clear();
    return path;
}

// The number of a process that has ended.
std::string DeadProcess()
{
    pid_t child = fork();
    if (child == 0) _exit(0);
    if (child > 0) waitpid(child, nullptr, 0);
    return std::to_string(child);
}

// A process killed before its exit leaves its private temporary folder (and the documents it
// cached there): the next one to make its own removes it, and only it, once its process is gone.
TEST(FolderManager, TemporaryFoldersOfDeadProcessesAreRemoved)
{
    ScratchFolder scratch;
    const std::string dead = DeadProcess(), live = std::to_string(getppid());
    struct Case {
        std::string name;
        bool kept;
    };
    const Case cases[] = {
        {"zelvane-" + dead + "-a1B2c3", false},
        {"zelvane-" + live + "-a1B2c3", true},   // its process still runs
        {"zelvane-" + dead + "-short", true},    // not a name this system makes
        {"zelvane-Xa1B2c", true},
        {"other-" + dead + "-a1B2c3", true},
    };
    // They lie in the user's own folder of the system's temporary folder.
    const std::string own = "zelvane-" + std::to_string(geteuid()) + "/";
    scratch.mkdir(own);
    ASSERT_EQ(0, chmod(scratch.file(own).c_str(), 0700));
    for (const Case& c : cases) scratch.write(own + c.name + "/F00000001.mus", "cached document");
    const std::string path = PrivateTemporaryFolder(scratch.path());
    EXPECT_EQ(0u, path.find(scratch.file(own) + "zelvane-" + std::to_string(getpid()) + "-")) << path;
    for (const Case& c : cases) EXPECT_EQ(c.kept, ScratchFolder::exists(scratch.file(own + c.name))) << c.name;
    ToolboxSetTemporaryRoot(nullptr);
    unsetenv("TMPDIR");
}

// The user's folder of private folders is made only the user's; one that others may enter (or a
// link in its place) is not used: the private folder then goes in the system's folder itself,
// where the folders of killed processes are looked for too.
TEST(FolderManager, TemporaryFoldersGoInTheUsersOwnFolder)
{
    const std::string own = "zelvane-" + std::to_string(geteuid());
    for (int sorte = 0; sorte < 3; sorte++) {
        ScratchFolder scratch;
        if (sorte == 1) {
            scratch.mkdir(own);
            ASSERT_EQ(0, chmod(scratch.file(own).c_str(), 0755));
        } else if (sorte == 2) {
            scratch.mkdir("elsewhere");
            ASSERT_EQ(0, symlink(scratch.file("elsewhere").c_str(), scratch.file(own).c_str()));
        }
        const std::string left = "zelvane-" + DeadProcess() + "-a1B2c3";
        scratch.write(left + "/F00000001.mus", "cached document");
        const std::string path = PrivateTemporaryFolder(scratch.path());
        const std::string parent = sorte == 0 ? scratch.file(own + "/") : scratch.path();
        EXPECT_EQ(0u, path.find(parent + "zelvane-" + std::to_string(getpid()) + "-")) << sorte << " " << path;
        if (sorte == 0) {
            struct stat st;
            ASSERT_EQ(0, ::lstat(scratch.file(own).c_str(), &st));
            EXPECT_EQ(0700u, st.st_mode & 0777);
        }
        // Left in the system's folder by an earlier layout, or a run that could not use its own.
        EXPECT_EQ(sorte != 0, !ScratchFolder::exists(scratch.file(left))) << sorte;
        ToolboxSetTemporaryRoot(nullptr);
        unsetenv("TMPDIR");
    }
}

// A writer killed before it renamed its hidden file over the target leaves that file behind; the
// next write of the target (or a look at it) removes it. A file still being written is locked by
// its writer and stays, as do a fresh one, names this system does not make and another target's.
TEST(FolderManager, HiddenFilesOfKilledWritersAreRemoved)
{
    ScratchFolder scratch;
    const std::string target = scratch.file("Melodic01.rsr");
    scratch.write("Melodic01.rsr", "installed");
    std::string writing;
    FILE* live = ToolboxOpenReplacement(target, &writing);
    ASSERT_NE(nullptr, live);
    struct Case {
        std::string name;
        bool old;   // last written a minute ago
        bool kept;
    };
    const Case cases[] = {
        {".Melodic01.rsr.a1B2c3", true, false},   // a killed copy's
        {".Melodic01.rsr.Zz9Yy8", false, true},   // just made: its writer may not have locked it yet
        {".Melodic01.rsr.a1B2c", true, true},     // not a name mkstemp makes
        {".Melodic01.rsr.a1B2c3d", true, true},
        {".Melodic01.rsr.a1-2c3", true, true},
        {".Melodic02.rsr.a1B2c3", true, true},    // another file's
        {"Melodic01.rsr.a1B2c3", true, true},
        {writing.substr(writing.rfind('/') + 1), true, true},  // being written
    };
    const auto minuteAgo = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const Case& c : cases) {
        if (!ScratchFolder::exists(scratch.file(c.name))) scratch.write(c.name, "partial");
        if (c.old) std::filesystem::last_write_time(scratch.file(c.name), minuteAgo);
    }
    scratch.mkdir(".Melodic01.rsr.f0lder");
    std::filesystem::last_write_time(scratch.file(".Melodic01.rsr.f0lder"), minuteAgo);

    EXPECT_EQ(1, ToolboxRemoveStaleReplacements(target));
    for (const Case& c : cases) EXPECT_EQ(c.kept, ScratchFolder::exists(scratch.file(c.name))) << c.name;
    EXPECT_TRUE(ScratchFolder::exists(scratch.file(".Melodic01.rsr.f0lder")));
    EXPECT_EQ("installed", ScratchFolder::read(target));

    // Once its writer is done the file is no longer locked: a writer that closes it without keeping
    // it removes it, and the next replacement clears what an earlier writer left.
    ASSERT_TRUE(ToolboxFinishReplacement(live, writing, target, true));
    EXPECT_EQ("", ScratchFolder::read(target));
    scratch.write(".Melodic01.rsr.q9W8e7", "partial");
    std::filesystem::last_write_time(scratch.file(".Melodic01.rsr.q9W8e7"), minuteAgo);
    std::string partial;
    FILE* next = ToolboxOpenReplacement(target, &partial);
    ASSERT_NE(nullptr, next);
    EXPECT_FALSE(ScratchFolder::exists(scratch.file(".Melodic01.rsr.q9W8e7")));
    EXPECT_FALSE(ToolboxFinishReplacement(next, partial, target, false));
    EXPECT_FALSE(ScratchFolder::exists(partial));
}

// An output the user can make again (a page's picture) is replaced as installed files are, whole
// or not at all and with the mode of the file it replaces, without the wait for the disk.
TEST(FolderManager, OutputsAreReplacedWholeOrNotAtAll)
{
    ScratchFolder scratch;
    const std::string target = scratch.file("page.png");
    scratch.write("page.png", "earlier");
    ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        std::string partial;
        FILE* file = ToolboxOpenReplacement(target, &partial);
        ASSERT_NE(nullptr, file);
        std::fputs("later", file);
        EXPECT_EQ(keep, ToolboxFinishOutputReplacement(file, partial, target, keep));
        EXPECT_FALSE(ScratchFolder::exists(partial));
        EXPECT_EQ(keep ? "later" : "earlier", ScratchFolder::read(target));
        struct stat info;
        ASSERT_EQ(0, ::stat(target.c_str(), &info));
        EXPECT_EQ(0640u, info.st_mode & 07777);
    }
}

// Folders made for the user are never open to every user, whatever the umask lets through.
TEST(FolderManager, FoldersAreMadeForTheUserAlone)
{
    ScratchFolder scratch;
    mode_t saved = umask(0);
    short v = 0;
    long dirID = 0;
    ASSERT_TRUE(ToolboxFolderReference(scratch.path().c_str(), &v, &dirID));
    long made = 0;
    ASSERT_EQ(noErr, DirCreate(v, dirID, "Shared", &made));
    ASSERT_EQ(noErr, DirCreatePrivate(v, dirID, "Own", &made));
    ToolboxSetPreferencesRoot(scratch.file("config/deeper").c_str());
    ASSERT_EQ(noErr, FindFolder(kOnSystemDisk, kPreferencesFolderType, kCreateFolder, &v, &dirID));
    ToolboxSetPreferencesRoot(nullptr);
    umask(saved);
    struct Case {
        const char* name;
        mode_t mode;
    };
    for (const Case& c : {Case{"Shared", 0755}, Case{"Own", 0700}, Case{"config", 0700}, Case{"config/deeper", 0700}}) {
        struct stat st;
        ASSERT_EQ(0, ::stat(scratch.file(c.name).c_str(), &st)) << c.name;
        EXPECT_EQ(c.mode, st.st_mode & 0777) << c.name;
    }
}

TEST(FolderManager, VolumesAreMountPoints)
{
    ScratchFolder scratch;
    short v = 0;
    long dirID = 0;
    ASSERT_TRUE(ToolboxFolderReference(scratch.path().c_str(), &v, &dirID));
    char name[256];
    short real = 0;
    ASSERT_EQ(noErr, PBHGetVInfo(v, &real, name, sizeof name));
    EXPECT_EQ(v, real);
    EXPECT_NE('\0', name[0]);
    EXPECT_EQ(nsvErr, PBHGetVInfo(-300, &real, name, sizeof name));

    // A colon path that starts with the volume's name is absolute on that volume.
    std::string root;
    ASSERT_TRUE(ToolboxFolderPath(v, fsRtDirID, &root));
    std::string colon = std::string(name) + ":" + scratch.path().substr(root.size());
    for (char& c : colon)
        if (c == '/') c = ':';
    ASSERT_EQ(noErr, PBHSetVol(colon.c_str(), 0, 0));
    EXPECT_EQ(scratch.path(), ToolboxCurrentFolder());

    FSVolumeInfo info;
    ASSERT_EQ(noErr, FSGetVolumeInfo(v, &info));
    EXPECT_GT(info.blockSize, 0u);
}

TEST(FolderManager, LocalTimeAddsTheZoneOffset)
{
    setenv("TZ", "UTC-2", 1);  // two hours east of Greenwich
    tzset();
    UTCDateTime utc = {0, uint32_t(kSecondes1904a1970 + 1000), 0};
    LocalDateTime local;
    ASSERT_EQ(noErr, ConvertUTCToLocalTime(&utc, &local));
    EXPECT_EQ(uint32_t(kSecondes1904a1970 + 1000 + 7200), local.lowSeconds);
    unsetenv("TZ");
    tzset();
}
}  // namespace
