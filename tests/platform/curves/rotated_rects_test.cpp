// Rotated rectangles (bounds, frame, region, hit test) and the rotation of offscreens by quarter
// turns and by any angle.
#include "platform/curves/rotated_rects.h"

#include "tests/platform/curves/curves_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using RotatedRects = CurvesTest;

// The v axis grows downwards, so taking (10, 0) to a negative v is a counter-clockwise turn on the
// screen. An exact quarter turn would give -10; the result stops just short of it, about -9.99,
// and dropping the fraction leaves -9.
TEST_F(RotatedRects, VectorsTurnCounterClockwiseAndTruncate)
{
    Point p;
    RotateTransformXYMove(90, 10, 0, &p);
    EXPECT_EQ(p.h, 0);
    EXPECT_EQ(p.v, -9) << "a little more than a quarter turn, truncated";
    // Angle 0 shows the truncation alone. It goes towards zero, not down: 7.9 becomes 7 and -3.2
    // becomes -3, where rounding down would give -4.
    RotateTransformXYMove(0, 7.9f, -3.2f, &p);
    EXPECT_EQ(p.h, 7);
    EXPECT_EQ(p.v, -3);
    RotateTransformXYMove(-90, 0, 10, &p);
    EXPECT_EQ(p.h, -9) << "(0, 10) is below; a quarter clockwise takes it left";
    EXPECT_EQ(p.v, 0);
}

TEST_F(RotatedRects, RectanglesTurnAboutTheirCentreInUnicodeModeOnly)
{
    // The mode is global, so the test sets it itself instead of relying on what an earlier test
    // left. The fixture's TearDown puts the old value back.
    SetUnicodeApplication(1);
    Rect r = R(20, 20, 40, 80), bound;
    GetBoundRotateRect(&r, 90, &bound);
    // 60 x 20 about (50, 30) becomes about 20 x 60.
    EXPECT_NEAR(bound.left, 40, 2);
    EXPECT_NEAR(bound.right, 60, 2);
    EXPECT_NEAR(bound.top, 0, 2);
    EXPECT_NEAR(bound.bottom, 60, 2);
    // Angle 0 has to give the rectangle back exactly, so no tolerance is allowed here, unlike the
    // turned bounds above.
    GetBoundRotateRect(&r, 0, &bound);
    EXPECT_TRUE(EqualRect(&bound, &r));

    // At 45 degrees a corner of the plain rectangle lies outside, the far end of its turned axis
    // inside.
    Rect square = R(20, 40, 60, 80);
    // Points are written v first, so this is h 41, v 21. The square's centre is (60, 40) and the
    // point lies 19 left of and 19 above it, about 26.9 away along the diagonal. Turned by 45
    // degrees, the square reaches only 20 in that direction.
    EXPECT_FALSE(IsPtInRotatedRect(Point{21, 41}, &square, 45));
    EXPECT_TRUE(IsPtInRotatedRect(Point{40, 61}, &square, 45));
    EXPECT_TRUE(IsPtInRotatedRect(Point{40, 60}, &square, 45));

    // The same inputs are repeated with the mode off. The angle is then ignored: the bounds equal
    // the rectangle, and the corner point refused above is accepted.
    SetUnicodeApplication(0);
    GetBoundRotateRect(&r, 90, &bound);
    EXPECT_TRUE(EqualRect(&bound, &r)) << "no rotation outside Unicode mode";
    EXPECT_TRUE(IsPtInRotatedRect(Point{21, 41}, &square, 45));
    // The caller owns the returned region and has to dispose of it. Without rotation it is a plain
    // rectangle, which the rectangular test can tell from a turned outline.
    RgnHandle plain = GetRgnFromRotatedRect(&square, 45);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(IsRegionRectangular(plain));
    DisposeRgn(plain);
}

