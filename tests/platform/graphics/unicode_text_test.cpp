// UTF-8 runs drawn and measured in a port: widths against FreeType, control characters, the music
// font's characters, the pen after a run, the shared layout's attributes, the 8-bit mode, and the
// text comment and fallback written while a picture is recorded.
#include "platform/graphics/unicode_text.h"

#include "platform/graphics/fonts.h"
#include "platform/graphics/graphics_startup.h"
#include "platform/files/resource_files.h"
#include "platform/core/upcalls.h"
#include "tests/support/scratch.h"
#include "tests/support/test_fonts.h"
#include "tests/support/tiny_font.h"
#include "text/charsets/platform_hooks.h"
#include "toolbox/files.h"
#include "toolbox/graphics/pictures.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {
// What the port's procedures were handed while a picture was recorded.
struct Call {
    bool comment;
    short kind;
    std::string data;  // the comment's data, or the text's bytes
    Point pen;         // the pen when the call came
};
// Global because the port's procedures are plain function pointers and have no argument through
// which a test could pass its own list.
std::vector<Call> gCalls;

// Notes the call, then passes it on to StdComment so that recording goes on as usual. The bytes
// are copied, and a null handle is noted as an empty string.
void CaptureComment(short kind, short size, SysHandle data)
{
    Point pen;
    GetPen(&pen);
    gCalls.push_back({true, kind, data != nullptr ? std::string(*data, size_t(size)) : std::string(), pen});
    StdComment(kind, size, data);
}

void CaptureText(short count, const void* text, Point numer, Point denom)
{
    // Read before StdText, which moves the pen past the text; afterwards the starting point would
    // be lost.
    Point pen;
    GetPen(&pen);
    gCalls.push_back({false, 0, std::string(static_cast<const char*>(text), size_t(count)), pen});
    StdText(count, text, numer, denom);
}

// Gives a test its own offscreen port, pinned fonts and Unicode mode. Text is then checked by its
// width, by the port's recorded operations, or by the calls captured while a picture is open.
class UnicodeText : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(PinTestFonts(), 9);
        // Saved before the text hooks are registered, so that TearDown can put back the table as
        // it was.
        savedUpcalls = gPlatformUpcalls;
        RegisterTextPlatformHooks();
        savedLangue = Langue;
        Langue = 1;
        isMacOsX = 1;
        SetUnicodeApplication(1);
        GetGWorld(&saved, nullptr);
        Rect bounds = {0, 0, 200, 600};
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
        // TextFont and TextSize act on the current port, so the new world has to be made current
        // before them.
        SetGWorld(world, nullptr);
        TextFont(kFontIDGeneva);
        TextSize(18);
        gCalls.clear();
    }
    void TearDown() override
    {
        // The saved port is made current first, so the world is not disposed of while it is still
        // the current port.
        SetGWorld(saved, nullptr);
        DisposeGWorld(world);
        gPlatformUpcalls = savedUpcalls;
        Langue = savedLangue;
        // Undoes what the music font and stretch tests change, even when one of them stops early
        // at a failed assertion.
        quintaraPrint = -1;
        AtsuSetFontRatio(1.0f);
    }
    // Offset and length count bytes of UTF-8, not characters.
    short Width(const std::string& utf8) { return UTFTextWidth(world, utf8.data(), 0, long(utf8.size())); }
    void Draw(const std::string& utf8, short angle = 0) { UTFDrawText(world, utf8.data(), 0, long(utf8.size()), angle); }
    // Searches from the newest operation back and returns null if no text was recorded. The
    // pointer leads into the port's own list, so it is to be used before anything more is drawn.
    const QDOpRecord* LastText() const
    {
        const std::vector<QDOpRecord>& ops = QDRecordedOps(world);
        for (auto it = ops.rbegin(); it != ops.rend(); ++it)
            if (it->kind == kQDOpText) return &*it;
        return nullptr;
    }
    // Records a picture of what `draw` does, with the port's procedures captured.
    template <typename Fn>
    void Record(Fn draw)
    {
        // The port keeps a pointer to this local table, so it has to be detached again before the
        // function returns.
        CQDProcs procs;
        // Fills in the standard procedures; the two replaced below are then the only ones that
        // differ.
        SetStdCProcs(&procs);
        procs.commentProc = CaptureComment;
        procs.textProc = CaptureText;
        SetPortGrafProcs(world, &procs);
        Rect frame = {0, 0, 200, 600};
        PicHandle picture = OpenPicture(&frame);
        ASSERT_NE(picture, nullptr);
        draw();
        ClosePicture();
        KillPicture(picture);
        SetPortGrafProcs(world, nullptr);
    }

    GWorldPtr world = nullptr;
    CGrafPtr saved = nullptr;
    PlatformUpcalls savedUpcalls{};
    int16_t savedLangue = -1;
};

