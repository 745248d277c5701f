// Fonts by name (the equivalence file, its groups and search, the choice of a family, the
// conversion callback), the standard font, the program's own font files, and the 32-bit
// rectangles with the random integer of a range.
#include "platform/graphics/big_rect.h"
#include "platform/graphics/fonts.h"

#include "platform/core/memory.h"
#include "platform/files/paths.h"
#include "platform/files/resource_files.h"
#include "platform/core/upcalls.h"
#include "tests/support/image_compare.h"
#include "tests/support/scratch.h"
#include "tests/support/test_fonts.h"
#include "tests/support/tiny_font.h"
#include "text/charsets/platform_hooks.h"
#include "toolbox/files.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
// Returns 0 for an unknown name, because the lookup leaves its output untouched when it finds
// nothing.
short Family(const char* name)
{
    short family = 0;
    CarboniseGetIDFontFromName(name, &family);
    return family;
}

// Folds the result of the table lookup into one string: "Default" for a listed name without an
// installed equivalent, empty for a name not in the table, otherwise the equivalent. The raw
// result goes to word, where 1 means another font and 2 the font itself.
std::string Replacement(const char* name, short* word = nullptr)
{
    char out[256] = "";
    short w = FontEQNameNoDefault(name, out);
    if (word != nullptr) *word = w;
    return w == 0 ? "Default" : w < 0 ? "" : out;
}

// One call of the conversion callback. The names are copied into strings, so they stay readable
// whatever becomes of the pointers passed in.
struct Conversion {
    std::string requested, chosen;
    short family;
    short fromTable;
};
// Global because the callback has no argument through which a test could pass its own list.
std::vector<Conversion> gConversions;
void RecordConversion(const char* requested, const char* chosen, short family, short fromTable)
{
    gConversions.push_back({requested, chosen, family, fromTable});
}

std::string RepositoryFile(const char* relative)
{
    // Nothing is put between the two parts, so the folder has to end with a slash.
    return RepositoryFolder() + relative;
}

// The font table, language, Osaka family and callback are globals, so TearDown resets them all. A
// test may therefore change any of these without cleaning up after itself.
class FontNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(PinTestFonts(), 9);
        gConversions.clear();
        savedLangue = Langue;
        savedUpcalls = gPlatformUpcalls;
    }
    void TearDown() override
    {
        // Comes first so that the calls below can allocate even when a test stopped while failures
        // were still switched on.
        StopAllocationFailure();
        // An empty text leaves no table at all: the count is 0 and the handle null.
        FontEQProcessPreferenceFile("");
        ExtendedSetFontConversionCallback(nullptr);
        Langue = savedLangue;
        idOsaka = 0;
        gPlatformUpcalls = savedUpcalls;
        // Pinned again because a test may have narrowed the font folders or activated fonts of its
        // own.
        PinTestFonts();
    }
    int16_t savedLangue = -1;
    PlatformUpcalls savedUpcalls{};
    AlertCapture alerts;
};

TEST_F(FontNames, InstalledNamesAreFoundWithoutTheTable)
{
    // -5 serves as a mark that a successful lookup overwrites and a failed one leaves.
    short family = -5;
    EXPECT_EQ(CarboniseGetIDFontFromName("Liberation Serif", &family), 1);
    EXPECT_EQ(family, kFontIDTimes);
    family = -5;
    EXPECT_EQ(CarboniseGetIDFontFromName("No Such Font", &family), 0);
    EXPECT_EQ(family, -5) << "left untouched";
    // An installed font: result 0, the chosen name untouched, no callback.
    ExtendedSetFontConversionCallback(RecordConversion);
    char chosen[256] = "unchanged";
    EXPECT_EQ(GetClosestIDFontFromName("DejaVu Sans Mono", &family, chosen), 0);
    EXPECT_EQ(family, kFontIDMonaco);
    EXPECT_STREQ(chosen, "unchanged");
    EXPECT_TRUE(gConversions.empty());
}

