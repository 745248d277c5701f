// The Resource Manager: files written and read back, the chain of open files, the write side
// (adding, changing, removing, renaming, updating), what is on disk between writes, and files
// whose map cannot be trusted.
#include "toolbox/resources.h"

#include "tests/support/resource_fixture.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"
#include "toolbox/memory_manager.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace {
constexpr ResType kText = FourCC('T', 'E', 'X', 'T');
constexpr ResType kIcon = FourCC('I', 'C', 'O', 'N');
constexpr ResType kNone = FourCC('N', 'O', 'N', 'E');

// Reads a big-endian long, the byte order of resource files. The uint8_t casts stop bytes of 0x80
// and up from being sign-extended, and the first byte is widened before its shift by 24. Nothing
// checks the range: at + 3 must lie inside b.
uint32_t Get32(const std::string& b, size_t at)
{
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint8_t(b[at + 3]);
}
uint16_t Get16(const std::string& b, size_t at)
{
    return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}
// Writes the high byte first, the shifts running 24, 16, 8, 0, so 0x01020304 becomes 01 02 03 04.
// It overwrites in place and never grows b.
void Set32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = char(v >> (24 - 8 * i));
}
// Takes 32 bits so that sums such as an offset plus a growth can be passed without a cast. Only
// the low 16 bits are stored: 0x1FFF0 would become FF F0.
void Set16(std::string& b, size_t at, uint32_t v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

// Gives -1 when the path cannot be examined, so a missing file differs from an empty one.
long FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

class ResourcesTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has left the test early. Numbers of 0 (closed by Close) and -1
    // (failed opens) are skipped, the rest are closed while the scratch folder still exists.
    // Loading is switched on again because the setting is global and would otherwise carry over
    // from LoadingCanBeDeferred into later tests.
    void TearDown() override
    {
        for (short refNum : opened)
            if (refNum > 0) CloseResFile(refNum);
        SetResLoad(1);
    }

    // Records the result even when the open fails, so a test can compare it with -1 directly and
    // leave the closing to TearDown.
    short Open(const std::string& path, signed char permission = fsRdPerm)
    {
        FSSpec spec = SpecForPath(path);
        short refNum = FSpOpenResFile(&spec, permission);
        opened.push_back(refNum);
        return refNum;
    }

    // Clears every matching entry, not just the first: opening an open file again returns the same
    // number, which is then recorded twice. A number left behind would be closed a second time by
    // TearDown.
    void Close(short refNum)
    {
        CloseResFile(refNum);
        for (short& r : opened)
            if (r == refNum) r = 0;
    }

    // The sample file: two types, names on some resources.
    std::string Sample()
    {
        std::string path = scratch.file("sample.rsrc");
        // EXPECT and not ASSERT, since a failed ASSERT returns without a value and this method
        // returns a string. The ICON stands between the TEXT entries on purpose: types are listed
        // by first appearance, while the TEXT resources keep their own order 128, 129, -5.
        EXPECT_TRUE(WriteResourceFile(path, {{kText, 128, "first", "Greeting"},
                                             {kIcon, 1, std::string(32, '\x55'), ""},
                                             {kText, 129, "", "Empty"},
                                             {kText, -5, "negative id", ""}}));
        return path;
    }

    ScratchFolder scratch;
    // Holds live numbers, zeros for files already closed and -1 for failed opens; only values
    // above 0 may be closed.
    std::vector<short> opened;
};