TEST_F(RotatedRects, FramesFollowTheTurnedCorners)
{
    SetUnicodeApplication(1);
    // Recording lets the test check the end points of the drawn lines rather than antialiased or
    // stepped pixels.
    QDStartRecording(world_);
    Rect r = R(20, 30, 40, 90);
    FrameRotatedRect(&r, 30);
    std::vector<QDOpRecord> lines;
    for (const QDOpRecord& op : QDRecordedOps(world_))
        if (op.kind == kQDOpLine) lines.push_back(op);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].to.h, lines[0].from.h) << "the frame closes";
    EXPECT_EQ(lines[3].to.v, lines[0].from.v);
    // A smaller v is higher on the screen, so a positive angle raises the right end of the top
    // edge, in line with the counter-clockwise vectors above.
    EXPECT_LT(lines[0].to.v, lines[0].from.v) << "the top edge climbs to the right";
    // The four lines have to go first, since the next check counts the whole recording. An angle
    // of 0 then takes the plain path and records one rectangle in place of four lines.
    QDClearRecording(world_);
    FrameRotatedRect(&r, 0);
    ASSERT_EQ(QDRecordedOps(world_).size(), 1u);
    EXPECT_EQ(QDRecordedOps(world_)[0].kind, kQDOpRect);
}

// An offscreen of distinct pixels, and the checks of the turned copies.
class OffscreenTurns : public CurvesTest {
protected:
    // Worlds made by Make or handed to Keep are closed here, so a test that leaves early on a
    // failed assertion still releases them. The base class goes last, because it restores the
    // saved port and closes its own world.
    void TearDown() override
    {
        for (GWorldPtr w : worlds_) QorbClosePortOffscreen(w);
        CurvesTest::TearDown();
    }
    // Writes the pixel memory directly, so no drawing or colour matching can alter the values.
    // Rows are reached through the row bytes the offscreen reports, which may exceed the width
    // times the pixel size.
    GWorldPtr Make(short width, short height, short depth)
    {
        GWorldPtr w = QorbCreatePortOffscreen(width, height, depth);
        EXPECT_NE(w, nullptr);
        worlds_.push_back(w);
        long rowBytes = 0;
        char* base = QorbGetInfoOffscreen(w, nullptr, &rowBytes, nullptr);
        for (short y = 0; y < height; ++y)
            for (short x = 0; x < width; ++x) {
                uint32_t v = Value(x, y, depth);
                // A 24-bit offscreen still stores four bytes a pixel. For 8 and 16 bits the copy
                // takes the first bytes of v, which hold its low part on a little-endian machine.
                std::memcpy(base + rowBytes * y + x * (depth == 24 ? 4 : depth / 8), &v, size_t(depth == 24 ? 4 : depth / 8));
            }
        return w;
    }
    // Gives each position of the small test images its own value, so a misplaced pixel shows. At
    // 32 bits the row is in red and the column in green: (4, 2) gives 0xFF02041E. The 8-bit form
    // stays distinct only for up to 16 columns and 16 rows.
    static uint32_t Value(int x, int y, short depth)
    {
        switch (depth) {
        case 8: return uint32_t(y * 16 + x) & 0xFF;
        case 16: return uint32_t(y * 64 + x) & 0x7FFF;
        default: return 0xFF000000u | uint32_t(y << 16) | uint32_t(x << 8) | uint32_t((x * 7 + y) & 0xFF);
        }
    }
    static uint32_t At(GWorldPtr w, int x, int y, short depth)
    {
        long rowBytes = 0;
        char* base = QorbGetInfoOffscreen(w, nullptr, &rowBytes, nullptr);
        // Starting from zero clears the bytes that a shallow pixel does not fill, so the result
        // can be compared directly with Value.
        uint32_t v = 0;
        std::memcpy(&v, base + rowBytes * y + x * (depth == 24 ? 4 : depth / 8), size_t(depth == 24 ? 4 : depth / 8));
        return v;
    }
    // Takes null as well, so a call that may fail can be wrapped directly and its result asserted
    // afterwards.
    GWorldPtr Keep(GWorldPtr w)
    {
        if (w != nullptr) worlds_.push_back(w);
        return w;
    }
    std::vector<GWorldPtr> worlds_;
};

