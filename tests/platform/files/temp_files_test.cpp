// Temporary files: names and exclusive creation, slot numbering, reopening on demand, positions,
// zero fills, disposal, the temporary folder, and what invalid slots do.
#include "platform/files/temp_files.h"

#include "platform/core/memory.h"
#include "platform/files/paths.h"
#include "platform/files/preferences.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"
#include "toolbox/gestalt.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Each test gets its own temporary folder and a module as at start-up.
class TempFiles : public ::testing::Test {
protected:
    // FillWritesZerosInChunksOfThePreferredSize overwrites pref.tailleBlocFichierTemp, so the
    // preferences are set again before each test rather than once for the program.
    void SetUp() override
    {
        FixePrefStd();
        UseFolder(scratch.path());
    }
    void TearDown() override
    {
        // Repeats the call in the fill test, so that a test left early cannot leave allocations
        // failing for the ones after it.
        StopAllocationFailure();
        ResetTempFilesForTests();
        ToolboxSetTemporaryRoot(nullptr);
        // Undoes the 'fold' answer that TempFolderInPreferences sets; done here because that
        // fixture's TearDown ends by calling this one.
        ToolboxResetGestalt();
    }

    // The root is set before the reset so that whatever the module looks up next comes from the
    // new folder. The tests then count on numTemps and nbFichTemp starting from 0. Can be called
    // again inside a test, as long as no slot from before is used afterwards.
    void UseFolder(const std::string& folder)
    {
        ToolboxSetTemporaryRoot(folder.c_str());
        ResetTempFilesForTests();
    }

    // The file the last creation made, from the name counter.
    std::string LastPath(const char* name) const
    {
        // numTemps is already the number of the next name, hence the - 1: once PlaySos0.tmp exists
        // it is 1. PathTmpStr ends with its separator. The result changes with the next creation,
        // so a test that creates more files must keep the string, and `name` must be the one given
        // to TempCreate.
        return std::string(PathTmpStr) + "Play" + name + std::to_string(numTemps - 1) + ".tmp";
    }

    ScratchFolder scratch;
    AlertCapture alerts;
};