TEST_F(UnicodeText, WidthsAreTheFreeTypeAdvancesOfTheRun)
{
    struct Case {
        // A literal is broken where a letter such as e or b follows an escape, because the
        // compiler would read that letter as another hex digit.
        const char* utf8;
        short font;
        std::vector<unsigned long> characters;
        // The family whose file holds the glyphs. It differs from the port's font in the Japanese
        // case, where Geneva is set and the advances come from Osaka.
        short fileFamily;
    } cases[] = {
        {"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e", kFontIDTimes, {'C', 'r', 0xE8, 'm', 'e', ' ', 'b', 'r', 0xFB, 'l', 0xE9, 'e'},
         kFontIDTimes},
        {"\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1", kFontIDGeneva,
         {0x39A, 0x3B1, 0x3BB, 0x3B7, 0x3BC, 0x3AD, 0x3C1, 0x3B1}, kFontIDGeneva},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", kFontIDHelvetica, {0x41F, 0x440, 0x438, 0x432, 0x435, 0x442},
         kFontIDHelvetica},
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", kFontIDGeneva, {0x5E9, 0x5DC, 0x5D5, 0x5DD}, kFontIDGeneva},
        {"\xE6\x97\xA5\xE6\x9C\xAC", kFontIDGeneva, {0x65E5, 0x672C}, kFontIDOsaka},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        TextFont(c.font);
        FreeTypeFile ft(ToolboxFontFile(c.fileFamily, 0));
        ASSERT_TRUE(ft.ok());
        // Widths are cut to whole pixels. The 1e-6 keeps a sum such as 41.9999999, which is really
        // 42, from being cut to 41.
        EXPECT_EQ(Width(c.utf8), short(std::floor(ft.width(c.characters, 18) + 1e-6)));
    }
    // Part of a run, by byte offset and length.
    TextFont(kFontIDGeneva);
    // Two bytes are skipped and three measured, which leaves "abc". An empty run, a negative
    // offset and a null text all measure 0.
    EXPECT_EQ(UTFTextWidth(world, "xxabc", 2, 3), Width("abc"));
    EXPECT_EQ(UTFTextWidth(world, "abc", 0, 0), 0);
    EXPECT_EQ(UTFTextWidth(world, "abc", -1, 2), 0);
    EXPECT_EQ(UTFTextWidth(world, nullptr, 0, 2), 0);
}

TEST_F(UnicodeText, ControlCharactersAreSpaces)
{
    EXPECT_EQ(Width("a\tb"), Width("a b"));
    EXPECT_EQ(Width("a\rb\x01"), Width("a b "));
    QDStartRecording(world);
    MoveTo(10, 40);
    Draw("a\tb");
    FreeTypeFile ft(ToolboxFontFile(kFontIDGeneva, 0));
    // The tab must be drawn with the space's own glyph; equal widths alone would not show that.
    EXPECT_EQ(LastText()->glyphs, (std::vector<uint32_t>{ft.glyph('a'), ft.glyph(' '), ft.glyph('b')}));
    // Malformed bytes are measured as the replacement character.
    EXPECT_GT(Width("a\xFF" "b"), Width("ab"));
}