TEST_F(OffscreenTurns, QuarterTurnsMoveEveryPixelAtEveryDepth)
{
    // Unequal sides make a mix-up of width and height visible.
    const short W = 7, H = 4;
    for (short depth : {8, 16, 24, 32}) {
        GWorldPtr source = Make(W, H, depth);
        for (short q = 1; q <= 3; ++q) {
            GWorldPtr turned = Keep(RotateOffscreen(source, q));
            ASSERT_NE(turned, nullptr) << depth << " " << q;
            Rect b;
            short turnedDepth = 0;
            QorbGetInfoOffscreen(turned, &b, nullptr, &turnedDepth);
            // A 24-bit source comes back as 32 bits. Both use four bytes a pixel, so reading the
            // copy with the source's depth remains right.
            EXPECT_EQ(turnedDepth, depth == 24 ? 32 : depth);
            EXPECT_EQ(b.right, q == 2 ? W : H);
            EXPECT_EQ(b.bottom, q == 2 ? H : W);
            long wrong = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // Quarters count counter-clockwise. For q = 1 the top-right source pixel (6,
                    // 0) lands at (0, 0); for q = 3 the top-left pixel (0, 0) lands at (3, 0), the
                    // top-right of the 4 x 7 copy.
                    int tx = q == 1 ? y : q == 2 ? W - 1 - x : H - 1 - y;
                    int ty = q == 1 ? W - 1 - x : q == 2 ? H - 1 - y : x;
                    wrong += At(turned, tx, ty, depth) != Value(x, y, depth);
                }
            EXPECT_EQ(wrong, 0) << "depth " << depth << ", quarter " << q;
        }
        // Four quarter turns give the image back.
        GWorldPtr back = source;
        for (int i = 0; i < 4; ++i) back = Keep(RotateOffscreen(back, 1));
        long wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) wrong += At(back, x, y, depth) != Value(x, y, depth);
        EXPECT_EQ(wrong, 0);
        // Only 1 to 3 are accepted. No turn and a full turn give null rather than a copy, so a
        // caller must handle them itself.
        EXPECT_EQ(RotateOffscreen(source, 0), nullptr);
        EXPECT_EQ(RotateOffscreen(source, 4), nullptr);
    }
    EXPECT_EQ(RotateOffscreen(nullptr, 1), nullptr);
}

TEST_F(OffscreenTurns, TurnedSizesKeepEveryRowAndColumn)
{
    Rect out;
    Rect square = R(0, 0, 100, 100), wide = R(0, 0, 50, 100);
    OffscreenGetRotatedBoundRect(&square, 45, &out);
    // The turned side is 100 cos 45 + 100 sin 45 = 141.4, rounded up so that the outermost pixels
    // still fit.
    EXPECT_EQ(out.right, 142);
    EXPECT_EQ(out.bottom, 142);
    OffscreenGetRotatedBoundRect(&wide, 90, &out);
    // The wide rectangle is 100 x 50, and a right angle swaps its sides exactly. Rounding up must
    // not turn a tiny error in the sine or cosine into an extra row or column.
    EXPECT_EQ(out.right, 50);
    EXPECT_EQ(out.bottom, 100);
    OffscreenGetRotatedBoundRect(&wide, 0, &out);
    EXPECT_EQ(out.right, 100);
    EXPECT_EQ(out.bottom, 50);
    OffscreenGetRotatedBoundRect(&wide, 180, &out);
    EXPECT_EQ(out.right, 100);
    EXPECT_EQ(out.bottom, 50);
    OffscreenGetRotatedBoundRect(&wide, -270, &out);
    EXPECT_EQ(out.right, 50);
    EXPECT_EQ(out.bottom, 100);
}

