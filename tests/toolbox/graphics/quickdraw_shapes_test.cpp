// QuickDraw's pixel rules for pens, lines, frames, ovals, round rectangles, arcs, polygons and
// regions, drawn into an offscreen world and read back pixel by pixel.
#include "tests/support/image_compare.h"
#include "toolbox/graphics/quickdraw_internal.h"
#include "tests/toolbox/graphics/quickdraw_fixture.h"

#include <map>
#include <random>
#include <set>
#include <utility>

namespace {
using ShapeTest = WorldFixture;

// One picture test: draw paints into the current port, and area is then read back as text and
// compared with art. The art needs one character per pixel, '#' for black and '.' for white, and a
// newline after each row, the last included.
struct ArtCase {
    const char* name;
    void (*draw)();
    Rect area;
    const char* art;
};

void FrameWithPen11()
{
    Rect r = R(1, 1, 5, 6);
    FrameRect(&r);
}
void FrameWithPen21()
{
    // Width comes first, then height, so the upright sides are two pixels thick and the flat ones
    // a single pixel.
    PenSize(2, 1);
    Rect r = R(1, 1, 6, 7);
    FrameRect(&r);
}
void FrameTooThick()
{
    // Two sides of 3 need 6 pixels and the rectangle has only 4, so the sides meet in the middle.
    // The ink must still stop at the rectangle's edge.
    PenSize(3, 3);
    Rect r = R(1, 1, 5, 5);
    FrameRect(&r);
}
void PaintRect14()
{
    Rect r = R(1, 2, 3, 6);
    PaintRect(&r);
}
void ThickLine()
{
    // The pen hangs from its top-left corner: positions 1 to 5 with a width of 2 cover columns 1
    // to 6, and a height of 3 covers rows 1 to 3.
    PenSize(2, 3);
    MoveTo(1, 1);
    LineTo(5, 1);
}
void PointLine()
{
    MoveTo(2, 2);
    LineTo(2, 2);
}
void DiagonalThickPen()
{
    // The pen at (1, 1) covers rows 1 and 2, and at (2, 2) rows 2 and 3, so row 2 is the union of
    // both: columns 1 to 3.
    PenSize(2, 2);
    MoveTo(1, 1);
    LineTo(4, 4);
}
void OvalSmall()
{
    Rect r = R(0, 0, 6, 8);
    PaintOval(&r);
}
void OvalFrame()
{
    Rect r = R(0, 0, 7, 9);
    FrameOval(&r);
}
void RoundRect()
{
    Rect r = R(0, 0, 6, 10);
    FrameRoundRect(&r, 4, 4);
}
void ZeroPen()
{
    // Only the width is zero here. One empty dimension is enough to suppress both the line and the
    // frame.
    PenSize(0, 3);
    MoveTo(1, 1);
    LineTo(5, 1);
    Rect r = R(0, 0, 4, 4);
    FrameRect(&r);
}
void HiddenPen()
{
    // Hiding and showing are counted, so each HidePen needs its ShowPen for the pen to become
    // visible again.
    HidePen();
    Rect r = R(0, 0, 4, 4);
    PaintRect(&r);
    ShowPen();
}
void PolyTriangle()
{
    // Between OpenPoly and ClosePoly the lines are recorded instead of drawn, so only PaintPoly
    // leaves ink. The centre of pixel (5, 0) is at 5.5 + 0.5 = 6, right on the slanted edge, and
    // is left out; row 0 therefore ends at column 4. The handle belongs to the caller, who must
    // kill it.
    PolyHandle poly = OpenPoly();
    MoveTo(0, 0);
    LineTo(6, 0);
    LineTo(0, 6);
    LineTo(0, 0);
    ClosePoly();
    PaintPoly(poly);
    KillPoly(poly);
}
void PaintArcQuarter()
{
    Rect r = R(0, 0, 8, 8);
    // The second number is the sweep and not the end angle; both are in degrees, clockwise from
    // the top.
    PaintArc(&r, 0, 90);
}
void PatternGray()
{
    PenPat(&kQDGrayPattern);
    Rect r = R(0, 0, 3, 6);
    PaintRect(&r);
}
void PatternOrKeeps()
{
    Rect all = R(0, 0, 2, 6);
    // The area must be black first, because patBic only clears: the pixels under set pattern bits
    // turn to the background and the others keep their black. The result is the grey pattern
    // inverted.
    PaintRect(&all);
    PenMode(patBic);
    PenPat(&kQDGrayPattern);
    PaintRect(&all);
}

// The art is relative to the top left of its area: with R(1, 1, 4, 4) the pixel (2, 2) appears in
// the second row and second column. When an area changes, its art needs as many rows and columns
// as the new rectangle.
const ArtCase kArt[] = {
    {"1-pixel frame covers top-left edges, stays inside bottom-right", FrameWithPen11, R(0, 0, 6, 7),
     ".......\n"
     ".#####.\n"
     ".#...#.\n"
     ".#...#.\n"
     ".#####.\n"
     ".......\n"},
    {"pen 2x1 frame: sides two wide, top and bottom one high", FrameWithPen21, R(0, 0, 7, 8),
     "........\n"
     ".######.\n"
     ".##..##.\n"
     ".##..##.\n"
     ".##..##.\n"
     ".######.\n"
     "........\n"},
    {"a frame thicker than half the rectangle paints it", FrameTooThick, R(0, 0, 6, 6),
     "......\n"
     ".####.\n"
     ".####.\n"
     ".####.\n"
     ".####.\n"
     "......\n"},
    {"a painted rectangle covers left..right-1, top..bottom-1", PaintRect14, R(0, 0, 4, 7),
     ".......\n"
     "..####.\n"
     "..####.\n"
     ".......\n"},
    {"a pen grows down and right of the line", ThickLine, R(0, 0, 5, 8),
     "........\n"
     ".######.\n"
     ".######.\n"
     ".######.\n"
     "........\n"},
    {"a line to its own start sets one pixel", PointLine, R(1, 1, 4, 4),
     "...\n"
     ".#.\n"
     "...\n"},
    {"a thick diagonal sweeps the pen along the line", DiagonalThickPen, R(0, 0, 7, 7),
     ".......\n"
     ".##....\n"
     ".###...\n"
     "..###..\n"
     "...###.\n"
     "....##.\n"
     ".......\n"},
    {"an oval lies within its rectangle and is symmetric", OvalSmall, R(0, 0, 6, 8),
     "..####..\n"
     ".######.\n"
     "########\n"
     "########\n"
     ".######.\n"
     "..####..\n"},
    {"a framed oval is a one-pixel ring inside its rectangle", OvalFrame, R(0, 0, 7, 9),
     "..#####..\n"
     ".#.....#.\n"
     "#.......#\n"
     "#.......#\n"
     "#.......#\n"
     ".#.....#.\n"
     "..#####..\n"},
    {"a round rectangle's corners are quarter ovals", RoundRect, R(0, 0, 6, 10),
     ".########.\n"
     "#........#\n"
     "#........#\n"
     "#........#\n"
     "#........#\n"
     ".########.\n"},
    {"a pen of height 0 draws nothing", ZeroPen, R(0, 0, 4, 6),
     "......\n"
     "......\n"
     "......\n"
     "......\n"},
    {"a hidden pen draws nothing", HiddenPen, R(0, 0, 2, 5),
     ".....\n"
     ".....\n"},
    {"a polygon paints the pixels whose centres are inside", PolyTriangle, R(0, 0, 7, 7),
     "#####..\n"
     "####...\n"
     "###....\n"
     "##.....\n"
     "#......\n"
     ".......\n"
     ".......\n"},
    {"PaintArc from 12 o'clock clockwise by 90 degrees", PaintArcQuarter, R(0, 0, 8, 8),
     "....##..\n"
     "....###.\n"
     "....####\n"
     "....####\n"
     "........\n"
     "........\n"
     "........\n"
     "........\n"},
    {"a grey pattern sets alternate pixels", PatternGray, R(0, 0, 3, 6),
     "#.#.#.\n"
     ".#.#.#\n"
     "#.#.#.\n"},
    {"patBic paints the background where the pattern is set", PatternOrKeeps, R(0, 0, 2, 6),
     ".#.#.#\n"
     "#.#.#.\n"},
};

TEST_F(ShapeTest, PixelRules)
{
    for (const ArtCase& c : kArt) {
        // A new world for each case gives white pixels and a default pen. The draw functions leave
        // their pen size, mode and pattern behind, which would otherwise spoil the next picture.
        MakeWorld(32, 40, 32);
        c.draw();
        EXPECT_EQ(PortArt(c.area), c.art) << c.name;
    }
}

// Every line covers max(|dx|, |dy|) + 1 pixels, both ends included, one per step of the major
// axis, and the same pixels whichever end it starts from.
TEST_F(ShapeTest, LinesInAllOctants)
{
    // Points are written v first, then h. Eight offsets lie on the axes and diagonals, where one
    // octant meets the next, and the other eight, 3 by 9 or 9 by 3, fall one inside each octant.
    const Point ends[] = {{0, 9}, {3, 9}, {9, 9}, {9, 3}, {9, 0}, {9, -3}, {9, -9}, {3, -9},
                          {0, -9}, {-3, -9}, {-9, -9}, {-9, -3}, {-9, 0}, {-9, 3}, {-9, 9}, {-3, 9}};
    // Nine pixels in any direction from here stay inside the 32 x 40 world, so clipping cannot
    // hide part of a line.
    const short cx = 16, cy = 20;
    for (Point d : ends) {
        // Draws the line in a new world, from the centre or towards it, and returns the (h, v) of
        // every black pixel. The result is a copy, so the first set survives when the second call
        // replaces the world.
        auto pixels = [&](bool reversed) {
            MakeWorld(32, 40, 32);
            if (reversed) {
                MoveTo(short(cx + d.h), short(cy + d.v));
                LineTo(cx, cy);
            } else {
                MoveTo(cx, cy);
                LineTo(short(cx + d.h), short(cy + d.v));
            }
            std::set<std::pair<int, int>> set;
            for (short v = 0; v < 40; ++v)
                for (short h = 0; h < 32; ++h)
                    if (Pixel(h, v) == 0) set.insert({h, v});
            return set;
        };
        auto forward = pixels(false);
        int adx = d.h < 0 ? -d.h : d.h, ady = d.v < 0 ? -d.v : d.v;
        SCOPED_TRACE(testing::Message() << "to (" << d.h << "," << d.v << ")");
        // For the offset {3, 9} this is max(9, 3) + 1 = 10 pixels.
        EXPECT_EQ(forward.size(), size_t(std::max(adx, ady) + 1));
        EXPECT_TRUE(forward.count({cx, cy}));
        EXPECT_TRUE(forward.count({cx + d.h, cy + d.v}));
        // One pixel per step of the major axis, neighbours at most one apart on the minor one.
        std::set<int> major;
        // The set drops repeats, so two pixels in the same column of a flat line, or the same row
        // of a steep one, would make it smaller than the pixel count. On an exact diagonal either
        // axis would do; h is taken.
        for (auto [h, v] : forward) major.insert(adx >= ady ? h : v);
        EXPECT_EQ(major.size(), forward.size());
        EXPECT_EQ(pixels(true), forward);
    }
}

TEST_F(ShapeTest, FramedShapesStayInsideTheirRectangles)
{
    struct Shape {
        const char* name;
        void (*draw)(const Rect*);
    };
    // Lambdas without captures convert to plain function pointers, which lets calls with extra
    // arguments, such as corner sizes or angles, share one signature.
    const Shape shapes[] = {
        {"oval", [](const Rect* r) { FrameOval(r); }},
        {"round rect", [](const Rect* r) { FrameRoundRect(r, 12, 8); }},
        {"rect", [](const Rect* r) { FrameRect(r); }},
        {"painted oval", [](const Rect* r) { PaintOval(r); }},
        {"arc", [](const Rect* r) { FrameArc(r, 45, 270); }},
    };
    for (const Shape& s : shapes) {
        for (short pen = 1; pen <= 3; ++pen) {
            MakeWorld(32, 40, 32);
            PenSize(pen, pen);
            // The rectangle is 23 wide and 26 high, with free pixels on all four sides, so ink on
            // the wrong side of an edge is still inside the world and gets counted.
            Rect r = R(5, 4, 31, 27);
            s.draw(&r);
            int outside = 0, inside = 0, topRow = 0, leftColumn = 0;
            for (short v = 0; v < 40; ++v)
                for (short h = 0; h < 32; ++h) {
                    bool black = Pixel(h, v) == 0;
                    bool in = h >= r.left && h < r.right && v >= r.top && v < r.bottom;
                    if (black && !in) ++outside;
                    if (black && in) ++inside;
                    if (black && v == r.top) ++topRow;
                    if (black && h == r.left) ++leftColumn;
                }
            SCOPED_TRACE(testing::Message() << s.name << " pen " << pen);
            EXPECT_EQ(outside, 0);
            EXPECT_GT(inside, 0);
            // Staying inside is not enough, since a shape drawn too small would pass too. The
            // shape must also reach its top row or its left column.
            EXPECT_GT(topRow + leftColumn, 0);
            // Symmetric left to right (the arc excepted).
            if (std::string(s.name) != "arc") {
                for (short v = r.top; v < r.bottom; ++v)
                    for (short h = r.left; h < r.right; ++h)
                        ASSERT_EQ(Pixel(h, v), Pixel(short(r.left + r.right - 1 - h), v)) << h << "," << v;
            }
        }
    }
}

TEST_F(ShapeTest, XorTwiceRestoresAndInvertFlipsColours)
{
    RGBColor red = {0xFFFF, 0, 0};
    RGBForeColor(&red);
    Rect r = R(2, 2, 10, 10);
    PaintRect(&r);
    ForeColor(blackColor);
    PenMode(patXor);
    // This covers columns 4 to 11 while the red square ends at column 9, so (5, 5) tests inversion
    // over red and (10, 5) over white. (3, 3) lies outside and must stay red.
    Rect inner = R(4, 4, 8, 12);
    PaintRect(&inner);
    EXPECT_EQ(Pixel(5, 5), 0x00FFFFu);  // red inverted
    EXPECT_EQ(Pixel(10, 5), 0x000000u);  // white inverted
    EXPECT_EQ(Pixel(3, 3), 0xFF0000u);
    PaintRect(&inner);
    EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
    EXPECT_EQ(Pixel(10, 5), 0xFFFFFFu);
    // A thick XOR line touches each pixel once (the swept pen's rows never overlap).
    PenSize(3, 3);
    MoveTo(12, 12);
    LineTo(20, 16);
    int black = 0;
    for (short v = 0; v < 40; ++v)
        for (short h = 0; h < 32; ++h)
            if (Pixel(h, v) == 0) ++black;
    EXPECT_GT(black, 20);
    PenNormal();
    PenMode(patXor);
    InvertRect(&inner);
    InvertRect(&inner);
    EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
}

TEST_F(ShapeTest, BlendAndArithmeticModes)
{
    // before, fore and after are written as 0xRRGGBB. op is the weight for blend and the limit for
    // the pinning modes; the rows that leave it empty do not depend on it.
    struct ModeCase {
        short mode;
        RGBColor op;
        uint32_t before, fore, after;
    };
    // Each channel is worked out separately. For addOver, 0x80 + 0x90 = 0x110 wraps to 0x10,
    // whereas addPin stops 0x80 + 0x40 = 0xC0 at its limit 0xA0. subPin takes the ink from the
    // pixel, so 0x80 - 0x70 = 0x10 is raised to the lower limit 0x20, and subOver wraps 0x80 -
    // 0x90 round to 0xF0.
    const ModeCase cases[] = {
        // A weight of 0x1FFF of black over white keeps 7/8 of the brightness.
        {blend, {0x1FFF, 0x1FFF, 0x1FFF}, 0xFFFFFF, 0x000000, 0xDFDFDF},
        {blend, {0xFFFF, 0, 0x8000}, 0x204060, 0xFF0000, 0xFF402F},  // truncated
        {addOver, {}, 0x80F010, 0x902010, 0x101020},
        {addPin, {0xA000, 0xFFFF, 0x1000}, 0x80F010, 0x402010, 0xA0FF10},
        {subPin, {0x2000, 0, 0}, 0x80F010, 0x702005, 0x20D00B},
        {addMax, {}, 0x80F010, 0x902008, 0x90F010},
        {adMin, {}, 0x80F010, 0x902008, 0x802008},
        {subOver, {}, 0x80F010, 0x902008, 0xF0D008},
        {transparent, {}, 0x123456, 0xFFFFFF, 0x123456},  // the background colour is not drawn
        {transparent, {}, 0x123456, 0x00FF00, 0x00FF00},
    };
    for (const ModeCase& c : cases) {
        MakeWorld(8, 8, 32);
        Rect r = R(0, 0, 4, 4);
        // Multiplying by 257 repeats the byte in both halves, 0x80 becoming 0x8080 and 0xFF
        // becoming 0xFFFF, so the full range of 8 bits maps to the full range of 16.
        RGBColor before = {uint16_t(((c.before >> 16) & 0xFF) * 257), uint16_t(((c.before >> 8) & 0xFF) * 257),
                           uint16_t((c.before & 0xFF) * 257)};
        RGBForeColor(&before);
        PaintRect(&r);
        RGBColor fore = {uint16_t(((c.fore >> 16) & 0xFF) * 257), uint16_t(((c.fore >> 8) & 0xFF) * 257),
                         uint16_t((c.fore & 0xFF) * 257)};
        RGBForeColor(&fore);
        // The operand colour and the mode are set only after the first rectangle, which has to be
        // copied plainly to give the mode a known colour to work on.
        OpColor(&c.op);
        PenMode(c.mode);
        PaintRect(&r);
        EXPECT_EQ(Pixel(1, 1), c.after) << "mode " << c.mode << std::hex << " got " << Pixel(1, 1);
    }
}

TEST_F(ShapeTest, HiliteExchangesBackgroundAndHighlight)
{
    RGBColor hiliteColour = {0xFFFF, 0xFFFF, 0};
    HiliteColor(&hiliteColour);
    // The text fills columns 0 and 1 and the selection reaches column 5, so (1, 1) samples the
    // text and (4, 1) the empty background beside it.
    Rect text = R(0, 0, 4, 2);
    PaintRect(&text);  // "text" in black on white
    Rect selection = R(0, 0, 4, 6);
    // A cleared bit asks for highlighting, and the next inversion sets it again, as checked below.
    // The request therefore lasts for one call and has to be repeated before each highlight.
    LMSetHiliteMode(LMGetHiliteMode() & ~kHiliteBitMask);
    InvertRect(&selection);
    EXPECT_EQ(Pixel(1, 1), 0x000000u);  // black stays
    EXPECT_EQ(Pixel(4, 1), 0xFFFF00u);  // white became the highlight colour
    EXPECT_NE(LMGetHiliteMode() & kHiliteBitMask, 0);
    LMSetHiliteMode(LMGetHiliteMode() & ~kHiliteBitMask);
    // Highlighting is an exchange, so a second pass turns the highlight colour back into the
    // background.
    InvertRect(&selection);
    EXPECT_EQ(Pixel(4, 1), 0xFFFFFFu);
    // With the bit set, inversion is plain.
    InvertRect(&selection);
    EXPECT_EQ(Pixel(1, 1), 0xFFFFFFu);
    EXPECT_EQ(Pixel(4, 1), 0x000000u);
}

// Coordinates and pen sizes from damaged data cost no more than what the port shows.
TEST_F(ShapeTest, HugeShapesStayCheap)
{
    // At the end of the line the pen's right edge is 32000 + 30000 = 62000, beyond the range of a
    // short, so coordinates and pen size have to be added in a wider type.
    PenSize(30000, 30000);
    MoveTo(-32000, -32000);
    LineTo(32000, 31000);
    EXPECT_EQ(Pixel(10, 10), 0u);
    MakeWorld(32, 40, 32);
    // Each coordinate fits in a short but the width, 64000, does not. The centre is (0, 0), which
    // makes the visible world part of the lower right quarter.
    Rect huge = R(-32000, -32000, 32000, 32000);
    PaintArc(&huge, 90, 90);  // the lower right quarter
    FrameArc(&huge, 0, 45);
    EXPECT_EQ(Pixel(10, 10), 0u);
    PenSize(32000, 32000);
    FrameRoundRect(&huge, 30000, 30000);
    RgnHandle rgn = NewRgn();
    // From here on only black is added, so what matters is that the calls finish quickly and leave
    // the world's last pixel black.
    RectRgn(rgn, &huge);
    FrameRgn(rgn);
    DisposeRgn(rgn);
    EXPECT_EQ(Pixel(31, 39), 0u);
}

TEST_F(ShapeTest, EightAndSixteenBitWorlds)
{
    for (short depth : {short(8), short(16)}) {
        MakeWorld(8, 8, depth);
        RGBColor red = {0xFFFF, 0, 0};
        RGBForeColor(&red);
        // At 16 bits red is the top five-bit field, 31 << 10 = 0x7C00. At 8 bits the value is an
        // index into the colour table.
        EXPECT_EQ(world_->fgColor, depth == 16 ? 0x7C00 : 35) << depth;  // the pixel value of red
        Rect r = R(0, 0, 2, 4);
        PaintRect(&r);
        EXPECT_EQ(Pixel(1, 1), 0xFF0000u) << depth;
        ForeColor(blackColor);
        PenMode(patXor);
        // Rows 1 and 2 across the full width: row 1 crosses the red rectangle on the left, and
        // column 6 is white underneath. Inverting must give the complementary colour at both
        // depths, although the stored pixel values differ.
        Rect across = R(1, 0, 3, 8);
        PaintRect(&across);
        EXPECT_EQ(Pixel(1, 1), 0x00FFFFu) << depth;  // red inverted
        EXPECT_EQ(Pixel(6, 2), 0x000000u) << depth;  // white inverted
        EXPECT_EQ(Pixel(6, 5), 0xFFFFFFu) << depth;
    }
}

TEST_F(ShapeTest, ClippingByANonRectangularRegion)
{
    // An L-shaped clip: the left column and the bottom band.
    RgnHandle clip = NewRgn();
    RgnHandle band = NewRgn();
    // SetRectRgn takes left, top, right, bottom, unlike R. This is columns 0 to 2 over the full
    // height, and the band below is rows 5 to 7 over the full width.
    SetRectRgn(clip, 0, 0, 3, 8);
    SetRectRgn(band, 0, 5, 8, 8);
    UnionRgn(clip, band, clip);
    SetClip(clip);
    Rect all = R(0, 0, 8, 8);
    PaintRect(&all);
    EXPECT_EQ(PortArt(all),
              "###.....\n"
              "###.....\n"
              "###.....\n"
              "###.....\n"
              "###.....\n"
              "########\n"
              "########\n"
              "########\n");
    // Lines, ovals and erasing honour it too.
    ForeColor(whiteColor);
    // Row 6 runs through the bottom band, which the clip lets through, so the white line must show
    // on the black.
    MoveTo(0, 6);
    LineTo(7, 6);
    ForeColor(blackColor);
    EXPECT_EQ(Pixel(6, 6), 0xFFFFFFu);
    EraseRect(&all);
    EXPECT_EQ(Pixel(1, 1), 0xFFFFFFu);
    // Far larger than the world, so it lifts the clip. (4, 4) lay outside the L, so black there
    // shows that the new clip is in force.
    Rect everything = R(-100, -100, 100, 100);
    ClipRect(&everything);
    PaintOval(&all);
    EXPECT_EQ(Pixel(4, 4), 0x000000u);
    DisposeRgn(clip);
    DisposeRgn(band);
}

TEST_F(ShapeTest, OriginMovesDrawingButNotTheClip)
{
    SetOrigin(10, 20);
    Rect portRect;
    GetPortBounds(world_, &portRect);
    EXPECT_EQ(portRect.left, 10);
    EXPECT_EQ(portRect.top, 20);
    // With the origin at h = 10, v = 20, this rectangle lands on rows 0 and 1 and columns 0 and 1
    // of the map.
    Rect r = R(20, 10, 22, 12);
    PaintRect(&r);  // the map's top-left pixels
    Rect clip = R(20, 10, 21, 40);
    ClipRect(&clip);
    // Ten rows are asked for but the clip allows only local row 20, so the ink ends up in map row
    // 0, columns 4 and 5.
    Rect band = R(20, 14, 30, 16);
    PaintRect(&band);
    // Going back to a zero origin makes the local coordinates equal to the map's, so the reads
    // below can name map pixels.
    SetOrigin(0, 0);
    EXPECT_EQ(Pixel(0, 0), 0x000000u);
    EXPECT_EQ(Pixel(1, 1), 0x000000u);
    EXPECT_EQ(Pixel(2, 2), 0xFFFFFFu);
    EXPECT_EQ(Pixel(4, 0), 0x000000u);
    EXPECT_EQ(Pixel(4, 1), 0xFFFFFFu);  // the clip kept its local coordinates
}

// Patterns are laid on the port's pixels, not on its local coordinates: pattern row 0, bit 0 is
// the map's top-left pixel whatever the origin (so areas painted before and after a scroll by
// SetOrigin join up) and in a world whose bounds do not start at (0, 0).
TEST_F(ShapeTest, PatternPhaseFollowsThePixelMap)
{
    // Each row has one bit set, one place further right than in the row above, so a pixel is black
    // exactly when its column and row agree modulo 8. A phase shift in one direction alone breaks
    // this at once.
    const Pattern diagonal = {{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}};
    struct Case {
        const char* name;
        Rect worldBounds;
        short originH, originV;
        bool erase;  // the background pattern instead of the pen's
    } cases[] = {
        {"origin at 0,0", R(0, 0, 19, 21), 0, 0, false},
        {"after SetOrigin", R(0, 0, 19, 21), 3, 5, false},
        {"after a negative SetOrigin", R(0, 0, 19, 21), -6, -1, false},
        {"erasing after SetOrigin", R(0, 0, 19, 21), 7, 2, true},
        {"world bounds not at 0,0", R(13, 10, 32, 31), 10, 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GWorldPtr world = nullptr;
        ASSERT_EQ(NewGWorld(&world, 32, &c.worldBounds, nullptr, nullptr, 0), noErr);
        SetGWorld(world, nullptr);
        // In the last case the origin equals the world's own top left, so the local coordinates
        // stay as the world was created.
        SetOrigin(c.originH, c.originV);
        Rect port;
        GetPortBounds(world, &port);
        // Painted in two halves that must join without a seam.
        Rect upper = port, lower = port;
        // Seven rows is not a multiple of the pattern's eight, so a pattern restarted for each
        // rectangle would be out of step in the lower half.
        upper.bottom = short(port.top + 7);
        lower.top = upper.bottom;
        if (c.erase) {
            BackPat(&diagonal);
            EraseRect(&upper);
            EraseRect(&lower);
        } else {
            PenPat(&diagonal);
            PaintRect(&upper);
            PaintRect(&lower);
        }
        const BitMap* bits = GetPortBitMapForCopyBits(world);
        long wrong = 0;
        for (short v = port.top; v < port.bottom; v++)
            for (short h = port.left; h < port.right; h++) {
                RGBColor colour;
                GetCPixel(h, v, &colour);
                // The map's bounds move with the origin: after SetOrigin(3, 5) the local point h =
                // 3, v = 5 gives x = 0, y = 0.
                int x = h - bits->bounds.left, y = v - bits->bounds.top;  // the map's pixel
                bool black = colour.red == 0;
                if (black != ((x & 7) == (y & 7))) wrong++;
            }
        EXPECT_EQ(wrong, 0);
        // The fixture's world becomes current before this one is disposed of, so the current port
        // is never a freed one.
        SetGWorld(world_, nullptr);
        DisposeGWorld(world);
    }
}

TEST_F(ShapeTest, RegionsFromOutlinesFramesAndPolygons)
{
    // A closed path of lines gives its inside.
    RgnHandle rgn = NewRgn();
    // Starts recording an outline. CloseRgn stores the result in a region that must already exist,
    // replacing its contents, which is why rgn can be used again for the rotated square.
    OpenRgn();
    MoveTo(2, 2);
    LineTo(8, 2);
    LineTo(8, 6);
    LineTo(2, 6);
    LineTo(2, 2);
    // Rows 3 and 4, columns 4 and 5. Crossing both outlines gives an even count, which puts these
    // pixels outside the region.
    Rect hole = R(3, 4, 5, 6);
    FrameRect(&hole);  // a frame inside makes a hole (even-odd)
    CloseRgn(rgn);
    std::string blank;
    for (int row = 0; row < 8; ++row) blank += "..........\n";
    EXPECT_EQ(PortArt(R(0, 0, 8, 10)), blank);  // recording an outline draws nothing
    Rect bounds, expected = R(2, 2, 6, 8);
    GetRegionBounds(rgn, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &expected));
    EXPECT_TRUE(PtInRgn(Point{2, 2}, rgn));
    EXPECT_FALSE(PtInRgn(Point{3, 4}, rgn));
    EXPECT_FALSE(PtInRgn(Point{6, 2}, rgn));
    PaintRgn(rgn);
    EXPECT_EQ(PortArt(R(1, 1, 7, 9)),
              "........\n"
              ".######.\n"
              ".##..##.\n"
              ".##..##.\n"
              ".######.\n"
              "........\n");
    // FrameRgn draws the edge inside the region.
    MakeWorld(32, 40, 32);
    RgnHandle square = NewRgn();
    SetRectRgn(square, 1, 1, 6, 5);
    FrameRgn(square);
    EXPECT_EQ(PortArt(R(0, 0, 6, 7)),
              ".......\n"
              ".#####.\n"
              ".#...#.\n"
              ".#...#.\n"
              ".#####.\n"
              ".......\n");
    // A rotated square from its corners.
    OpenRgn();
    MoveTo(4, 0);
    LineTo(8, 4);
    LineTo(4, 8);
    LineTo(0, 4);
    LineTo(4, 0);
    CloseRgn(rgn);
    EXPECT_TRUE(PtInRgn(Point{4, 4}, rgn));
    EXPECT_TRUE(PtInRgn(Point{1, 3}, rgn));
    EXPECT_FALSE(PtInRgn(Point{0, 0}, rgn));
    EXPECT_FALSE(PtInRgn(Point{7, 7}, rgn));
    DisposeRgn(rgn);
    DisposeRgn(square);
}
}  // namespace