TEST_F(FontNames, GroupsAreLinesOfCommaSeparatedNames)
{
    // Spaces around names go, a comment ends its line's group, blank and comment lines separate
    // nothing, empty names are skipped and over-long ones cut to 255 characters.
    std::string longName(300, 'x');
    std::string text = " Zz Arial , DejaVu Serif  # Zz Hidden, DejaVu Sans\n"
                       "\n# a comment line\r\n"
                       "\tZz Alone,, \n" +
                       longName + ", Liberation Mono";
    EXPECT_EQ(FontEQProcessPreferenceFile(text.c_str()), 1);
    // Two names from the first line, one from "Zz Alone" and two from the last line make five; the
    // names after the # add none.
    ASSERT_EQ(nbFNEq, 5);
    // The table is a handle to one block of entries. This pointer is good until the table is built
    // again, so it is not used after the rebuild below.
    const FontEQEntry* entries = reinterpret_cast<const FontEQEntry*>(*tabFNEq);
    EXPECT_STREQ(entries[0].name, "Zz Arial");
    EXPECT_STREQ(entries[0].replacement, "DejaVu Serif");
    EXPECT_STREQ(entries[1].name, "DejaVu Serif");
    EXPECT_STREQ(entries[1].replacement, "DejaVu Serif") << "an installed font maps to itself";
    EXPECT_STREQ(entries[2].name, "Zz Alone");
    // A name without an installed equivalent carries the word "Default" as its replacement, which
    // the lookup reports as result 0.
    EXPECT_STREQ(entries[2].replacement, "Default");
    EXPECT_EQ(std::string(entries[3].name), std::string(255, 'x'));
    EXPECT_STREQ(entries[3].replacement, "Liberation Mono");
    EXPECT_STREQ(entries[4].name, "Liberation Mono");
    EXPECT_EQ(Replacement("Zz Hidden"), "") << "names in comments are not read";
    short word;
    EXPECT_EQ(Replacement("Zz Arial", &word), "DejaVu Serif");
    EXPECT_EQ(word, 1);
    EXPECT_EQ(Replacement("DejaVu Serif", &word), "DejaVu Serif");
    EXPECT_EQ(word, 2);
    EXPECT_EQ(Replacement("Zz Alone", &word), "Default");
    EXPECT_EQ(word, 0);
    EXPECT_EQ(Replacement("zz arial", &word), "") << "the table is case-sensitive";
    EXPECT_EQ(word, -1);
    // Building again replaces the table.
    FontEQProcessPreferenceFile("Zz One, DejaVu Sans");
    EXPECT_EQ(nbFNEq, 2);
    FontEQProcessPreferenceFile("");
    EXPECT_EQ(nbFNEq, 0);
    EXPECT_EQ(tabFNEq, nullptr);
}

TEST_F(FontNames, EveryNameOfAGroupMapsToItsInstalledMember)
{
    // On a machine with only the last of the three, all three are drawn with it.
    FontEQProcessPreferenceFile("Zz Arial, Zz Helvetica, DejaVu Sans\n");
    for (const char* name : {"Zz Arial", "Zz Helvetica", "DejaVu Sans"}) EXPECT_EQ(Replacement(name), "DejaVu Sans");
    ExtendedSetFontConversionCallback(RecordConversion);
    short family = 0;
    char chosen[256] = "";
    // Result 1 means that the table supplied the font. The chosen name is then filled in and the
    // callback told, unlike for an installed font.
    EXPECT_EQ(GetClosestIDFontFromName("Zz Helvetica", &family, chosen), 1);
    EXPECT_EQ(family, kFontIDGeneva);
    EXPECT_STREQ(chosen, "DejaVu Sans");
    ASSERT_EQ(gConversions.size(), 1u);
    EXPECT_EQ(gConversions[0].requested, "Zz Helvetica");
    EXPECT_EQ(gConversions[0].chosen, "DejaVu Sans");
    EXPECT_EQ(gConversions[0].family, kFontIDGeneva);
    EXPECT_EQ(gConversions[0].fromTable, 1);
}

