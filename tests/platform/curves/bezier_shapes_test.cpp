// Bezier shapes recorded into pictures as comments of kind 5479 with fallback lines, replayed at
// other scales, carried over into pictures recorded from a replay; the shape geometry.
#include "platform/curves/bezier_shapes.h"

#include "platform/core/memory.h"
#include "platform/curves/splines.h"
#include "tests/platform/curves/curves_fixture.h"
#include "toolbox/memory_manager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <cstring>
#include <string>
#include <vector>

namespace {

BezierPoint A(float x, float y, float inX, float inY, float outX, float outY)
{
    return BezierPoint{x, y, inX, inY, outX, outY};
}

// A polygon's anchors with control points on the anchors themselves.
std::vector<BezierPoint> Corners(const std::vector<std::pair<float, float>>& points)
{
    std::vector<BezierPoint> anchors;
    for (auto [x, y] : points) anchors.push_back(A(x, y, x, y, x, y));
    return anchors;
}

// What a picture hands its port's procedures when played: comments and lines, in order.
struct PlayedEvent {
    bool comment;
    short kind;
    std::string text;
    Point from, to;
};
std::vector<PlayedEvent> gPlayed;
CQDProcs gBaseForTest = {};

void CaptureComment(short kind, short size, SysHandle data)
{
    std::string text = data != nullptr && *data != nullptr ? std::string(*data, size_t(size)) : "";
    gPlayed.push_back({true, kind, text, {0, 0}, {0, 0}});
}

void CaptureLine(Point newPt)
{
    Point pen;
    GetPortPenLocation(GetQDGlobalsThePort(), &pen);
    gPlayed.push_back({false, 0, "", pen, newPt});
    StdLine(newPt);
}

class BezierShapes : public CurvesTest {
protected:
    void TearDown() override
    {
        SetPortGrafProcs(world_, nullptr);
        for (PicHandle p : pictures_) KillPicture(p);
        CurvesTest::TearDown();
    }
    PicHandle Record(const Rect& frame, const std::vector<BezierPoint>& anchors, int type = 0)
    {
        PicHandle picture = OpenPicture(&frame);
        EXPECT_NE(picture, nullptr);
        QorbDrawBezier(anchors.data(), short(anchors.size()), type, 2, 0, 0.0f, 1);
        ClosePicture();
        pictures_.push_back(picture);
        return picture;
    }
    // Plays the picture with the capturing procedures: `bezier` puts the Bezier procedures in
    // front of them.
    void Play(PicHandle picture, const Rect& destination, bool bezier)
    {
        gPlayed.clear();
        SetStdCProcs(&gBaseForTest);
        gBaseForTest.commentProc = CaptureComment;
        gBaseForTest.lineProc = CaptureLine;
        SetPortGrafProcs(world_, &gBaseForTest);
        if (bezier)
            QorbDrawPicture(picture, &destination);
        else
            DrawPicture(picture, &destination);
        SetPortGrafProcs(world_, nullptr);
    }
    static std::vector<std::string> Comments()
    {
        std::vector<std::string> texts;
        for (const PlayedEvent& e : gPlayed)
            if (e.comment && e.kind == kBezierComment) texts.push_back(e.text);
        return texts;
    }
    static long LineCount()
    {
        long n = 0;
        for (const PlayedEvent& e : gPlayed) n += !e.comment;
        return n;
    }
    std::vector<PicHandle> pictures_;
};

TEST_F(BezierShapes, ARecordedShapeIsAStartCommentFallbackLinesAndStop)
{
    std::vector<BezierPoint> shape = {A(10, 20, 8.5f, 20, 11.5f, 20.25f), A(30, 20, 28, 19.875f, 32, 20)};
    PenSize(1, 3);
    PicHandle picture = Record(R(0, 0, 60, 60), shape, 1);
    Play(picture, R(0, 0, 60, 60), false);
    ASSERT_GE(gPlayed.size(), 3u);
    const std::string start = "START 0 2 0 0.0000 2 8.5 20 10 20 11.5 20.25 28 19.875 30 20 32 20 ";
    // The stroke type is written as given.
    EXPECT_EQ(gPlayed.front().text, "START 1 2 0 0.0000 2 8.5 20 10 20 11.5 20.25 28 19.875 30 20 32 20 ");
    EXPECT_EQ(start.size(), 67u);
    EXPECT_FALSE(gPlayed[1].comment) << "the fallback lines follow the start comment";
    EXPECT_EQ(gPlayed.back().text, "STOP");
    for (size_t i = 1; i + 1 < gPlayed.size(); ++i) {
        EXPECT_FALSE(gPlayed[i].comment);
        EXPECT_EQ(gPlayed[i].from.v, gPlayed[i].to.v) << "fallback lines are horizontal runs";
    }
    Point pen;
    GetPortPenSize(world_, &pen);
    EXPECT_EQ(pen.v, 3) << "the pen size comes back";

    PicHandle filled = Record(R(0, 0, 60, 60), shape, 0);
    Play(filled, R(0, 0, 60, 60), false);
    EXPECT_EQ(Comments().front(), start);
    EXPECT_EQ(Comments().front().size(), 67u);
}

TEST_F(BezierShapes, NumbersLoseTheirTrailingZeros)
{
    const std::pair<float, const char*> cases[] = {
        {0.1f, "0.1 "}, {100.0f, "100 "}, {-2.5f, "-2.5 "}, {12.3456f, "12.346 "}, {20.0f, "20 "},
        {-0.0001f, "-0 "}, {0.0f, "0 "}, {1234567.0f, "1234567 "},
    };
    for (auto [value, text] : cases) {
        SysHandle h = NewHandle(0);
        ASSERT_TRUE(BzAddVal(value, h));
        EXPECT_EQ(std::string(*h, size_t(GetHandleSize(h))), text) << value;
        DisposeHandle(h);
    }
}

TEST_F(BezierShapes, LongShapesAreCutIntoCommentsOfAHundredAnchors)
{
    std::vector<BezierPoint> shape;
    for (int i = 0; i < 101; ++i) {
        float a = float(i) * 6.2831853f / 101.0f;
        float x = 30 + 20 * std::cos(a), y = 30 + 20 * std::sin(a);
        shape.push_back(A(x, y, x, y, x, y));
    }
    PicHandle picture = Record(R(0, 0, 60, 60), shape);
    Play(picture, R(0, 0, 60, 60), false);
    std::vector<std::string> texts = Comments();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].rfind("START 0 2 0 0.0000 100 ", 0), 0u);
    EXPECT_EQ(texts[1].rfind("START 0 2 0 0.0000 1 ", 0), 0u);
    EXPECT_EQ(texts[2], "STOP");

    // Replayed into a port that records a picture of its own, at twice the size: the comments are
    // written again, scaled, and the fallback lines kept.
    MakeWorld(120, 120);
    Rect twice = R(0, 0, 120, 120);
    PicHandle copy = OpenPicture(&twice);
    ASSERT_NE(copy, nullptr);
    pictures_.push_back(copy);
    QorbDrawPicture(picture, &twice);
    ClosePicture();
    Play(copy, twice, false);
    texts = Comments();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].rfind("START 0 2 0 0.0000 100 ", 0), 0u);
    EXPECT_EQ(texts[1].rfind("START 0 2 0 0.0000 1 ", 0), 0u);
    EXPECT_EQ(texts[2], "STOP");
    // The first anchor (50, 30) became (100, 60).
    EXPECT_EQ(texts[0].rfind("START 0 2 0 0.0000 100 100 60 100 60 100 60 ", 0), 0u) << texts[0].substr(0, 60);
    EXPECT_GT(LineCount(), 0);
}