TEST_F(ResourcesTest, WrittenFileReadsBackWithTypesIdsNamesAndData)
{
    short refNum = Open(Sample());
    ASSERT_GT(refNum, 0);
    EXPECT_EQ(refNum, CurResFile());

    ASSERT_EQ(2, Count1Types());
    ResType type = 0;
    Get1IndType(&type, 1);
    EXPECT_EQ(kText, type);
    Get1IndType(&type, 2);
    EXPECT_EQ(kIcon, type);
    // Indices run from 1, so 3 is the first one past the two types. The type is then set to 0,
    // which also replaces the ICON left from the call before.
    Get1IndType(&type, 3);
    EXPECT_EQ(0u, type);
    EXPECT_EQ(resNotFound, ResError());

    EXPECT_EQ(3, Count1Resources(kText));
    EXPECT_EQ(0, Count1Resources(kNone));

    SysHandle h = Get1Resource(kText, 128);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ("first", HandleBytes(h));
    EXPECT_EQ(h, Get1Resource(kText, 128)) << "the map keeps one handle per resource";
    EXPECT_EQ(refNum, HomeResFile(h));
    short id = 0;
    Str255 name;
    GetResInfo(h, &id, &type, name);
    EXPECT_EQ(128, id);
    EXPECT_EQ(kText, type);
    // A Str255 keeps its length in byte 0 and has no terminator, so the string is built from name
    // + 1 with an explicit length, here 8.
    EXPECT_EQ("Greeting", std::string(reinterpret_cast<char*>(name + 1), name[0]));

    // In map order, from 1.
    EXPECT_EQ("first", HandleBytes(Get1IndResource(kText, 1)));
    EXPECT_EQ("", HandleBytes(Get1IndResource(kText, 2)));
    EXPECT_EQ("negative id", HandleBytes(Get1IndResource(kText, 3)));
    EXPECT_EQ(nullptr, Get1IndResource(kText, 4));
    EXPECT_EQ(nullptr, Get1IndResource(kText, 0));
    EXPECT_EQ(std::string(32, '\x55'), HandleBytes(Get1Resource(kIcon, 1)));

    Str255 wanted;
    ToPascal("greeting", wanted);
    EXPECT_EQ(h, Get1NamedResource(kText, wanted)) << "names compare without regard to case";
    ToPascal("Nobody", wanted);
    EXPECT_EQ(nullptr, Get1NamedResource(kText, wanted));

    EXPECT_EQ(nullptr, Get1Resource(kText, 130));
    EXPECT_EQ(resNotFound, ResError());
}

TEST_F(ResourcesTest, ReleaseDisposesAndAFreshHandleIsReadAgain)
{
    Open(Sample());
    SysHandle h = Get1Resource(kText, 128);
    ReleaseResource(h);
    EXPECT_EQ(noErr, ResError());
    ReleaseResource(h);  // no longer a resource
    EXPECT_EQ(resNotFound, ResError());
    EXPECT_EQ("first", HandleBytes(Get1Resource(kText, 128)));

    // Detaching takes the handle out of the map but keeps its memory. The file no longer knows it,
    // hence the home file of -1, and the next request has to read the data into a second handle.
    SysHandle detached = Get1Resource(kIcon, 1);
    DetachResource(detached);
    EXPECT_EQ(noErr, ResError());
    EXPECT_EQ(-1, HomeResFile(detached));
    SysHandle again = Get1Resource(kIcon, 1);
    // Compared while the detached handle is still allocated, so the two addresses cannot coincide
    // by reuse of memory.
    EXPECT_NE(detached, again);
    EXPECT_EQ(HandleBytes(again), HandleBytes(detached));
    DisposeHandle(detached);  // the caller's now
}

TEST_F(ResourcesTest, LoadingCanBeDeferred)
{
    Open(Sample());
    // With loading off, a request still gives a handle, but one of size 0. LoadResource later
    // fills that same handle, so a pointer kept by the caller stays the right one.
    SetResLoad(0);
    SysHandle h = Get1Resource(kText, 128);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, GetHandleSize(h));
    SetResLoad(1);
    LoadResource(h);
    EXPECT_EQ("first", HandleBytes(h));
}