TEST_F(FontNames, EquivalentsAreSearchedDepthFirst)
{
    // The fourth file, traced: E shares a line with F, F also stands in a line headed by G, G
    // heads another line with H, and H heads the line that holds the installed DejaVu Sans Mono.
    struct Case {
        const char* file;
        const char* name;
        const char* expected;
    } cases[] = {
        // P and Q, then Q and R with only R installed: P reaches R through the group Q heads.
        {"Zz P, Zz Q\nZz Q, DejaVu Serif\n", "Zz P", "DejaVu Serif"},
        // The rest of a group the name heads comes before the groups it only belongs to.
        {"Zz A, Zz B, DejaVu Sans\nZz C, Zz A, Liberation Sans\n", "Zz A", "DejaVu Sans"},
        // Then the groups that contain it, from their heads.
        {"Zz C, Liberation Mono, Zz A\nZz A, Zz D\n", "Zz A", "Liberation Mono"},
        // Two steps away, through a name that heads nothing.
        {"Zz E, Zz F\nZz G, Zz F\nZz G, Zz H\nZz H, DejaVu Sans Mono\n", "Zz E", "DejaVu Sans Mono"},
        // Cycles end.
        {"Zz X, Zz Y\nZz Y, Zz X\n", "Zz X", "Default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FontEQProcessPreferenceFile(c.file);
        EXPECT_EQ(Replacement(c.name), c.expected);
    }
}

TEST_F(FontNames, EndlessChainsEndQuicklyWithABoundedSearch)
{
    std::string text;
    // Each line links a name to the next, so Zz0 to Zz1000 form one chain with the installed font
    // at its far end.
    for (int i = 0; i < 1000; i++) text += "Zz" + std::to_string(i) + ", Zz" + std::to_string(i + 1) + "\n";
    text += "Zz1000, DejaVu Sans\n";
    FontEQProcessPreferenceFile(text.c_str());
    // 1001 chain names and DejaVu Sans. A name that stands on two lines has one entry.
    EXPECT_EQ(nbFNEq, 1002);
    // Zz990 needs ten links to reach Zz1000 and one more to the font, which is within the search's
    // limit. From Zz0 it takes 1001, and the search gives up with "Default".
    EXPECT_EQ(Replacement("Zz990"), "DejaVu Sans");
    EXPECT_EQ(Replacement("Zz0"), "Default") << "a thousand steps away";
}

TEST_F(FontNames, UnlistedNamesTakeTheEquivalentOfTimesNewRoman)
{
    // Registered before the first lookup, so the four lookups below leave four records and can be
    // told apart by index.
    ExtendedSetFontConversionCallback(RecordConversion);
    short family = 0;
    char chosen[256] = "x";
    // No table: font 1, result 2.
    EXPECT_EQ(GetClosestIDFontFromName("Zz Unlisted", &family, chosen), 2);
    EXPECT_EQ(family, 1);
    EXPECT_STREQ(chosen, "");
    // With "Times New Roman" listed with an installed equivalent: that one, still result 2.
    FontEQProcessPreferenceFile("Times New Roman, Zz Times, Liberation Serif\nZz Nothing\n");
    EXPECT_EQ(GetClosestIDFontFromName("Zz Unlisted", &family, chosen), 2);
    EXPECT_EQ(family, kFontIDTimes);
    EXPECT_STREQ(chosen, "Liberation Serif");
    EXPECT_EQ(GetClosestIDFontFromName("Zz Nothing", &family, chosen), 2) << "listed without an equivalent";
    EXPECT_EQ(family, kFontIDTimes);
    // The word "Default" is itself accepted as a name and leads to the same font, but with result
    // 1, as if it had been found in the table.
    EXPECT_EQ(GetClosestIDFontFromName("Default", &family, chosen), 1);
    EXPECT_EQ(family, kFontIDTimes);
    ASSERT_EQ(gConversions.size(), 4u);
    EXPECT_EQ(gConversions[1].fromTable, 0);
    EXPECT_EQ(gConversions[3].fromTable, 1);
    char out[256] = "";
    // Unlike the lookup without default, this one fills in the Times New Roman equivalent. The
    // result still tells the cases apart: 1 for "Default", -1 for a name that is not listed.
    EXPECT_EQ(FontEQName("Default", out), 1);
    EXPECT_STREQ(out, "Liberation Serif");
    // Emptied so that the next comparison cannot pass on the string left by the call before.
    out[0] = 0;
    EXPECT_EQ(FontEQName("Zz Unlisted", out), -1);
    EXPECT_STREQ(out, "Liberation Serif");
}

TEST_F(FontNames, AVanishedEquivalentIsReportedOnce)
{
    // The order matters: the table is built while Liberation Serif is installed and records it as
    // the equivalent. Only then are the folders narrowed, so the recorded font can no longer be
    // found.
    FontEQProcessPreferenceFile("Zz Old, Liberation Serif\n");
    const char* dejavuOnly[] = {"/usr/share/fonts/truetype/dejavu"};
    ToolboxSetFontFolders(dejavuOnly, 1);
    short family = 0;
    EXPECT_EQ(GetClosestIDFontFromName("Zz Old", &family, nullptr), 1);
    EXPECT_EQ(family, 1);
    // The second lookup falls back to font 1 like the first but adds no alert, so a document with
    // many uses of the font does not repeat the message.
    EXPECT_EQ(GetClosestIDFontFromName("Zz Old", &family, nullptr), 1);
    ASSERT_EQ(alerts.messages().size(), 1u);
    EXPECT_NE(alerts.messages()[0].find("GetIDFontSelonNom: font 'Liberation Serif' not found"), std::string::npos);
}

TEST_F(FontNames, TheAuthoredFileMapsTheClassicNames)
{
    // The equivalence file the installation carries, read from the Data folder of a scratch
    // installation as at start-up.
    ScratchFolder scratch;
    for (const char* folder : {"App/Data", "App/Fonts", "App/Rsrc", "App/GMDigit", "App/Models", "App/Staves"})
        scratch.mkdir(folder);
    std::ifstream source(RepositoryFile("resources/FontReplace.txt"));
    ASSERT_TRUE(source.good());
    std::stringstream contents;
    contents << source.rdbuf();
    scratch.write("App/Data/FontReplace.txt", contents.str());
    // The preferences root points into the scratch folder while the start-up calls run, and is
    // cleared after them.
    std::string prefs = scratch.mkdir("config");
    ToolboxSetPreferencesRoot(prefs.c_str());
    // Set before SetPathInstallation so that the scratch copy is taken as the installation. The
    // path ends with a slash.
    setenv("ZELVANE_HOME", scratch.file("App/").c_str(), 1);
    IsUSB = 0xFFFF;
    // Start-up begins with an empty upcall table and the text hooks are registered just before the
    // substitution table is built. TearDown restores the saved table.
    gPlatformUpcalls = {};
    // The start-up calls below change these two globals, so they are kept here and put back once
    // the table is read.
    short savedVolume = volumeApplication;
    long savedData = PathDonnees;
    ASSERT_EQ(SetPathInstallation(), noErr);
    ASSERT_EQ(InitChemins(nullptr), noErr);
    RegisterTextPlatformHooks();
    InitFontSubstitution();
    ToolboxSetPreferencesRoot(nullptr);
    unsetenv("ZELVANE_HOME");
    IsUSB = 0xFFFF;
    volumeApplication = savedVolume;
    PathDonnees = savedData;
    // A loose lower bound, so names can be added to the file without touching this test.
    ASSERT_GT(nbFNEq, 10);
    struct Case {
        const char* name;
        short family;
    } cases[] = {
        {"Times", kFontIDTimes},           {"Times New Roman", kFontIDTimes}, {"Helvetica", kFontIDHelvetica},
        {"Arial", kFontIDHelvetica},       {"Courier", kFontIDCourier},       {"Courier New", kFontIDCourier},
        {"Geneva", kFontIDGeneva},         {"Chicago", kFontIDGeneva},        {"Lucida Grande", kFontIDGeneva},
        {"Monaco", kFontIDMonaco},         {"New York", kFontIDNewYork},      {"Palatino", kFontIDNewYork},
        {"Osaka", kFontIDOsaka},           {"MS Gothic", kFontIDOsaka},       {"Symbol", kFontIDGeneva},
        {"Zz Anything Else", kFontIDTimes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        short family = 0;
        // A result of 0 would mean that the name is itself installed, and the equivalence file
        // would not have been tested. The last name in the list is in no group and takes the Times
        // New Roman equivalent.
        EXPECT_NE(GetClosestIDFontFromName(c.name, &family, nullptr), 0);
        EXPECT_EQ(family, c.family);
    }
    // The Japanese interface's standard font is the one the file gives Osaka.
    Langue = 5;
    // Cleared so that GetStdFont has to look the family up instead of using a value kept from
    // earlier.
    idOsaka = 0;
    EXPECT_EQ(GetStdFont(), kFontIDOsaka);
    EXPECT_EQ(idOsaka, kFontIDOsaka);
    // The Roman standard font stays 3 even with the Japanese language set.
    EXPECT_EQ(GetStdFontRoman(), 3);
#ifdef ZV_BUNDLE_DIR
    EXPECT_TRUE(ScratchFolder::exists(std::string(ZV_BUNDLE_DIR) + "/Data/FontReplace.txt"))
        << "the build copies the file into the installation folder";
#endif
}

TEST_F(FontNames, StandardFont)
{
    Langue = 1;
    EXPECT_EQ(GetStdFont(), 3);
    Langue = 5;
    idOsaka = 0;
    EXPECT_EQ(GetStdFont(0), 3) << "no Osaka and no equivalent for it";
    // A failed search leaves the kept family at 0, so the next call searches again. That is how
    // the call below finds VL PGothic once the table lists it.
    EXPECT_EQ(idOsaka, 0);
    FontEQProcessPreferenceFile("Osaka, VL PGothic");
    short pgothic = Family("VL PGothic");
    EXPECT_EQ(GetStdFont(), pgothic);
}

TEST_F(FontNames, AllocationFailuresLeaveAUsableTable)
{
    // The lines overlap and chain, so the build has to search across groups and not just copy
    // names.
    const char* text = "Zz A, Zz B, DejaVu Sans\nZz C, Zz A, Liberation Sans\nZz D, Zz E\nZz E, DejaVu Serif\n";
    FontEQProcessPreferenceFile(text);
    // The entry count of an undisturbed build, the upper limit for the builds that run short of
    // memory.
    const int16_t complete = nbFNEq;
    FontEQProcessPreferenceFile("");
    // Taken with the table empty, which is also the state at the end of each round, so any
    // difference is a block the failed build lost.
    long live = LiveBlockCount();
    // Each round lets n allocations succeed before failing, which moves the failure step by step
    // through the build.
    for (long n = 0; n < 80; n++) {
        FailAllocationsAfter(n);
        EXPECT_EQ(FontEQProcessPreferenceFile(text), 1);
        // Switched off before the checks, which may allocate memory themselves.
        StopAllocationFailure();
        EXPECT_LE(nbFNEq, complete);
        for (int i = 0; i < nbFNEq; i++) {
            const FontEQEntry& e = reinterpret_cast<const FontEQEntry*>(*tabFNEq)[i];
            EXPECT_LT(std::strlen(e.name), 256u);
            // An entry that survives a failed build must still have a replacement, since the
            // lookups read it as a name.
            EXPECT_NE(e.replacement[0], 0);
        }
        FontEQProcessPreferenceFile("");
        EXPECT_EQ(LiveBlockCount(), live) << "after failing at block " << n;
    }
}

// ---- The program's own font files ----

void Folder(const std::string& path, short* volume, long* dirID)
{
    // Turns a path into the volume and directory numbers that the font installer takes, by way of
    // a file reference and its catalog record.
    FSRef ref;
    FSCatalogInfo info;
    EXPECT_EQ(FSPathMakeRef(path.c_str(), &ref, nullptr), noErr);
    EXPECT_EQ(FSGetCatalogInfo(&ref, &info), noErr);
    *volume = info.volume;
    *dirID = info.nodeID;
}

TEST_F(FontNames, TheProgramsFontFilesAreActivatedAndListed)
{
    ScratchFolder scratch;
    std::string folder = scratch.mkdir("Fonts");
    // Three files for three outcomes: a usable font, a usable one whose file name starts with a
    // dot, and one whose contents are not a font.
    scratch.write("Fonts/Zv Tiny Face.ttf", TinyTrueTypeFont("Zv Tiny Face", false, {{'a', 500, 0, 0, 400, 500}}));
    scratch.write("Fonts/.Zv Hidden.ttf", TinyTrueTypeFont("Zv Hidden", false, {{'a', 500, 0, 0, 400, 500}}));
    scratch.write("Fonts/Broken.ttf", "not a font");
    short volume;
    long dirID;
    Folder(folder, &volume, &dirID);
    // The list may already hold entries, so the test compares with this count and not with fixed
    // numbers.
    int16_t before = QorbNbFonts;
    EXPECT_EQ(SystemDependantInstalleFonteLocale("Zv Tiny Face.ttf", volume, dirID), noErr);
    short tiny = Family("Zv Tiny Face");
    ASSERT_NE(tiny, 0) << "activated for the process";
    ASSERT_EQ(QorbNbFonts, before + 1);
    QorbFontEntry* entry = QorbGetFontStructFromID(tiny);
    ASSERT_NE(entry, nullptr);
    // The list keeps the file's name, not the family name by which the font is looked up.
    EXPECT_STREQ(entry->name, "Zv Tiny Face.ttf");
    EXPECT_STREQ(entry->name2, "Zv Tiny Face.ttf");
    EXPECT_EQ(entry->transcodage, 0);
    EXPECT_EQ(entry->version, 1);
    EXPECT_EQ(entry->activation, 0);
    // Returns the entry it changed in place, so the pointer obtained earlier sees the new value.
    // An unknown family gives null.
    EXPECT_EQ(QorbSetFontTranscoding(tiny, 1), entry);
    EXPECT_EQ(entry->transcodage, 1);
    EXPECT_EQ(QorbSetFontTranscoding(12345, 1), nullptr);
    EXPECT_EQ(QorbGetFontStructFromID(12345), nullptr);
    // A file starting with '.' is activated but not listed; errors are returned, nothing listed.
    EXPECT_EQ(SystemDependantInstalleFonteLocale(".Zv Hidden.ttf", volume, dirID), noErr);
    EXPECT_NE(Family("Zv Hidden"), 0);
    EXPECT_NE(SystemDependantInstalleFonteLocale("Broken.ttf", volume, dirID), noErr);
    EXPECT_NE(SystemDependantInstalleFonteLocale("Missing.ttf", volume, dirID), noErr);
    EXPECT_EQ(QorbNbFonts, before + 1);
    // The same name, whatever its case, is listed once.
    QorbFontEntry copy = *entry;
    std::strcpy(copy.name, "ZV TINY FACE.TTF");
    EXPECT_EQ(QorbAddFont(&copy), 0);
    // An entry with an empty name is accepted and counted, which brings the list to two more than
    // at the start.
    QorbFontEntry unnamed = {};
    EXPECT_EQ(QorbAddFont(&unnamed), 1);
    EXPECT_EQ(QorbNbFonts, before + 2);
}

// ---- 32-bit rectangles ----

TEST(BigRects, ConversionsAndOperations)
{
    BigRect r;
    // The arguments come as left, top, right, bottom, whereas the structure stores left, right,
    // top, bottom. Initialisers in braces follow the second order.
    SetBigRect(&r, -40000, 10, 0, 50000);  // left, top, right, bottom
    EXPECT_EQ(r.left, -40000);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.bottom, 50000);
    Rect q;
    SetBigRect(&r, -40000, 0, 10, 50000);
    // The result is 0 when an edge had to be limited and 1 when all four fit. Here -40000 becomes
    // -32767 and 50000 becomes 32767, while 0 and 10 pass unchanged.
    EXPECT_EQ(CvtBigRectToRect(&r, &q), 0);
    EXPECT_EQ(q.top, 0);
    EXPECT_EQ(q.left, -32767);
    EXPECT_EQ(q.bottom, 32767);
    EXPECT_EQ(q.right, 10);
    SetBigRect(&r, -32768, -5, 5, 6);
    EXPECT_EQ(CvtBigRectToRect(&r, &q), 0);
    EXPECT_EQ(q.left, -32767) << "-32768 never occurs";
    SetBigRect(&r, -32767, -5, 32767, 6);
    EXPECT_EQ(CvtBigRectToRect(&r, &q), 1);
    Rect small = {1, 2, 3, 4};
    CvtRectToBigRect(&small, &r);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.right, 4);
    EXPECT_EQ(r.bottom, 3);
    OffsetBigRect(&r, 10, -1);
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.right, 14);
    EXPECT_EQ(r.top, 0);
    // Moves the sides in by 1 and the top and bottom out by 2. Left 12 and right 14 meet at 13,
    // top 0 becomes -2 and bottom 2 becomes 4.
    InsetBigRect(&r, 1, -2);
    EXPECT_EQ(r.left, 13);
    EXPECT_EQ(r.right, 13);
    EXPECT_EQ(r.top, -2);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(EmptyBigRect(&r), 1) << "no width left";
    OffsetBigRect(&r, 0, 0);
    EXPECT_EQ(r.left, 13);
    SetBigRect(&r, -7, 3, 9, -11);
    // Halving gives -3.5, 1.5, 4.5 and -5.5, and the fractions are cut off. Rounding down would
    // have given -4 and -6 for the negative ones.
    AppliqueEchelleBigRect(&r, 0.5f);
    EXPECT_EQ(r.left, -3) << "toward zero";
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.right, 4);
    EXPECT_EQ(r.bottom, -5);
    BigPt p;
    SetBigPt(&p, 100000, -3);
    OffsetBigPt(&p, 1, 2);
    EXPECT_EQ(p.h, 100001);
    EXPECT_EQ(p.v, -1);
}