TEST_F(BezierShapes, LargeShapesRasteriseTheirFallbackAtAFraction)
{
    // 3000 x 2000: a divisor of 3 (1000 x 666 pixels); the lines lie 3 pixels apart.
    std::vector<BezierPoint> shape = Corners({{0, 0}, {2999, 0}, {2999, 1999}, {0, 1999}});
    PicHandle picture = Record(R(0, 0, 2000, 3000), shape);
    Play(picture, R(0, 0, 2000, 3000), false);
    long lines = 0;
    for (const PlayedEvent& e : gPlayed) {
        if (e.comment) continue;
        ++lines;
        EXPECT_EQ(e.from.v % 3, 0);
        EXPECT_EQ(e.from.h, 0);
        EXPECT_EQ(e.to.h, 2997);
    }
    EXPECT_EQ(lines, 666);
}

TEST_F(BezierShapes, AReplayDrawsTheShapeScaledInPlaceOfItsLines)
{
    // A closed smooth shape drawn in a 50 x 40 frame, replayed into 100 x 80, is the shape
    // drawn directly at twice its coordinates.
    std::vector<BezierPoint> shape = Corners({{5, 5}, {45, 8}, {40, 35}, {8, 30}});
    BzSmoothPolygon(shape.data(), 4, 6.0f, false);
    PicHandle picture = Record(R(0, 0, 40, 50), shape);
    MakeWorld(120, 100);
    Play(picture, R(0, 0, 80, 100), true);
    EXPECT_EQ(LineCount(), 0) << "the fallback lines only move the pen";
    EXPECT_TRUE(Comments().empty()) << "the Bezier comments are consumed";
    TestImage replayed = ImageOfPixMap(GetGWorldPixMap(world_));
    EXPECT_LT(Red(50, 40), 0x80);

    MakeWorld(120, 100);
    std::vector<BezierPoint> doubled = shape;
    for (BezierPoint& a : doubled) {
        a.x *= 2, a.y *= 2, a.inX *= 2, a.inY *= 2, a.outX *= 2, a.outY *= 2;
    }
    QorbDrawBezier(doubled.data(), 4, 0, 2, 0, 0.0f, 1);
    TestImage direct = ImageOfPixMap(GetGWorldPixMap(world_));
    EXPECT_EQ(CompareImages(replayed, direct, 2).pixelsOver, 0) << "the same geometry";

    // Without the Bezier procedures the picture shows its fallback lines.
    MakeWorld(120, 100);
    Play(picture, R(0, 0, 80, 100), false);
    EXPECT_GT(LineCount(), 20);
}

