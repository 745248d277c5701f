// Wildcard directory search, free space, renaming and the small system queries.
#include "platform/files/file_system.h"

#include "platform/files/paths.h"
#include "tests/support/scratch.h"
#include "toolbox/display.h"
#include "toolbox/gestalt.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/statvfs.h>

namespace {
TEST(FileSystem, MaskMatching)
{
    // The rows pin down where "*.*" parts from a plain wildcard: "readme" matches although it has
    // no dot, while ".hidden" is refused although it has one.
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    } cases[] = {
        {"Piano.SET", "*.set", true},  // the '.' after '*' is found exactly, the rest without case
        {"abs", "*S", false},          // the character after '*' is compared exactly
        {"abS", "*S", true},
        {".hidden", "*.*", false},
        {"tune.mus", "*.*", true},
        {"readme", "*.*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},         // '?' does not match the end of the name
        {"ABC", "abc", true},
        {"abcd", "abc", false},
        {"abc", "abcd", false},
        {"Zv Chords.ttf", "*.ttf", true},
        {"x.tar.ttf", "*.ttf", true},  // the first '.' fails, the second succeeds
        {"anything", "*", true},
        {"GMKFBASE.RSR", "*.rsr", true},
        {"base.rsl", "*.rsr", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.matches, IsFileMatchMask(c.name, c.mask)) << c.name << " " << c.mask;
}

// Runs a whole search and gathers the names in a set, so callers can compare results without
// depending on the order the directory yields them. The record carries the search from one call to
// the next, so the same one must go to find-first, find-next and close.
std::set<std::string> Search(const std::string& pattern, uint32_t attributes, std::set<std::string>* folders = nullptr)
{
    std::set<std::string> names;
    FindFileRecord record;
    for (short found = SystemDependantFindFirstFile(pattern.c_str(), attributes, &record); found;
         found = SystemDependantFindNextFile(&record)) {
        names.insert(record.name);
        // Compares the whole attribute value, not one bit: an entry with other bits set as well
        // would not count as a folder.
        if (folders != nullptr && record.attribute == kAttribDossier) folders->insert(record.name);
    }
    SystemDependantFindClose(&record);
    return names;
}

TEST(FileSystem, DirectorySearch)
{
    ScratchFolder scratch;
    // The five bytes written here are the size checked further down. The upper-case extension
    // makes the "*.set" search prove that case is ignored.
    scratch.write("Fonts/Piano.SET", "12345");
    scratch.write("Fonts/guitar.set", "");
    scratch.write("Fonts/.hidden.set", "");
    scratch.write("Fonts/notes.txt", "");
    scratch.mkdir("Fonts/Sub");
    // Folders are returned whatever the mask, so only the leading dot can keep this one out of the
    // results.
    scratch.mkdir("Fonts/.git");

    EXPECT_EQ((std::set<std::string>{"Piano.SET", "guitar.set"}), Search(scratch.file("Fonts/*.set"), 0));
    std::set<std::string> folders;
    EXPECT_EQ((std::set<std::string>{"Piano.SET", "guitar.set", "Sub"}),
              Search(scratch.file("Fonts/*.set"), kAttribDossier, &folders))
        << "folders whatever the mask, never dot names";
    EXPECT_EQ(std::set<std::string>{"Sub"}, folders);

    // Without a folder part the current folder is searched.
    ASSERT_EQ(noErr, SetPath(scratch.file("Fonts").c_str(), 0));
    EXPECT_EQ(std::set<std::string>{"notes.txt"}, Search("*.txt", 0));

    FindFileRecord record;
    // An assertion, because the record's fields are read next and are unset if nothing was found.
    // Just one file fits the mask, so the record can only be Piano.SET's.
    ASSERT_EQ(1, SystemDependantFindFirstFile("Piano.*", 0, &record));
    EXPECT_EQ(5u, record.size);
    EXPECT_EQ(0, record.creationTime);
    EXPECT_GT(record.modificationTime, 0);
    EXPECT_EQ(1, SystemDependantFindClose(&record));
    EXPECT_EQ(1, SystemDependantFindClose(&record)) << "closing twice is harmless";

    EXPECT_EQ(0, SystemDependantFindFirstFile(scratch.file("Nowhere/*.set").c_str(), 0, &record));
    SystemDependantFindClose(&record);

    // A folder that holds no match leaves nothing open: callers close only what they found.
    EXPECT_EQ(0, SystemDependantFindFirstFile("*.nothing", 0, &record));
    EXPECT_EQ(nullptr, record.directory);
}

TEST(FileSystem, FreeSpaceIsTheVolumesRealFreeSpace)
{
    ScratchFolder scratch;
    // The free space query takes no path, so the current folder must be on the volume that statvfs
    // measures below.
    ASSERT_EQ(noErr, SetPath(scratch.path().c_str(), 0));
    struct statvfs vfs;
    ASSERT_EQ(0, statvfs(scratch.path().c_str(), &vfs));
    // Kilobytes available: 262144 blocks of 4096 bytes give 1048576. Multiplying as doubles avoids
    // integer overflow on large volumes.
    double expected = double(vfs.f_bavail) * double(vfs.f_frsize) / 1024.0;
    double reported = double(SystemDependantDiskFreeSpace());
    // Other programs may write to the disk between the two readings. The fixed 1024 KB keeps some
    // tolerance when the volume is almost full.
    EXPECT_NEAR(expected, reported, expected * 0.01 + 1024);

    // Systems before 9 answer a fixed size.
    ToolboxSetGestalt(FourCC('s', 'y', 's', 'v'), 0x0860);
    VolumeParam block = {};
    EXPECT_EQ(noErr, MyPBGetVInfoSync(&block));
    EXPECT_EQ(65536u, block.ioVAlBlkSiz);
    EXPECT_EQ(3392u, block.ioVFrBlk);
    // In kilobytes, from the block above: 65536 / 1024 = 64 per allocation block, times 3392 =
    // 217088.
    EXPECT_EQ(217088, SystemDependantDiskFreeSpace());
    ToolboxResetGestalt();
}

TEST(FileSystem, RenameAndFinderInformation)
{
    ScratchFolder scratch;
    scratch.write("old.txt", "text");
    ASSERT_EQ(noErr, SetPath(scratch.path().c_str(), 0));
    EXPECT_EQ(noErr, Rename("old.txt", 0, "new.txt"));
    EXPECT_EQ("text", ScratchFolder::read(scratch.file("new.txt")));
    // The first rename took the old name away, so repeating it finds no file.
    EXPECT_EQ(fnfErr, Rename("old.txt", 0, "other.txt"));

    // Full path names name the same folder's entries.
    scratch.mkdir("Old Folder");
    EXPECT_EQ(noErr, Rename(scratch.file("Old Folder/").c_str(), 0, scratch.file("New Folder/").c_str()));
    EXPECT_TRUE(ScratchFolder::exists(scratch.file("New Folder")));

    FInfo info;
    EXPECT_EQ(noErr, GetFInfo("new.txt", 0, &info));
    // Writes back what GetFInfo has just filled in; info has no initial value of its own.
    EXPECT_EQ(noErr, SetFInfo("new.txt", 0, &info));
    EXPECT_EQ(fnfErr, GetFInfo("missing.txt", 0, &info));
}

TEST(FileSystem, ResourceFilesThatCannotBeNamedGiveMinusOne)
{
    ScratchFolder scratch;
    ASSERT_EQ(noErr, SetPath(scratch.path().c_str(), 0));
    // A Pascal string: the first byte is the length, 11 for "Missing.rsr". The hex escape ends at
    // 'M' because that is no hex digit; a name starting with a digit or A to F would be swallowed
    // into it.
    const unsigned char name[] = "\x0bMissing.rsr";
    EXPECT_EQ(-1, OpenResFile(name));
    EXPECT_EQ(-1, OpenResFileAsData(name));
}

TEST(FileSystem, SmallSystemQueries)
{
    char out[16];
    // The default is copied out and its length, without the terminator, is returned.
    EXPECT_EQ(3, SystemDependantGetPrefString("Section", "Key", "abc", out));
    EXPECT_STREQ("abc", out);
    // Two different values, so that swapping horizontal and vertical would show.
    ToolboxSetScreenRes(96, 72);
    short h = 0, v = 0;
    SystemDependantGetScreenDpi(&h, &v);
    EXPECT_EQ(96, h);
    EXPECT_EQ(72, v);
    // The resolution outlives this test, so it is set to 72 by 72 for whatever runs next in the
    // process.
    ToolboxSetScreenRes(72, 72);
}
}  // namespace