TEST_F(ResourcesTest, ChainSearchesTheCurrentFileThenOlderOnes)
{
    std::string older = scratch.file("older.rsrc"), newer = scratch.file("newer.rsrc");
    ASSERT_TRUE(WriteResourceFile(older, {{kText, 1, "older one", ""}, {kIcon, 7, "older icon", ""}}));
    ASSERT_TRUE(WriteResourceFile(newer, {{kText, 1, "newer one", ""}, {kText, 2, "newer two", ""}}));
    // The declarators are evaluated from left to right, so the older file is opened first. The
    // file opened last becomes the current one and the head of the search.
    short a = Open(older), b = Open(newer);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_NE(a, b);
    EXPECT_EQ(b, CurResFile());

    EXPECT_EQ("newer one", HandleBytes(GetResource(kText, 1)));
    EXPECT_EQ("older icon", HandleBytes(GetResource(kIcon, 7)));
    EXPECT_EQ(nullptr, Get1Resource(kIcon, 7)) << "only the current file";
    // The count adds up the chain without merging equal ids: TEXT 1 and 2 in the newer file and
    // TEXT 1 in the older one make 3.
    EXPECT_EQ(3, CountResources(kText));
    EXPECT_EQ(2, Count1Resources(kText));
    EXPECT_EQ("newer two", HandleBytes(GetIndResource(kText, 2)));
    // Indexing runs through the newer file's two TEXT resources first, so index 3 is the first one
    // of the older file. An id hidden from GetResource can still be reached this way.
    EXPECT_EQ("older one", HandleBytes(GetIndResource(kText, 3)));

    // From an older current file, newer files are out of the search.
    UseResFile(a);
    EXPECT_EQ("older one", HandleBytes(GetResource(kText, 1)));
    EXPECT_EQ(nullptr, GetResource(kText, 2));
    EXPECT_EQ(1, CountResources(kText));

    // No file has this number. The call reports the error and leaves the current file as it was.
    UseResFile(999);
    EXPECT_EQ(resFNotFound, ResError());
    EXPECT_EQ(a, CurResFile());

    // Opening an open file again gives its reference.
    EXPECT_EQ(b, Open(newer));

    // Closing the current file makes the next older one current. The repeated close below goes
    // straight to CloseResFile, to see the error that a number no longer open gives.
    Close(b);
    EXPECT_EQ(noErr, ResError());
    EXPECT_EQ(a, CurResFile());
    CloseResFile(b);
    EXPECT_EQ(resFNotFound, ResError());
    Close(a);
    EXPECT_EQ(0, CurResFile());
    EXPECT_EQ(nullptr, GetResource(kText, 1));
}

TEST_F(ResourcesTest, ChangesReachTheFileAtUpdate)
{
    std::string path = Sample();
    short refNum = Open(path, fsRdWrPerm);
    ASSERT_GT(refNum, 0);

    SysHandle changed = Get1Resource(kText, 128);
    // Grown from 5 to 6 bytes before the copy. The handle is dereferenced only after the resize,
    // as the block may have moved.
    SetHandleSize(changed, 6);
    std::memcpy(*changed, "second", 6);
    ChangedResource(changed);
    EXPECT_EQ(noErr, ResError());

    SysHandle removed = Get1Resource(kText, -5);
    RemoveResource(removed);
    EXPECT_EQ(noErr, ResError());
    EXPECT_EQ(nullptr, Get1Resource(kText, -5));
    // Removal takes the resource out of the map but leaves the handle to the caller, who has to
    // dispose of it.
    DisposeHandle(removed);

    SysHandle renamed = Get1Resource(kIcon, 1);
    Str255 name;
    ToPascal("Bullet", name);
    // Changes id and name in one call: ICON 1 becomes ICON 2, so the old id must be gone after
    // reopening.
    SetResInfo(renamed, 2, name);
    EXPECT_EQ(noErr, ResError());

    Str255 added;
    ToPascal("Added", added);
    // On success the handle belongs to the file, which is why the test does not dispose of it.
    // Compare ReadOnlyFilesRefuseChanges, where the call fails and the caller keeps it.
    AddResource(HandleWith("new data"), kNone, 1000, added);
    EXPECT_EQ(noErr, ResError());
    SysHandle unnamed = Get1Resource(kText, 129);
    SetResInfo(unnamed, 129, reinterpret_cast<const unsigned char*>(""));

    // No update is asked for: closing alone has to write the pending changes. The file is then
    // opened afresh, so the checks below see what reached the disk and not the old handles.
    Close(refNum);
    EXPECT_EQ(noErr, ResError());

    Open(path);
    // TEXT, ICON and the added NONE. TEXT stays, as 128 and 129 remain after -5 is removed.
    EXPECT_EQ(3, Count1Types());
    EXPECT_EQ("second", HandleBytes(Get1Resource(kText, 128)));
    EXPECT_EQ(nullptr, Get1Resource(kText, -5));
    EXPECT_EQ(nullptr, Get1Resource(kIcon, 1));
    SysHandle icon = Get1Resource(kIcon, 2);
    ASSERT_NE(nullptr, icon);
    short id = 0;
    ResType type = 0;
    GetResInfo(icon, &id, &type, name);
    EXPECT_EQ("Bullet", std::string(reinterpret_cast<char*>(name + 1), name[0]));
    EXPECT_EQ("new data", HandleBytes(Get1Resource(kNone, 1000)));
    GetResInfo(Get1Resource(kText, 129), &id, &type, name);
    EXPECT_EQ(0, name[0]) << "an empty name removes the name";
}