TEST_F(OffscreenTurns, ResamplingWeighsByAlpha)
{
    // Two pixels: opaque red, then transparent black; a third row outside.
    uint32_t pixels[2] = {0xFFFF0000u, 0x00000000u};
    Rect bounds = R(0, 0, 1, 2);
    const auto* base = reinterpret_cast<const uint8_t*>(pixels);
    uint8_t r, g, b, a;
    // Halfway between the pixels, alpha is 127.5, truncated to 127. Red is weighted by alpha, so
    // the transparent pixel adds nothing and red stays 255; a plain average would give 127. The
    // arguments 1, 2, 3, 4 are the default colour and alpha for positions outside.
    GetAAPixel(&bounds, 0.5f, 0.0f, base, 8, 1, 2, 3, 4, &r, &g, &b, &a);
    EXPECT_EQ(r, 255) << "the opaque colour, not darkened by the transparent neighbour";
    EXPECT_EQ(g, 0);
    EXPECT_EQ(a, 127);
    GetAAPixel(&bounds, -1.5f, 0.0f, base, 8, 1, 2, 3, 4, &r, &g, &b, &a);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(a, 4) << "left of the image: the default";
    GetAAPixel(&bounds, 2.0f, 0.0f, base, 8, 1, 2, 3, 4, &r, &g, &b, &a);
    EXPECT_EQ(b, 3);
    GetAAPixel(&bounds, 0.0f, 3.0f, base, 8, 1, 2, 3, 4, &r, &g, &b, &a);
    EXPECT_EQ(g, 2) << "a whole row below the image";
    // The position is inside the image, so the defaults do not apply, yet the total alpha is zero
    // and leaves no colour to weigh.
    GetAAPixel(&bounds, 1.0f, 0.0f, base, 8, 1, 2, 3, 4, &r, &g, &b, &a);
    EXPECT_EQ(r | g | b | a, 0) << "among transparent pixels: all zero";
    // Neither value can be converted to an integer pixel index, so both have to be caught first
    // and answered with the default.
    GetAAPixel(&bounds, NAN, 1e30f, base, 8, 1, 2, 3, 4, &r, &g, &b, &a);
    EXPECT_EQ(a, 4);
    // Between the row and the default below it (transparent default): the row's colour.
    GetAAPixel(&bounds, 0.0f, 0.5f, base, 8, 9, 9, 9, 0, &r, &g, &b, &a);
    // The default colour 9, 9, 9 has alpha 0 and so no weight; it halves the alpha but does not
    // tint the edge.
    EXPECT_EQ(r, 255);
    EXPECT_EQ(a, 127);
}

TEST_F(OffscreenTurns, AnyAngleRotationMatchesTheQuarterTurns)
{
    GWorldPtr source = Make(9, 5, 32);
    // Clockwise for a positive angle: 90 is the quarter-clockwise turn, -90 the other way.
    const std::pair<float, short> turns[] = {{90.0f, 3}, {180.0f, 2}, {270.0f, 1}, {-90.0f, 1}};
    // The two functions turn in opposite directions, so a clockwise angle of 90 pairs with 4 - 1 =
    // 3 counter-clockwise quarters.
    for (auto [angle, quarter] : turns) {
        GWorldPtr exact = Keep(RotateOffscreen(source, quarter));
        GWorldPtr turned = Keep(OffscreenRotate(source, angle, 0, 0, 0, 0));
        ASSERT_NE(turned, nullptr);
        Rect eb, tb;
        QorbGetInfoOffscreen(exact, &eb, nullptr, nullptr);
        QorbGetInfoOffscreen(turned, &tb, nullptr, nullptr);
        // The sizes are asserted before the loops because both images are read up to the bounds of
        // the exact one.
        ASSERT_TRUE(EqualRect(&eb, &tb)) << angle << ": no row or column lost";
        int largest = 0;
        for (int y = 0; y < eb.bottom; ++y)
            for (int x = 0; x < eb.right; ++x) {
                uint32_t e = At(exact, x, y, 32), t = At(turned, x, y, 32);
                for (int shift = 0; shift < 32; shift += 8)
                    largest = std::max(largest, std::abs(int((e >> shift) & 0xFF) - int((t >> shift) & 0xFF)));
            }
        // Resampling works with fractions, so each channel may differ by a rounding step or two
        // from the exact copy.
        EXPECT_LE(largest, 2) << angle;
    }
    // 0 degrees: the same size and pixels.
    GWorldPtr same = Keep(OffscreenRotate(source, 0, 0, 0, 0, 0));
    Rect b;
    QorbGetInfoOffscreen(same, &b, nullptr, nullptr);
    EXPECT_EQ(b.right, 9);
    EXPECT_EQ(b.bottom, 5);
    EXPECT_EQ(At(same, 4, 2, 32), Value(4, 2, 32));
}

