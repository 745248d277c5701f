// The current file: plain and LZW-coded stretches through `ReadCar`/`WriteCar`, opening and
// closing, handle output, and the small file utilities.
#include "platform/files/current_file.h"

#include "platform/core/errors.h"
#include "platform/files/paths.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// The same length and seed give the same bytes, so the reading side can rebuild what was written
// instead of keeping it. An even seed gives random bytes, which hardly compress; an odd one
// repeats "note:" with some letters raised by one, which gives the coder long matches.
Bytes StretchData(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (size_t i = 0; i < n; i++) out[i] = seed % 2 == 0 ? uint8_t(rng()) : uint8_t("note:"[i % 5] + rng() % 2);
    return out;
}

// The current file, its coding mode and the ReadCar and WriteCar function pointers are global, so
// each test has to hand them back in their plain state.
class CurrentFileTest : public ::testing::Test {
protected:
    void SetUp() override { SaisitChemin(&savedVolume, nullptr, &savedDir); }
    void TearDown() override
    {
        // The file is closed while the mode may still be on, so that a running encoder is ended in
        // its own file. Closing leaves the mode flag set, hence the reset that follows.
        CloseFile();
        SetLZWMode(0);
        StopAllocationFailure();
        FixeVolPath(savedVolume, savedDir);  // before the scratch folder goes
    }

    std::string Path(const char* name) const { return scratch.file(name); }

    ScratchFolder scratch;
    AlertCapture alerts;
    short savedVolume = 0;
    long savedDir = 0;
};

TEST_F(CurrentFileTest, CodedStretchesBetweenPlainBytesReadBackExactly)
{
    // Each layout: plain bytes, then a coded stretch of the given length, repeated; the lengths
    // cross zero, one and several dictionary resets.
    std::vector<std::vector<size_t>> layouts = {
        {1}, {2, 3}, {3839, 3840, 3841}, {100000}, {5000, 1, 70000, 7},
    };
    // A fixed seed keeps these extra layouts the same on each run, so a failure can be repeated.
    std::mt19937 rng(1);
    for (int i = 0; i < 6; i++) layouts.push_back({rng() % 100000, rng() % 3000, rng() % 20000});

    for (const auto& layout : layouts) {
        SCOPED_TRACE(testing::Message() << "first stretch " << layout[0] << " of " << layout.size());
        std::string path = Path("mixed.bin");
        std::vector<long> ends;  // file position after each stretch
        ASSERT_TRUE(SonarelOpenFile(path.c_str(), "wb"));
        for (size_t s = 0; s < layout.size(); s++) {
            // The plain bytes depend on the stretch, for example "bcd" before the second one, so a
            // reader that lands in the wrong place is noticed.
            for (int k = 0; k < 3; k++) ASSERT_EQ(1, WriteCar(int('a' + s + k)));
            // SetLZWMode returns the mode that was on before: 0 when switching on here, 1 when
            // switching off below.
            EXPECT_EQ(0, SetLZWMode(1));
            for (uint8_t b : StretchData(layout[s], uint32_t(s + layout[s]))) ASSERT_EQ(1, WriteCar(b));
            // Switching off writes out the pending bits, padded to a whole byte. Only after that
            // does GetPos give the true end of the stretch.
            EXPECT_EQ(1, SetLZWMode(0));
            ends.push_back(GetPos());
        }
        ASSERT_EQ(1, WriteCar('Z'));
        CloseFile();

        ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
        for (size_t s = 0; s < layout.size(); s++) {
            for (int k = 0; k < 3; k++) ASSERT_EQ(int('a' + s + k), ReadCar());
            // The mode has to change at the same byte as during writing, since nothing in the
            // reading code here looks for the start of a stretch.
            SetLZWMode(1);
            Bytes expected = StretchData(layout[s], uint32_t(s + layout[s]));
            for (size_t i = 0; i < expected.size(); i++) ASSERT_EQ(expected[i], ReadCar()) << i;
            // The decoder may have read beyond the stretch. Switching off must bring the file back
            // to the first plain byte, or the next three reads would fail.
            SetLZWMode(0);
            EXPECT_EQ(ends[s], GetPos()) << "plain bytes go on after the padded last byte";
        }
        EXPECT_EQ('Z', ReadCar());
        EXPECT_EQ(-1, ReadCar());
        CloseFile();
    }
}