TEST(BigRects, Intersections)
{
    // Right and bottom edges lie outside the rectangle, so two that share just an edge have
    // nothing in common. The last case lies beyond 16 bits.
    struct Case {
        BigRect a, b;  // left, right, top, bottom
        short result;
        BigRect expected;
    } cases[] = {
        {{0, 10, 0, 10}, {5, 20, 5, 20}, 1, {5, 10, 5, 10}},
        {{0, 10, 0, 10}, {10, 20, 0, 10}, 0, {0, 0, 0, 0}},   // touching along an edge
        {{0, 10, 0, 10}, {0, 10, 10, 20}, 0, {0, 0, 0, 0}},
        {{0, 0, 0, 10}, {-5, 5, 0, 10}, 0, {0, 0, 0, 0}},     // an empty one
        {{-100000, 100000, -5, 5}, {99999, 200000, 0, 1}, 1, {99999, 100000, 0, 1}},
    };
    for (const Case& c : cases) {
        // Filled with nines so that the zeros expected without an intersection must have been
        // written by the call.
        BigRect out = {9, 9, 9, 9};
        EXPECT_EQ(SectBigRect(&c.a, &c.b, &out), c.result);
        EXPECT_EQ(out.left, c.expected.left);
        EXPECT_EQ(out.right, c.expected.right);
        EXPECT_EQ(out.top, c.expected.top);
        EXPECT_EQ(out.bottom, c.expected.bottom);
        // The output may be null when the caller wants just the yes or no.
        EXPECT_EQ(SectBigRect(&c.a, &c.b, nullptr), c.result);
    }
}