TEST_F(OffscreenTurns, ArbitraryAnglesKeepTheCentreAndFillTheCorners)
{
    GWorldPtr source = Make(21, 11, 32);
    GWorldPtr turned = Keep(OffscreenRotate(source, 30, 10, 20, 30, 0));
    ASSERT_NE(turned, nullptr);
    Rect b;
    QorbGetInfoOffscreen(turned, &b, nullptr, nullptr);
    // 21 x 11 at 30 degrees: 21 cos + 11 sin = 23.7 wide, 21 sin + 11 cos = 20.0 high.
    EXPECT_NEAR(b.right, 24, 1);
    EXPECT_NEAR(b.bottom, 20, 1);
    // The source holds its column in green and its row in red: the middle of the turned image
    // samples the middle of the source.
    uint32_t middle = At(turned, (b.right - 1) / 2, (b.bottom - 1) / 2, 32);
    // The middle column of 21 is 10 and the middle row of 11 is 5, each allowed one step for
    // resampling.
    EXPECT_NEAR(int((middle >> 8) & 0xFF), 10, 1);
    EXPECT_NEAR(int((middle >> 16) & 0xFF), 5, 1);
    EXPECT_EQ(middle >> 24, 0xFFu);
    EXPECT_EQ(At(turned, 0, 0, 32) >> 24, 0u) << "the corners are the transparent background";
    // Sources of another depth are refused, and nothing is made of nothing.
    EXPECT_EQ(OffscreenRotate(Make(4, 4, 16), 30, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(OffscreenRotate(nullptr, 30, 0, 0, 0, 0), nullptr);
}

TEST_F(OffscreenTurns, SinglePixelsAreStoredInsideOnly)
{
    // Four columns by three rows: x = 3 is the last column and x = 4 the first one outside.
    Rect size = R(0, 0, 3, 4);
    GWorldPtr w = Keep(OffscreenCreate(&size));
    ASSERT_NE(w, nullptr);
    // A component wider than a byte keeps its low eight bits, so 0x1AB is stored as 0xAB and does
    // not spill into alpha.
    OffscreenSetPixel(w, 1, 2, 0x1AB, 0x22, 0x33, 0x80);
    EXPECT_EQ(At(w, 1, 2, 32), 0x80AB2233u);
    OffscreenSetPixel(w, 1, 2, 1, 2, 3, -1);
    EXPECT_EQ(At(w, 1, 2, 32), 0x80010203u) << "a negative alpha keeps the pixel's";
    OffscreenSetPixel(w, 4, 0, 0, 0, 0, 0);
    OffscreenSetPixel(w, 0, -1, 0, 0, 0, 0);
    OffscreenSetPixel(nullptr, 0, 0, 0, 0, 0, 0);
    // Nothing was stored at (3, 0), so this also shows that a new offscreen starts opaque white.
    EXPECT_EQ(At(w, 3, 0, 32), 0xFFFFFFFFu);
}

}  // namespace
