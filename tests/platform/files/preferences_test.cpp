// Preference defaults: the standard text style, the fields the defaults set and the ones they take
// from the screen, the interface language and the icons folder, the calls into the layers above
// (and the platform's own values when those are not there), and whole text files loaded in
// another character set.
#include "platform/files/preferences.h"

#include "platform/graphics/fonts.h"
#include "platform/core/memory.h"
#include "platform/graphics/palette.h"
#include "platform/files/paths.h"
#include "platform/files/resource_files.h"
#include "platform/core/upcalls.h"
#include "tests/support/scratch.h"
#include "text/charsets/charsets.h"
#include "text/charsets/platform_hooks.h"
#include "toolbox/display.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
bool SameColour(const RGBColor& a, const RGBColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Expected colours are looked up in the palette by index, so the tests check which entry a
// preference takes and not its red, green and blue values.
RGBColor Palette(short index)
{
    RGBColor c;
    CvtIndexEnRGB(index, &c);
    return c;
}

class PreferencesTest : public ::testing::Test {
protected:
    // The upcall table is emptied so that the tests see the values the platform gives by itself. A
    // test that needs the layers above fills the entries it wants afterwards.
    void SetUp() override
    {
        savedUpcalls = gPlatformUpcalls;
        gPlatformUpcalls = {};
        savedLangue = Langue;
        SaisitChemin(&savedVolume, nullptr, &savedDir);
    }
    // FixePrefStd comes last because it builds pref from the language, the screen resolution, the
    // icons folder and the upcalls. Run any earlier, it would leave values taken from this test in
    // the record.
    void TearDown() override
    {
        gPlatformUpcalls = savedUpcalls;
        Langue = savedLangue;
        ToolboxSetScreenRes(72, 72);
        volumeApplication = savedAppVolume;
        PathIcons = savedIcons;
        StopAllocationFailure();
        FixeVolPath(savedVolume, savedDir);
        FixePrefStd();
    }

    PlatformUpcalls savedUpcalls{};
    int16_t savedLangue = -1;
    // These two initialisers run when the fixture is built, before SetUp and the test body, so
    // they hold the values from before IconSetFolders changes them.
    short savedAppVolume = volumeApplication;
    long savedIcons = PathIcons;
    short savedVolume = 0;
    long savedDir = 0;
    ScratchFolder scratch;
    AlertCapture alerts;
};

TEST_F(PreferencesTest, StandardTextStyle)
{
    TextStyle style;
    // Filling the style with 0x5A first makes a field that the call forgets to set stand out,
    // since none of the expected values matches that pattern.
    std::memset(&style, 0x5A, sizeof style);
    EXPECT_EQ(FixeTextStyleStd(&style), GetStdFont());
    EXPECT_EQ(style.tsFont, GetStdFont());
    EXPECT_EQ(style.tsFace, 0);
    EXPECT_EQ(style.tsSize, 10);
    EXPECT_TRUE(SameColour(style.tsColor, RGBColor{0, 0, 0}));
}

TEST_F(PreferencesTest, DefaultsOfTheRecord)
{
    std::memset(&pref, 0x5A, sizeof pref);  // nothing of an earlier state survives
    FixePrefStd();
    EXPECT_EQ(pref.ajustementEdition, 1);
    EXPECT_EQ(pref.ajustementAutoCoules, 1);
    EXPECT_EQ(pref.grandRetraitGauche, 0);
    EXPECT_TRUE(SameColour(pref.couleurTablature, Palette(35)));
    EXPECT_EQ(pref.afficheLimitesPage, 1);
    EXPECT_TRUE(SameColour(pref.couleurLimitesPage, Palette(5)));
    EXPECT_EQ(pref.couleurPorteeActive, 1);
    EXPECT_TRUE(SameColour(pref.couleurPortee, Palette(6)));
    EXPECT_TRUE(SameColour(pref.autresCouleurs[0], Palette(255)));
    EXPECT_TRUE(SameColour(pref.autresCouleurs[1], Palette(252)));
    EXPECT_EQ(pref.lissageCourbes, 1);
    EXPECT_EQ(pref.renduLisse, 1);
    EXPECT_EQ(pref.dessinOffscreenSysteme, 0);  // this system answers as Mac OS X
    EXPECT_EQ(pref.ornementsSuiventTige, 1);
    EXPECT_FLOAT_EQ(pref.niveauBrouillon, 0.6f);
    EXPECT_EQ(pref.adaptationChant, 3u);
    EXPECT_FLOAT_EQ(pref.facteurEchelle, 1.25f);

    // Without the playback layer the platform gives the digital output fields their values.
    EXPECT_EQ(pref.reserveSortieNumerique, -1);
    EXPECT_EQ(pref.tailleBlocFichierTemp, 1048576u);
    EXPECT_EQ(pref.optionSortieNumerique0, 0);
    EXPECT_EQ(pref.autoriseMemoireTemp, 1);
    EXPECT_EQ(pref.optionSortieNumerique1, 1);
    EXPECT_EQ(pref.optionSortieNumerique2, 1);
    // Without the notation layer its records stay zero, as does the engraving style here.
    const uint8_t* engraver = reinterpret_cast<const uint8_t*>(&pref.engraver);
    // Counting the zero bytes and comparing with the size of the record proves that no byte is
    // left from the 0x5A filling, without naming the fields.
    EXPECT_EQ(std::count(engraver, engraver + sizeof pref.engraver, 0), long(sizeof pref.engraver));
    EXPECT_EQ(pref.piedDePage.distanceBord, 0);
    const uint8_t* mode = reinterpret_cast<const uint8_t*>(&pref.modeGraphique);
    EXPECT_EQ(std::count(mode, mode + sizeof pref.modeGraphique, 0), long(sizeof pref.modeGraphique));
}

TEST_F(PreferencesTest, TextStyles)
{
    FixePrefStd();
    short times = 0;
    GetClosestIDFontFromName("Times", &times, nullptr);
    short chords = -1;
    // The font name is a Pascal string: its first byte, 9, is the length of "Zv Chords". The
    // escape ends at the Z, which is not a hexadecimal digit.
    GetFNum(reinterpret_cast<const unsigned char*>("\x09Zv Chords"), &chords);
    for (int i = 0; i < kNbStylesTexte; i++) {
        SCOPED_TRACE(i);
        const TextStyle& s = pref.stylesTexte[i];
        // Styles 2, 11 and 17 have a font of their own and the others use the standard one. The
        // size is 12 for styles 2 and 17, 9 for style 16 and 10 elsewhere, so style 11 differs by
        // its font alone.
        short font = i == 2 ? times : i == 11 ? chords : i == 17 ? 20 : GetStdFont();
        short size = i == 2 || i == 17 ? 12 : i == 16 ? 9 : 10;
        EXPECT_EQ(s.tsFont, font);
        EXPECT_EQ(s.tsSize, size);
        EXPECT_EQ(s.tsFace, 0);
        EXPECT_TRUE(SameColour(s.tsColor, RGBColor{0, 0, 0}));
    }
}

TEST_F(PreferencesTest, LetterNoteNamesFollowTheInterfaceLanguage)
{
    // Codes 0, 2, 4 and 6 name notes do, re, mi; the others (and no language yet) by letters.
    const int expected[] = {1, 0, 1, 0, 1, 0, 1, 0, 1};
    // The table starts at code -1, no language yet, so the index is shifted by one: code 0 reads
    // expected[1], which is 0, and code 3 reads expected[4], which is 1.
    for (int code = -1; code <= 7; code++) {
        Langue = int16_t(code);
        FixePrefStd();
        EXPECT_EQ(pref.notationAnglaise, expected[code + 1]) << "language " << code;
    }
}

TEST_F(PreferencesTest, ScreenResolutionIsTheSmallerAxis)
{
    const struct {
        short h, v, expected;
    } cases[] = {{96, 72, 72}, {72, 96, 72}, {0, 0, 72}, {0, 96, 72}, {9, 300, 72}, {10, 300, 10}, {144, 120, 120}};
    // The smaller axis is used unless it is below 10, when 72 takes its place. So 9 x 300 gives
    // 72, 10 x 300 gives 10, and 0 x 96 gives 72 although one axis is known.
    for (const auto& c : cases) {
        ToolboxSetScreenRes(c.h, c.v);
        FixePrefStd();
        EXPECT_EQ(pref.resolutionEcran, c.expected) << c.h << " x " << c.v;
    }
}

TEST_F(PreferencesTest, IconSetFolders)
{
    std::string icons = scratch.mkdir("App/Icons");
    ASSERT_EQ(SetPath(icons.c_str(), 0), noErr);
    // FixePrefStd works from the volume and folder references, so the new folder is first made
    // current and then read back into volumeApplication and PathIcons.
    SaisitChemin(&volumeApplication, nullptr, &PathIcons);
    FixePrefStd();
    EXPECT_EQ(std::string(pref.dossierIcones2004), icons + "2004/");
    EXPECT_EQ(std::string(pref.dossierIconesAqua), icons + "Aqua/");

    // A path that does not fit the field is not cut into another folder's name.
    std::string deep = scratch.path();
    while (deep.size() < kTailleCheminIcones) deep += std::string(60, 'd') + "/";
    // mkdir takes a name relative to the scratch folder, so the root that deep begins with is cut
    // off again.
    ASSERT_FALSE(scratch.mkdir(deep.substr(scratch.path().size())).empty());
    ASSERT_EQ(SetPath(deep.c_str(), 0), noErr);
    SaisitChemin(&volumeApplication, nullptr, &PathIcons);
    FixePrefStd();
    EXPECT_STREQ(pref.dossierIcones2004, "");
    EXPECT_STREQ(pref.dossierIconesAqua, "");
}

TEST_F(PreferencesTest, EffectMarkTable)
{
    FixePrefStd();
    struct Expected {
        int code;
        uint8_t classe;
        uint8_t suitTige;
    };
    // Many codes sit on either side of a change, to catch a range that starts or ends one too far:
    // 0 and 11 have class 64 while 1 and 10, the ends of the run between them, have 96.
    const Expected cases[] = {
        {0, 64, 1},   {1, 96, 0},    {10, 96, 0},  {11, 64, 1},  {14, 192, 1}, {16, 0, 0},   {18, 0, 0},
        {19, 64, 1},  {29, 128, 0},  {34, 128, 0}, {35, 64, 1},  {36, 128, 0}, {39, 128, 0}, {44, 128, 1},
        {45, 128, 1}, {46, 192, 1},  {47, 64, 1},  {49, 128, 1}, {50, 192, 1}, {51, 0, 1},   {54, 0, 1},
        {55, 192, 1}, {56, 192, 1},  {60, 64, 1},  {61, 192, 1}, {76, 192, 1}, {77, 32, 0},  {82, 32, 0},
        {94, 192, 1}, {95, 128, 0},  {96, 128, 0}, {97, 64, 1},  {98, 32, 0},  {103, 128, 0}, {104, 128, 0},
        {105, 192, 1}, {106, 64, 1}, {107, 128, 0}, {109, 128, 0},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.code);
        EXPECT_EQ(pref.tabEffetDefaut[e.code].classe, e.classe);
        EXPECT_EQ(pref.tabEffetDefaut[e.code].suitTige, e.suitTige);
        EXPECT_EQ(pref.tabEffetDefaut[e.code].dx, 0);  // no notation layer to place them
    }
}