TEST_F(UnicodeText, ThePenStandsAfterTheRunAlongItsBaseline)
{
    short w = Width("Pen run");
    MoveTo(100, 100);
    Draw("Pen run");
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 100 + w);
    EXPECT_EQ(pen.v, 100);
    MoveTo(100, 100);
    Draw("Pen run", 30);
    GetPen(&pen);
    // v grows downwards, so a positive angle lifts the pen, and both steps are cut towards zero. A
    // run 61 pixels wide turned by 30 degrees ends 52 to the right and 30 up, at (152, 70).
    EXPECT_EQ(pen.h, 100 + short(std::trunc(w * std::cos(30 * 3.14159265358979 / 180))));
    EXPECT_EQ(pen.v, 100 + short(std::trunc(-w * std::sin(30 * 3.14159265358979 / 180))));
    // Measuring right after a rotated run measures it unrotated.
    EXPECT_EQ(Width("Pen run"), w);
}

TEST_F(UnicodeText, RotatedRunsLandOnTheirTurnedBaseline)
{
    QDStartRecording(world);
    MoveTo(300, 150);
    Draw("Up", 90);
    const QDOpRecord* op = LastText();
    ASSERT_NE(op, nullptr);
    FreeTypeFile ft(ToolboxFontFile(kFontIDGeneva, 0));
    ASSERT_EQ(op->points.size(), 2u);
    // At 90 degrees the baseline runs straight up: both glyphs share h = 300, and the second
    // stands higher by the rounded advance of the U.
    EXPECT_EQ(op->points[0].h, 300);
    EXPECT_EQ(op->points[0].v, 150);
    EXPECT_EQ(op->points[1].h, 300);
    EXPECT_EQ(op->points[1].v, 150 - std::lround(ft.advance('U', 18)));
}

TEST_F(UnicodeText, UnchangedAttributesAreNotSetAgain)
{
    // Brings the shared layout in line with the port, so that the count taken next starts from a
    // settled state.
    Width("first");
    unsigned long calls = ToolboxATSUAttributeCalls();
    Width("second, same port state");
    EXPECT_EQ(ToolboxATSUAttributeCalls(), calls);
    RGBColor red = {0xFFFF, 0, 0};
    RGBForeColor(&red);
    Width("a new colour");
    // The expected counts add up from the same start: one call for the colour, one for the size,
    // two for the face and two for turning and turning back.
    EXPECT_EQ(ToolboxATSUAttributeCalls(), calls + 1);
    TextSize(20);
    Width("a new size");
    EXPECT_EQ(ToolboxATSUAttributeCalls(), calls + 2);
    TextFace(1);
    Width("a new face: the matrix and the face bits");
    EXPECT_EQ(ToolboxATSUAttributeCalls(), calls + 4);
    MoveTo(10, 50);
    Draw("turned", 45);
    Width("turned back");
    EXPECT_EQ(ToolboxATSUAttributeCalls(), calls + 6) << "rotation set, then set back";
    ForeColor(blackColor);
    TextFace(0);
}

TEST_F(UnicodeText, StretchFromTheRatio)
{
    short plain = Width("Stretched text");
    AtsuSetFontRatio(2.0f);
    // The plain width is already cut to a whole pixel, so doubling it can fall one short: 40.7
    // gives 40 and then 80, while the stretched run gives 81.
    EXPECT_NEAR(Width("Stretched text"), 2 * plain, 1);
    AtsuSetFontRatio(1.0f);
    EXPECT_EQ(Width("Stretched text"), plain);
}

TEST_F(UnicodeText, WidthsAreHeldTo32767)
{
    TextSize(2000);
    // Widths are returned as a short. Without the limit a sum of 40000 would come back as -25536.
    EXPECT_EQ(Width("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"), 32767);
}

