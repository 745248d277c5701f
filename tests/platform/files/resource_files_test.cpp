// Resource files by path, string lists and general strings, versions, the system encoding,
// resource-file copies, the template check, and the plug-in's own resource file.
#include "platform/files/resource_files.h"

#include "platform/core/upcalls.h"
#include "tests/support/resource_fixture.h"
#include "tests/support/scratch.h"
#include "text/charsets/platform_hooks.h"
#include "toolbox/files.h"
#include "toolbox/resources.h"

#include <cstring>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr ResType kStringList = FourCC('S', 'T', 'R', '#');
constexpr ResType kVersion = FourCC('R', 'v', 'e', 'r');

class ResourceFilesTest : public ::testing::Test {
protected:
    // Making the scratch folder current lets the tests open files by bare name. The volume and
    // folder references are also the starting point that a file copy has to restore.
    void SetUp() override
    {
        savedUpcalls = gPlatformUpcalls;
        ASSERT_TRUE(ToolboxFolderReference(scratch.path().c_str(), &volume, &dirID));
        ASSERT_EQ(noErr, PBHSetVol(nullptr, volume, dirID));
    }

    void TearDown() override
    {
        // Resource files stay open in a chain shared by the whole process, so each one is closed
        // here. A failed open gives -1, which Keep stores as well and which must not be closed.
        for (short refNum : opened)
            if (refNum > 0) CloseResFile(refNum);
        gPlatformUpcalls = savedUpcalls;
        // Back to no language, because the conversion tests set it to Japanese and other values.
        Langue = -1;
    }

    // Notes a file for closing in TearDown and passes its number on, so that it can wrap the call
    // that opens it. A file should be noted once, even if it is opened again under another name.
    short Keep(short refNum)
    {
        opened.push_back(refNum);
        return refNum;
    }

    // The general string lists: item 499 of the first, items 1 and 2 of the second.
    short OpenGeneralStrings()
    {
        // Only the first and the last of these 499 items have text. The empty ones between them
        // are used to check how reading and searching treat an item without text.
        std::vector<std::string> first(499);
        first[0] = "one";
        first[498] = "four hundred ninety-nine";
        std::vector<std::string> second = {"five hundred one", "two"};
        std::vector<std::string> instruments = {"Piano", "Pianoforte", "Organ"};
        EXPECT_TRUE(WriteResourceFile(scratch.file("general.rsrc"),
                                      {{kStringList, 1000, StringListBytes(first), ""},
                                       {kStringList, 1001, StringListBytes(second), ""},
                                       {kStringList, 1020, StringListBytes(instruments), ""}}));
        return Keep(OuvreResFile("general.rsrc"));
    }

    ScratchFolder scratch;
    short volume = 0;
    long dirID = 0;
    std::vector<short> opened;
    PlatformUpcalls savedUpcalls = {};
};