// Recorders for the calls into the layers above.
struct Calls {
    std::vector<std::pair<EntetePiedPage*, short>> pieds;
    std::vector<Engraver*> engravers;
    std::vector<std::pair<int, int>> effets;  // code, class seen
    int sortie = 0;
} gCalls;

TEST_F(PreferencesTest, TheLayersAboveFillTheirRecords)
{
    gCalls = {};
    gPlatformUpcalls.fixePiedStandard = [](EntetePiedPage* e, short avecTextes) -> short {
        gCalls.pieds.push_back({e, avecTextes});
        e->distanceBord = 60;
        return 20;
    };
    gPlatformUpcalls.setEngraverUsine = [](Engraver* r) {
        gCalls.engravers.push_back(r);
        r->espaces[0] = 200;
    };
    gPlatformUpcalls.calculePositionDefautEffetStandard = [](EffetDefaut* e, short code, short variante) {
        EXPECT_EQ(variante, 0);
        // The class is recorded at the moment of the call and later compared with the final table.
        // That fails if the offsets are computed before the mark has its class.
        gCalls.effets.push_back({code, e->classe});
        e->dx = code;
        e->dy = -code;
    };
    gPlatformUpcalls.initDefautConfigSortieNumerique = [] {
        gCalls.sortie++;
        // This differs from the platform's own 1048576, so finding 262144 afterwards shows that
        // the fallback did not overwrite what the layer set.
        pref.tailleBlocFichierTemp = 262144;  // the layer's value stands
    };
    FixePrefStd();

    ASSERT_EQ(gCalls.pieds.size(), 2u);
    // The footer is filled first and with its texts, the header second and without them. Comparing
    // addresses shows that the layer writes into pref itself and not into a copy.
    EXPECT_EQ(gCalls.pieds[0], std::make_pair(&pref.piedDePage, short(1)));
    EXPECT_EQ(gCalls.pieds[1], std::make_pair(&pref.enteteDePage, short(0)));
    EXPECT_EQ(pref.piedDePage.distanceBord, 60);
    EXPECT_EQ(gCalls.engravers, std::vector<Engraver*>{&pref.engraver});
    EXPECT_EQ(pref.engraver.espaces[0], 200);
    EXPECT_EQ(gCalls.sortie, 1);
    EXPECT_EQ(pref.tailleBlocFichierTemp, 262144u);

    // Each mark's offsets are computed once its kind is known.
    ASSERT_EQ(gCalls.effets.size(), size_t(kNbEffetsDefaut));
    // Offsets equal to code and -code differ from mark to mark, so a result stored in the wrong
    // entry is noticed. The comparison also requires the calls to come in ascending order of code.
    for (int code = 0; code < kNbEffetsDefaut; code++) {
        EXPECT_EQ(gCalls.effets[size_t(code)], std::make_pair(code, int(pref.tabEffetDefaut[code].classe)));
        EXPECT_EQ(pref.tabEffetDefaut[code].dx, code);
        EXPECT_EQ(pref.tabEffetDefaut[code].dy, -code);
    }
}

