// Soft shadows of rectangles and icon masks, and stacked shadows of polygons and ovals.
#include "platform/curves/shadows.h"

#include "platform/core/memory.h"
#include "tests/platform/curves/curves_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Shadows = CurvesTest;

// The darkest red value of the world and where it is.
struct Darkest {
    int value = 256;
    short h = -1, v = -1;
};

class SoftShadows : public CurvesTest {
protected:
    Darkest FindDarkest() const
    {
        Darkest d;
        for (short v = 0; v < 80; ++v)
            for (short h = 0; h < 120; ++h)
                if (Red(h, v) < d.value) d = {Red(h, v), h, v};
        return d;
    }
    // The bounding box of the pixels that are not white.
    Rect Touched() const
    {
        Rect r = {32767, 32767, -32768, -32768};
        for (short v = 0; v < 80; ++v)
            for (short h = 0; h < 120; ++h)
                if (Pixel(h, v) != 0xFFFFFFu) {
                    r.left = std::min(r.left, h), r.top = std::min(r.top, v);
                    r.right = std::max(r.right, short(h + 1)), r.bottom = std::max(r.bottom, short(v + 1));
                }
        return r;
    }
};

TEST_F(SoftShadows, ARectangleShadowIsCentredOnItsOffset)
{
    // 10 x 10 at (20, 30), offset 4: an 18 x 18 mask at the rectangle's own corner.
    Rect r = R(30, 20, 40, 30);
    PlotRectShadow(&r, 4, 4, 80, 40);
    Rect touched = Touched();
    EXPECT_GE(touched.left, 20);
    EXPECT_GE(touched.top, 30);
    EXPECT_LE(touched.right, 38);
    EXPECT_LE(touched.bottom, 48);
    // Opacity 40 lifts the full shadow to 153 of 255 (the in-place blur leaves the core of so
    // small a shape a little above 0); its core lies 4 pixels right of and below the rectangle's
    // centre.
    Darkest d = FindDarkest();
    EXPECT_NEAR(d.value, 153, 4);
    EXPECT_GE(d.value, 153);
    EXPECT_NEAR(d.h, 29, 2);
    EXPECT_NEAR(d.v, 39, 2);
    // Symmetric enough: the blur walks in place, so it leans a little towards the top-left.
    EXPECT_NEAR(Red(24, 39), Red(34, 39), 30);
}

TEST_F(SoftShadows, OpacityAndSoftnessSetDepthAndSpread)
{
    Rect r = R(30, 20, 40, 30);
    PlotRectShadow(&r, 4, 4, 80, 0);
    EXPECT_EQ(Touched().right, -32768) << "opacity 0 leaves the port unchanged";
    PlotRectShadow(&r, 4, 4, 0, 100);
    Darkest hard = FindDarkest();
    EXPECT_EQ(hard.value, 0);
    Rect hardBox = Touched();

    MakeWorld(120, 80);
    PlotRectShadow(&r, 4, 4, 100, 100);
    Rect softBox = Touched();
    EXPECT_GE(softBox.right - softBox.left, hardBox.right - hardBox.left) << "softer spreads wider";
    // Out-of-range settings are held to 0..100 (a softness of 167 would divide by zero).
    PlotRectShadow(&r, 4, 4, 167, 250);
    PlotRectShadow(&r, 4, 4, -50, -5);
}

TEST_F(SoftShadows, FarFromTheShapeTheMaskStaysClear)
{
    // A mask with one dark pixel in its bottom-right corner: the top-left corner, more than 4
    // pixels away (two 5 x 5 passes), keeps its 255. (Below and right of a shape the in-place
    // passes carry a trace further.)
    std::vector<uint8_t> mask(20 * 20, 255);
    mask[19 * 20 + 19] = 0;
    CreateAndPlotShadow(mask.data(), 20, 20, 50, 20, 80, 100);
    EXPECT_EQ(mask[0], 255);
    EXPECT_EQ(mask[10 * 20 + 10], 255);
    EXPECT_LT(mask[18 * 20 + 18], 255);
    EXPECT_EQ(Red(50, 20), 0xFF);
    EXPECT_LT(Red(68, 38), 0xFF);
    // Nothing for a missing or empty mask.
    CreateAndPlotShadow(nullptr, 20, 20, 0, 0, 80, 40);
    CreateAndPlotShadow(mask.data(), 0, 20, 0, 0, 80, 40);
}

TEST_F(SoftShadows, AnIconShadowFollowsItsMask)
{
    // A 16 x 16 mask of which only the left half is set.
    std::vector<uint8_t> bits(2 * 16, 0);
    for (int y = 0; y < 16; ++y) bits[size_t(y) * 2] = 0xFF;
    CIcon icon = {};
    icon.iconMask.baseAddr = reinterpret_cast<Ptr>(bits.data());
    icon.iconMask.rowBytes = 2;
    icon.iconMask.bounds = R(0, 0, 16, 16);
    CIcon* pointer = &icon;
    PlotCicnShadow(&pointer, 40, 20, 50, 100, 2, 2);
    EXPECT_LT(Red(46, 30), 0x40) << "under the set half";
    EXPECT_GT(Red(56, 30), 0xF8) << "the clear half casts (almost) nothing";
    // A mask whose row bytes are too few for its width is refused.
    MakeWorld(120, 80);
    icon.iconMask.rowBytes = 1;
    PlotCicnShadow(&pointer, 40, 20, 50, 100, 2, 2);
    EXPECT_EQ(DarkPixels(), 0);
}

TEST_F(SoftShadows, MemoryFailureDrawsNothing)
{
    Rect r = R(30, 20, 40, 30);
    FailAllocationsAfter(0);
    PlotRectShadow(&r, 4, 4, 80, 100);
    StopAllocationFailure();
    EXPECT_EQ(Touched().right, -32768);
}

TEST_F(Shadows, StackedLayersDarkenByAnEighthEach)
{
    Rect oval = R(20, 20, 50, 50);
    TraceOmbreCercle(&oval, 3);
    // Layers at offsets 3, 2 and 1: the centre lies under three, (7/8)^3 of white.
    EXPECT_NEAR(Red(36, 36), 171, 2);
    EXPECT_NEAR(Red(36, 52), 223, 2) << "only the deepest layer reaches here";
    EXPECT_EQ(Red(20, 20), 0xFF);
    EXPECT_EQ(oval.left, 20);

    MakeWorld(120, 80);
    Point corners[4] = {{10, 10}, {10, 40}, {40, 40}, {40, 10}};
    PolyHandle poly = QDNewPoly(corners, 4);
    ASSERT_NE(poly, nullptr);
    Rect before = (*poly)->polyBBox;
    TraceOmbrePoly(poly, 2);
    EXPECT_TRUE(EqualRect(&before, &(*poly)->polyBBox)) << "the polygon ends where it started";
    EXPECT_NEAR(Red(25, 25), 195, 2);
    EXPECT_EQ(GetPortPenMode(world_), patCopy);
    TraceOmbrePoly(poly, 0);
    TraceOmbrePoly(poly, -3);
    EXPECT_TRUE(EqualRect(&before, &(*poly)->polyBBox));
    KillPoly(poly);
}

}  // namespace