TEST_F(CurrentFileTest, ReadingPastTheEndGivesMinusOneInBothCodings)
{
    std::string path = Path("end.bin");
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "wb"));
    WriteCar('p');
    SetLZWMode(1);
    for (char c : std::string("coded to the end")) WriteCar(c);
    CloseFile();  // ends the encoder; the flag stays on until the next open

    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
    // Opening resets the pointers to the plain functions although the last file was closed in LZW
    // mode, so the leading 'p' is read uncoded.
    EXPECT_EQ(ReadCarFile, ReadCar);
    EXPECT_EQ('p', ReadCar());
    SetLZWMode(1);
    for (char c : std::string("coded to the end")) ASSERT_EQ(c, ReadCar());
    // The end is lasting: further reads go on giving -1 instead of starting the decoder again or
    // returning padding bits.
    for (int i = 0; i < 3; i++) EXPECT_EQ(-1, ReadCar());
    SetLZWMode(0);
    EXPECT_EQ(-1, ReadCar());
    EXPECT_TRUE(EndOfFile());

    // An empty file read through the decoder ends at once.
    std::string empty = scratch.write("empty.bin", "");
    ASSERT_TRUE(SonarelOpenFile(empty.c_str(), "rb"));
    EXPECT_EQ(-1, ReadCar());
    SetLZWMode(1);
    EXPECT_EQ(-1, ReadCar());
}

TEST_F(CurrentFileTest, FailedOpensAndSecondOpens)
{
    // Traces are switched on so that the silence of the failed read open means something, and so
    // that the failed write open has its warning captured.
    IsPlugTrace = 1;
    EXPECT_FALSE(SonarelOpenFile(Path("missing.bin").c_str(), "rb"));
    EXPECT_TRUE(alerts.traces().empty()) << "a failed read open says nothing";
    // A folder cannot be opened as a file. The bare name keeps the open to the scratch folder.
    scratch.mkdir("folder");
    short volume = 0;
    long dir = 0;
    ASSERT_TRUE(ToolboxFolderReference(scratch.path().c_str(), &volume, &dir));
    // The name "folder" has no path, so it is looked up in the current folder, which therefore has
    // to be the scratch folder first.
    ASSERT_EQ(noErr, FixeVolPath(volume, dir));
    std::string unwritable = "folder";
    EXPECT_FALSE(SonarelOpenFile(unwritable.c_str(), "wb"));
    IsPlugTrace = 0;
    EXPECT_EQ(std::vector<std::string>{"-- AVERTISSEMENT -- Can't open the file '" + unwritable +
                                       "' for writing."},
              alerts.traces());
    EXPECT_TRUE(alerts.messages().empty());
    EXPECT_EQ(nullptr, GetCurrentOpenFile());

    // A second open reports the fault, ends the first file's coded stretch in that file, and
    // opens the new file untouched.
    std::string first = Path("first.bin"), second = Path("second.bin");
    ASSERT_TRUE(SonarelOpenFile(first.c_str(), "wb"));
    SetLZWMode(1);
    WriteCar('A');
    // The first file is deliberately left open and still coding. The second open must end that
    // stretch before it changes the current file, or the pending bits would end up in the new one.
    ASSERT_TRUE(SonarelOpenFile(second.c_str(), "wb"));
    EXPECT_EQ(std::vector<std::string>{"BIG_BAD_ERROR SolFiles 4"}, alerts.messages());
    EXPECT_EQ(0, GetLZWMode());
    EXPECT_EQ(WriteCarFile, WriteCar);
    CloseFile();
    // The code for 'A' is 0x41 in nine bits, high bit first: 0 0100 0001. Cut into bytes and
    // padded with zeros this gives 0x20 0x80.
    EXPECT_EQ(std::string("\x20\x80", 2), ScratchFolder::read(first));
    EXPECT_EQ("", ScratchFolder::read(second));
}