class EncodedTextTest : public PreferencesTest {
protected:
    // The hooks have to be registered after the base SetUp, which empties the upcall table and
    // would remove them.
    void SetUp() override
    {
        PreferencesTest::SetUp();
        RegisterTextPlatformHooks();
    }

    // Loads `bytes` written to a file; the text, or "<null>".
    std::string Load(const std::string& bytes, long source, long target, long* length = nullptr)
    {
        FILE* f = std::fopen(scratch.write("text.txt", bytes).c_str(), "rb");
        EXPECT_NE(f, nullptr);
        std::fseek(f, 3, SEEK_SET);  // read from the start wherever the stream stands
        long n = -1;
        char* text = LoadEncodedTextFile(f, source, target, &n);
        if (length != nullptr) *length = n;
        EXPECT_NE(std::ftell(f), -1L) << "the stream stays open";
        std::fclose(f);
        if (text == nullptr) return "<null>";
        // In a 16-bit set the length counts characters, so the text has twice as many bytes. It
        // cannot be read as a C string, because "a" in UTF-16 already contains a zero byte.
        std::string out = target == kCharsetUTF16BE || target == kCharsetUTF16LE
                              ? std::string(text, size_t(n) * 2)
                              : std::string(text);
        // The loaded text belongs to the caller, so it is copied into the string and then
        // released.
        DisposeEncodedStr(text);
        return out;
    }
};

