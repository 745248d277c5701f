// The fills by pixel area against cairo's own fill of the same outlines, and their clipping and
// refusals.
#include "toolbox/graphics/coverage_fill.h"

#include "tests/toolbox/graphics/quickdraw_fixture.h"
#include "toolbox/graphics/quickdraw.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> Disc(float cx, float cy, float r)
{
    std::vector<float> xy;
    const int n = 64;
    for (int i = 0; i < n; i++) {
        xy.push_back(cx + r * float(std::cos(2 * kPi * i / n)));
        xy.push_back(cy + r * float(std::sin(2 * kPi * i / n)));
    }
    return xy;
}

// A slur's outline: two arcs over the same chord, thick in the middle, meeting at sharp ends.
std::vector<float> Crescent(float x0, float x1, float y, float rise, float thickness)
{
    std::vector<float> xy;
    const int n = 48;
    for (int i = 0; i <= n; i++) {
        const float t = float(i) / n;
        xy.push_back(x0 + (x1 - x0) * t);
        xy.push_back(y - 4 * rise * t * (1 - t));
    }
    for (int i = n - 1; i > 0; i--) {
        const float t = float(i) / n;
        xy.push_back(x0 + (x1 - x0) * t);
        xy.push_back(y - 4 * (rise - thickness) * t * (1 - t));
    }
    return xy;
}

// A five-pointed star drawn in one stroke: its middle is wound twice, filled once.
std::vector<float> Star(float cx, float cy, float r)
{
    std::vector<float> xy;
    for (int i = 0; i < 5; i++) {
        const double a = -kPi / 2 + i * 4 * kPi / 5;
        xy.push_back(cx + r * float(std::cos(a)));
        xy.push_back(cy + r * float(std::sin(a)));
    }
    return xy;
}

class CoverageFill : public WorldFixture {
protected:
    void SetUp() override { MakeWorld(120, 60, 32); }

    void Clear()
    {
        Rect all = {0, 0, 60, 120};
        ForeColor(blackColor);
        BackColor(whiteColor);
        EraseRect(&all);
    }

    // The outline filled by cairo (non-zero rule), black on white.
    void CairoFill(const std::vector<float>& xy, bool antialias)
    {
        cairo_t* cr = QDBeginCairo(world_);
        ASSERT_NE(nullptr, cr);
        cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, xy[0], xy[1]);
        for (size_t i = 2; i < xy.size(); i += 2) cairo_line_to(cr, xy[i], xy[i + 1]);
        cairo_close_path(cr);
        cairo_fill(cr);
        QDEndCairo(world_, cr);
    }

    std::vector<int> Ink()
    {
        std::vector<int> ink;
        for (short v = 0; v < 60; v++)
            for (short h = 0; h < 120; h++) ink.push_back(255 - int(Pixel(h, v) & 0xFF));
        return ink;
    }
};

