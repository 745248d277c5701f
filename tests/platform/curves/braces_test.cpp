// Braces and brackets at several heights, dashed, dotted and wavy lines, and smooth thick lines.
#include "platform/curves/braces.h"

#include "platform/graphics/zoom.h"
#include "tests/platform/curves/curves_fixture.h"
#include "tests/support/test_fonts.h"
#include "text/charsets/platform_hooks.h"

#include <vector>

namespace {

// Set only by the hook below and zeroed in SetUp, so a test that reads 72 here knows the drawing
// code asked for the music font itself.
short gMusicFontSize = 0;
// Stands in for the music font callback: it notes the size asked for and selects Geneva at a
// quarter of it, so 72 gives 18 point text; zero or a negative size gives 12.
void RememberMusicFont(short size)
{
    gMusicFontSize = size;
    TextFont(kFontIDGeneva);
    TextSize(size > 0 ? short(size / 4) : 12);
}

class Braces : public CurvesTest {
protected:
    void SetUp() override
    {
        CurvesTest::SetUp();
        // Read before SetDpiDest changes it. The resolution outlives the fixture, so TearDown has
        // to put this value back for later tests.
        savedDpi_ = GetDpiDest();
        SetDpiDest(72);
        gMusicFontSize = 0;
        gPlatformUpcalls.textFontQuintara = RememberMusicFont;
    }
    void TearDown() override
    {
        SetDpiDest(savedDpi_);
        CurvesTest::TearDown();
    }
    // Copies the matching operations in drawing order, so the indices used by the tests follow the
    // order of the calls, and a result stays usable after QDClearRecording.
    std::vector<QDOpRecord> Ops(QDOpKind kind) const
    {
        std::vector<QDOpRecord> found;
        for (const QDOpRecord& op : QDRecordedOps(world_))
            if (op.kind == kind) found.push_back(op);
        return found;
    }
    // The first and last dark columns of rows top..bottom (32767 and -1 when there is none).
    short LeftmostDark(short top, short bottom) const
    {
        // Columns form the outer loop, so the first dark pixel met is the leftmost whichever row
        // holds it.
        for (short h = 0; h < Width(); ++h)
            for (short v = top; v <= bottom; ++v)
                if (Red(h, v) < 0x80) return h;
        return 32767;
    }
    short RightmostDark(short top, short bottom) const
    {
        // The right bound is exclusive, hence the start at Width() - 1; h is signed so that the
        // loop can end by passing below 0.
        for (short h = short(Width() - 1); h >= 0; --h)
            for (short v = top; v <= bottom; ++v)
                if (Red(h, v) < 0x80) return h;
        return -1;
    }
    short Width() const
    {
        // Read afresh on each call because tests change worlds midway. The right edge equals the
        // width as long as the bounds start at 0.
        Rect b;
        GetPortBounds(world_, &b);
        return b.right;
    }
    short savedDpi_ = 144;
};

TEST_F(Braces, ABraceRunsFromItsEndsToItsPoint)
{
    MakeWorld(60, 120);
    // Top, left, bottom, right: rows 10 to 110 put the point at row 60, which is why rows 58 to 62
    // are sampled. The last column inside is 39.
    Rect r = R(10, 10, 110, 40);
    DrawAccolade(&r, 40, 0);
    EXPECT_EQ(LeftmostDark(58, 62), 10) << "the point at the left edge halfway down";
    EXPECT_GE(RightmostDark(10, 12), 37) << "the upper end at the right edge";
    EXPECT_GE(RightmostDark(107, 109), 37) << "the lower end at the right edge";
    EXPECT_GE(LeftmostDark(30, 40), 17) << "the arms stay away from the left edge";

    MakeWorld(60, 120);
    DrawAccoladeInverse(&r, 40, 0);
    EXPECT_EQ(RightmostDark(58, 62), 39) << "mirrored: the point at the right edge";
    EXPECT_LE(LeftmostDark(10, 12), 12);
}

TEST_F(Braces, BracesBelowTheTopDrawNothingAndZeroThicknessIsHairless)
{
    Rect above = R(-100, 10, -1, 40);
    DrawAccolade(&above, 40, 0);
    DrawAccoladeInverse(&above, 40, 0);
    Rect r = R(10, 10, 70, 40);
    DrawAccolade(&r, 0, 0);
    EXPECT_EQ(DarkPixels(), 0);
}

TEST_F(Braces, BracketsHaveABarAndTheHooksAsked)
{
    MakeWorld(80, 140);
    Rect r = R(20, 20, 120, 60);
    // The recording belongs to world_, so it starts once MakeWorld has supplied the world that
    // will be drawn in.
    QDStartRecording(world_);
    DrawBracket(&r, 1, 0, 12, 8);
    // Weight 12 at 72 dpi: a bar 3 pixels thick (and one more), reaching the hook's root at the
    // top and 3 pixels short of the bottom where there is no hook; moved right by 2.
    std::vector<QDOpRecord> rects = Ops(kQDOpRect);
    // The bar is the only rectangle recorded, so the hooks must be drawn by other means. Stopping
    // here also protects rects[0].
    ASSERT_EQ(rects.size(), 1u);
    const Rect bar = rects[0].rect;
    EXPECT_EQ(bar.left, 20);
    EXPECT_EQ(bar.right, 24);
    EXPECT_EQ(bar.top, 19);
    EXPECT_EQ(bar.bottom, 119);
    // The hooks reach outside the rectangle: row 17 is above its top at 20 and row 123 below its
    // bottom at 120. Column 28 is clear of the bar, which ends before 24.
    EXPECT_LT(Red(28, 17), 0x80) << "the top hook turns right";
    EXPECT_EQ(Red(28, 123), 0xFF) << "no bottom hook";

    MakeWorld(80, 140);
    DrawBracketInverse(&r, 0, 1, 12, 8);
    EXPECT_LT(Red(57, 70), 0x80) << "the bar stands at the right edge, moved left by 2";
    EXPECT_LE(LeftmostDark(121, 127), 47) << "the bottom hook turns left";
    EXPECT_EQ(LeftmostDark(10, 17), 32767) << "no top hook";
}

TEST_F(Braces, DashesAreOneStepLongAndOneStepApart)
{
    QDStartRecording(world_);
    // Over 100 pixels with a step of 10, dashes start at 10, 30, 50, 70 and 90. The last ends at
    // 100, and a closing segment covers the remaining 10.
    TraceLignePointillee(10, 20, 110, 20, 10);
    std::vector<QDOpRecord> lines = Ops(kQDOpLine);
    ASSERT_EQ(lines.size(), 6u) << "five dashes and the closing segment";
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[size_t(i)].from.h, 10 + 20 * i);
        EXPECT_EQ(lines[size_t(i)].to.h, 20 + 20 * i);
    }
    EXPECT_EQ(lines[5].from.h, 100) << "from the end of the last dash";
    EXPECT_EQ(lines[5].to.h, 110);

    // No longer than a step: solid. A step of 0 counts as 1.
    QDClearRecording(world_);
    TraceLignePointillee(10, 30, 18, 30, 10);
    lines = Ops(kQDOpLine);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].from.h, 10);
    EXPECT_EQ(lines[0].to.h, 18);
    QDClearRecording(world_);
    TraceLignePointillee(10, 40, 10, 60, 0);
    // Twenty pixels at a step of 1 make ten dashes plus the closing segment.
    EXPECT_EQ(Ops(kQDOpLine).size(), 11u);
}