TEST_F(ResourcesTest, AChangedResourceStaysUntilItIsWritten)
{
    std::string path = Sample();
    Open(path, fsRdWrPerm);
    SysHandle h = Get1Resource(kText, 128);
    // Marks the resource as changed without touching its bytes; the mark alone decides what
    // follows. Detaching is refused with an error, while releasing reports success and does
    // nothing, so a pending change is not lost.
    ChangedResource(h);
    DetachResource(h);
    EXPECT_EQ(resAttrErr, ResError());
    ReleaseResource(h);
    EXPECT_EQ(noErr, ResError());
    EXPECT_EQ(h, Get1Resource(kText, 128)) << "not released while its change is pending";
    WriteResource(h);
    EXPECT_EQ(noErr, ResError());
    // WriteResource has cleared the pending change, so this release takes effect and the next
    // request reads the data from the file.
    ReleaseResource(h);
    EXPECT_NE(nullptr, Get1Resource(kText, 128));
}

TEST_F(ResourcesTest, TheFileOnDiskKeepsItsOldStateUntilTheUpdate)
{
    // The state on disk is examined through a copy, because opening the same path again would
    // return the open file with its changes in memory.
    std::string path = Sample(), copy = scratch.file("copy.rsrc");
    short refNum = Open(path, fsRdWrPerm);
    AddResource(HandleWith("pending"), kNone, 1, nullptr);
    SysHandle h = Get1Resource(kNone, 1);
    WriteResource(h);
    ASSERT_EQ(noErr, ResError());
    SysHandle first = Get1Resource(kText, 128);
    SetHandleSize(first, 3);
    std::memcpy(*first, "new", 3);
    ChangedResource(first);
    // The new 3 bytes would fit where the old 5 lie, but the old data must not be overwritten:
    // until the update the map on disk still points there, and the copy has to read "first".
    WriteResource(first);

    // A copy taken now reads as the file was: the header still names the old map.
    scratch.write("copy.rsrc", ScratchFolder::read(path));
    // The copy becomes the current file, so the Get1 calls below look in it and not in the file
    // being changed.
    short c = Open(copy);
    ASSERT_GT(c, 0);
    EXPECT_EQ(nullptr, Get1Resource(kNone, 1));
    EXPECT_EQ("first", HandleBytes(Get1Resource(kText, 128)));
    Close(c);

    UpdateResFile(refNum);
    EXPECT_EQ(noErr, ResError());
    scratch.write("copy.rsrc", ScratchFolder::read(path));
    c = Open(copy);
    ASSERT_GT(c, 0);
    EXPECT_EQ("pending", HandleBytes(Get1Resource(kNone, 1)));
    EXPECT_EQ("new", HandleBytes(Get1Resource(kText, 128)));
}

TEST_F(ResourcesTest, SpaceOfReplacedDataIsReclaimed)
{
    std::string path = scratch.file("big.rsrc");
    const std::string big(100000, 'b');
    ASSERT_TRUE(WriteResourceFile(path, {{kText, 1, big, ""}, {kText, 2, "small", ""}}));
    // What a compaction killed a minute ago left beside the file.
    scratch.write(".big.rsrc.k1LL3d", std::string(5000, 'p'));
    // Dates the leftover a minute back so that it counts as abandoned. The folder listing at the
    // end of the test expects it to be gone.
    std::filesystem::last_write_time(scratch.file(".big.rsrc.k1LL3d"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    short refNum = Open(path, fsRdWrPerm);
    for (int round = 0; round < 6; round++) {
        SysHandle h = Get1Resource(kText, 1);
        (*h)[0] = char('0' + round);
        ChangedResource(h);
        UpdateResFile(refNum);
        ASSERT_EQ(noErr, ResError());
        // Each round writes another 100000 bytes. If old data were never reclaimed, round 0 would
        // leave two copies and round 1 three, which already breaks the limit of 300000.
        EXPECT_LT(FileSize(path), 3 * long(big.size())) << "round " << round;
    }
    Close(refNum);
    Open(path);
    std::string expected = big;
    // The last round is 5, and its digit replaced the first byte; the other 99999 bytes are still
    // b.
    expected[0] = '5';
    EXPECT_EQ(expected, HandleBytes(Get1Resource(kText, 1)));
    EXPECT_EQ("small", HandleBytes(Get1Resource(kText, 2)));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"big.rsrc"}, names) << "no partial file beside it";
}

