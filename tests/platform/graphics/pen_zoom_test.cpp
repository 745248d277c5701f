// Pen sizes and colours at the destination resolution: the never-zero rule for pens, the thin-line
// lightening of the smooth rendering, and the pen moves.
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "tests/toolbox/graphics/quickdraw_fixture.h"

namespace {
class PenZoomTest : public WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        savedDpi_ = GetDpiDest();
        savedRendu_ = pref.renduLisse;
    }
    void TearDown() override
    {
        SetDpiDest(savedDpi_);
        pref.renduLisse = savedRendu_;
        WorldFixture::TearDown();
    }
    Point Pen() const
    {
        PenState s;
        GetPenState(&s);
        return s.pnSize;
    }
    RGBColor Fore() const
    {
        RGBColor c;
        GetForeColor(&c);
        return c;
    }

    short savedDpi_ = 72;
    uint8_t savedRendu_ = 0;
};

TEST_F(PenZoomTest, PenSizesScaleAndNeverVanish)
{
    struct Cas {
        short dpi, w, h, unites, pw, ph;
    };
    const Cas cas[] = {
        {72, 1, 0, 288, 1, 0},    // a zero height stays 0
        {72, 3, 4, 72, 3, 4},     {144, 3, 4, 72, 6, 8},
        {72, 1, 1, 576, 1, 1},    // an eighth of a point still draws
        {300, 2, 1, 288, 2, 1},   // 2.08 and 1.04 round down
        {600, 5, 1, 288, 10, 2},
    };
    for (const Cas& c : cas) {
        SetDpiDest(c.dpi);
        PenSizeZoom(c.w, c.h, c.unites);
        EXPECT_EQ(c.pw, Pen().h) << c.dpi << " " << c.w << "/" << c.unites;
        EXPECT_EQ(c.ph, Pen().v) << c.dpi << " " << c.h << "/" << c.unites;
        EXPECT_EQ(c.ph, GetLastPnSizeV());
    }
}

TEST_F(PenZoomTest, ThinLinesAreLightenedOnlyWithTheSmoothRendering)
{
    SetDpiDest(72);
    // An eighth of a point at 72 dpi: k = 0.125 * 2.2 is raised to 0.4 and black becomes 39320.
    pref.renduLisse = 1;
    FixeEpaisseurCouleur(1, 1, 576, 0);
    EXPECT_EQ(1, Pen().h);
    EXPECT_EQ(1, Pen().v);
    EXPECT_EQ(39320, Fore().red);
    EXPECT_EQ(39320, Fore().green);
    EXPECT_EQ(39320, Fore().blue);
    // Half a point: k = 1.1, the palette colour as it is.
    FixeEpaisseurCouleur(1, 1, 144, 0);
    EXPECT_EQ(0, Fore().red);
    // A line as wide as a pixel is not thin.
    FixeEpaisseurCouleur(2, 1, 72, 0);
    EXPECT_EQ(2, Pen().h);
    EXPECT_EQ(0, Fore().blue);

    // Without the smooth rendering the thin line is simply one pixel, in its colour; a negative
    // length counts as 1 and a negative colour keeps the one set.
    pref.renduLisse = 0;
    FixeEpaisseurCouleur(1, 1, 576, 0);
    EXPECT_EQ(0, Fore().red);
    RGBColor rouge = {65535, 0, 0};
    RGBForeColor(&rouge);
    FixeEpaisseurCouleur(-3, 2, 72, -1);
    EXPECT_EQ(1, Pen().h);
    EXPECT_EQ(2, Pen().v);
    EXPECT_EQ(2, GetLastPnSizeV());
    EXPECT_EQ(65535, Fore().red);
}

TEST_F(PenZoomTest, MovesScaleEachOffsetThatIsNotZero)
{
    SetDpiDest(30);
    MoveTo(10, 10);
    MoveZoom(1, 0);  // 0.42 rounds to 0 and is raised to 1; the zero stays 0
    PenState s;
    GetPenState(&s);
    EXPECT_EQ(11, s.pnLoc.h);
    EXPECT_EQ(10, s.pnLoc.v);
    SetDpiDest(144);
    MoveZoom(-2, 3);
    GetPenState(&s);
    EXPECT_EQ(7, s.pnLoc.h);
    EXPECT_EQ(16, s.pnLoc.v);
}
}  // namespace