TEST_F(BezierShapes, OtherCommentsReachTheProceduresInstalledBefore)
{
    Rect frame = R(0, 0, 40, 40);
    PicHandle picture = OpenPicture(&frame);
    pictures_.push_back(picture);
    const char* texts[] = {"hello", "STARTLING", "STO", "START", "other kind"};
    for (int i = 0; i < 5; ++i) {
        SysHandle h = NewHandle(0);
        PtrAndHand(texts[i], h, Size(std::strlen(texts[i])));
        PicComment(i == 4 ? 100 : kBezierComment, short(GetHandleSize(h)), h);
        DisposeHandle(h);
    }
    ClosePicture();
    Play(picture, frame, true);
    ASSERT_EQ(gPlayed.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(gPlayed[size_t(i)].text, texts[i]);
        EXPECT_EQ(gPlayed[size_t(i)].kind, i == 4 ? 100 : kBezierComment);
    }
}

TEST_F(BezierShapes, DamagedStartCommentsAreReadWithinTheirBytes)
{
    auto identity = [](float*, float*) {};
    const char* damaged[] = {
        "START 0 2 0 1.0 3 1 2 3 4 5 6 7 8",       // the second anchor stops short
        "START 0 2 0 1.0 -5 1 2 3 4 5 6",          // a negative count
        "START 0 2 0 1.0 32767 1 2 3 4 5 6",       // a count far beyond the text
        "START x y z w v 1 2 3",                   // no numbers at all
        "START 1e30 -1e30 nan 1.0 inf 1 2 3 4 5 6", // numbers out of every range
        "START 0 2 0 1.0 1 inf nan 1e39 -1e39 4 5", // an anchor of infinities
        "START 0 2 0 1.0 0 ",                      // no anchors, still consumed
    };
    for (const char* text : damaged) {
        EXPECT_TRUE(BzProcessBezierCommand(text, long(std::strlen(text)), false, identity)) << text;
        EXPECT_TRUE(BzProcessBezierCommand("STOP", 4, false, identity));
    }
    EXPECT_FALSE(BzProcessBezierCommand("START ", 6, false, identity)) << "too short to be a start";
    EXPECT_FALSE(BzProcessBezierCommand("STOP", 3, false, identity));
    EXPECT_FALSE(BzProcessBezierCommand("STOP", 4, true, identity)) << "a stop seen while recording is passed on";
    EXPECT_FALSE(BzProcessBezierCommand(nullptr, 10, false, identity));
    // The anchors that were whole are drawn.
    const char* one = "START 0 2 0 1.0 4 10 10 10 10 10 10 60 10 60 10 60 10 60 40 60 40 60 40 10 40 10 40 10";
    EXPECT_TRUE(BzProcessBezierCommand(one, long(std::strlen(one)), false, identity));
    EXPECT_TRUE(BzProcessBezierCommand("STOP", 4, false, identity));
    EXPECT_LT(Red(45, 15), 0x80) << "three whole anchors make a filled triangle";
    EXPECT_EQ(Red(30, 30), 0xFF);
}