TEST_F(ResourcesTest, ReadOnlyFilesRefuseChanges)
{
    std::string path = Sample();
    std::string before = ScratchFolder::read(path);
    Open(path, fsRdPerm);
    SysHandle data = HandleWith("x");
    AddResource(data, kNone, 1, nullptr);
    EXPECT_EQ(wrPermErr, ResError());
    // A refused AddResource does not take the handle over, so the caller still has to free it.
    DisposeHandle(data);
    SysHandle h = Get1Resource(kText, 128);
    ChangedResource(h);
    EXPECT_EQ(wrPermErr, ResError());
    RemoveResource(h);
    EXPECT_EQ(wrPermErr, ResError());
    SetResInfo(h, 1, nullptr);
    EXPECT_EQ(wrPermErr, ResError());
    // Closed before the comparison, so that anything written at closing would show up as well.
    CloseResFile(CurResFile());
    EXPECT_EQ(before, ScratchFolder::read(path));
}

TEST_F(ResourcesTest, ProtectedResourcesAndMisuseAreRefused)
{
    std::string path = Sample();
    // Mark TEXT 128 protected in the map (its reference entry is the first one).
    std::string bytes = ScratchFolder::read(path);
    // The long at 4 is the map's place in the file, and the word at map + 24 is the type list's
    // offset from the map. The first type entry follows the 2-byte count, and its word at 6 gives
    // the reference list's offset from the type list, not from the map.
    size_t map = Get32(bytes, 4), typeList = map + Get16(bytes, map + 24);
    size_t refList = typeList + Get16(bytes, typeList + 2 + 6);
    // A reference entry starts with a 2-byte id and a 2-byte name offset, so byte 4 holds the
    // attributes. This must be done before the file is opened, which is when the map is read.
    bytes[refList + 4] = char(resProtected);
    scratch.write("sample.rsrc", bytes);

    Open(path, fsRdWrPerm);
    SysHandle h = Get1Resource(kText, 128);
    ChangedResource(h);
    EXPECT_EQ(resAttrErr, ResError());
    RemoveResource(h);
    EXPECT_EQ(rmvResFailed, ResError());
    SetResInfo(h, 5, nullptr);
    EXPECT_EQ(resAttrErr, ResError());

    AddResource(h, kNone, 1, nullptr);
    EXPECT_EQ(addResFailed, ResError()) << "already a resource";
    AddResource(nullptr, kNone, 1, nullptr);
    EXPECT_EQ(addResFailed, ResError());
    // A valid handle that belongs to no file. The five calls share one signature, so a single loop
    // can check that each of them turns it away.
    SysHandle stranger = HandleWith("x");
    for (auto call : {ReleaseResource, DetachResource, ChangedResource, RemoveResource, WriteResource}) {
        call(stranger);
        EXPECT_EQ(resNotFound, ResError());
    }
    DisposeHandle(stranger);
}

TEST_F(ResourcesTest, CreatingLeavesExistingFilesAlone)
{
    std::string path = scratch.write("document.txt", "not a resource file");
    FSSpec spec = SpecForPath(path);
    // A file with contents is never given a map: the call fails and the bytes stay. Opening it
    // then fails with mapReadErr, whereas the empty file below gives eofErr.
    FSpCreateResFile(&spec, 0, 0, 0);
    EXPECT_EQ(dupFNErr, ResError());
    EXPECT_EQ("not a resource file", ScratchFolder::read(path));
    EXPECT_EQ(-1, Open(path));
    EXPECT_EQ(mapReadErr, ResError());

    // An empty file takes an empty map; the current folder is where CreateResFile works.
    std::string empty = scratch.write("empty.rsrc", "");
    EXPECT_EQ(-1, Open(empty));
    EXPECT_EQ(eofErr, ResError());
    short volume = 0;
    long dirID = 0;
    // CreateResFile takes a bare name, so the scratch folder must be made current first; otherwise
    // the files would be created elsewhere.
    ASSERT_TRUE(ToolboxFolderReference(scratch.path().c_str(), &volume, &dirID));
    ASSERT_EQ(noErr, PBHSetVol(nullptr, volume, dirID));
    Str255 name;
    ToPascal("empty.rsrc", name);
    CreateResFile(name);
    EXPECT_EQ(noErr, ResError());
    ToPascal("fresh.rsrc", name);
    CreateResFile(name);
    EXPECT_EQ(noErr, ResError());
    for (const char* file : {"empty.rsrc", "fresh.rsrc"}) {
        ASSERT_GT(Open(scratch.file(file)), 0) << file;
        EXPECT_EQ(0, Count1Types());
    }
    EXPECT_EQ(-1, Open(scratch.file("missing.rsrc")));
    EXPECT_EQ(fnfErr, ResError());
}

