// Curves of varying width: the outline, point-array and direct paths, dotted curves, poly-spline
// sessions, and the picture of a few curves kept as a reference.
#include "platform/curves/splines.h"

#include "tests/platform/curves/curves_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

SplinePoint P(float x, float y, float width)
{
    SplinePoint p = {};
    p.x = x;
    p.y = y;
    p.width = width;
    return p;
}

std::vector<QDOpRecord> Lines(CGrafPtr port)
{
    std::vector<QDOpRecord> lines;
    for (const QDOpRecord& op : QDRecordedOps(port))
        if (op.kind == kQDOpLine) lines.push_back(op);
    return lines;
}

// The recorded run of column h, or null.
const QDOpRecord* RunInColumn(const std::vector<QDOpRecord>& lines, short h)
{
    for (const QDOpRecord& op : lines)
        if (op.from.h == h && op.to.h == h) return &op;
    return nullptr;
}

using Splines = CurvesTest;

TEST_F(Splines, ATwoPointCurveIsAStraightBandWidening)
{
    // Filled as a smooth outline: 4 pixels wide at the left, 12 at the right.
    SplinePoint points[2] = {P(10, 40, 40), P(110, 40, 120)};
    cspline(1, points, 2, 6.0f, 20);
    EXPECT_NEAR(DarkRowsInColumn(20), 5, 1);
    EXPECT_NEAR(DarkRowsInColumn(60), 8, 1);
    EXPECT_NEAR(DarkRowsInColumn(100), 11, 1);
    EXPECT_EQ(Red(60, 30), 0xFF) << "nothing above the band";
    // Centred on the line through the points.
    int above = 0, below = 0;
    for (short v = 30; v < 40; ++v) above += Red(60, v) < 0x80;
    for (short v = 40; v < 50; ++v) below += Red(60, v) < 0x80;
    EXPECT_NEAR(above, below, 1);
}

TEST_F(Splines, ThePointArrayScansTheBandAcrossItsShortSide)
{
    // Pattern XOR never takes the outline path: the rasteriser draws vertical runs with a 2 x 2
    // pen, one per column, covering the pixels whose corner lies within the local radius.
    PenMode(patXor);
    QDStartRecording(world_);
    SplinePoint points[2] = {P(10, 40, 40), P(90, 40, 120)};
    cspline(0, points, 2, 6.0f, 20);
    std::vector<QDOpRecord> lines = Lines(world_);
    ASSERT_FALSE(lines.empty());
    for (const QDOpRecord& op : lines) {
        EXPECT_EQ(op.penSize.h, 2);
        EXPECT_EQ(op.penSize.v, 2);
    }
    // Radius 2 at the start, 6 at the end, 4 halfway.
    const QDOpRecord* start = RunInColumn(lines, 10);
    const QDOpRecord* middle = RunInColumn(lines, 50);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->from.v, 36);
    EXPECT_EQ(middle->to.v, 44);
    EXPECT_EQ(start->to.v - start->from.v, 4);
    EXPECT_EQ(points[0].width, 4.0f) << "the caller's widths are rescaled to pixels in place";
}

TEST_F(Splines, WidthsBelowHalfAPixelAreRaisedAndZeroStaysZero)
{
    PenMode(patXor);
    SplinePoint points[3] = {P(10, 20, 2), P(50, 20, 0), P(90, 20, 4)};
    pref.lissageCourbes = 0;
    csplinepointille(0, points, 3, 6, 20);
    EXPECT_EQ(points[0].width, 0.5f);
    EXPECT_EQ(points[1].width, 0.0f);
    EXPECT_EQ(points[2].width, 0.5f);
}