TEST_F(UnicodeText, TheMusicFontReachesItsGlyphsAtF000)
{
    ScratchFolder folder;
    // The font has one character, at U+F061. The 'a' is 0x61, so it finds a glyph only if 0xF000
    // is added to it first.
    folder.write("Zv Music Test.ttf", TinyTrueTypeFont("Zv Music Test", true, {{0xF061, 700, 50, 0, 650, 500}}));
    FSRef ref;
    FSCatalogInfo info;
    ASSERT_EQ(FSPathMakeRef(folder.path().c_str(), &ref, nullptr), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&ref, &info), noErr);
    ASSERT_EQ(SystemDependantInstalleFonteLocale("Zv Music Test.ttf", info.volume, info.nodeID), noErr);
    short music = 0;
    ASSERT_TRUE(CarboniseGetIDFontFromName("Zv Music Test", &music));
    // Marks this family as the music font; characters of other fonts are not moved.
    quintaraPrint = music;
    TextFont(music);
    TextSize(20);
    // The advance of 700 thousandths at size 20 gives 14.
    EXPECT_EQ(Width("a"), 14);
    QDStartRecording(world);
    MoveTo(10, 50);
    Draw("a\xE1\x88\xB4");  // a, U+1234
    const QDOpRecord* op = LastText();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->text, "\xEF\x81\xA1\xE1\x88\xB4") << "U+F061, and U+1234 left alone";
    ASSERT_GE(op->glyphs.size(), 1u);
    // Glyph 0 is the one TrueType fonts show for an unknown character, so 1 proves that the font's
    // own character was reached.
    EXPECT_EQ(op->glyphs[0], 1u);
}

TEST_F(UnicodeText, OutsideUnicodeModeTextIsEightBit)
{
    SetUnicodeApplication(0);
    QDStartRecording(world);
    MoveTo(10, 50);
    Draw("caf\xC3\xA9", 45);
    const QDOpRecord* op = LastText();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->text, "caf\x8E") << "MacRoman";
    // With the angle of 45 applied, the last character would stand above 50.
    EXPECT_EQ(op->points.back().v, 50) << "the angle is ignored";
    // The four converted bytes are what gets measured, not the five bytes of UTF-8.
    EXPECT_EQ(Width("caf\xC3\xA9"), TextWidth("caf\x8E", 0, 4));
    Langue = 5;
    Draw("\xE3\x81\x82");  // hiragana a
    EXPECT_EQ(LastText()->text, "\x82\xA0") << "Shift-JIS for the Japanese interface";
    // TearDown restores Langue; the mode is put back here.
    SetUnicodeApplication(1);
    EXPECT_EQ(IsUnicodeApplication(), 1);
}

TEST_F(UnicodeText, PicturesHoldPlainTextWhenItSaysItAll)
{
    Record([&] {
        MoveTo(20, 40);
        Draw("abc");
    });
    // Unturned ASCII loses nothing as 8-bit text, so one text call is enough and no comment goes
    // before it.
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_FALSE(gCalls[0].comment);
    EXPECT_EQ(gCalls[0].data, "abc");
    EXPECT_EQ(gCalls[0].pen.h, 20);
}