TEST_F(ResourcesTest, TheMapsSixteenBitOffsetsLimitAFile)
{
    std::string path = scratch.file("full.rsrc");
    ASSERT_TRUE(WriteResourceFile(path, {}));
    short refNum = Open(path, fsRdWrPerm);
    int added = 0;
    // A reference entry takes 12 bytes and the map's 16-bit offsets reach 65535, which leaves room
    // for about 65535 / 12 = 5461 entries. 7000 attempts are sure to pass that, and the bounds
    // 5000 and 5500 allow for the map's other parts.
    for (int i = 0; i < 7000; i++) {
        SysHandle h = HandleWith("z");
        AddResource(h, kText, short(i), nullptr);
        if (ResError() != noErr) {
            EXPECT_EQ(addResFailed, ResError());
            DisposeHandle(h);
            break;
        }
        added++;
    }
    EXPECT_GT(added, 5000);
    EXPECT_LT(added, 5500);
    Close(refNum);
    EXPECT_EQ(noErr, ResError());
    Open(path);
    EXPECT_EQ(added, Count1Resources(kText));
    // The ids run from 0 without gaps, so the last one stored is added - 1. Reading it back shows
    // that the offsets near the limit were written correctly.
    EXPECT_EQ("z", HandleBytes(Get1Resource(kText, short(added - 1))));
}