TEST_F(CurrentFileTest, ModeRulesOfTheCoding)
{
    // "r+" writes: switching on starts the encoder. Switching on twice starts it once, so 'A'
    // and 'B' make one stream.
    std::string path = scratch.write("rplus.bin", "old contents");
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "r+b"));
    EXPECT_EQ(0, SetLZWMode(1));
    // For a file open both ways, reading and writing change over together.
    EXPECT_EQ(WriteCarLZW, WriteCar);
    EXPECT_EQ(ReadCarLZW, ReadCar);
    EXPECT_EQ(1, WriteCar('A'));
    // Returns 1 because the mode is on already. The encoder must not restart, as that would flush
    // 'A' and pad it to a byte of its own.
    EXPECT_EQ(1, SetLZWMode(1));
    EXPECT_EQ(1, WriteCar('B'));
    EXPECT_EQ(1, GetLZWMode());
    EXPECT_EQ(1, SetLZWMode(0));
    EXPECT_EQ(0, SetLZWMode(0));
    CloseFile();
    // The codes for 'A' and 'B' take 18 bits, padded to three bytes: 0x20 0x90 0x80. They
    // overwrite "old", and the rest stays because this open mode does not truncate.
    EXPECT_EQ(std::string("\x20\x90\x80") + " contents", ScratchFolder::read(path));

    // Pushing a byte back works in plain mode only; the position asked for in LZW mode is the
    // raw one, with a complaint.
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
    EXPECT_EQ(0x20, ReadCar());
    UnGetCar(0x20);
    EXPECT_EQ(0x20, ReadCar());
    // The plain reads above have used up the first byte, and the decoder has to start on the first
    // byte of the stream.
    ASSERT_EQ(0, SetPos(0));
    SetLZWMode(1);
    long raw = GetPos();
    EXPECT_EQ(raw, GetPosWrite());
    // Ignored apart from the message: the next read still gives 'A', not 'x'.
    UnGetCar('x');
    EXPECT_EQ('A', ReadCar());
    EXPECT_EQ('B', ReadCar());
    EXPECT_EQ((std::vector<std::string>{"GetPosWrite : LZW on", "UnGetCar"}), alerts.messages());
    SetLZWMode(0);
    // The three coded bytes count as used, padding included, so the plain bytes go on with the
    // space at offset 3.
    EXPECT_EQ(3, GetPos());
    EXPECT_EQ(' ', ReadCar());
    EXPECT_EQ(0, SetPos(4));
    EXPECT_EQ('c', ReadCar());
}

TEST_F(CurrentFileTest, PositionsWhileDecodingAreThoseOfTheBytesHandedOut)
{
    // The decoder reads ahead of the bytes it has handed out; the position, a seek and the end
    // indicator are still those of the bytes the caller has had.
    std::string path = Path("positions.bin");
    Bytes data = StretchData(40000, 3);
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "wb"));
    WriteCar('p');
    SetLZWMode(1);
    for (uint8_t b : data) WriteCar(b);
    SetLZWMode(0);
    long size = GetPos();
    CloseFile();

    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
    ReadCar();
    SetLZWMode(1);
    // The coded stretch starts at offset 1, after the plain 'p', so no position reported later may
    // be smaller.
    long previous = 1;
    for (size_t i = 0; i < data.size(); i++) {
        // Checks at i = 4999, 9999 and so on, before byte i is read, so the positions are taken in
        // the middle of the stream.
        if (i % 5000 == 4999) {
            long here = GetPos();
            EXPECT_LE(previous, here);
            EXPECT_LE(here, size);
            // Seeking to the position just reported must keep the dictionary and the pending bits.
            // A fresh decoder could not continue from the middle of a stretch.
            EXPECT_EQ(0, SetPos(here)) << "the decoder goes on from where it stands";
            EXPECT_EQ(here, GetPos());
            previous = here;
        }
        ASSERT_EQ(data[i], ReadCar()) << i;
        // This holds after the last byte too: as with feof, the end shows only once a read has
        // failed.
        ASSERT_FALSE(EndOfFile());
    }
    EXPECT_EQ(size, GetPos());
    EXPECT_EQ(-1, ReadCar());
    EXPECT_TRUE(EndOfFile());
}