// The expected values weigh the parts in base 30: 1.2.3 is 1*810000 + 2*27000 + 3*900 = 866700. A
// suffix adds 30 for b or 0 for a, plus its number and 1, so b4 adds 35. Without a number 29 is
// used, giving 60 for b and 30 for a.
TEST(CvtVersionToNumTest, OrdersVersionTexts)
{
    struct Case {
        const char* text;
        long expected;
    } cases[] = {
        {"2.0", 1620000},
        {"1.2.3", 866700},
        {"1.2.3b", 866760},
        {"1.2.3b4", 866735},
        {"1.2.3b29", 866760},  // a suffix number of 29 equals none
        {"1.2.3a", 866730},
        {"1.2.3beta", 866700},  // two letters: no suffix letter
        {"", 0},
        {"x", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, CvtVersionToNum(c.text)) << c.text;

    // Neighbours must rise strictly. A suffix adds at most 60 in these cases and a step of the
    // third number adds 900, so 1.2.3b stays below 1.2.4, and a bare b comes after b1 and b2.
    const char* ordered[] = {"1.2.3", "1.2.3a", "1.2.3b1", "1.2.3b2", "1.2.3b", "1.2.4", "1.3", "2.0"};
    for (size_t i = 1; i < sizeof ordered / sizeof *ordered; i++)
        EXPECT_LT(CvtVersionToNum(ordered[i - 1]), CvtVersionToNum(ordered[i])) << ordered[i];

    // A suffix longer than any buffer, and numbers too large for the arithmetic, are read safely.
    std::string longWord = "1.2.3b7" + std::string(5000, 'z');
    // The letters after the number are ignored, so the long text gives the same value as
    // "1.2.3b7".
    EXPECT_EQ(CvtVersionToNum("1.2.3b7"), CvtVersionToNum(longWord.c_str()));
    // The result is not compared with anything: the call only has to return although none of these
    // numbers fits an integer.
    CvtVersionToNum("99999999999999999999.99999999999999999999.9b99999999999999999999");
}

// Numbers up to 499 are read from list 1000, and from 500 on list 1001 is read at the number less
// 500. So 501 is its item 1, and 500 would be item 0, which gives an empty text.
TEST_F(ResourceFilesTest, GeneralStringsComeFromTwoLists)
{
    ASSERT_GT(OpenGeneralStrings(), 0);
    EXPECT_STREQ("one", GetStrVrac(1));
    EXPECT_STREQ("four hundred ninety-nine", GetStrVrac(499));
    EXPECT_STREQ("", GetStrVrac(500)) << "item 0 of the second list does not exist";
    EXPECT_STREQ("five hundred one", GetStrVrac(501));
    EXPECT_STREQ("two", GetStrVrac(502));
    EXPECT_STREQ("", GetStrVrac(503));
    EXPECT_STREQ("", GetStrVrac(2)) << "an empty item";
    // A caller that wants to keep a string must copy it before the next read, because that read
    // overwrites the same buffer.
    EXPECT_EQ(OneString, GetStrVrac(1)) << "every read returns the shared buffer";

    EXPECT_EQ(499, GetNbStr(1000));
    // A list that does not exist counts no items, and reading from it or with a negative index
    // gives an empty text and no null pointer.
    EXPECT_EQ(0, GetNbStr(4242));
    EXPECT_STREQ("", GetOneString(4242, 1));
    EXPECT_STREQ("", GetOneString(1001, -1));
}

TEST_F(ResourceFilesTest, StringListsShorterThanTheirCountGiveEmptyItems)
{
    std::string list = StringListBytes({"alpha", "beta", "gamma"});
    list[1] = 5;                    // claims five items
    // Two bytes less leave the length byte of "gamma" saying 5 with three letters behind it. An
    // item that runs past the end of the resource has to read as empty and not as "gam".
    list.resize(list.size() - 2);   // and the third is cut
    // List 8 is a single byte, too short even for the two-byte count, so it must behave as a list
    // with no items.
    ASSERT_TRUE(WriteResourceFile(scratch.file("short.rsrc"), {{kStringList, 7, list, ""},
                                                               {kStringList, 8, "\x01", ""}}));
    ASSERT_GT(Keep(OuvreResFile("short.rsrc")), 0);
    EXPECT_STREQ("beta", GetOneString(7, 2));
    EXPECT_STREQ("", GetOneString(7, 3));
    EXPECT_STREQ("", GetOneString(7, 5));
    // The search goes through the five items the list claims, the missing ones included, and has
    // to end without a match and without reading past the data.
    EXPECT_EQ(0, FindIndString(7, "zeta", 0));
    EXPECT_EQ(3, FindIndString(7, "", 0)) << "the first missing item reads empty";
    EXPECT_EQ(0, GetNbStr(8));
    EXPECT_STREQ("", GetOneString(8, 1));
}

TEST_F(ResourceFilesTest, FindIndStringMatchesWholeOrPrefixWithOrWithoutCase)
{
    ASSERT_GT(OpenGeneralStrings(), 0);
    // With kFindPrefixe an item matches when the text begins with it: "Piano 2" finds "Piano",
    // while "Org" does not find "Organ". kFindMajuscules drops the difference of case. The result
    // is the item's position from 1, or 0 when nothing matches.
    struct Case {
        const char* text;
        short flags;
        short expected;
    } cases[] = {
        {"Piano 2", kFindPrefixe, 1},
        {"Pianoforte", 0, 2},
        {"Piano 2", 0, 0},
        {"PIANO 2", kFindPrefixe, 0},
        {"PIANO 2", kFindPrefixe | kFindMajuscules, 1},
        {"organ", kFindMajuscules, 3},
        {"Org", kFindPrefixe, 0},  // the text must begin with the item, not the reverse
        {"Harp", kFindPrefixe | kFindMajuscules, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, FindIndString(1020, c.text, c.flags)) << c.text;
    EXPECT_EQ(0, FindIndString(4242, "Piano", 0));

    // List 1000 has "one" and then empty items.
    EXPECT_EQ(1, FindIndString(1000, "one two", kFindPrefixe));
    EXPECT_EQ(0, FindIndString(1000, "zero", kFindPrefixe)) << "an empty item is a prefix of nothing";
    EXPECT_EQ(2, FindIndString(1000, "", 0));
    EXPECT_EQ(499, FindIndString(1000, "FOUR HUNDRED NINETY-NINE", kFindMajuscules));
}

TEST_F(ResourceFilesTest, VersionOfAResourceFile)
{
    ASSERT_TRUE(WriteResourceFile(scratch.file("versioned.rsrc"),
                                  {{kVersion, 128, std::string("\x03\x20\x00\x07", 4), ""}}));
    // The version here has number 129, so a lookup that took any 'Rver' resource would return a
    // value where the test expects 0.
    ASSERT_TRUE(
        WriteResourceFile(scratch.file("plain.rsrc"), {{kVersion, 129, std::string("\x01\x00", 2), ""}}));
    short versioned = Keep(OuvreResFile("versioned.rsrc"));
    short plain = Keep(OuvreResFile("plain.rsrc"));
    ASSERT_GT(versioned, 0);
    ASSERT_GT(plain, 0);
    // The file opened last becomes the current one. Reading the version of the other has to switch
    // files for a moment, so the lines below check that the current file is back afterwards.
    EXPECT_EQ(plain, CurResFile());
    // The first two bytes, 03 20, are the version with the high byte first: 3 * 256 + 32 = 800.
    EXPECT_EQ(800, GetVersionFichierRessource(versioned));
    EXPECT_EQ(plain, CurResFile()) << "the current file is restored";
    EXPECT_EQ(0, GetVersionFichierRessource(plain)) << "no 'Rver' 128";
    // Makes the file with version 800 current, so that reading it by mistake for the unknown
    // number 777 would give 800 and not 0.
    UseResFile(versioned);
    EXPECT_EQ(0, GetVersionFichierRessource(777)) << "not an open file: the current one is not read";
    EXPECT_EQ(versioned, CurResFile());
}

// A resource file laid out by hand, byte by byte, the way the classic system writes one: the data
// area at 256 after the header and the reserved bytes, the map after the data with a copy of the
// header, one type with two resources (one named and purgeable) and another with one, and the type and reference
// lists and the names at the offsets the map gives. Nothing of it comes from our own writer.
std::string ClassicResourceFile()
{
    // The four numbers must agree with the arrays below. The data begins at 0x100 and takes 0x24
    // bytes, so the map follows at 0x124.
    static const unsigned char head[] = {
        0x00, 0x00, 0x01, 0x00,  // data at 0x100
        0x00, 0x00, 0x01, 0x24,  // map at 0x124
        0x00, 0x00, 0x00, 0x24,  // 36 bytes of data
        0x00, 0x00, 0x00, 0x58,  // 88 bytes of map
    };
    // Each resource begins with its length in four bytes, which the length does not count. The
    // first is 4 + 14 = 18 bytes long, so the second starts at 18 and the third at 18 + 8 = 26,
    // the offsets given in the references.
    static const unsigned char data[] = {
        // 0: 'STR#' 128, two strings
        0x00, 0x00, 0x00, 0x0E, 0x00, 0x02, 0x05, 'H', 'e', 'l', 'l', 'o', 0x05, 'W', 'o', 'r', 'l', 'd',
        // 18: 'Rver' 128, version 263
        0x00, 0x00, 0x00, 0x04, 0x01, 0x07, 0x00, 0x00,
        // 26: 'STR#' 129 "Tools", one string
        0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x03, 'S', 'a', 'w',
    };
    // Offsets to the reference lists count from the type list at 28. Its count and two entries
    // take 2 + 16 bytes, so the first references are at 0x12. Two references of 12 bytes bring the
    // next list to 0x2A, and the names start at 28 + 42 + 12 = 82.
    static const unsigned char map[] = {
        // copy of the header, next map, file reference, attributes
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x24, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x58,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x1C,  // type list at 28 from the map
        0x00, 0x52,  // names at 82 from the map
        // type list: two types less one, then type, count less one, reference list offset
        0x00, 0x01,
        'S', 'T', 'R', '#', 0x00, 0x01, 0x00, 0x12,
        'R', 'v', 'e', 'r', 0x00, 0x00, 0x00, 0x2A,
        // 'STR#' references: id, name offset, attributes, data offset, handle
        0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x81, 0x00, 0x00, 0x20, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00,
        // 'Rver' reference
        0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00,
        // names
        0x05, 'T', 'o', 'o', 'l', 's',
    };
    // The header gives these two sizes as numbers, so adding a byte to either array without
    // changing the header stops the build here.
    static_assert(sizeof data == 0x24 && sizeof map == 0x58);
    std::string file(reinterpret_cast<const char*>(head), sizeof head);
    // Fills the space between the header and the data with zeros, so that the data lands at the
    // offset the header names.
    file.resize(0x100, '\0');
    file.append(reinterpret_cast<const char*>(data), sizeof data);
    file.append(reinterpret_cast<const char*>(map), sizeof map);
    return file;
}

TEST_F(ResourceFilesTest, AClassicResourceFileMadeByHandReads)
{
    scratch.write("classic.rsrc", ClassicResourceFile());
    short refNum = Keep(OuvreResFile("classic.rsrc"));
    ASSERT_GT(refNum, 0);
    EXPECT_EQ(263, GetVersionFichierRessource(refNum));
    EXPECT_EQ(2, GetNbStr(128));
    EXPECT_STREQ("Hello", GetOneString(128, 1));
    EXPECT_STREQ("World", GetOneString(128, 2));
    EXPECT_STREQ("", GetOneString(128, 3));
    EXPECT_EQ(1, GetNbStr(129));
    EXPECT_STREQ("Saw", GetOneString(129, 1));
    EXPECT_EQ(2, FindIndString(128, "world", kFindMajuscules));

    // The map as the file gives it: types and resources in its order, names and sizes.
    EXPECT_EQ(2, Count1Types());
    ResType type = 0;
    Get1IndType(&type, 1);
    EXPECT_EQ(kStringList, type);
    Get1IndType(&type, 2);
    EXPECT_EQ(kVersion, type);
    EXPECT_EQ(2, Count1Resources(kStringList));
    // The name is a Pascal string whose length byte is 5. GetResInfo returns names in the same
    // form, so the comparison below skips the first byte and uses it as the length.
    SysHandle named = Get1NamedResource(kStringList, reinterpret_cast<ConstStringPtr>("\x05Tools"));
    ASSERT_NE(nullptr, named);
    short id = 0;
    Str255 name = {0};
    GetResInfo(named, &id, &type, name);
    EXPECT_EQ(129, id);
    EXPECT_EQ("Tools", std::string(reinterpret_cast<const char*>(name + 1), name[0]));
    // The size covers the count, one length byte and three letters. The four bytes of length
    // stored before the resource in the file are not part of it.
    EXPECT_EQ(6, GetHandleSize(named));
    EXPECT_EQ(refNum, HomeResFile(named));
    // Asking for the resource by position gives the same handle as asking by name, so it is loaded
    // once and not copied.
    EXPECT_EQ(named, Get1IndResource(kStringList, 2));

    // The same bytes cut anywhere in the map no longer open.
    std::string whole = ClassicResourceFile();
    // The cuts fall before the list offsets at 24, inside the references between 46 and 82, and
    // one byte before the end, in the last name. Even the smallest loss makes the opening fail.
    for (size_t cut : {size_t(0x124 + 20), size_t(0x124 + 60), whole.size() - 1}) {
        scratch.write("cut.rsrc", whole.substr(0, cut));
        EXPECT_EQ(-1, OuvreResFile("cut.rsrc")) << "cut at " << cut;
    }
}

TEST_F(ResourceFilesTest, OuvreResFileFindsFilesByNamePathAndAlias)
{
    scratch.mkdir("Data");
    ASSERT_TRUE(
        WriteResourceFile(scratch.file("Data/Real.rsrc"), {{kVersion, 128, std::string("\x00\x05", 2), ""}}));
    ASSERT_EQ(0, ::symlink(scratch.file("Data/Real.rsrc").c_str(), scratch.file("Alias.rsrc").c_str()));
    short byPath = Keep(OuvreResFile("Data/Real.rsrc"));
    ASSERT_GT(byPath, 0);
    // Opening a file that is already open gives back its existing number. These three are not
    // passed to Keep, since TearDown would then close the same file several times.
    EXPECT_EQ(byPath, OuvreResFile(":Data:real.rsrc")) << "a colon path, the name without regard to case";
    EXPECT_EQ(byPath, OuvreResFile("Alias.rsrc")) << "an alias opens its target";
    EXPECT_EQ(byPath, OuvreResFile(scratch.file("Data/Real.rsrc").c_str()));
    EXPECT_EQ(-1, OuvreResFile("Missing.rsrc"));
    // A folder, an empty name and a file without a resource map all give -1, the same answer as a
    // missing file.
    EXPECT_EQ(-1, OuvreResFile("Data"));
    EXPECT_EQ(-1, OuvreResFile(""));
    scratch.write("Data/Text.txt", "plain text, no map");
    EXPECT_EQ(-1, OuvreResFile(":Data:Text.txt"));
}

TEST_F(ResourceFilesTest, CheckRessErrorReportsThePendingError)
{
    AlertCapture alerts;
    ASSERT_GT(OpenGeneralStrings(), 0);
    // A read that succeeds leaves no error pending, so the check answers 1 and shows no alert.
    GetStrVrac(1);
    EXPECT_EQ(1, CheckRessError());
    // The general strings file holds no 'Rver' resource. The failed lookup leaves -192, resource
    // not found, which the next check turns into an alert and the answer 0.
    Get1Resource(kVersion, 1);
    EXPECT_EQ(0, CheckRessError());
    ASSERT_EQ(1u, alerts.messages().size());
    EXPECT_EQ("Erreur de ressource -192", alerts.messages()[0]);
}

TEST_F(ResourceFilesTest, SystemEncodingToUTF)
{
    char text[32] = "caf\x8E";
    gPlatformUpcalls.changeTextEncoding = nullptr;
    // The conversion works through the upcall changeTextEncoding. Without it the buffer keeps its
    // bytes, which is why the same text can be converted after the hooks are registered.
    EXPECT_STREQ("caf\x8E", SystemEncodingToUTF(text, sizeof text)) << "left alone without the text layer";

    RegisterTextPlatformHooks();
    EXPECT_STREQ("caf\xC3\xA9", SystemEncodingToUTF(text, sizeof text));
    // Language 5 makes the system encoding the Japanese one. There the two bytes 82 A0 are a
    // single character, which takes three bytes in UTF-8.
    Langue = 5;
    EXPECT_TRUE(IsCurrentLanguageJaponais());
    char japanese[16] = "\x82\xA0!";
    EXPECT_STREQ("\xE3\x81\x82!", SystemEncodingToUTF(japanese, sizeof japanese));
    Langue = 1;
    EXPECT_FALSE(IsCurrentLanguageJaponais());

    // A result that does not fit the buffer is cut before a whole character.
    char small[6] = "\x8E\x8E\x8E\x8E";
    EXPECT_STREQ("\xC3\xA9\xC3\xA9", SystemEncodingToUTF(small, sizeof small));
}

TEST_F(ResourceFilesTest, StringsInUTF8AreCutAtACharacterBoundary)
{
    RegisterTextPlatformHooks();
    Langue = 1;
    // The first literal is split because b is a hexadecimal digit and would be read as part of
    // \x8E. The second item has 255 characters, the most a Pascal string can hold, and each
    // doubles in length when converted.
    std::vector<std::string> items = {"d\x8E" "but", std::string(255, '\x8E')};
    ASSERT_TRUE(
        WriteResourceFile(scratch.file("accents.rsrc"), {{kStringList, 1000, StringListBytes(items), ""}}));
    ASSERT_GT(Keep(OuvreResFile("accents.rsrc")), 0);
    EXPECT_STREQ("d\xC3\xA9" "but", GetStrVracUTF(1));
    EXPECT_STREQ("d\xC3\xA9" "but", GetOneStringUTF(1000, 1));
    // Copied into a string of its own, because the later call to GetStrVrac may reuse the buffer
    // the result points to.
    std::string cut = GetStrVracUTF(2);
    // The whole text would take 510 bytes. An even number of bytes is kept, so no letter loses its
    // second half.
    EXPECT_EQ(254u, cut.size()) << "127 whole characters of two bytes";
    for (size_t i = 0; i < cut.size(); i += 2) ASSERT_EQ("\xC3\xA9", cut.substr(i, 2));
    EXPECT_EQ(std::string(255, '\x8E'), GetStrVrac(2)) << "the 8-bit form stays whole";
}

TEST_F(ResourceFilesTest, CopieFichierRessourceCopiesAndReplaces)
{
    std::string content(600000, '\0');
    // Multiplying by 7 runs through all 256 byte values, zero included, so a copy that stopped at
    // a zero or changed a byte would not compare equal.
    for (size_t i = 0; i < content.size(); i++) content[i] = char(i * 7);
    scratch.write("From/Base.rsr", content);
    scratch.write("To/Base.rsr", "old copy");
    short fromVolume = 0, toVolume = 0;
    long fromDir = 0, toDir = 0;
    ASSERT_TRUE(ToolboxFolderReference(scratch.file("From").c_str(), &fromVolume, &fromDir));
    ASSERT_TRUE(ToolboxFolderReference(scratch.file("To").c_str(), &toVolume, &toDir));

    EXPECT_TRUE(CopieFichierRessource(fromVolume, fromDir, "Base.rsr", toVolume, toDir));
    EXPECT_EQ(content, ScratchFolder::read(scratch.file("To/Base.rsr")));
    // The copy works with folder references and may move the current folder on the way, but
    // callers must find it where they left it.
    EXPECT_EQ(scratch.path(), ToolboxCurrentFolder()) << "the current folder is restored";

    ASSERT_TRUE(ToolboxFolderReference(scratch.file("To").c_str(), &toVolume, &toDir));
    scratch.mkdir("Empty");
    short emptyVolume = 0;
    long emptyDir = 0;
    ASSERT_TRUE(ToolboxFolderReference(scratch.file("Empty").c_str(), &emptyVolume, &emptyDir));
    // The source is missing, so the copy has to notice this before it touches the good file
    // already in the target folder.
    EXPECT_FALSE(CopieFichierRessource(emptyVolume, emptyDir, "Base.rsr", toVolume, toDir));
    EXPECT_EQ(content, ScratchFolder::read(scratch.file("To/Base.rsr")))
        << "a missing source changes nothing";

    // Copying a file onto itself would delete it first.
    EXPECT_FALSE(CopieFichierRessource(fromVolume, fromDir, "Base.rsr", fromVolume, fromDir));
    EXPECT_EQ(content, ScratchFolder::read(scratch.file("From/Base.rsr")));
    EXPECT_EQ(scratch.path(), ToolboxCurrentFolder());
}

// A copy goes to a hidden file renamed over the target once whole: a copy that fails midway
// (here a source that is no regular file, or a folder that cannot be written) leaves the file that
// was there as it was, and nothing beside it. The state of a copy tells a short one from a whole.
TEST_F(ResourceFilesTest, CopiesReplaceTheTargetWholeOrNotAtAll)
{
    scratch.write("From/Base.rsr", std::string(300000, 'n'));
    scratch.write("To/Base.rsr", "old copy");
    scratch.mkdir("From/Folder.rsr");
    scratch.write("To/Folder.rsr", "kept");
    // What a copy killed a minute ago left: the next look at the file removes it.
    scratch.write("To/.Base.rsr.k1LL3d", "cut short");
    // The leftover is given an age of one minute by hand, since a file written just now would not
    // look like one from an earlier run.
    std::filesystem::last_write_time(scratch.file("To/.Base.rsr.k1LL3d"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    short fromVolume = 0, toVolume = 0;
    long fromDir = 0, toDir = 0;
    ASSERT_TRUE(ToolboxFolderReference(scratch.file("From").c_str(), &fromVolume, &fromDir));
    ASSERT_TRUE(ToolboxFolderReference(scratch.file("To").c_str(), &toVolume, &toDir));
    // The target was written after the source but has 8 bytes where the source has 300000. Being
    // newer is therefore not enough to count as up to date.
    EXPECT_EQ(kCopieEndommagee, EtatCopieFichier(fromVolume, fromDir, "Base.rsr", toVolume, toDir))
        << "newer than its source, of another size";
    EXPECT_FALSE(ScratchFolder::exists(scratch.file("To/.Base.rsr.k1LL3d")));
    EXPECT_EQ(kCopieAbsente, EtatCopieFichier(fromVolume, fromDir, "Missing.rsr", toVolume, toDir));
    // The stamp is kept so that it can be put back once the outdated case has been tested.
    const auto stamp = std::filesystem::last_write_time(scratch.file("To/Base.rsr"));
    // Sets the target one hour older than its source. Its size is still wrong as well, so the
    // answer kCopiePerimee shows that age decides before size does.
    std::filesystem::last_write_time(scratch.file("To/Base.rsr"),
                                     std::filesystem::last_write_time(scratch.file("From/Base.rsr")) - std::chrono::hours(1));
    EXPECT_EQ(kCopiePerimee, EtatCopieFichier(fromVolume, fromDir, "Base.rsr", toVolume, toDir));
    std::filesystem::last_write_time(scratch.file("To/Base.rsr"), stamp);

    EXPECT_FALSE(CopieFichierRessource(fromVolume, fromDir, "Folder.rsr", toVolume, toDir));
    EXPECT_EQ("kept", ScratchFolder::read(scratch.file("To/Folder.rsr")));
    char buffer[kTailleTamponCopie];
    // /dev/zero never comes to an end, so it has to be refused for what it is and not read until
    // the disk is full.
    EXPECT_FALSE(CopieFichierAtomique("/dev/zero", scratch.file("To/Folder.rsr").c_str(), buffer, sizeof buffer));
    EXPECT_EQ("kept", ScratchFolder::read(scratch.file("To/Folder.rsr")));
    if (geteuid() != 0) {  // the superuser writes into any folder
        // Mode 0500 allows the folder to be read but not written, so not even the hidden file can
        // be created. The mode is set back to 0700 straight after the call, so that the steps that
        // follow can write there again.
        chmod(scratch.file("To").c_str(), 0500);
        EXPECT_FALSE(CopieFichierRessource(fromVolume, fromDir, "Base.rsr", toVolume, toDir));
        chmod(scratch.file("To").c_str(), 0700);
        EXPECT_EQ("old copy", ScratchFolder::read(scratch.file("To/Base.rsr")));
    }

    struct stat after;
    // 0640 is set on the old file only, so finding it on the new one shows that the copy took it
    // over from the file it replaced. The mask 0777 below leaves out the bits for the file type.
    ASSERT_EQ(0, chmod(scratch.file("To/Base.rsr").c_str(), 0640));
    EXPECT_TRUE(CopieFichierRessource(fromVolume, fromDir, "Base.rsr", toVolume, toDir));
    EXPECT_EQ(kCopieAJour, EtatCopieFichier(fromVolume, fromDir, "Base.rsr", toVolume, toDir));
    ASSERT_EQ(0, stat(scratch.file("To/Base.rsr").c_str(), &after));
    EXPECT_EQ(0640u, after.st_mode & 0777) << "the mode of the file it replaced";
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.file("To")))
        entries += entry.path().filename().string()[0] == '.' ? 100 : 1;
    EXPECT_EQ(2u, entries) << "no hidden partial copy";
}

TEST_F(ResourceFilesTest, ResourceCopiesAreTheCallersOwn)
{
    constexpr ResType kData = FourCC('D', 'A', 'T', 'A');
    ASSERT_TRUE(
        WriteResourceFile(scratch.file("older.rsrc"), {{kData, 1, "older", ""}, {kData, 2, "older only", ""}}));
    ASSERT_TRUE(WriteResourceFile(scratch.file("newer.rsrc"), {{kData, 1, "newer", ""}}));
    ASSERT_GT(Keep(OuvreResFile("older.rsrc")), 0);
    // The file opened last is the current one, so number 1 is taken from "newer". Number 2 exists
    // only in "older", further along the chain.
    ASSERT_GT(Keep(OuvreResFile("newer.rsrc")), 0);
    // Reads a handle as text, with "(null)" for a missing one, so that a failed lookup appears as
    // a failed comparison and not as a crash.
    auto text = [](Handle h) {
        return h != nullptr ? std::string(*h, GetTailleHandle(h)) : std::string("(null)");
    };

    Handle copy = Get1ResourceMem(kData, 1);
    EXPECT_EQ("newer", text(copy));
    (*copy)[0] = 'N';
    EXPECT_EQ("newer", HandleBytes(Get1Resource(kData, 1))) << "the copy is not the resource";
    EXPECT_EQ("(null)", text(Get1ResourceMem(kData, 2))) << "the current file only";
    // Without the "1" in its name the call searches the whole chain of open files, so it finds the
    // resource that Get1ResourceMem has just missed.
    Handle chained = GetResourceMem(kData, 2);
    EXPECT_EQ("older only", text(chained));
    Handle indexed = Get1IndResourceMem(kData, 1);
    EXPECT_EQ("newer", text(indexed));
    // The copies belong to the caller, so closing the resource files does not take care of them
    // and each has to be released here.
    for (Handle h : {copy, chained, indexed}) ReleaseResourceMem(h);
}

TEST_F(ResourceFilesTest, TemplateSoundCountIsChecked)
{
    AlertCapture alerts;
    std::vector<uint8_t> tmpl(4700, 0);
    // The count is stored with the high byte first at offsets 90 and 91. Bytes 01 00 are 256,
    // which is still accepted; setting the second byte to 01 makes 257, the first value to raise
    // the alert.
    tmpl[90] = 0x01;  // 256 sounds
    CvtTmplDgigMoto2Intel(tmpl.data());
    EXPECT_TRUE(alerts.messages().empty());
    tmpl[91] = 0x01;  // 257
    CvtTmplDgigMoto2Intel(tmpl.data());
    ASSERT_EQ(1u, alerts.messages().size());
    EXPECT_EQ("CvtTmplDgigInterne : nbSons out of range", alerts.messages()[0]);
}

// The plug-in's resource file as the build makes it.
class PluginResourceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ZV_BUNDLE_DIR is a string literal supplied by the build and joined to the file name by
        // the compiler. If the file cannot be opened, the assertion below keeps the test body from
        // running.
        refNum = OuvreResFile(ZV_BUNDLE_DIR "/Zelvane Music Plugin.rsrc");
        ASSERT_GT(refNum, 0);
    }
    void TearDown() override { CloseResFile(refNum); }

    // Copies the bytes of a resource out of its handle. A missing resource gives an empty string,
    // so a check on the size fails with a clear message before a byte is read.
    std::string Resource(ResType type, short id)
    {
        SysHandle h = Get1Resource(type, id);
        return h != nullptr ? std::string(*h, size_t(GetHandleSize(h))) : std::string();
    }

    // Reads a 16-bit number stored with the high byte first: bytes 01 00 give 256. The casts are
    // needed because char may be signed, and a byte such as FF would otherwise spoil the result.
    // Both bytes must lie inside the string.
    static uint16_t At16(const std::string& b, size_t at)
    {
        return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
    }

    short refNum = -1;
};

