// The destination resolution, the 72-dpi scaling of lengths and a score's own zoom: rounding, the
// never-zero rule, clamping, and what a zoom or scale change marks for recomputation.
#include "platform/graphics/fonts.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "toolbox/graphics/quickdraw.h"
#include "score/measure_table.h"
#include "score/conversions/zoom_partition.h"
#include "tests/score/score_fixture.h"

#include <cstdlib>
#include <vector>

namespace {
// Drives the length scaling through tables of cases, each row setting a resolution or a score's
// zoom and then comparing exact results. Zoom and DeZoom read the destination resolution, which
// SetDpiDest and SetDpiPartition set, so a check depends on the last such call; ZoomRuban and
// DeZoomRuban take the score's own zoom instead. The text size test gives the two scales different
// values, so that the size left in the port tells which one was used.
TEST_F(ScoreTest, ZoomAndDeZoomRoundAndNeverGiveZero)
{
    struct Cas {
        short dpi;
        int32_t v, zoom, dezoom;
    };
    // Zoom gives v * dpi / 72 and DeZoom v * 72 / dpi: 7 at 300 dpi is 29.17, hence 29, and 1.68,
    // hence 2.
    const Cas cas[] = {
        {144, 0, 0, 0},     {144, 1, 2, 1},     {144, 3, 6, 2},      {144, -3, -6, -2},
        {36, 1, 1, 2},      // 0.5 rounds away from zero
        {30, 1, 1, 2},      // 0.42 rounds to 0, then raised to 1
        {30, -1, 1, -2},    // a negative length that rounds to 0 also gives +1
        {72, 100, 100, 100}, {300, 7, 29, 2},    {1, 100, 1, 7200},   {1, -100, -1, -7200},
        {96, 1000000, 1333333, 750000},
    };
    for (const Cas& c : cas) {
        EXPECT_EQ(c.dpi, SetDpiDest(c.dpi));
        EXPECT_EQ(c.zoom, Zoom(c.v)) << c.dpi << " " << c.v;
        EXPECT_EQ(c.dezoom, DeZoom(c.v)) << c.dpi << " " << c.v;
    }
    // A resolution of 0 would leave DeZoom dividing by zero, so it is raised to 1, and 5 then
    // gives 5 * 72 = 360.
    EXPECT_EQ(1, SetDpiDest(0));  // never 0
    EXPECT_EQ(1, GetDpiDest());
    EXPECT_EQ(72 * 5, DeZoom(5));
    SetDpiDest(400);
    EXPECT_EQ(1, DeZoom(1));  // 0.18 becomes 1
    EXPECT_EQ(1, DeZoom(-1)); // and so does -0.18
}

// Zoom scales by the resolution over 72 as LMulDiv does, rounding halves away from zero, holding
// the result to 32 bits and raising a vanished length to 1, at every resolution and length.
TEST_F(ScoreTest, ZoomIsTheRoundedScaleAtEveryResolution)
{
    const short dpis[] = {72, 144, 300, 600, 96, 36, 30, 1, 7, 32767, -72, -150};
    // INT32_MAX / 300 is 7158278: its product with 300 still fits in 32 bits and its product with
    // 600 does not, while INT32_MAX at 300 dpi overflows the result itself.
    std::vector<int32_t> values = {0, 1, -1, 35, 36, -36, 37, 71, 72, -72, 1000, -1000, INT32_MAX, INT32_MIN,
                                   INT32_MAX / 300, INT32_MIN / 300};
    const short before = GetDpiDest();
    std::srand(72);
    for (int k = 0; k < 400; k++) values.push_back(std::rand() % 200001 - 100000);
    for (short dpi : dpis) {
        SetDpiDest(dpi);
        for (int32_t v : values) {
            const int32_t r = LMulDiv(v, dpi, 72);
            // Zero is tested first because it stays 0, while a nonzero length that rounds to 0
            // becomes 1, even when it is negative.
            const int32_t expected = v == 0 ? 0 : r == 0 ? 1 : r;
            ASSERT_EQ(expected, Zoom(v)) << dpi << " " << v;
        }
    }
    SetDpiDest(before);
}

TEST_F(ScoreTest, ZoomRubanKeepsTheSignOfAVanishingLength)
{
    PartitionHandle score = NewPartition(nullptr);
    struct Cas {
        int16_t zoom;
        int32_t v, zoomRuban, deZoomRuban;
    };
    // At zoom 12 a length of -2 is -0.33, which becomes -1 here where Zoom would give +1; at zoom
    // 800, 5 is 55.6, hence 56, and back 0.45, hence 1.
    const Cas cas[] = {
        {72, 0, 0, 0},    {72, 5, 5, 5},    {144, 5, 10, 3},  {144, -5, -10, -3},
        {30, 1, 1, 2},    {30, -1, -1, -2}, {12, 2, 1, 12},   {12, -2, -1, -12},
        {800, 1, 11, 1},  {800, -1, -11, -1}, {800, 5, 56, 1},
    };
    for (const Cas& c : cas) {
        (*score)->zoom = c.zoom;
        EXPECT_EQ(c.zoomRuban, ZoomRuban(score, c.v)) << c.zoom << " " << c.v;
        EXPECT_EQ(c.deZoomRuban, DeZoomRuban(score, c.v)) << c.zoom << " " << c.v;
    }
    DisposePartition(score);
}

TEST_F(ScoreTest, InjectingAZoomClampsItAndRelaysOnlyOnChange)
{
    static int relais = 0;
    relais = 0;
    PartitionHandle score = NewPartition(nullptr);
    PorteeHandle staff = NewPortee(score, 0);
    (*staff)->vecteurs.init = [](PorteeHandle) { relais++; };
    struct Cas {
        int32_t mode;
        double z;
        int16_t zoom, zoomRuban;
        float zoomPage;
        bool change;
    };
    // The rows run on one score, so each starts from the values the row before left: mode 0 writes
    // zoom and zoomRuban, mode 1 zoom and zoomPage, and mode 3 zoom alone.
    const Cas cas[] = {
        {0, 5, 12, 12, 72.0f, true},
        {0, 1000, 800, 800, 72.0f, true},
        {0, 800, 800, 800, 72.0f, false},
        {1, 100.7, 100, 800, 100.7f, true},
        {1, 100.7, 100, 800, 100.7f, true},  // fractional: unequal to the stored integer every time
        {2, 100, 100, 800, 100.7f, false},   // print: the current zoom only
        {3, 150, 150, 800, 100.7f, true},
    };
    for (const Cas& c : cas) {
        (*score)->modeEcran = c.mode;
        (*score)->tabEltModifie = 0;
        int avant = relais;
        InjecteZoomPartition(score, c.z);
        EXPECT_EQ(c.zoom, (*score)->zoom) << c.z;
        EXPECT_EQ(c.zoomRuban, (*score)->zoomRuban) << c.z;
        EXPECT_FLOAT_EQ(c.zoomPage, (*score)->zoomPage) << c.z;
        EXPECT_EQ(c.change, relais > avant) << c.mode << " " << c.z;
        EXPECT_EQ(c.change ? kTabEltPixels : 0, (*score)->tabEltModifie) << c.z;
    }
    DisposePartition(score);
}

TEST_F(ScoreTest, ScreenScaleAndTheResolutionItGives)
{
    PartitionHandle score = NewPartition(nullptr);
    AddEltTabEltMesureRuban(score, 1);
    (*score)->nbMesures = 1;
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    (*score)->tabEltModifie = kTabEltTemps;
    SetEchelleEcran(score, 1.000005);  // within 0.00001: nothing at all, not even an update
    EXPECT_FLOAT_EQ(1.0f, (*score)->echelleEcran);
    EXPECT_EQ(kTabEltTemps, (*score)->tabEltModifie);
    SetEchelleEcran(score, 0.6);
    EXPECT_FLOAT_EQ(0.6f, float(GetEchelleEcran(score)));
    EXPECT_EQ(kTabEltTemps, (*score)->tabEltModifie);  // pixels and layout brought up to date

    struct Cas {
        int16_t zoom;
        float echelle;
        short dpi;
    };
    // The resolution is zoom * scale: 72 * 0.6 gives 43.2, hence 43, 0.072 is raised to 1, and 800
    // * 100 = 80000 is held to 32767, the largest short.
    const Cas cas[] = {{72, 0.6f, 43}, {72, 0.001f, 1}, {72, 1.0f, 72}, {144, 1.5f, 216}, {800, 100.0f, 32767}};
    for (const Cas& c : cas) {
        (*score)->zoom = c.zoom;
        (*score)->echelleEcran = c.echelle;
        SetDpiPartition(score);
        EXPECT_EQ(c.dpi, GetDpiDest()) << c.zoom << " " << c.echelle;
    }
    SetDpiPartition(nullptr);
    EXPECT_EQ(72, GetDpiDest());
    DisposePartition(score);
}

TEST(AppliqueEchelleRect, TruncatesEachCoordinateTowardZero)
{
    // Fields run top, left, bottom, right: -7 * 1.5 = -10.5 gives -10, where rounding down would
    // give -11.
    Rect r = {10, -7, 33, 101};
    AppliqueEchelleRect(&r, 1.5f);
    EXPECT_EQ(15, r.top);
    EXPECT_EQ(-10, r.left);
    EXPECT_EQ(49, r.bottom);
    EXPECT_EQ(151, r.right);
    Rect big = {30000, -30000, 0, 1};
    AppliqueEchelleRect(&big, 2.0f);
    EXPECT_EQ(32767, big.top);
    EXPECT_EQ(-32768, big.left);
}
}  // namespace