TEST(BigRects, FramingDrawsOnlyWhatFitsSixteenBits)
{
    GWorldPtr saved;
    GetGWorld(&saved, nullptr);
    GWorldPtr world = nullptr;
    Rect bounds = {0, 0, 20, 20};
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    SetGWorld(world, nullptr);
    QDStartRecording(world);
    BigRect far;
    // These edges would be limited on conversion to a Rect, and a frame drawn from the limited
    // values would show sides in the wrong place, so nothing is drawn.
    SetBigRect(&far, -40000, 0, 10, 50000);
    FrameBigRect(&far);
    EXPECT_TRUE(QDRecordedOps(world).empty());
    BigRect near;
    SetBigRect(&near, 2, 3, 12, 15);
    FrameBigRect(&near);
    ASSERT_EQ(QDRecordedOps(world).size(), 1u);
    Rect framed = QDRecordedOps(world)[0].rect;
    EXPECT_EQ(framed.left, 2);
    EXPECT_EQ(framed.bottom, 15);
    SetGWorld(saved, nullptr);
    DisposeGWorld(world);
}

TEST(BigRects, RandomIntegersStayInTheirRange)
{
    std::set<short> seen;
    // Several seeds, a negative one among them, so that the range does not hold by the luck of one
    // sequence.
    for (long seed : {1L, 12345L, 987654321L, -5L}) {
        SetQDGlobalsRandomSeed(seed);
        for (int i = 0; i < 2000; i++) {
            // The lower bound can occur and the upper one cannot: rnd(0, 10) gives 0 to 9 and
            // rnd(-3, 4) gives -3 to 3.
            short v = rnd(0, 10);
            EXPECT_GE(v, 0);
            EXPECT_LT(v, 10);
            seen.insert(v);
            short w = rnd(-3, 4);
            EXPECT_GE(w, -3);
            EXPECT_LT(w, 4);
        }
    }
    // All ten values turned up in the 8000 draws, so neither end of the range is left out.
    EXPECT_EQ(seen.size(), 10u);
}
}  // namespace