namespace {
// Flat and upright lines and painted rectangles go straight to the pixels rather than through
// spans: under a clip of several rectangles, with copying, inverting and patterned inks, at every
// depth, they change the pixels the spans of the same line change, and no others.
TEST(StraightLines, PaintWhatTheirSpansPaint)
{
    // Points are v first, and so is the pen: {2, 3} is two high and three wide. The list has lines
    // drawn both ways, a single point, a line wholly above the world and one that runs past its
    // bottom and right edges.
    struct Line {
        Point from, to, pen;
    } lines[] = {
        {{5, 10}, {5, 40}, {2, 3}}, {{40, 5}, {10, 5}, {3, 2}}, {{10, 7}, {30, 7}, {1, 1}},
        {{9, 8}, {9, 2}, {4, 1}},   {{3, 3}, {3, 3}, {2, 2}},   {{-5, -20}, {-5, 20}, {1, 2}},
        {{0, 44}, {50, 44}, {1, 9}},
    };
    const short modes[] = {patCopy, patXor, patOr, patBic, notPatCopy};
    for (short depth : {32, 16, 8}) {
        for (short mode : modes) {
            for (const Pattern* pattern : {&kQDGrayPattern, &kQDBlackPattern, &kQDWhitePattern}) {
                for (const Line& l : lines) {
                    SCOPED_TRACE(testing::Message() << "depth " << depth << " mode " << mode << " pattern "
                                                    << int(pattern->pat[0]) << " (" << l.from.h << ","
                                                    << l.from.v << ") to (" << l.to.h << "," << l.to.v << ") pen "
                                                    << l.pen.h << "x" << l.pen.v);
                    // There is no fixture here, so the test remembers the current world itself and
                    // makes it current again before disposing of its own two.
                    GWorldPtr saved = nullptr;
                    GetGWorld(&saved, nullptr);
                    Rect bounds = {0, 0, 48, 48};
                    GWorldPtr worlds[2] = {nullptr, nullptr};
                    for (GWorldPtr& w : worlds) {
                        ASSERT_EQ(NewGWorld(&w, depth, &bounds, nullptr, nullptr, 0), noErr);
                        SetGWorld(w, nullptr);
                        // Stripes under the line, so that inverting and patterned inks show, and an
                        // L-shaped clip with a hole.
                        for (short v = 0; v < 48; v += 4) {
                            Rect stripe = R(v, 0, short(v + 2), 48);
                            PaintRect(&stripe);
                        }
                        RgnHandle clip = NewRgn(), band = NewRgn();
                        SetRectRgn(clip, 0, 0, 12, 48);
                        SetRectRgn(band, 0, 30, 48, 48);
                        UnionRgn(clip, band, clip);
                        // The hole is columns 4 to 7 of rows 34 to 39, inside the left arm. Lines
                        // can thus be cut at an arm's edge and again at the hole.
                        SetRectRgn(band, 4, 34, 8, 40);
                        DiffRgn(clip, band, clip);
                        SetClip(clip);
                        // The region can go at once because SetClip keeps its own copy.
                        DisposeRgn(clip);
                        DisposeRgn(band);
                        PenMode(mode);
                        PenPat(pattern);
                        PenSize(l.pen.h, l.pen.v);
                        ForeColor(redColor);
                        BackColor(cyanColor);
                        MoveTo(l.from.h, l.from.v);
                    }
                    // The first world gets the line from LineTo and the second the spans of the
                    // same line in its own pen's ink. Their set-up is identical, so a differing
                    // pixel can only come from the two ways of painting.
                    SetGWorld(worlds[0], nullptr);
                    LineTo(l.to.h, l.to.v);
                    SetGWorld(worlds[1], nullptr);
                    QDSpans spans;
                    QDLineSpans(l.from, l.to, l.pen, spans);
                    QDPaintSpans(worlds[1], spans, QDPenInk(worlds[1]));
                    for (short v = 0; v < 48; v++)
                        for (short h = 0; h < 48; h++) {
                            RGBColor a, b;
                            // GetCPixel reads from the current port, so the world is switched
                            // before each of the two reads.
                            SetGWorld(worlds[0], nullptr);
                            GetCPixel(h, v, &a);
                            SetGWorld(worlds[1], nullptr);
                            GetCPixel(h, v, &b);
                            ASSERT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue) << h << "," << v;
                        }
                    SetGWorld(saved, nullptr);
                    for (GWorldPtr w : worlds) DisposeGWorld(w);
                }
            }
        }
    }
}

