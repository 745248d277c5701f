// Grouped-measure symbols: the multi-measure rest's bar, end strokes and number by the default
// style, the measure-repeat glyph and number, the two-measure repeat picture with its digit (also
// at a zero size), and a sheet of the three written as PNG.
#include "notation/notes/measure_rests.h"
#include "tests/notation/notes/beam_fixture.h"
#include "tests/support/image_compare.h"
#include "platform/graphics/drawing_primitives.h"
#include "toolbox/graphics/text.h"

namespace {

class MeasureRestTest : public NoteSheetTest {
protected:
    void SetUp() override
    {
        NoteSheetTest::SetUp();
        if (HasFatalFailure()) return;
        staffRecord.miseEnPage.aireEcran = {100, 0, 300, 1000};
        staffRecord.miseEnPage.basLigneEcran = 100;  // the bottom line at y 200
        staffRecord.miseEnPage.lignesHaut = 4;
    }
    void TearDown() override
    {
        DisposeSymboleRepeteDeuxDernieresMesures();
        NoteSheetTest::TearDown();
    }
    bool Black(const TestImage& im, int x, int y) const { return (im.at(x, y) & 0xFFFFFF) == 0; }
    std::string Text() const
    {
        std::string s;
        for (const BeamCaughtGlyph& g : gCaughtGlyphs) s += char(g.code);
        return s;
    }
};

// At 12-pixel interlines (144 dpi) the default bar is one interline thick from y0 - 2.5 to y0 - 1.5
// interlines, 16 points in from each end, its end strokes half an interline beyond it, and its
// number two interlines high, 4 points over the top line.
TEST_F(MeasureRestTest, MultiRestBarStrokesAndNumber)
{
    TraceMultiRest(staff, 11, 100, 500);
    TestImage im = ImageOfPixMap(GetGWorldPixMap(world));
    const int left = 100 + Zoom(16), right = 500 - Zoom(16);
    ASSERT_EQ(12, int(interligne));
    for (int y = 170; y < 182; y++) EXPECT_TRUE(Black(im, 300, y)) << y;
    EXPECT_FALSE(Black(im, 300, 169));
    EXPECT_FALSE(Black(im, 300, 182));
    EXPECT_TRUE(Black(im, left, 164));
    EXPECT_TRUE(Black(im, left, 187));
    EXPECT_FALSE(Black(im, left, 163));
    EXPECT_FALSE(Black(im, left, 190));  // the one-point pen hangs below the stroke's end
    EXPECT_FALSE(Black(im, left - 1, 175));
    EXPECT_TRUE(Black(im, right - 1, 164));
    EXPECT_FALSE(Black(im, right, 175));
    EXPECT_EQ("12", Text());
    ASSERT_FALSE(gCaughtGlyphs.empty());
    EXPECT_EQ(200 - 4 * 12 - Zoom(4), gCaughtGlyphs[0].y);
    // Centred between the bar's ends.
    TextLook(20, 24, 1);
    EXPECT_EQ((left + right - TextWidth("12", 0, 2)) / 2, gCaughtGlyphs[0].x);
}

TEST_F(MeasureRestTest, MeasureRepeatGlyphAndNumber)
{
    TraceMultiBar(staff, 3, 100, 500);
    ASSERT_GE(gCaughtGlyphs.size(), 2u);
    EXPECT_EQ(212, gCaughtGlyphs[0].code);
    EXPECT_EQ(200 - 12, gCaughtGlyphs[0].y);
    TextFontMusicale(staff, 72);
    EXPECT_EQ((600 - CharWidthCaractereMusical(212)) / 2, gCaughtGlyphs[0].x);
    EXPECT_EQ('4', gCaughtGlyphs[1].code);
    EXPECT_EQ(200 - 48 - Zoom(4), gCaughtGlyphs[1].y);
    // The style's offsets move sign and number.
    gCaughtGlyphs.clear();
    MotGraphique(GModeGraphique, 44) = 10;
    MotGraphique(GModeGraphique, 45) = 4;
    TraceMultiBar(staff, 0, 100, 500);
    TextFontMusicale(staff, 72);
    EXPECT_EQ(200 - 12 + Zoom(4), gCaughtGlyphs[0].y);
    EXPECT_EQ((600 - CharWidthCaractereMusical(212)) / 2 + Zoom(10), gCaughtGlyphs[0].x);
    EXPECT_EQ('1', gCaughtGlyphs[1].code);
}

// The picture is recorded once; a zero sign size leaves its square empty but draws the digit.
TEST_F(MeasureRestTest, TwoMeasureSignIsRecordedOnceAndDrawnInItsSquare)
{
    TraceSymboleRepeteDeuxDernieresMesures(nullptr, 0, 0);
    PicHandle pict = pictRepeteDeuxDerniereMesures;
    ASSERT_NE(nullptr, pict);
    EXPECT_TRUE(gCaughtGlyphs.empty());
    TraceSymboleRepeteDeuxDernieresMesures(staff, 300, 168);
    EXPECT_EQ(pict, pictRepeteDeuxDerniereMesures);
    TestImage im = ImageOfPixMap(GetGWorldPixMap(world));
    const int d = Zoom(30);
    int black = 0;
    for (int y = 168 - d / 2; y < 168 + d / 2; y++)
        for (int x = 300 - d / 2; x < 300 + d / 2; x++) black += Black(im, x, y) ? 1 : 0;
    EXPECT_GT(black, d * d / 10);
    EXPECT_EQ("2", Text());
    EXPECT_EQ(200 - 48 - Zoom(4), gCaughtGlyphs[0].y);

    EraseRect(&(*GetGWorldPixMap(world))->bounds);
    gCaughtGlyphs.clear();
    MotGraphique(GModeGraphique, 48) = 0;
    TraceSymboleRepeteDeuxDernieresMesures(staff, 300, 168);
    im = ImageOfPixMap(GetGWorldPixMap(world));
    black = 0;
    for (int y = 150; y < 190; y++)
        for (int x = 270; x < 330; x++) black += Black(im, x, y) ? 1 : 0;
    EXPECT_EQ(0, black);
    EXPECT_EQ("2", Text());
}

TEST_F(MeasureRestTest, SheetOfGroupedMeasures)
{
    Lignes(20, 980);
    for (int x : {20, 420, 620, 980}) {
        MoveTo(short(x), short(Ligne(4)));
        LineTo(short(x), short(Ligne(0)));
    }
    TraceMultiRest(staff, 7, 20, 420);
    TraceMultiBar(staff, 1, 420, 620);
    TraceSymboleRepeteDeuxDernieresMesures(staff, 800, short(Ligne(2)));
    Write("grouped-measures.png");
    EXPECT_EQ(212, gCaughtGlyphs[1].code);
}

}  // namespace