TEST_F(TempFiles, NamesFollowTheCounterAndPassOverEverythingThatExists)
{
    ASSERT_EQ(1, InitPathTmp());
    const std::string folder = PathTmpStr;
    EXPECT_EQ(scratch.path(), folder);
    std::string known;
    ASSERT_TRUE(ToolboxFolderPath(volumeTmp, PathTmp, &known));
    EXPECT_EQ(folder, known) << "volumeTmp and PathTmp name the same folder";

    short first = TempCreate("Sos", 0);
    short second = TempCreate("Sos", 0);
    EXPECT_NE(0, first);
    EXPECT_NE(0, second);
    EXPECT_TRUE(ScratchFolder::exists(folder + "PlaySos0.tmp"));
    EXPECT_TRUE(ScratchFolder::exists(folder + "PlaySos1.tmp"));

    // The next names are taken: a file, a dangling link, a link to a file elsewhere, a folder.
    scratch.write("PlaySos2.tmp", "keep");
    // A check that follows links would report this name as free, and creating through it would
    // make the file "nowhere"; the test looks for that file further down.
    ASSERT_EQ(0, ::symlink(scratch.file("nowhere").c_str(), (folder + "PlaySos3.tmp").c_str()));
    std::string outside = scratch.write("elsewhere/target", "mine");
    ASSERT_EQ(0, ::symlink(outside.c_str(), (folder + "PlaySos4.tmp").c_str()));
    scratch.mkdir("PlaySos5.tmp");

    // Numbers 2 to 5 are taken, so this creation gets 6. The 4096 does not show in the file's
    // length: it reads back as just the 4 bytes written.
    short third = TempCreate("Sos", 4096);
    ASSERT_NE(0, third);
    EXPECT_EQ(4, TempWrite("data", 1, 4, third));
    // Read by path while the slot is still open, so the bytes must have reached the file by the
    // time TempWrite returns.
    EXPECT_EQ("data", ScratchFolder::read(folder + "PlaySos6.tmp"));
    EXPECT_EQ("keep", ScratchFolder::read(folder + "PlaySos2.tmp"));
    EXPECT_FALSE(ScratchFolder::exists(scratch.file("nowhere"))) << "a dangling link is never followed";
    EXPECT_EQ("mine", ScratchFolder::read(outside));
    struct stat status;
    // lstat, not stat: a link to a regular file would otherwise pass the S_ISREG check.
    ASSERT_EQ(0, ::lstat((folder + "PlaySos6.tmp").c_str(), &status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(0600u, status.st_mode & 0777u) << "private to the user";

    EXPECT_NE(0, TempCreate("Dig", 0));
    EXPECT_TRUE(ScratchFolder::exists(folder + "PlayDig7.tmp")) << "one counter for every owner";
    EXPECT_EQ(8, numTemps);
    EXPECT_TRUE(alerts.messages().empty());
}

TEST_F(TempFiles, SlotsStartAtOneAreReusedAndTheTableGrowsByTwo)
{
    EXPECT_EQ(0, nbFichTemp);
    // The steps build on each other and cannot be reordered. Slot 0 is never handed out, so a
    // table of 2 holds only slot 1; slot 2 needs a table of 4, slot 4 one of 6 and slot 6 one of
    // 8. A freed slot is taken before the table grows, and before a higher free one: with 1 and 5
    // both free, the creation gets 1.
    struct Step {
        short dispose;  // slot to dispose of first, 0 for none
        short slot;     // slot the creation gets
        uint16_t count; // table size afterwards
    } steps[] = {
        {0, 1, 2}, {0, 2, 4}, {0, 3, 4}, {0, 4, 6}, {1, 1, 6}, {0, 5, 6}, {0, 6, 8}, {3, 3, 8}, {0, 7, 8},
    };
    for (const Step& step : steps) {
        if (step.dispose != 0) TempDispose(step.dispose);
        EXPECT_EQ(step.slot, TempCreate("Sos", 0)) << "after disposing of " << step.dispose;
        EXPECT_EQ(step.count, nbFichTemp);
    }
    EXPECT_TRUE(alerts.messages().empty());
}

TEST_F(TempFiles, ReopenedOnDemandAtTheRememberedPosition)
{
    short slot = TempCreate("Sos", 0);
    ASSERT_NE(0, slot);
    const std::string path = LastPath("Sos");
    EXPECT_EQ(6, TempWrite("abcdef", 1, 6, slot));
    // Seeking by 0 from the current position moves nothing, so it serves as a probe: 0 means the
    // slot's file is open, -1 that it is closed.
    EXPECT_EQ(0, UnivSeek(slot, 0, SEEK_CUR)) << "a new file is left open";

    EXPECT_EQ(0, UnivClose(slot));
    EXPECT_EQ(-1, UnivSeek(slot, 0, SEEK_CUR));
    EXPECT_EQ(0, TempSeek(slot, 2));
    char text[4] = {};
    EXPECT_EQ(2, TempRead(text, 1, 2, slot));
    EXPECT_STREQ("cd", text);
    // The read moved the position from 2 to 4, although the file was closed in between, so XY
    // replaces "ef".
    EXPECT_EQ(2, TempWrite("XY", 1, 2, slot));
    EXPECT_EQ(-1, UnivSeek(slot, 0, SEEK_CUR)) << "a file opened for one operation is closed after it";
    EXPECT_EQ("abcdXY", ScratchFolder::read(path));

    // Items at the end: only whole items count, and the position moves by what was read.
    ASSERT_TRUE(UnivOpen(slot));
    EXPECT_EQ(0, TempSeek(slot, 3));
    int16_t items[2];
    // From position 3 the file holds "dXY". The item takes "dX" and the position becomes 3 + 1 * 2
    // = 5, not 6 where the data ends; the Z written next therefore replaces the Y.
    EXPECT_EQ(1, TempRead(items, 2, 2, slot)) << "3 bytes left: one 2-byte item";
    EXPECT_EQ(0, UnivSeek(slot, 0, SEEK_CUR)) << "a file that was open stays open";
    EXPECT_EQ(1, TempWrite("Z", 1, 1, slot));
    EXPECT_EQ(0, UnivClose(slot));
    EXPECT_EQ("abcdXZ", ScratchFolder::read(path)) << "written right after the item read, at 5";

    EXPECT_EQ(0, TempWrite("ignored", 1, 0, slot));
    EXPECT_EQ("abcdXZ", ScratchFolder::read(path)) << "a count of 0 writes nothing";
}

TEST_F(TempFiles, FailedSeekKeepsTheStoredPosition)
{
    short slot = TempCreate("Sos", 0);
    ASSERT_NE(0, slot);
    const std::string path = LastPath("Sos");
    ASSERT_EQ(8, TempWrite("01234567", 1, 8, slot));
    char c = 0;

    ASSERT_EQ(0, TempSeek(slot, 3));
    EXPECT_NE(0, TempSeek(slot, -1));
    // With a 64-bit long this is 4294967296, one more than a 32-bit position can hold. Cut to 32
    // bits it would be 0, and the read below would give '0' instead of '3'.
    EXPECT_NE(0, TempSeek(slot, long(UINT32_MAX) + 1));
    EXPECT_EQ(1, TempRead(&c, 1, 1, slot));
    EXPECT_EQ('3', c);

    // Closed, and the file cannot be opened again: neither the seek nor a read moves anything.
    ASSERT_EQ(0, UnivClose(slot));
    ASSERT_EQ(0, std::rename(path.c_str(), (path + ".away").c_str()));
    // A folder under the file's name makes opening for writing fail, even in a mode that would
    // create a missing file.
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
    EXPECT_NE(0, TempSeek(slot, 1));
    EXPECT_EQ(0, TempRead(&c, 1, 1, slot));
    EXPECT_EQ(0, TempWrite("x", 1, 1, slot));
    // The folder has to go first: a file cannot be renamed over a directory.
    ASSERT_EQ(0, ::rmdir(path.c_str()));
    ASSERT_EQ(0, std::rename((path + ".away").c_str(), path.c_str()));
    EXPECT_EQ(1, TempRead(&c, 1, 1, slot));
    // The first read left the position at 4; the refused seek to 1 and the two failed transfers
    // did not change it.
    EXPECT_EQ('4', c);
    EXPECT_TRUE(alerts.messages().empty());
}

TEST_F(TempFiles, FillWritesZerosInChunksOfThePreferredSize)
{
    struct Case {
        uint32_t chunk;
        long count;
        // The buffer is the smaller of count and chunk, as the alerts show: 10 for a count of 10
        // with the large chunk, 8 for a count of 100 with chunk 8. A count of 10 with chunk 4 goes
        // out as 4, 4 and 2. Counts of 0 or less succeed and write nothing.
        bool allocationsFail;
        short result;
        long zeros;  // bytes added after "ab"
        const char* alert;
    } cases[] = {
        {1048576, 3, true, 1, 3, nullptr},  // a few bytes need no buffer
        {1048576, 4, true, 1, 4, nullptr},
        {1048576, 0, false, 1, 0, nullptr},
        {1048576, -5, false, 1, 0, nullptr},
        {1048576, 10, false, 1, 10, nullptr},
        {4, 10, false, 1, 10, nullptr},  // the chunk is written again and again
        {1048576, 10, true, 0, 0, "no memory (10) ''cmpb'"},
        {8, 100, true, 0, 0, "no memory (8) ''cmpb'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", chunk " + std::to_string(c.chunk));
        pref.tailleBlocFichierTemp = c.chunk;
        short slot = TempCreate("Fil", 0);
        ASSERT_NE(0, slot);
        ASSERT_EQ(2, TempWrite("ab", 1, 2, slot));
        alerts.clear();
        // Armed only after the creation and the first write, so that the fill alone meets the
        // failure.
        if (c.allocationsFail) FailAllocationsAfter(0);
        EXPECT_EQ(c.result, TempFill(slot, c.count));
        StopAllocationFailure();
        EXPECT_EQ("ab" + std::string(size_t(c.zeros), '\0'), ScratchFolder::read(LastPath("Fil")));
        std::vector<std::string> expected;
        if (c.alert != nullptr) expected.push_back(c.alert);
        EXPECT_EQ(expected, alerts.messages());
        TempDispose(slot);
    }
}

TEST_F(TempFiles, SetFileLengthLeavesTheFileAlone)
{
    short slot = TempCreate("Sos", 0);
    ASSERT_EQ(4, TempWrite("abcd", 1, 4, slot));
    // The result depends on how the slot was found: 1 when its file was already open, otherwise
    // what closing it gave, so the 0 below is not a failure. An invalid slot gives -1.
    EXPECT_EQ(1, TempSetFileLength(slot, 100));
    ASSERT_EQ(0, UnivClose(slot));
    EXPECT_EQ(0, TempSetFileLength(slot, 4)) << "the close result when it had to open the file";
    EXPECT_EQ(-1, UnivSeek(slot, 0, SEEK_CUR)) << "and closed again";
    EXPECT_EQ("abcd", ScratchFolder::read(LastPath("Sos")));
    EXPECT_EQ(1, UnivSetFileLength(slot, 100));
    EXPECT_EQ(1, UnivAllocateContig(slot, 100));
}

TEST_F(TempFiles, DisposeDeletesTheFileAndChecksTheSlot)
{
    // Slots below 1 are passed over silently, which lets a caller dispose of the 0 that a failed
    // creation returned. A freed slot, or one beyond the table, raises an alert instead.
    TempDispose(0);
    TempDispose(-3);
    EXPECT_TRUE(alerts.messages().empty()) << "slots below 1 are ignored";

    short slot = TempCreate("Sos", 0);
    const std::string path = LastPath("Sos");
    ASSERT_TRUE(ScratchFolder::exists(path));
    TempDispose(slot);
    EXPECT_FALSE(ScratchFolder::exists(path));
    EXPECT_TRUE(alerts.messages().empty());

    TempDispose(slot);
    TempDispose(999);
    std::vector<std::string> notInUse = {"TempDispose:File not in use", "TempDispose:File not in use"};
    EXPECT_EQ(notInUse, alerts.messages());

    alerts.clear();
    slot = TempCreate("Sos", 0);
    const std::string gone = LastPath("Sos");
    // Deleting the file behind the module's back makes its own removal fail.
    ASSERT_EQ(0, std::remove(gone.c_str()));
    TempDispose(slot);
    std::vector<std::string> cannotRemove = {"Can't remove temp file '" + gone + "'"};
    EXPECT_EQ(cannotRemove, alerts.messages());
    EXPECT_EQ(slot, TempCreate("Sos", 0)) << "the slot was freed all the same";
}

TEST_F(TempFiles, SlotsThatNameNoFileDoNothing)
{
    short freed = TempCreate("Sos", 0);
    short kept = TempCreate("Sos", 0);
    ASSERT_EQ(4, TempWrite("keep", 1, 4, kept));
    TempDispose(freed);
    alerts.clear();
    char buffer[8] = {};
    // Covers zero, negatives, a slot inside the table but free, and numbers beyond the table; the
    // two extremes of short would expose a wrong conversion of the index. Unlike TempDispose, none
    // of these calls shows an alert.
    for (short slot : {short(0), short(-1), short(SHRT_MIN), freed, short(999), short(SHRT_MAX)}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(0, TempWrite("x", 1, 1, slot));
        EXPECT_EQ(0, TempRead(buffer, 1, 1, slot));
        EXPECT_EQ(-1, TempSeek(slot, 0));
        EXPECT_EQ(0, TempFill(slot, 10));
        EXPECT_EQ(-1, TempSetFileLength(slot, 10));
        EXPECT_FALSE(UnivOpen(slot));
        EXPECT_EQ(0, UnivClose(slot));
        EXPECT_EQ(-1, UnivSeek(slot, 0, SEEK_SET));
        EXPECT_EQ(0, UnivRead(buffer, 1, 1, slot));
        EXPECT_EQ(0, UnivWrite("x", 1, 1, slot));
        EXPECT_EQ(-1, UnivGetFileLength(slot));
    }
    EXPECT_TRUE(alerts.messages().empty());
    ASSERT_EQ(0, TempSeek(kept, 0));
    // Eight bytes are asked for and four exist. The buffer started as zeros, which supplies the
    // terminator for the comparison below.
    EXPECT_EQ(4, TempRead(buffer, 1, 8, kept));
    EXPECT_STREQ("keep", buffer) << "the file in use was not touched";
    // Transfers that the slot's 32-bit position cannot hold are refused before any access.
    EXPECT_EQ(0, TempRead(buffer, 1, -1, kept));
    EXPECT_EQ(0, TempWrite(buffer, 0, 1, kept));
    // LONG_MAX * 2 does not fit in a long, so the size has to be refused without relying on that
    // product.
    EXPECT_EQ(0, TempWrite(buffer, LONG_MAX, 2, kept));
}

TEST_F(TempFiles, CreationFailureShowsThePathAndFreesTheSlot)
{
    const std::string folder = scratch.mkdir("vanishing");
    UseFolder(folder);
    ASSERT_EQ(1, InitPathTmp());
    // Removed only after InitPathTmp has found it, so that creating the file fails rather than
    // finding the folder.
    ASSERT_EQ(0, ::rmdir(folder.c_str()));
    EXPECT_EQ(0, TempCreate("Sos", 0));
    std::vector<std::string> expected = {"Error : can't create temporary file '" + folder + "PlaySos0.tmp'"};
    EXPECT_EQ(expected, alerts.messages());

    scratch.mkdir("vanishing");
    // The failed attempt gave back slot 1 but used up number 0, so the file is PlaySos1.tmp.
    EXPECT_EQ(1, TempCreate("Sos", 0)) << "the slot was given back";
    EXPECT_TRUE(ScratchFolder::exists(folder + "PlaySos1.tmp"));
}

// Without the Folder Manager the temporary folder is ":Tmp:" of the preferences folder.
class TempFolderInPreferences : public TempFiles {
protected:
    void SetUp() override
    {
        TempFiles::SetUp();
        savedVolume = volumePref;
        savedDirID = PathPref;
        // An answer of 0 for 'fold' stands for a machine without the Folder Manager, which sends
        // InitPathTmp to the preferences folder.
        ToolboxSetGestalt(FourCC('f', 'o', 'l', 'd'), 0);
        work = scratch.mkdir("work");
        // Gives the current folder a known value, different from the preferences folder, so that
        // the tests can see whether InitPathTmp puts it back.
        ASSERT_EQ(noErr, SetPath(work.c_str(), 0));
    }
    void TearDown() override
    {
        volumePref = savedVolume;
        PathPref = savedDirID;
        TempFiles::TearDown();
    }
    void Preferences(const std::string& folder)
    {
        ASSERT_TRUE(ToolboxFolderReference(folder.c_str(), &volumePref, &PathPref));
    }

    short savedVolume = 0;
    long savedDirID = 0;
    std::string work;
};

TEST_F(TempFolderInPreferences, MadeWhenMissingAndFoundAfterwards)
{
    const std::string prefs = scratch.mkdir("prefs");
    Preferences(prefs);
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass == 0 ? "created" : "already there");
        // Makes the module forget the folder, so the second pass goes through InitPathTmp again
        // and meets the Tmp folder left by the first. Slot numbers restart too: both passes get
        // slot 1.
        ResetTempFilesForTests();
        ASSERT_EQ(1, InitPathTmp());
        EXPECT_EQ(prefs + "Tmp/", std::string(PathTmpStr));
        EXPECT_EQ(work, ToolboxCurrentFolder()) << "the caller's current folder is kept";
        EXPECT_EQ(1, TempCreate("Sos", 0));
        EXPECT_TRUE(ScratchFolder::exists(prefs + "Tmp/PlaySos0.tmp"));
    }
    EXPECT_TRUE(alerts.messages().empty());
}

TEST_F(TempFolderInPreferences, FolderThatCannotBeMadeFailsEveryCreation)
{
    // A plain file already has the name Tmp, so the folder cannot be made.
    scratch.write("prefs/Tmp", "a file where the folder should be");
    Preferences(scratch.file("prefs/"));
    EXPECT_EQ(0, InitPathTmp());
    EXPECT_EQ(0, TempCreate("Sos", 0));
    // One alert comes from the direct InitPathTmp call and one from TempCreate: a failed set-up is
    // not remembered.
    std::vector<std::string> expected = {"Can't create folder ':Tmp:'", "Can't create folder ':Tmp:'"};
    EXPECT_EQ(expected, alerts.messages()) << "each creation tries again";
    EXPECT_EQ(work, ToolboxCurrentFolder());
}
}  // namespace