TEST_F(PluginResourceFileTest, HoldsTheGeneralStringsAndTheVersion)
{
    EXPECT_EQ(1, GetVersionFichierRessource(refNum));
    EXPECT_STREQ("chords", GetStrVrac(51));
    EXPECT_STREQ("Staff %d", GetStrVrac(59));
    EXPECT_STREQ("Audio track %d", GetStrVrac(408));
    for (short n : {193, 194}) {
        // Copied at once, since the text is searched three times and the pointer leads to the
        // shared buffer.
        std::string text = GetStrVrac(n);
        EXPECT_NE(std::string::npos, text.find("%s")) << n;
        // The first and the last percent sign are at the same place, so there is only one, and the
        // line before has shown that "%s" is in the text.
        EXPECT_EQ(text.find('%'), text.rfind('%')) << "one placeholder in " << n;
    }
    // The plug-in has no second list of general strings, so numbers from 500 on give an empty text
    // with this file.
    EXPECT_EQ(0, GetNbStr(1001));
}

TEST_F(PluginResourceFileTest, HoldsThePalettes)
{
    std::string colours = Resource(FourCC('p', 'l', 't', 't'), 128);
    // A palette is a 16-byte header followed by 16 bytes for each colour, here 16 + 256 * 16 =
    // 4112. The size is asserted because the reads below do not check it.
    ASSERT_EQ(16u + 256 * 16, colours.size());
    EXPECT_EQ(256, At16(colours, 0));
    auto rgb = [&](int index) {
        // Entry 35, for example, starts at 16 + 35 * 16 = 576. Its first six bytes are red, green
        // and blue.
        size_t at = 16 + size_t(index) * 16;
        return std::vector<int>{At16(colours, at), At16(colours, at + 2), At16(colours, at + 4)};
    };
    EXPECT_EQ((std::vector<int>{0xFFFF, 0xFFFF, 0xFFFF}), rgb(0));
    EXPECT_EQ((std::vector<int>{0xFFFF, 0xFFFF, 0x0000}), rgb(5));
    EXPECT_EQ((std::vector<int>{0xFFFF, 0x0000, 0x0000}), rgb(35));
    EXPECT_EQ((std::vector<int>{0xEEEE, 0x0000, 0x0000}), rgb(215));
    EXPECT_EQ((std::vector<int>{0xBBBB, 0xBBBB, 0xBBBB}), rgb(247));
    EXPECT_EQ((std::vector<int>{0x0000, 0x0000, 0x0000}), rgb(255));

    std::string rules = Resource(FourCC('p', 'l', 't', 't'), 129);
    ASSERT_GE(rules.size(), 16u);
    int count = At16(rules, 0);
    EXPECT_GE(count, 2);
    // The number of colours in palette 129 is left open, but the size must agree exactly with the
    // count in its header.
    EXPECT_EQ(16u + size_t(count) * 16, rules.size());
}