// Text sizes: with a score at its zoom, without one at the destination resolution; 0 means 12.
// The printing music font is chosen through the music-font code.
namespace {
short gTailleMusicale = 0;
}

TEST_F(ScoreTest, TextSizesFollowTheScoresZoomOrTheDestination)
{
    CGrafPtr ancien = nullptr;
    GetGWorld(&ancien, nullptr);
    GWorldPtr p = nullptr;
    Rect bornes = {0, 0, 8, 8};
    ASSERT_EQ(noErr, NewGWorld(&p, 32, &bornes, nullptr, nullptr, 0));
    // Text settings belong to the current port, so an offscreen one keeps the test off the
    // caller's port, which is put back at the end.
    SetGWorld(p, nullptr);
    PartitionHandle s = NewPartition(nullptr);
    ASSERT_NE(nullptr, s);
    InjecteZoomPartition(s, 36);
    // At 144 dpi a size doubles and at zoom 36 it halves, so the default 12 reads 24 without the
    // score and 6 with it.
    SetDpiDest(144);

    TextSizeZoom(nullptr, 0);
    EXPECT_EQ(24, GetPortTextSize(p));
    TextSizeZoom(s, 0);
    EXPECT_EQ(6, GetPortTextSize(p));
    TextStyle style = {3, 1, 10, {0, 0, 65535}};
    SetTextStyleZoom(s, &style);
    EXPECT_EQ(5, GetPortTextSize(p));
    EXPECT_EQ(3, GetPortTextFont(p));
    // No score is passed, so the height 7 scales by 144 / 72 to 14; the style's own 10 would have
    // given 20.
    SetTextStyleHauteurZoom(&style, 7);
    EXPECT_EQ(14, GetPortTextSize(p)) << "the height replaces the style's size";

    gScoreUpcalls.textFontMusicale = [](PorteeHandle, short taille) { gTailleMusicale = taille; };
    TextFont(3);
    TextLookZoom(s, quintaraPrint, 20, 0);
    // The music font receives the size unscaled: at zoom 36 a scaled 20 would arrive as 10.
    EXPECT_EQ(20, gTailleMusicale);
    EXPECT_EQ(3, GetPortTextFont(p)) << "the music font is never chosen by number";
    TextLookZoom(s, 4, 0, 1);
    EXPECT_EQ(4, GetPortTextFont(p));
    EXPECT_EQ(6, GetPortTextSize(p));
    DisposePartition(s);
    // The offscreen port must stop being current before it is disposed.
    SetGWorld(ancien, nullptr);
    DisposeGWorld(p);
}