TEST_F(Splines, DirectSolidPiecesAreSquarePenLines)
{
    pref.lissageCourbes = 0;
    PenMode(patXor);
    QDStartRecording(world_);
    SplinePoint points[2] = {P(10, 20, 60), P(90, 20, 60)};  // 6 pixels
    cspline(0, points, 2, 6.0f, 20);
    std::vector<QDOpRecord> lines = Lines(world_);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().penSize.h, 6);
    EXPECT_EQ(lines.front().from.v, 17) << "the pen is centred on the piece";
    EXPECT_EQ(lines.front().from.h, 7);

    // Zero widths give a pen of size 0: nothing is drawn.
    MakeWorld(120, 80);
    PenMode(patXor);
    SplinePoint thin[2] = {P(10, 20, 0), P(90, 20, 0)};
    cspline(0, thin, 2, 6.0f, 20);
    EXPECT_EQ(DarkPixels(), 0);
}

TEST_F(Splines, DottedCurvesAreDiscsWithoutAConnectingBand)
{
    // 2-pixel width: points every 12.5 pixels (a chord below 8 widths is not divided further).
    SplinePoint points[2] = {P(10, 30, 20), P(110, 30, 20)};
    csplinepointille(0, points, 2, 6, 20);
    EXPECT_LT(Red(10, 30), 0x80);
    EXPECT_LT(Red(22, 30), 0x80);
    EXPECT_EQ(Red(16, 30), 0xFF) << "between two dots";
    EXPECT_EQ(Red(29, 30), 0xFF);
    EXPECT_LT(Red(35, 30), 0x80);
}

TEST_F(Splines, DirectDotsSkipTheFirstDotCloseToThePreviousCurvesLast)
{
    pref.lissageCourbes = 0;
    QDStartRecording(world_);
    auto ovals = [&] {
        long n = 0;
        for (const QDOpRecord& op : QDRecordedOps(world_)) n += op.kind == kQDOpOval;
        return n;
    };
    SplinePoint first[2] = {P(10, 30, 20), P(60, 30, 20)};
    csplinepointille(0, first, 2, 6, 20);
    long afterFirst = ovals();
    ASSERT_GT(afterFirst, 2);
    Point lastDot = {short(lastPt.y), short(lastPt.x)};
    // The second curve starts on the last dot of the first: its first dot is skipped.
    SplinePoint second[2] = {P(lastDot.h, lastDot.v, 20), P(lastDot.h, 70, 20)};
    csplinepointille(0, second, 2, 6, 20);
    const std::vector<QDOpRecord>& ops = QDRecordedOps(world_);
    long seen = 0;
    for (const QDOpRecord& op : ops) {
        if (op.kind != kQDOpOval) continue;
        if (seen++ >= afterFirst) {
            EXPECT_GT(op.rect.top, lastDot.v);
        }
    }
    EXPECT_GT(ovals(), afterFirst);
}

TEST_F(Splines, APolySplineSessionPaintsOnePolygon)
{
    pref.lissageCourbes = 0;
    PenMode(patXor);
    QDStartRecording(world_);
    StartPolySplineSession();
    SplinePoint points[3] = {P(10, 60, 40), P(60, 20, 80), P(110, 60, 40)};
    cspline(0, points, 3, 6.0f, 20);
    EndPolySplineSession();
    long polys = 0, lines = 0;
    for (const QDOpRecord& op : QDRecordedOps(world_)) {
        polys += op.kind == kQDOpPoly && op.verb == kQDGrafVerbPaint;
        lines += op.kind == kQDOpLine;
    }
    EXPECT_EQ(polys, 1);
    EXPECT_EQ(lines, 0);
    EXPECT_LT(Red(60, 21), 0x80) << "the polygon covers the top of the arch";
    EXPECT_EQ(isPolySplineEngaged, 0);
}

TEST_F(Splines, CSplineListReadsAtMostSixteenPoints)
{
    PenMode(patXor);
    QDStartRecording(world_);
    CSplineList(0, 20, 5, 40, 20, 12, 40, 20, 19, 40, 20, 26, 40, 20, 33, 40, 20, 40, 40, 20, 47, 40, 20, 54, 40, 20,
                61, 40, 20, 68, 40, 20, 75, 40, 20, 82, 40, 20, 89, 40, 20, 96, 40, 20, 103, 40, 20, 110, 40, 20,
                117, 40, 20, -32768);
    short right = -32768;
    for (const QDOpRecord& op : Lines(world_)) right = std::max({right, op.from.h, op.to.h});
    EXPECT_GE(right, 110);
    EXPECT_LE(right, 113) << "the curve ends at the 16th point";
}