TEST_F(CurrentFileTest, CoderTablesThatCannotBeHadFailCleanly)
{
    std::string path = Path("nomem.bin");
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "wb"));
    // The first allocation after this call fails, so the encoder gets no tables when the mode is
    // switched on.
    FailAllocationsAfter(0);
    SetLZWMode(1);
    StopAllocationFailure();
    EXPECT_EQ(0, WriteCar('A'));
    SetLZWMode(0);
    CloseFile();
    // The byte must not fall back to plain output: a stretch that cannot be coded leaves nothing
    // in the file.
    EXPECT_EQ("", ScratchFolder::read(path));

    std::string coded = scratch.write("coded.bin", std::string("\x20\x90\x80", 3));
    ASSERT_TRUE(SonarelOpenFile(coded.c_str(), "rb"));
    // One allocation succeeds and the next fails, which covers a decoder left with part of its
    // tables. The data itself is valid, so the -1 comes from the missing memory.
    FailAllocationsAfter(1);
    SetLZWMode(1);
    StopAllocationFailure();
    EXPECT_EQ(-1, ReadCar());
    EXPECT_FALSE(alerts.messages().empty());
}

TEST_F(CurrentFileTest, HandOutputGrowsInStepsAndTrimsAtTheEnd)
{
    Handle h = NewHandleMem(0, FourCC('t', 'e', 's', 't'));
    // From here WriteCar appends to the handle instead of a file, until TermineEcritureSurHandle
    // ends the output.
    FixeEcritureSurHandle(h);
    EXPECT_EQ(WriteCarHandle, WriteCar);
    EXPECT_EQ(0, EndOfFile());
    EXPECT_EQ(0, SetLZWMode(1)) << "ignored during handle output";
    EXPECT_EQ(0, GetLZWMode());
    std::vector<uint32_t> sizes;
    // One byte more than a step of 32768, so the handle has to grow exactly twice: at the first
    // byte and at the last.
    for (int i = 0; i < 32769; i++) {
        ASSERT_EQ(1, WriteCar(i & 0xFF));
        if (sizes.empty() || sizes.back() != GetTailleHandle(h)) sizes.push_back(GetTailleHandle(h));
    }
    EXPECT_EQ((std::vector<uint32_t>{32768, 65536}), sizes);
    // Returns the number of bytes written and trims the handle from 65536 to that size. Until then
    // its size includes unused room.
    EXPECT_EQ(32769, TermineEcritureSurHandle());
    ASSERT_EQ(32769u, GetTailleHandle(h));
    for (int i = 0; i < 32769; i++) ASSERT_EQ(char(i & 0xFF), (*h)[i]);
    EXPECT_EQ(WriteCarFile, WriteCar) << "the plain writer is back: the handle is forgotten";
    EXPECT_EQ(0, WriteCar('x')) << "no file open";
    EXPECT_EQ(32769u, GetTailleHandle(h));

    // Nothing written: an empty handle.
    FixeEcritureSurHandle(h);
    // Starting again on the same handle begins at its start, so the 32769 bytes from before are
    // dropped when it is trimmed to nothing.
    EXPECT_EQ(0, TermineEcritureSurHandle());
    EXPECT_EQ(0u, GetTailleHandle(h));

    // A block write announced beforehand needs one resize.
    FixeEcritureSurHandle(h);
    WriteCar('a');
    PrepareEcritureHandle(100000);
    // The room asked for is the byte already written, the 100000 announced and one more step of
    // 32768. The unchanged size after the loop shows that no further resize was needed.
    EXPECT_EQ(1u + 100000 + 32768, GetTailleHandle(h));
    for (int i = 0; i < 100000; i++) ASSERT_EQ(1, WriteCar('b'));
    EXPECT_EQ(1u + 100000 + 32768, GetTailleHandle(h));
    EXPECT_EQ(100001, TermineEcritureSurHandle());
    DisposeHandleMem(h);
}