// Flat and upright lines cover what the pen covers stepped along them, whichever end they are
// drawn from: the pen's rectangle stretched over the line; a sloped line keeps its walk.
TEST(LineSpans, FlatAndUprightLinesCoverThePenStretchedAlongThem)
{
    struct Case {
        Point from, to, pen;
    } cases[] = {
        {{5, 10}, {5, 40}, {2, 3}},  {{5, 40}, {5, 10}, {2, 3}}, {{10, 7}, {30, 7}, {1, 1}},
        {{9, 8}, {9, 2}, {4, 1}},    {{3, 3}, {3, 3}, {2, 2}},   {{-5, -20}, {-5, 20}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.from.h << "," << c.from.v << ") to (" << c.to.h << "," << c.to.v
                                        << ") pen " << c.pen.h << "x" << c.pen.v);
        QDSpans spans;
        QDLineSpans(c.from, c.to, c.pen, spans);
        // Union of the pen at every point of the line, row by row.
        std::map<int, std::pair<int, int>> rows;
        const int n = std::max(std::abs(c.to.h - c.from.h), std::abs(c.to.v - c.from.v));
        for (int i = 0; i <= n; i++) {
            // A line to its own start has n = 0, and the test avoids dividing by it.
            const int h = n == 0 ? c.from.h : c.from.h + (c.to.h - c.from.h) * i / n;
            const int v = n == 0 ? c.from.v : c.from.v + (c.to.v - c.from.v) * i / n;
            for (int r = v; r < v + c.pen.v; r++) {
                // try_emplace adds the row the first time it is met and otherwise leaves it alone;
                // the next line then widens the limits already there.
                auto [it, nouveau] = rows.try_emplace(r, h, h + c.pen.h);
                if (!nouveau) it->second = {std::min(it->second.first, h), std::max(it->second.second, h + c.pen.h)};
            }
        }
        ASSERT_EQ(rows.size(), spans.size());
        for (const QDSpan& s : spans) {
            // This has to come before the lookups, because rows[s.v] would quietly insert a
            // missing row with limits of zero.
            ASSERT_EQ(1u, rows.count(s.v)) << s.v;
            EXPECT_EQ(rows[s.v].first, s.left) << s.v;
            EXPECT_EQ(rows[s.v].second, s.right) << s.v;
        }
    }
    // A sloped line steps one row at a time.
    QDSpans spans;
    // The four steps across reach row 1 at column 1 and row 2 at column 3, both on rounded halves.
    // The last row ends at column 4 plus the pen's width, 5.
    QDLineSpans(Point{0, 0}, Point{2, 4}, Point{1, 1}, spans);  // (v, h): two rows down, four columns across
    ASSERT_EQ(3u, spans.size());
    EXPECT_EQ(0, spans[0].left);
    EXPECT_EQ(5, spans[2].right);
}