TEST_F(Splines, AntialiasedArraysBlendTheirEdges)
{
    PenMode(patXor);
    SplinePoint points[2] = {P(10, 30, 50), P(110, 50, 50)};
    cspline(1, points, 2, 6.0f, 20);
    long grey = 0;
    for (short v = 0; v < 80; ++v)
        for (short h = 0; h < 120; ++h) grey += Red(h, v) > 0x20 && Red(h, v) < 0xE0;
    EXPECT_GT(grey, 40);
}

TEST_F(Splines, DegenerateCallsDrawNothing)
{
    SplinePoint one[1] = {P(10, 10, 40)};
    cspline(1, one, 1, 6.0f, 20);
    SplinePoint two[2] = {P(10, 10, 40), P(50, 50, 40)};
    cspline(1, two, 2, 6.0f, 0);
    csplinepointille(1, two, 2, 6, -4);
    // Points and widths far beyond any port, or not numbers, draw (at most) a bounded curve.
    PenMode(patXor);
    SplinePoint wild[3] = {P(1e30f, -1e30f, 0), P(NAN, 40, INFINITY), P(-3e9f, 2e9f, 1e20f)};
    cspline(1, wild, 3, 6.0f, 1);
    SplinePoint wild2[2] = {P(1e30f, -1e30f, 0), P(-3e9f, 2e9f, 0)};
    csplinepointille(1, wild2, 2, -2, 1);
    MakeWorld(120, 80);
    SplinePoint same[3] = {P(30, 30, 40), P(30, 30, 40), P(30, 30, 40)};
    PenMode(patXor);
    cspline(1, same, 3, 6.0f, 20);
    PenMode(patCopy);
    EXPECT_EQ(DarkPixels(), 0);
}

TEST_F(Splines, CurvesFarOutsideThePortCostLittle)
{
    // A curve tens of thousands of pixels long, mostly outside the port: only what the port
    // shows is scanned.
    PenMode(patXor);
    QDStartRecording(world_);
    SplinePoint huge[3] = {P(-30000, 40, 80), P(60, 40, 80), P(30000, 41, 80)};
    cspline(0, huge, 3, 6.0f, 20);
    PenMode(patCopy);
    bool throughTheMiddle = false;
    for (const QDOpRecord& op : QDRecordedOps(world_)) {
        EXPECT_GE(op.from.h, -2);
        EXPECT_LE(op.from.h, 122);
        throughTheMiddle = throughTheMiddle || (op.from.h == 60 && op.from.v <= 40 && op.to.v >= 40);
    }
    EXPECT_TRUE(throughTheMiddle);
}

// Slurs and ties as the notation draws them: arches of varying width, solid and dotted, on the
// three paths.
TEST_F(Splines, CurvesPicture)
{
    MakeWorld(200, 120);
    SplinePoint slur[4] = {P(10, 40, 8), P(50, 12, 30), P(100, 12, 30), P(140, 40, 8)};
    cspline(1, slur, 4, 6.0f, 20);
    SplinePoint tie[3] = {P(10, 60, 5), P(75, 75, 40), P(140, 60, 5)};
    cspline(1, tie, 3, 6.0f, 20);
    SplinePoint dotted[3] = {P(10, 90, 15), P(75, 110, 15), P(140, 90, 15)};
    csplinepointille(1, dotted, 3, 6, 20);
    PenMode(patXor);
    SplinePoint rastered[3] = {P(150, 10, 20), P(185, 60, 60), P(150, 110, 20)};
    cspline(1, rastered, 3, 6.0f, 20);
    PenMode(patCopy);
    pref.lissageCourbes = 0;
    SplinePoint direct[3] = {P(165, 10, 10), P(195, 60, 40), P(165, 110, 10)};
    csplinepointille(0, direct, 3, 6, 20);
    ExpectReference("splines");
}

}  // namespace