TEST_F(BezierShapes, WithoutMemoryTheCommentsStayPairedAndTheLinesAreLeftOut)
{
    std::vector<BezierPoint> shape = Corners({{5, 5}, {45, 8}, {40, 35}});
    Rect frame = R(0, 0, 40, 50);
    PicHandle picture = OpenPicture(&frame);
    pictures_.push_back(picture);
    FailAllocationsAfter(0);
    QorbDrawBezier(shape.data(), 3, 0, 2, 0, 0.0f, 1);
    StopAllocationFailure();
    ClosePicture();
    Play(picture, frame, false);
    ASSERT_EQ(gPlayed.size(), 2u);
    EXPECT_EQ(gPlayed[0].text.rfind("START 0 2 0 0.0000 3 ", 0), 0u);
    EXPECT_EQ(gPlayed[1].text, "STOP");

    // A replay that cannot keep the anchors consumes the comments and draws nothing.
    MakeWorld(120, 100);
    PicHandle full = Record(frame, shape);
    FailAllocationsAfter(0);
    Play(full, frame, true);
    StopAllocationFailure();
    EXPECT_EQ(LineCount(), 0);
    EXPECT_TRUE(Comments().empty());
}

TEST_F(BezierShapes, BoxesSmoothingAndCaps)
{
    // Box of anchors and control points, right and bottom exclusive.
    std::vector<BezierPoint> shape = {A(10.7f, 20.2f, 8.5f, 20, 11.5f, 25.9f), A(-3.5f, 4, 0, 0, 2, 2)};
    Rect box;
    BzGetBBox(shape.data(), 2, &box);
    EXPECT_EQ(box.left, -3);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 12);
    EXPECT_EQ(box.bottom, 26);

    // A square of side 10 with tension 6: every arm is 3 * 10 / 11 long, along the diagonal
    // direction at each corner.
    std::vector<BezierPoint> square = Corners({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    BzSmoothPolygon(square.data(), 4, 6.0f, false);
    float arm = std::hypot(square[0].outX - square[0].x, square[0].outY - square[0].y);
    EXPECT_NEAR(arm, 30.0f / 11.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(square[1].inX - square[1].x, square[1].inY - square[1].y), 30.0f / 11.0f, 1e-4f);
    // At (0, 0) the outline arrives going up and leaves going right: the arm points up and right.
    EXPECT_NEAR(square[0].outX - square[0].x, -(square[0].outY - square[0].y), 1e-5f);
    EXPECT_GT(square[0].outX, 0.0f);

    // Coincident points give arms of no length, never NaN.
    std::vector<BezierPoint> same = Corners({{5, 5}, {5, 5}, {5, 5}});
    BzSmoothPolygon(same.data(), 3, 6.0f, true);
    for (const BezierPoint& a : same) {
        EXPECT_FALSE(std::isnan(a.inX) || std::isnan(a.outY));
    }

    // A round cap from (0, 0) to (10, 0): arms 6.75 long, perpendicular, on the right-hand side
    // of the direction A to B (y down: below).
    std::vector<BezierPoint> cap = Corners({{0, 0}, {10, 0}});
    BzRoundCaps(cap.data(), 0, 1);
    EXPECT_FLOAT_EQ(cap[0].outX, 0.0f);
    EXPECT_FLOAT_EQ(cap[0].outY, 6.75f);
    EXPECT_FLOAT_EQ(cap[1].inY, 6.75f);
    EXPECT_FLOAT_EQ(cap[0].inY, -6.75f);
    EXPECT_FLOAT_EQ(cap[1].outY, -6.75f);
}

// The picture kept as a reference: shapes of varying width, solid and dotted splines, recorded
// into a picture and replayed at another scale.
TEST_F(BezierShapes, ReplayPicture)
{
    Rect frame = R(0, 0, 60, 100);
    PicHandle picture = OpenPicture(&frame);
    pictures_.push_back(picture);
    SplinePoint slur[3] = {{0, 10, 40, 6, 0, 0, 0, 0, 0}, {0, 50, 10, 30, 0, 0, 0, 0, 0}, {0, 90, 40, 6, 0, 0, 0, 0, 0}};
    cspline(1, slur, 3, 6.0f, 20);
    // Dotted curves are rasterised: their dots go into the picture as ovals.
    SplinePoint dots[3] = {{0, 10, 55, 10, 0, 0, 0, 0, 0}, {0, 50, 30, 10, 0, 0, 0, 0, 0}, {0, 90, 55, 10, 0, 0, 0, 0, 0}};
    csplinepointille(0, dots, 3, 6, 20);
    std::vector<BezierPoint> drop = Corners({{30, 45}, {50, 55}, {70, 45}, {50, 35}});
    BzSmoothPolygon(drop.data(), 4, 6.0f, false);
    QorbDrawBezier(drop.data(), 4, 0, 2, 0, 0.0f, 1);
    ClosePicture();
    MakeWorld(200, 120);
    Rect twice = R(0, 0, 120, 200);
    QorbDrawPicture(picture, &twice);
    ExpectReference("bezier_replay");
}


// The anchors of a disc as the marks draw their dots: four pieces with arms of 0.586 r.
std::vector<BezierPoint> Disc(float x, float y, float r)
{
    const float c = 0.586f * r;
    return {{x, y - r, x - c, y - r, x + c, y - r},
            {x + r, y, x + r, y - c, x + r, y + c},
            {x, y + r, x + c, y + r, x - c, y + r},
            {x - r, y, x - r, y + c, x - r, y - c}};
}

// Small antialiased fills are laid from stamps made once per shape. Wherever the shapes fall
// (whole and fractional positions, over coloured stripes, across the clip's edge) and in whatever
// order, every pixel stays within a level of the shape's own fill (the stamp keeps 256 shares);
// black on white, as the marks draw, the two agree.
TEST_F(BezierShapes, StampedSmallFillsKeepToTheirOwnFill)
{
    struct Case {
        float r, fx, fy;
        RGBColor colour;
    };
    const Case colours[] = {{1.0f, 0, 0, {0, 0, 0}},          {1.5f, 0, 0, {0, 0, 0}},
                            {2.5f, 0.25f, 0.5f, {0, 0, 0}},   {3.5f, 0, 0, {0xFFFF, 0, 0}},
                            {5.5f, 0.7f, 0.1f, {0x5000, 0x5000, 0x5000}}, {7.0f, 0, 0, {0, 0x8000, 0}}};
    const Case blacks[] = {{1.0f, 0, 0, {0, 0, 0}}, {2.0f, 0, 0, {0, 0, 0}}, {2.5f, 0, 0, {0, 0, 0}},
                           {3.5f, 0.5f, 0.5f, {0, 0, 0}}};
    const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
    const RGBColor stripes[] = {white, {0xFFFF, 0xE000, 0x8000}, {0x2000, 0x6000, 0xC000}};
    const Rect clip = R(10, 12, 104, 140);
    std::mt19937 alea(7);
    for (int scene = 0; scene < 2; scene++) {
        const bool plain = scene == 1;
        MakeWorld(160, 120);
        GWorldPtr direct = QorbCreatePortOffscreen(160, 120, 32);
        ASSERT_NE(direct, nullptr);
        for (GWorldPtr w : {world_, direct}) {
            QorbSetPortOffscreen(w);
            for (short k = 0; k < 3; k++) {
                RGBForeColor(plain ? &white : &stripes[k]);
                Rect band = R(short(40 * k), 0, short(40 * k + 40), 160);
                PaintRect(&band);
            }
            ClipRect(&clip);
        }
        for (int turn = 0; turn < 60; turn++) {
            const Case& c = plain ? blacks[alea() % std::size(blacks)] : colours[alea() % std::size(colours)];
            const float x = float(alea() % 150 + 5) + c.fx, y = float(alea() % 110 + 5) + c.fy;
            std::vector<BezierPoint> disc = Disc(x, y, c.r);
            QorbSetPortOffscreen(world_);
            RGBForeColor(&c.colour);
            QorbDrawBezier(disc.data(), 4, 0, 0, 0, 4.0f, 1);
            QorbSetPortOffscreen(direct);
            SystemDependantBezierShape(direct, disc.data(), 4, c.colour.red, c.colour.green, c.colour.blue, patCopy, 0,
                                       0, 0, 4.0f, 1);
        }
        long differ = 0, inked = 0;
        for (short v = 0; v < 120; v++) {
            for (short h = 0; h < 160; h++) {
                RGBColor a, b;
                QorbSetPortOffscreen(world_);
                GetCPixel(h, v, &a);
                QorbSetPortOffscreen(direct);
                GetCPixel(h, v, &b);
                const int d = std::max({std::abs((a.red >> 8) - (b.red >> 8)), std::abs((a.green >> 8) - (b.green >> 8)),
                                        std::abs((a.blue >> 8) - (b.blue >> 8))});
                ASSERT_LE(d, 1) << "scene " << scene << " at " << h << ", " << v;
                differ += d != 0;
                const RGBColor& stripe = plain ? white : stripes[v / 40];
                inked += a.red != stripe.red || a.green != stripe.green || a.blue != stripe.blue;
            }
        }
        EXPECT_GT(inked, 800) << "scene " << scene;  // the discs were drawn
        EXPECT_LE(differ, plain ? inked / 200 : inked / 10) << "scene " << scene;
        QorbSetPortOffscreen(world_);
        const std::filesystem::path folder =
            std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "test-images";
        std::filesystem::create_directories(folder);
        const std::string name = plain ? "stamped_discs_black.png" : "stamped_discs_colours.png";
        EXPECT_EQ(noErr, QDWritePortPNG(world_, (folder / name).c_str()));
        QorbClosePortOffscreen(direct);
    }
}

}  // namespace