TEST_F(CurrentFileTest, HandOutputThatCannotGrowKeepsItsBytes)
{
    Handle h = NewHandleMem(0, FourCC('t', 'e', 's', 't'));
    FixeEcritureSurHandle(h);
    // Fills the first step to its last byte, so that the next write needs memory.
    for (int i = 0; i < 32768; i++) ASSERT_EQ(1, WriteCar('k'));
    FailAllocationsAfter(0);
    EXPECT_EQ(0, WriteCar('x'));
    EXPECT_EQ(0, WriteCar('x'));
    PrepareEcritureHandle(10);  // fails too, and must not pretend the handle grew
    EXPECT_EQ(0, WriteCar('x'));
    StopAllocationFailure();
    // The failed writes are not counted and leave the old block alone, so 'y' follows the last 'k'
    // directly and neither 'x' appears.
    EXPECT_EQ(32768u, GetTailleHandle(h));
    EXPECT_EQ(1, WriteCar('y')) << "writing goes on once memory is back";
    EXPECT_EQ(32769, TermineEcritureSurHandle());
    EXPECT_EQ(std::string(32768, 'k') + "y", std::string(*h, GetTailleHandle(h)));
    DisposeHandleMem(h);
}

TEST_F(CurrentFileTest, WholeFileReadsAndExistence)
{
    std::string path = scratch.write("data.bin", std::string("\x01\x02\x03\x04\x05\x06", 6));
    Handle h = ReadDataFileDansHandle(path.c_str());
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(std::string("\x01\x02\x03\x04\x05\x06", 6), std::string(*h, GetTailleHandle(h)));
    DisposeHandleMem(h);

    h = ReadDataFileDansHandle(scratch.write("empty.bin", "").c_str());
    // An empty file gives an empty handle, which a caller can tell from the null returned for a
    // missing file or a lack of memory.
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0u, GetTailleHandle(h));
    DisposeHandleMem(h);

    EXPECT_EQ(nullptr, ReadDataFileDansHandle(Path("missing").c_str()));
    EXPECT_TRUE(alerts.messages().empty());
    FailAllocationsAfter(0);
    EXPECT_EQ(nullptr, ReadDataFileDansHandle(path.c_str()));
    StopAllocationFailure();

    EXPECT_TRUE(FileExist(path.c_str()));
    EXPECT_FALSE(FileExist(Path("missing").c_str()));

    FILE* f = std::fopen(path.c_str(), "rb");
    unsigned char four[4] = {};
    // The result counts whole four-byte items, not bytes. The two bytes left over therefore give 0
    // on the second call, and they are used up, hence the rewind below.
    EXPECT_EQ(1u, freadlong(four, f));
    EXPECT_EQ(0, std::memcmp(four, "\x01\x02\x03\x04", 4)) << "raw bytes, no byte-order change";
    EXPECT_EQ(0u, freadlong(four, f)) << "only two bytes left";
    std::rewind(f);
    char block[16];
    // This one counts bytes, so a short file gives the 6 that were there rather than 0.
    EXPECT_EQ(6u, freadblock(block, sizeof block, f));
    std::fclose(f);
}