// Each pixel takes the share of its area inside the outline: what cairo's antialiased fill gives
// to within its own sampling, and the same ink in all; without antialiasing, the pixels whose
// centres are inside, as cairo's aliased fill, but for a few pixels on the edge.
TEST_F(CoverageFill, PixelsTakeTheirAreaInsideAsCairoFillsThem)
{
    const struct Case {
        const char* name;
        std::vector<float> xy;
    } cases[] = {
        {"a dot of radius 1.4", Disc(10.3f, 10.6f, 1.4f)},
        {"a disc of radius 9", Disc(40.5f, 25.2f, 9.0f)},
        {"a thin slur", Crescent(4.2f, 110.7f, 50.3f, 14.0f, 1.6f)},
        {"a thick short tie", Crescent(60.0f, 90.5f, 20.0f, 6.0f, 2.5f)},
        {"a star wound twice in its middle", Star(90.0f, 30.0f, 20.0f)},
        {"a square on half pixels", {20.5f, 30.5f, 30.5f, 30.5f, 30.5f, 40.5f, 20.5f, 40.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.xy.size() / 2);
        Clear();
        ASSERT_TRUE(QDFillCoverage(world_, c.xy.data(), n, RGBColor{0, 0, 0}, true));
        const std::vector<int> ours = Ink();
        Clear();
        CairoFill(c.xy, true);
        const std::vector<int> theirs = Ink();
        long sumOurs = 0, sumTheirs = 0;
        int worst = 0;
        for (size_t k = 0; k < ours.size(); k++) {
            sumOurs += ours[k];
            sumTheirs += theirs[k];
            worst = std::max(worst, std::abs(ours[k] - theirs[k]));
        }
        EXPECT_LE(worst, 40) << "no pixel far from cairo's";
        EXPECT_NEAR(double(sumOurs), double(sumTheirs), 0.02 * double(sumTheirs) + 255) << "the same ink";

        Clear();
        ASSERT_TRUE(QDFillCoverage(world_, c.xy.data(), n, RGBColor{0, 0, 0}, false));
        const std::vector<int> aliased = Ink();
        Clear();
        CairoFill(c.xy, false);
        const std::vector<int> cairoAliased = Ink();
        long filled = 0, differ = 0;
        for (size_t k = 0; k < aliased.size(); k++) {
            EXPECT_TRUE(aliased[k] == 0 || aliased[k] == 255) << "whole pixels only";
            filled += cairoAliased[k] == 255;
            differ += aliased[k] != cairoAliased[k];
        }
        EXPECT_LE(differ, 2 + filled / 20) << "of " << filled << " pixels";
    }
}

// The aliased fill against a pixel-by-pixel count of the outline's winding at each pixel's centre,
// for random polygons folding over themselves and running off the map: every pixel whose centre
// is wound, and no other, is filled. The box given with the points fills as the points alone do,
// and a box that is not a number or lies beyond a million pixels is refused.
TEST_F(CoverageFill, AliasedPixelsAreThoseWhoseCentresAreWound)
{
    std::srand(2113);
    auto random = [](float lo, float hi) { return lo + (hi - lo) * float(std::rand()) / float(RAND_MAX); };
    // Whether the centre of pixel (x, y) is wound, crossings found as the fill finds them: an edge
    // crosses the row when the row's centre lies in [its lower y, its upper y).
    auto wound = [](const std::vector<float>& xy, int x, int y) {
        const size_t n = xy.size() / 2;
        const float cy = float(y) + 0.5f;
        int winding = 0;
        for (size_t i = 0; i < n; i++) {
            const size_t j = (i + 1) % n;
            const float x0 = xy[2 * i], y0 = xy[2 * i + 1], x1 = xy[2 * j], y1 = xy[2 * j + 1];
            if (!(std::min(y0, y1) <= cy && cy < std::max(y0, y1))) continue;
            const float cx = x0 + (cy - y0) * ((x1 - x0) / (y1 - y0));
            if (cx - 0.5f <= float(x)) winding += y1 > y0 ? 1 : -1;
        }
        return winding != 0;
    };
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE(round);
        std::vector<float> xy;
        const int n = 3 + std::rand() % (round < 30 ? 6 : 40);
        for (int i = 0; i < n; i++) {
            // Some points whole or half pixels, where the rounding of the rows is decided.
            float x = random(-20.0f, 140.0f), y = random(-15.0f, 75.0f);
            if (i % 3 == 0) x = std::round(x * 2) / 2, y = std::round(y * 2) / 2;
            xy.push_back(x);
            xy.push_back(y);
        }
        Clear();
        ASSERT_TRUE(QDFillCoverage(world_, xy.data(), n, RGBColor{0, 0, 0}, false));
        const std::vector<int> ours = Ink();
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 120; x++)
                ASSERT_EQ(ours[size_t(y) * 120 + size_t(x)], wound(xy, x, y) ? 255 : 0) << x << ", " << y;

        float box[4] = {xy[0], xy[1], xy[0], xy[1]};
        for (int i = 0; i < n; i++) {
            box[0] = std::min(box[0], xy[2 * i]), box[1] = std::min(box[1], xy[2 * i + 1]);
            box[2] = std::max(box[2], xy[2 * i]), box[3] = std::max(box[3], xy[2 * i + 1]);
        }
        for (bool antialias : {false, true}) {
            Clear();
            ASSERT_TRUE(QDFillCoverage(world_, xy.data(), n, RGBColor{0, 0, 0}, antialias));
            const std::vector<int> alone = Ink();
            Clear();
            ASSERT_TRUE(QDFillCoverage(world_, xy.data(), n, box, RGBColor{0, 0, 0}, antialias));
            EXPECT_EQ(alone, Ink()) << "antialiased " << antialias;
        }
    }
    const std::vector<float> square = {1, 1, 9, 1, 9, 9, 1, 9};
    const float far[4] = {1, 1, 2e6f, 9}, notANumber[4] = {NAN, 1, 9, 9};
    Clear();
    EXPECT_FALSE(QDFillCoverage(world_, square.data(), 4, far, RGBColor{0, 0, 0}, false));
    EXPECT_FALSE(QDFillCoverage(world_, square.data(), 4, notANumber, RGBColor{0, 0, 0}, true));
    EXPECT_EQ(0xFFFFFFu, Pixel(5, 5));
}