TEST_F(Braces, DotsAreMusicFontDotsEveryOtherStep)
{
    ASSERT_GE(PinTestFonts(), 1);
    QDStartRecording(world_);
    TraceLigneDotted(10, 20, 110, 20, 10);
    EXPECT_EQ(gMusicFontSize, 72);
    std::vector<QDOpRecord> texts = Ops(kQDOpText);
    // Dots come every 20 pixels, twice the step, so a line of 100 holds five and the second stands
    // at 10 + 20 = 30.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0].text, ".");
    EXPECT_EQ(texts[1].from.h, 30);
    QDClearRecording(world_);
    TraceLigneDotted(10, 20, 20, 20, 10);
    EXPECT_TRUE(Ops(kQDOpText).empty()) << "no dot on a line of one step";
}

TEST_F(Braces, WavesAreCurvesOrTurnedGlyphs)
{
    ASSERT_GE(PinTestFonts(), 1);
    // 0 selects waves drawn as curves, checked by their pixels; the later switch to 1 selects
    // glyphs, checked through the recorded text.
    SetUnicodeApplication(0);
    MakeWorld(120, 40);
    TraceLigneOnde(10, 20, 110, 20, 20);
    // Six waves (100 + 19 pixels rounded by 20): crests above the line a quarter in, troughs
    // below three quarters in.
    auto darkest = [&](short h) {
        short row = 0;
        for (short v = 0; v < 40; ++v)
            if (Red(h, v) < Red(h, row)) row = v;
        return row;
    };
    // Each of the six waves is about 16.7 pixels long, so the first has its crest near 10 + 4 = 14
    // and its trough near 10 + 12 = 22. The sixth starts near 93, with its crest near 97.
    EXPECT_LT(darkest(14), 20);
    EXPECT_GT(darkest(22), 20);
    EXPECT_LT(darkest(97), 20);
    // The next two calls draw into the same world, so this count is the baseline for both:
    // unchanged after the first, larger after the second.
    long dark = DarkPixels();
    TraceLigneOnde(10, 30, 10, 30, 1);
    EXPECT_EQ(DarkPixels(), dark) << "a line of no waves draws nothing";
    TraceLigneOnde(10, 30, 30, 30, 0);  // a period of 0 counts as 1
    EXPECT_GT(DarkPixels(), dark);

    RegisterTextPlatformHooks();
    SetUnicodeApplication(1);
    QDStartRecording(world_);
    // One pixel is far shorter than the period of 16, yet a glyph must still appear.
    TraceLigneOnde(10, 20, 11, 20, 16);
    EXPECT_GE(Ops(kQDOpText).size(), 1u) << "at least one glyph";
    EXPECT_EQ(gMusicFontSize, 72);
    QDClearRecording(world_);
    TraceLigneOnde(10, 20, 110, 20, 1);  // tiny glyphs: the step stays at least 1
    // Steps of at least 1 across 100 pixels allow at most 101 positions, both ends included.
    EXPECT_LE(Ops(kQDOpText).size(), 101u);
}