TEST_F(CurrentFileTest, PreferencesFileOpensInThePreferencesFolder)
{
    std::string prefs = scratch.mkdir("Prefs"), work = scratch.mkdir("Work");
    // These locals hide the fixture's members of the same name. They keep the preferences folder,
    // while the members keep the current folder that TearDown restores.
    short savedVolume = volumePref;
    long savedDir = PathPref;
    short volume = 0;
    long dir = 0;
    ASSERT_TRUE(ToolboxFolderReference(prefs.c_str(), &volumePref, &PathPref));
    ASSERT_TRUE(ToolboxFolderReference(work.c_str(), &volume, &dir));
    // The current folder differs from the preferences folder, so the test can see both where the
    // file went and that the current folder was put back.
    ASSERT_EQ(noErr, FixeVolPath(volume, dir));

    FILE* f = OuvreFichierPref("settings.txt", "w");
    ASSERT_NE(nullptr, f);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_EQ("x", ScratchFolder::read(prefs + "settings.txt"));
    EXPECT_EQ(work, ToolboxCurrentFolder());

    EXPECT_EQ(nullptr, OuvreFichierPref("absent.txt", "r"));
    EXPECT_EQ(work, ToolboxCurrentFolder()) << "restored whatever the outcome";
    volumePref = savedVolume;
    PathPref = savedDir;
    EXPECT_GT(DiskFreeSpace(), 0);
}

TEST(FileNames, ExtensionsAreReplacedAddedAndRemoved)
{
    struct Case {
        const char* name;
        size_t size;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"score.sol", 32, "txt", "score.txt"},
        {"score", 32, "txt", "score.txt"},
        {"a.b.c", 32, "", "a.b"},
        {"a.b.c", 32, nullptr, "a.b"},
        {"readme", 32, nullptr, "readme"},
        {"tune.x", 32, "musicxml", "tune.musicxml"},
        // A buffer too small: the name is cut, never overrun.
        {"tune.x", 8, "musicxml", "tune.mu"},
        {"ab", 6, "txt", "ab.tx"},
        {"abcde", 6, "txt", "abcde"},
    };
    // The size includes the closing null. With 8 bytes "tune.musicxml" is cut to the seven
    // characters "tune.mu"; with 6, "abcde" is full and gets not even the dot.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " + " << (c.extension ? c.extension : "(null)"));
        // The eight extra bytes hold a marker beyond the size passed on, so a write past the limit
        // is caught by the loop below.
        std::vector<char> buffer(c.size + 8, '#');
        std::strcpy(buffer.data(), c.name);
        ajoute_extension(buffer.data(), c.size, c.extension);
        EXPECT_STREQ(c.expected, buffer.data());
        for (size_t i = c.size; i < buffer.size(); i++) ASSERT_EQ('#', buffer[i]) << "wrote past the size";
    }
}

TEST(FileNames, ExtensionsCompareAndSplit)
{
    EXPECT_TRUE(cmp_extension("X.MXL", "mxl"));
    EXPECT_TRUE(cmp_extension("a.tar.gz", "GZ"));
    // Only the part after the last dot counts, and case is ignored. A name without a dot does not
    // match even an empty extension.
    EXPECT_FALSE(cmp_extension("a.tar.gz", "tar"));
    EXPECT_FALSE(cmp_extension("readme", "txt"));
    EXPECT_FALSE(cmp_extension("readme", ""));

    struct Case {
        std::string path, base, extension;
    } cases[] = {
        {"dir/tune.abc", "dir/tune", "abc"},
        {"dir/tune", "dir/tune", ""},
        {"a.b.c", "a.b", "c"},
        {".hidden", "", "hidden"},
        {std::string(700, 'p') + "." + std::string(200, 'e'), std::string(700, 'p'), std::string(79, 'e')},
        {std::string(900, 'q'), std::string(780, 'q'), ""},
    };
    // The long cases show the limits: a base is cut at 780 characters and an extension at 79, so
    // 200 letters after the dot leave 79. A leading dot gives an empty base.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 20));
        char base[kTailleExtraitExtension], extension[kTailleExtraitExtension];
        // This compares pointers: the function returns the base buffer it was given. The two
        // checks after it compare text, since one side is a std::string.
        EXPECT_EQ(base, extrait_extension(c.path.c_str(), base, extension));
        EXPECT_EQ(c.base, base);
        EXPECT_EQ(c.extension, extension);
        // The base buffer may be null when only the extension is wanted, and the extension buffer
        // is returned instead.
        EXPECT_EQ(extension, extrait_extension(c.path.c_str(), nullptr, extension));
        EXPECT_EQ(c.extension, extension);
    }
}
}  // namespace