// The fill keeps to the drawable region: through a clip of two rectangles each pixel inside is
// what the unclipped fill gives it, each one outside stays white.
TEST_F(CoverageFill, KeepsToTheClip)
{
    const std::vector<float> disc = Disc(60.0f, 30.0f, 25.0f);
    Clear();
    ASSERT_TRUE(QDFillCoverage(world_, disc.data(), int(disc.size() / 2), RGBColor{0, 0, 0}, true));
    const std::vector<int> whole = Ink();
    Clear();
    RgnHandle a = NewRgn(), b = NewRgn(), saved = NewRgn();
    GetClip(saved);
    SetRectRgn(a, 30, 5, 55, 25);
    SetRectRgn(b, 70, 30, 100, 58);
    UnionRgn(a, b, a);
    SetClip(a);
    ASSERT_TRUE(QDFillCoverage(world_, disc.data(), int(disc.size() / 2), RGBColor{0, 0, 0}, true));
    SetClip(saved);
    const std::vector<int> clipped = Ink();
    for (short v = 0; v < 60; v++)
        for (short h = 0; h < 120; h++) {
            const Point p = {v, h};
            const size_t k = size_t(v) * 120 + size_t(h);
            EXPECT_EQ(clipped[k], PtInRgn(p, a) ? whole[k] : 0) << h << ", " << v;
        }
    DisposeRgn(a);
    DisposeRgn(b);
    DisposeRgn(saved);
}

// What it cannot draw is left to the caller, untouched: a map that is not 32 bits, a port whose
// drawing is being recorded (the caller's way makes the entries), points that are not numbers. An outline far larger than the port costs what
// the port's part of it does.
TEST_F(CoverageFill, RefusesWhatItCannotDraw)
{
    const std::vector<float> disc = Disc(20.0f, 20.0f, 8.0f);
    const int n = int(disc.size() / 2);
    const std::vector<float> nan = {1.0f, 1.0f, NAN, 5.0f, 9.0f, 9.0f};
    EXPECT_FALSE(QDFillCoverage(world_, nan.data(), 3, RGBColor{0, 0, 0}, true));
    const std::vector<float> huge = {-30000.0f, -30000.0f, 30000.0f, -30000.0f, 30000.0f, 30000.0f};
    Clear();
    ASSERT_TRUE(QDFillCoverage(world_, huge.data(), 3, RGBColor{0, 0, 0}, true));
    EXPECT_EQ(0x000000u, Pixel(100, 10));
    Clear();
    QDStartRecording(world_);
    EXPECT_FALSE(QDFillCoverage(world_, disc.data(), n, RGBColor{0, 0, 0}, true));
    QDStopRecording(world_);
    EXPECT_EQ(0xFFFFFFu, Pixel(20, 20));
    MakeWorld(40, 40, 8);
    EXPECT_FALSE(QDFillCoverage(world_, disc.data(), n, RGBColor{0, 0, 0}, true));
}

}  // namespace