// Malformed files: each fails to open with a map error, and nothing is read outside the file
// (the sanitizer builds check that part).
TEST_F(ResourcesTest, MalformedMapsFailToOpen)
{
    const std::string good = ScratchFolder::read(Sample());
    const size_t map = Get32(good, 4), typeList = map + Get16(good, map + 24);
    const size_t nameList = map + Get16(good, map + 26);
    const size_t firstRefs = typeList + Get16(good, typeList + 2 + 6);
    // The reference's long at 4 holds the attributes in its top byte and the data offset in the
    // other 24 bits, hence the mask. The sum is the position of the 4-byte length that precedes
    // the first resource's data.
    const size_t firstData = Get32(good, 0) + (Get32(good, firstRefs + 4) & 0xFFFFFF);
    // Inserts `count` types whose reference list is the first type's.
    auto AddSharingTypes = [&](std::string& b, int count) {
        // Each type entry is 8 bytes, and all that follows the entries in the map moves by that
        // much. 40 types of three references each claim 120 entries, 1440 bytes, while the map
        // grows by only 320.
        uint32_t grow = uint32_t(count) * 8;
        std::string types;
        for (int t = 0; t < count; t++) {
            std::string entry(8, '\0');
            Set32(entry, 0, FourCC('T', 'Y', char('A' + t / 26), char('A' + t % 26)));
            Set16(entry, 4, Get16(b, typeList + 2 + 4));
            // Read before the loop below adjusts the old entries, so the growth is added once.
            // Every new entry then points to the same list as the first type.
            Set16(entry, 6, Get16(b, typeList + 2 + 6) + grow);
            types += entry;
        }
        // The file stores the number of types less one: the sample holds 1 for its two types. With
        // one type added, 2 - 1 + 1 = 2 is stored, which means three.
        uint16_t typeCount = uint16_t(Get16(b, typeList) + 1);
        for (uint16_t t = 0; t < typeCount; t++) {
            size_t at = typeList + 2 + t * 8 + 6;
            Set16(b, at, Get16(b, at) + grow);
        }
        // Inserted only after the old entries have been patched, as the loop above uses their
        // positions before the move.
        b.insert(typeList + 2, types);
        Set16(b, typeList, typeCount - 1 + uint32_t(count));
        // The name list lies behind the type entries, so its offset grows too, and so does the map
        // length in the header. Leaving either alone would damage the map in a way the test does
        // not intend.
        Set16(b, map + 26, Get16(b, map + 26) + grow);
        Set32(b, 12, Get32(b, 12) + grow);
    };
    {
        // One more type sharing a list still fits: such a map reads.
        std::string bytes = good;
        AddSharingTypes(bytes, 1);
        short refNum = Open(scratch.write("shared.rsrc", bytes));
        ASSERT_GT(refNum, 0);
        EXPECT_EQ(3, Count1Types());
        Close(refNum);
    }
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
    } cases[] = {
        {"shorter than a header", [](std::string& b) { b.resize(10); }},
        {"data beyond the end", [](std::string& b) { Set32(b, 8, uint32_t(b.size())); }},
        {"map beyond the end", [](std::string& b) { Set32(b, 4, uint32_t(b.size()) - 10); }},
        {"map length beyond the end", [](std::string& b) { Set32(b, 12, 0xFFFFFFF0u); }},
        {"map too short", [](std::string& b) { Set32(b, 12, 20); }},
        {"offset and length wrap", [](std::string& b) { Set32(b, 0, 0xFFFFFFFFu); }},
        {"type list beyond the map", [&](std::string& b) { Set16(b, map + 24, 0xFFF0); }},
        {"too many types", [&](std::string& b) { Set16(b, typeList, 0x0FFF); }},
        {"reference list beyond the map", [&](std::string& b) { Set16(b, typeList + 2 + 6, 0xFFF0); }},
        {"too many references", [&](std::string& b) { Set16(b, typeList + 2 + 4, 0x7FFF); }},
        {"name beyond the map", [&](std::string& b) { Set16(b, firstRefs + 2, 0xFFF0); }},
        {"name length beyond the map", [&](std::string& b) { b[nameList] = char(0xFF); }},
        {"data offset beyond the data", [&](std::string& b) { b[firstRefs + 5] = char(0x7F); }},
        {"data length beyond the data", [&](std::string& b) { Set32(b, firstData, 0x00FFFFFF); }},
        // More types sharing one reference list than the map has room for entries.
        {"overlapping reference lists", [&](std::string& b) { AddSharingTypes(b, 40); }},
    };
    // Each case damages a fresh copy of the valid file, so a refusal can only come from that one
    // change. The path can be reused because a failed open leaves no file open under it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.change(bytes);
        std::string path = scratch.write("bad.rsrc", bytes);
        EXPECT_EQ(-1, Open(path));
        EXPECT_EQ(mapReadErr, ResError());
    }
}

TEST_F(ResourcesTest, TruncatedAndCorruptedFilesNeverMisbehave)
{
    const std::string good = ScratchFolder::read(Sample());
    // Tries every shorter length, from 0 up to one byte missing. Only the -1 is checked, since the
    // error differs: an empty file gives eofErr, a malformed one mapReadErr.
    for (size_t n = 0; n < good.size(); n++) {
        std::string path = scratch.write("cut.rsrc", good.substr(0, n));
        EXPECT_EQ(-1, Open(path)) << n << " bytes";
    }
    // Flipped bytes: a file either fails to open or gives resources that lie inside it.
    std::mt19937 random(1234);
    // The fixed seed makes every run try the same 300 files, so a failure can be repeated. A byte
    // may be hit twice or keep its value, so up to four bytes differ.
    for (int round = 0; round < 300; round++) {
        std::string bytes = good;
        for (int flips = 0; flips < 4; flips++) bytes[random() % bytes.size()] = char(random());
        std::string path = scratch.write("flipped.rsrc", bytes);
        short refNum = Open(path);
        if (refNum < 0) continue;
        for (short t = 1; t <= Count1Types(); t++) {
            ResType type = 0;
            Get1IndType(&type, t);
            for (short i = 1; i <= Count1Resources(type); i++) {
                SysHandle h = Get1IndResource(type, i);
                ASSERT_NE(nullptr, h);
                // The contents may be anything after the damage, but a resource can never be
                // larger than the file that holds it.
                EXPECT_LE(GetHandleSize(h), Size(bytes.size()));
            }
        }
        // Needed before the next round writes the same path: while the file is open, Open would
        // return this map again.
        Close(refNum);
    }
}
}  // namespace