// A turned run, or one with characters beyond ASCII, is written twice: a comment with the exact
// UTF-8 and the angle, then 8-bit text for readers that do not know the comment. Hebrew has no
// MacRoman form and becomes question marks.
TEST_F(UnicodeText, PicturesHoldACommentAndAFallbackOtherwise)
{
    struct Case {
        std::string utf8;
        short angle;
        std::string fallback;
    } cases[] = {
        {"abc", 30, "abc"},
        {"caf\xC3\xA9", 0, "caf\x8E"},
        {"\xD7\xA9\xD7\x9C", -90, "??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        gCalls.clear();
        // Measured before recording starts, because the pen's final place is worked out from this
        // width.
        short w = Width(c.utf8);
        Point end;
        Record([&] {
            MoveTo(20, 100);
            Draw(c.utf8, c.angle);
            GetPen(&end);
        });
        ASSERT_EQ(gCalls.size(), 2u);
        EXPECT_TRUE(gCalls[0].comment);
        EXPECT_EQ(gCalls[0].kind, 100);
        // An 8-byte header comes before the text, with the angle in its last two bytes, high byte
        // first: 30 is 00 1E and -90 is FF A6. The explicit length 6 keeps the zero byte inside
        // the string.
        std::string expected = std::string("Vuro\x01\x00", 6) + char(uint16_t(c.angle) >> 8) +
                               char(uint16_t(c.angle) & 0xFF) + c.utf8;
        EXPECT_EQ(gCalls[0].data, expected);
        EXPECT_FALSE(gCalls[1].comment);
        EXPECT_EQ(gCalls[1].data, c.fallback);
        EXPECT_EQ(gCalls[1].pen.h, 20) << "the fallback starts at the pen";
        double r = c.angle * 3.14159265358979 / 180;
        short dh = c.angle == 0 ? w : short(std::trunc(w * std::cos(r)));
        // At -90 the sine is -1, so the pen moves down by the full width and h stays at 20.
        short dv = c.angle == 0 ? 0 : short(std::trunc(-w * std::sin(r)));
        EXPECT_EQ(end.h, 20 + dh) << "after the Unicode width, whatever the fallback's";
        EXPECT_EQ(end.v, 100 + dv);
    }
}

TEST_F(UnicodeText, OverlongRunsKeepTheirFirstCharactersInTheComment)
{
    std::string run;
    while (run.size() < 33000) run += "\xC3\xA9";  // 2 bytes each
    // At size 1 the 16500 characters stay well below the width limit of 32767.
    TextSize(1);
    Record([&] {
        MoveTo(0, 10);
        Draw(run);
    });
    ASSERT_EQ(gCalls.size(), 2u);
    ASSERT_TRUE(gCalls[0].comment);
    // The size is a signed 16-bit number, so 32767 - 8 = 32759 bytes are left for text. That is
    // odd and would split a 2-byte character, hence 32758.
    EXPECT_EQ(gCalls[0].data.size(), 8u + 32758u) << "cut at a character, within the 16-bit size";
    EXPECT_EQ(gCalls[0].data.substr(8, 4), "\xC3\xA9\xC3\xA9");
}

// The string's length counts a closing zero unit, so an empty text gives one unit and the six
// letters of the second case give seven.
TEST_F(UnicodeText, StringsKeepTheTerminatingZero)
{
    struct Case {
        const char* utf8;
        std::vector<UniChar> units;
    };
    // The clef U+1D11E does not fit one 16-bit unit. Less 0x10000 it is 0xD11E, whose upper and
    // lower ten bits give D834 and DD1E.
    const Case cases[] = {
        {"", {0}},
        {"Sol\xC3\xA8ne", {'S', 'o', 'l', 0xE8, 'n', 'e', 0}},
        {"\xF0\x9D\x84\x9E", {0xD834, 0xDD1E, 0}},  // the G clef, outside the first plane
        {"a\xFF" "b", {'a', 0xFFFD, 'b', 0}},             // a malformed byte
    };
    for (const Case& c : cases) {
        CFStringRef string = UTFToStringRef(c.utf8);
        ASSERT_NE(nullptr, string) << c.utf8;
        // Sized from the string's own length, so an extra or absent closing zero shows up in the
        // comparison.
        std::vector<UniChar> units(size_t(CFStringGetLength(string)));
        CFStringGetCharacters(string, CFRange{0, CFIndex(units.size())}, units.data());
        EXPECT_EQ(c.units, units) << c.utf8;
        // The caller owns the string it was given and has to release it.
        CFRelease(string);
    }
    EXPECT_EQ(nullptr, UTFToStringRef(nullptr));
}
}  // namespace