TEST_F(EncodedTextTest, AByteOrderMarkIsSkippedWhenTheSetIsGuessed)
{
    const std::string text = "Times New Roman, Liberation Serif\ncaf\xC3\xA9\n";
    // The three bytes EF BB BF are the UTF-8 mark. They tell the loader which set the file uses
    // and must not appear in the text.
    EXPECT_EQ(Load("\xEF\xBB\xBF" + text, -1, kCharsetUTF8), text);
    // Given the set, the file is taken as it is.
    EXPECT_EQ(Load(text, kCharsetUTF8, kCharsetUTF8), text);
    // The accented letter is the two bytes C3 A9 in UTF-8 and the single byte 8E in Mac Roman, so
    // these two lines convert the same word in both directions.
    EXPECT_EQ(Load("caf\xC3\xA9", kCharsetUTF8, kCharsetMacRoman), "caf\x8E");
    EXPECT_EQ(Load("caf\x8E", kCharsetMacRoman, kCharsetUTF8), "caf\xC3\xA9");
    EXPECT_EQ(Load("", -1, kCharsetUTF8), "");
}

TEST_F(EncodedTextTest, SixteenBitSetsCountCharacters)
{
    // "ab" in UTF-16 little-endian with its mark.
    EXPECT_EQ(Load(std::string("\xFF\xFE" "a\0b\0", 6), -1, kCharsetUTF8), "ab");
    EXPECT_EQ(Load(std::string("\0a\0b", 4), kCharsetUTF16BE, kCharsetUTF8), "ab");
    long n = 0;
    EXPECT_EQ(Load("ab", kCharsetUTF8, kCharsetUTF16BE, &n).substr(0, 4), std::string("\0a\0b", 4));
    EXPECT_GE(n, 2);
}

TEST_F(EncodedTextTest, FailuresGiveNull)
{
    long n = 7;
    EXPECT_EQ(LoadEncodedTextFile(nullptr, -1, kCharsetUTF8, &n), nullptr);
    // The length is set to 0 even though nothing was loaded, so a caller does not go on with the 7
    // it had before.
    EXPECT_EQ(n, 0);
    long before = LiveBlockCount();
    // Lets none, one or two allocations succeed before the next one fails, so that the failure
    // lands at different stages of loading. The result must be nothing or the whole text, and the
    // block count must return to its start.
    for (long allowed = 0; allowed < 3; allowed++) {
        FailAllocationsAfter(allowed);
        std::string big(5000, 'x');  // beyond the small conversion buffers
        std::string result = Load(big, kCharsetUTF8, kCharsetMacRoman);
        StopAllocationFailure();
        // The text is made of the letter x alone, which has the same code in both sets, so a
        // successful conversion equals the input.
        EXPECT_TRUE(result == "<null>" || result == big);
    }
    EXPECT_EQ(LiveBlockCount(), before);
    // Without the text layer there is nothing to convert with.
    gPlatformUpcalls = {};
    EXPECT_EQ(Load("abc", kCharsetUTF8, kCharsetUTF8), "<null>");
}
}  // namespace