// A sloped line takes its points along its major axis from the end with the smaller coordinate,
// the minor coordinate of each rounded to the nearest pixel, halves away from the start; each
// row covers the pen at every point on it. Random lines in every direction, drawn from both ends,
// with steps that land exactly on halves among them.
TEST(LineSpans, SlopedLinesCoverThePenAtEveryRoundedPointOfTheirWalk)
{
    // A fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(20);
    // Both ends are included: pick(1, 4) takes a remainder from 0 to 3 and adds 1.
    auto pick = [&](int from, int to) { return from + int(random() % uint32_t(to - from + 1)); };
    for (int k = 0; k < 3000; k++) {
        Point from = {short(pick(-300, 300)), short(pick(-300, 300))};
        Point to = {short(pick(-300, 300)), short(pick(-300, 300))};
        // An even horizontal distance produces exact halves: one row down over two columns puts
        // the middle point half way between the rows.
        if (k % 3 == 0) to = {short(from.v + pick(-6, 6)), short(from.h + 2 * pick(-6, 6))};  // halves
        // Flat and upright lines are not this test's subject. Leaving them out also keeps n above
        // zero for the division below.
        if (from.h == to.h || from.v == to.v) continue;
        const Point pen = {short(pick(1, 4)), short(pick(1, 4))};
        SCOPED_TRACE(testing::Message() << "(" << from.h << "," << from.v << ") to (" << to.h << "," << to.v
                                        << ") pen " << pen.h << "x" << pen.v);
        // Equal distances count as flat, so an exact diagonal is walked along h.
        const bool flat = std::abs(to.h - from.h) >= std::abs(to.v - from.v);
        Point a = from, b = to;
        // The walk starts at the end with the smaller major coordinate, so n is positive and both
        // drawing directions share one set of expected rows. d keeps its sign.
        if (flat ? b.h < a.h : b.v < a.v) std::swap(a, b);
        const int n = flat ? b.h - a.h : b.v - a.v, d = flat ? b.v - a.v : b.h - a.h;
        std::map<int, std::pair<int, int>> rows;
        for (int i = 0; i <= n; i++) {
            // Adding n before dividing by 2n rounds to the nearest whole number, halves up, and
            // the sign is applied afterwards so that halves move away from the start both ways.
            // For n = 2, d = -1, i = 1 this is (2 + 2) / 4 = 1, then -1.
            const int share = (2 * i * std::abs(d) + n) / (2 * n) * (d < 0 ? -1 : 1);
            const int h = flat ? a.h + i : a.h + share, v = flat ? a.v + share : a.v + i;
            for (int r = v; r < v + pen.v; r++) {
                auto [it, nouveau] = rows.try_emplace(r, h, h + pen.h);
                if (!nouveau) it->second = {std::min(it->second.first, h), std::max(it->second.second, h + pen.h)};
            }
        }
        for (bool backwards : {false, true}) {
            QDSpans spans;
            QDLineSpans(backwards ? to : from, backwards ? from : to, pen, spans);
            ASSERT_EQ(rows.size(), spans.size());
            for (const QDSpan& s : spans) {
                ASSERT_EQ(1u, rows.count(s.v)) << s.v;
                ASSERT_EQ(rows[s.v].first, s.left) << s.v;
                ASSERT_EQ(rows[s.v].second, s.right) << s.v;
            }
        }
    }
}
}  // namespace