TEST_F(Braces, SmoothLinesAreTheSameWhicheverEndComesFirst)
{
    DrawSmoothLine(10, 10, 100, 60, 4, 4);
    // The image is taken before MakeWorld supplies a fresh world for the reversed line. The
    // tolerance of 0 below then demands identical pixels, antialiased edges included.
    TestImage forwards = ImageOfPixMap(GetGWorldPixMap(world_));
    // The middle of the line lies at (55, 35), so row 36 is within its thickness of 4.
    EXPECT_LT(Red(55, 36), 0x80);
    MakeWorld(120, 80);
    DrawSmoothLine(100, 60, 10, 10, 4, 4);
    EXPECT_EQ(CompareImages(forwards, ImageOfPixMap(GetGWorldPixMap(world_)), 0).pixelsOver, 0);

    // A negative size takes 0.8 of the pen's: 10 x 10 gives 8.
    MakeWorld(120, 80);
    PenSize(10, 10);
    DrawSmoothLine(10, 40, 100, 40, -1, -1);
    EXPECT_NEAR(DarkRowsInColumn(50), 8, 1);
}

// Braces and brackets at several heights, and the patterned lines.
TEST_F(Braces, BracesPicture)
{
    MakeWorld(330, 200);
    const short heights[3] = {40, 90, 180};
    short x = 5;
    for (short h : heights) {
        // For a height of 40 the width is 40 / 6 + 6 = 12: the brace spans columns 5 to 17, its
        // mirror image 21 to 33, and the next pair starts at 41. The tallest pair ends at 171,
        // clear of the brackets that start at 210.
        Rect r = {short(10), x, short(10 + h), short(x + h / 6 + 6)};
        DrawAccolade(&r, short(h / 3 + 10), 0);
        OffsetRect(&r, short(r.right - r.left + 4), 0);
        DrawAccoladeInverse(&r, short(h / 3 + 10), short(h / 10));
        x = short(r.right + 8);
    }
    for (short i = 0; i < 3; ++i) {
        Rect r = {short(20), short(210 + 40 * i), short(30 + heights[i] * 5 / 6), short(230 + 40 * i)};
        // The first bracket has both hooks, the second only the top one at a heavier weight, and
        // the third is mirrored with both.
        if (i < 2)
            DrawBracket(&r, 1, short(i == 0), short(10 + 4 * i), 6);
        else
            DrawBracketInverse(&r, 1, 1, 14, 6);
    }
    ExpectReference("braces");
}

TEST_F(Braces, LinesPicture)
{
    // Keeps the waves as curves, so this reference does not depend on glyphs from a font.
    SetUnicodeApplication(0);
    MakeWorld(200, 100);
    TraceLignePointillee(10, 10, 190, 10, 6);
    TraceLignePointillee(10, 20, 190, 50, 4);
    TraceLigneOnde(10, 65, 190, 65, 16);
    TraceLigneOnde(10, 80, 190, 95, 24);
    DrawSmoothLine(10, 35, 120, 55, 3, 2);
    ExpectReference("lines");
}

}  // namespace