TEST_F(PluginResourceFileTest, HoldsTheAlerts)
{
    // 'ALRT': bounds, the item list's id, the stages. 'DITL': count - 1, then the items.
    for (short id : {140, 300}) {
        std::string alert = Resource(FourCC('A', 'L', 'R', 'T'), id);
        ASSERT_EQ(12u, alert.size()) << id;
        EXPECT_EQ(id, At16(alert, 8));
    }
    auto texts = [&](short id) {
        std::string items = Resource(FourCC('D', 'I', 'T', 'L'), id);
        std::vector<std::string> out;
        size_t at = 2;
        // The stored count is one less than the number of items, hence the <=. The second
        // condition stops the walk at the end of the data if the count claims more items than
        // there are.
        for (int i = 0; i <= At16(items, 0) && at + 14 <= items.size(); i++) {
            size_t length = uint8_t(items[at + 13]);
            out.push_back(items.substr(at + 14, length));
            // An item is 14 bytes plus its text, padded to an even length. "OK" takes 16 bytes, so
            // the next item starts at 18; a text of three letters would take 14 + 3 + 1 = 18.
            at += 14 + length + (length & 1);
        }
        return out;
    };
    // The item "^0" is the placeholder that the alert replaces with its message when it is shown,
    // so the text must be exactly these two characters.
    EXPECT_EQ((std::vector<std::string>{"OK", "^0"}), texts(300));
    std::vector<std::string> tooOld = texts(140);
    ASSERT_EQ(3u, tooOld.size());
    EXPECT_EQ("Quit", tooOld[0]) << "item 1 ends the program";
}
}  // namespace
