// Regions and rectangles: set operations, shrinking and growing, mapping, tests, and the
// rectangle arithmetic the drawing code leans on; palettes read from their resources.
#include "tests/support/resource_fixture.h"
#include "tests/support/scratch.h"
#include "toolbox/graphics/palettes.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// The order is top, left, bottom, right, so R(9, 7, 21, 23) is 12 high and 16 wide, with bottom
// and right just outside.
Rect R(short top, short left, short bottom, short right) { return Rect{top, left, bottom, right}; }

// Owns the regions of one test, two operands and a result, and disposes of them when the test's
// scope ends, however it ends.
struct Regions {
    RgnHandle a = NewRgn(), b = NewRgn(), out = NewRgn();
    ~Regions()
    {
        DisposeRgn(a);
        DisposeRgn(b);
        DisposeRgn(out);
    }
};

// Adds up the rectangles a region breaks into, which is its pixel count as long as those
// rectangles do not overlap. At most 64 are counted: the loop's second condition keeps it inside
// the array if the returned count is larger.
long Area(RgnHandle rgn)
{
    Rect rects[64];
    long count = QDGetRegionRects(rgn, rects, 64);
    long area = 0;
    for (long i = 0; i < count && i < 64; ++i) area += long(rects[i].right - rects[i].left) * (rects[i].bottom - rects[i].top);
    return area;
}

TEST(Regions, SetOperations)
{
    Regions r;
    SetRectRgn(r.a, 0, 0, 10, 10);
    SetRectRgn(r.b, 5, 5, 15, 15);
    struct Case {
        const char* name;
        void (*op)(RgnHandle, RgnHandle, RgnHandle);
        long area;
        Rect bounds;
    };
    // Two 10 x 10 squares share a 5 x 5 corner: the union has 100 + 100 - 25 = 175 pixels, the
    // difference 100 - 25 = 75, the exclusive or 200 - 2 x 25 = 150. Losing one corner leaves the
    // difference's bounds at the whole first square.
    const Case cases[] = {
        {"union", UnionRgn, 175, R(0, 0, 15, 15)},
        {"sect", SectRgn, 25, R(5, 5, 10, 10)},
        {"diff", DiffRgn, 75, R(0, 0, 10, 10)},
        {"xor", XorRgn, 150, R(0, 0, 15, 15)},
    };
    for (const Case& c : cases) {
        c.op(r.a, r.b, r.out);
        Rect bounds;
        GetRegionBounds(r.out, &bounds);
        EXPECT_EQ(Area(r.out), c.area) << c.name;
        EXPECT_TRUE(EqualRect(&bounds, &c.bounds)) << c.name;
        EXPECT_EQ((*r.out)->rgnBBox.right, c.bounds.right) << c.name;
    }
    // The destination may be a source.
    UnionRgn(r.a, r.b, r.a);
    EXPECT_EQ(Area(r.a), 175);
    EXPECT_FALSE(IsRegionRectangular(r.a));
    // A plain rectangle takes 10 bytes, two for the size and eight for the box, so a stepped
    // outline has to take more.
    EXPECT_GT((*r.a)->rgnSize, 10);
    // Disjoint intersection is empty, with empty bounds.
    SetRectRgn(r.b, 100, 100, 110, 110);
    SectRgn(r.a, r.b, r.out);
    EXPECT_TRUE(EmptyRgn(r.out));
    EXPECT_EQ((*r.out)->rgnBBox.right, 0);
}

TEST(Regions, TestsAndMoves)
{
    Regions r;
    SetRectRgn(r.a, 0, 0, 10, 10);
    EXPECT_TRUE(PtInRgn(Point{0, 0}, r.a));
    EXPECT_TRUE(PtInRgn(Point{9, 9}, r.a));
    EXPECT_FALSE(PtInRgn(Point{10, 9}, r.a));  // v = 10 is outside
    // The first starts at row 10, where the region has already ended, so a shared edge is no
    // overlap; the second shares the single pixel (9, 9).
    Rect touching = R(10, 0, 20, 10), overlapping = R(9, 9, 20, 20);
    EXPECT_FALSE(RectInRgn(&touching, r.a));
    EXPECT_TRUE(RectInRgn(&overlapping, r.a));
    OffsetRgn(r.a, 5, -5);
    EXPECT_EQ((*r.a)->rgnBBox.left, 5);
    EXPECT_EQ((*r.a)->rgnBBox.top, -5);
    CopyRgn(r.a, r.b);
    EXPECT_TRUE(EqualRgn(r.a, r.b));
    Rect inverted = R(5, 5, 0, 0);
    RectRgn(r.b, &inverted);
    EXPECT_TRUE(EmptyRgn(r.b));
    EXPECT_FALSE(EqualRgn(r.a, r.b));
    // A null handle is ignored, not touched.
    UnionRgn(nullptr, r.a, r.b);
    EXPECT_TRUE(EmptyRgn(r.b));
}

TEST(Regions, InsetShrinksAndGrows)
{
    Regions r;
    // An L shape: 10 x 4 band over a 4 x 10 column.
    SetRectRgn(r.a, 0, 0, 10, 4);
    SetRectRgn(r.b, 0, 0, 4, 10);
    UnionRgn(r.a, r.b, r.a);
    CopyRgn(r.a, r.out);
    InsetRgn(r.out, 1, 1);
    // Each arm loses a pixel on every side: 8 x 2 + 2 x 8 - 2 x 2.
    EXPECT_EQ(Area(r.out), 28);
    EXPECT_TRUE(PtInRgn(Point{1, 1}, r.out));
    EXPECT_FALSE(PtInRgn(Point{0, 0}, r.out));
    // (3, 3) is the L's inner corner: it belongs to the original, but its diagonal neighbour (4,
    // 4) does not, so an inset of one removes it.
    EXPECT_FALSE(PtInRgn(Point{3, 3}, r.out));
    // Shrinking by more than half the arms empties it.
    CopyRgn(r.a, r.out);
    InsetRgn(r.out, 2, 2);
    EXPECT_TRUE(EmptyRgn(r.out));
    // Growing a rectangle.
    SetRectRgn(r.b, 10, 10, 20, 20);
    InsetRgn(r.b, -3, -1);
    Rect bounds, expected = R(9, 7, 21, 23);
    GetRegionBounds(r.b, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &expected));
    EXPECT_EQ(Area(r.b), 16 * 12);
}

TEST(Regions, MapAndPolygon)
{
    Regions r;
    SetRectRgn(r.a, 10, 10, 20, 20);
    Rect from = R(0, 0, 100, 100), to = R(0, 0, 50, 200);  // twice as wide, half as high
    MapRgn(r.a, &from, &to);
    Rect bounds, expected = R(5, 20, 10, 40);
    GetRegionBounds(r.a, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &expected));
    const Point diamond[] = {{0, 4}, {4, 8}, {8, 4}, {4, 0}};
    QDPolygonRegion(diamond, 4, r.b);
    EXPECT_TRUE(PtInRgn(Point{4, 4}, r.b));
    EXPECT_FALSE(PtInRgn(Point{0, 0}, r.b));
    EXPECT_EQ(Area(r.b), 32);  // half of the 8 x 8 box
}

TEST(Rectangles, Arithmetic)
{
    Rect a = R(0, 0, 10, 10), b = R(5, 5, 20, 20), out;
    EXPECT_TRUE(SectRect(&a, &b, &out));
    Rect expected = R(5, 5, 10, 10);
    EXPECT_TRUE(EqualRect(&out, &expected));
    Rect far = R(30, 30, 40, 40);
    EXPECT_FALSE(SectRect(&a, &far, &out));
    EXPECT_TRUE(EmptyRect(&out));
    EXPECT_EQ(out.right, 0);
    UnionRect(&a, &far, &out);
    expected = R(0, 0, 40, 40);
    EXPECT_TRUE(EqualRect(&out, &expected));
    Rect inset = a;
    // Taking 6 from each side of a 10-wide rectangle would put left at 6 and right at 4. Crossed
    // sides reset the result, so left is 0 and not 6.
    InsetRect(&inset, 6, 2);
    EXPECT_TRUE(EmptyRect(&inset));
    EXPECT_EQ(inset.left, 0);
    EXPECT_TRUE(PtInRect(Point{0, 0}, &a));
    EXPECT_FALSE(PtInRect(Point{10, 0}, &a));
    Pt2Rect(Point{9, 1}, Point{2, 7}, &out);
    expected = R(2, 1, 9, 7);
    EXPECT_TRUE(EqualRect(&out, &expected));
    Rect moved = a;
    OffsetRect(&moved, -3, 4);
    expected = R(4, -3, 14, 7);
    EXPECT_TRUE(EqualRect(&moved, &expected));
    Point pt = {50, 50};
    Rect from = R(0, 0, 100, 100), to = R(0, 0, 50, 200);
    MapPt(&pt, &from, &to);
    EXPECT_EQ(pt.h, 100);
    EXPECT_EQ(pt.v, 25);
    Rect mapped = R(10, 10, 20, 20);
    MapRect(&mapped, &from, &to);
    expected = R(5, 20, 10, 40);
    EXPECT_TRUE(EqualRect(&mapped, &expected));
    short angle;
    Rect box = R(0, 0, 10, 20);
    // Angles follow the box's proportions: geometrically this corner lies about 63 degrees
    // clockwise from the top, yet it counts as 45.
    PtToAngle(&box, Point{0, 20}, &angle);  // the top-right corner of a wide box
    EXPECT_EQ(angle, 45);
    PtToAngle(&box, Point{5, 0}, &angle);
    EXPECT_EQ(angle, 270);
}
}  // namespace

namespace {
TEST(Palettes, ResourcesAreReadWithinTheirData)
{
    // The count says 4, the data holds 2 entries: only those are kept.
    std::string bytes = {0, 4};
    bytes += std::string(14, '\0');
    const uint16_t colours[2][3] = {{0xFFFF, 0x8000, 0}, {0x1234, 0x5678, 0x9ABC}};
    for (const auto& c : colours) {
        for (uint16_t v : c) {
            bytes += char(v >> 8);
            bytes += char(v & 0xFF);
        }
        bytes += std::string(10, '\0');
    }
    ScratchFolder folder;
    std::string path = folder.file("palettes.rsrc");
    ASSERT_TRUE(WriteResourceFile(path, {{FourCC('p', 'l', 't', 't'), 128, bytes, ""},
                                         {FourCC('p', 'l', 't', 't'), 129, std::string(1, '\0'), ""}}));
    FSSpec spec = SpecForPath(path);
    short file = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_GT(file, 0);
    PaletteHandle palette = GetNewPalette(128);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(GetPaletteSize(palette), 2);
    RGBColor c;
    GetEntryColor(palette, 1, &c);
    EXPECT_EQ(c.blue, 0x9ABC);
    // c still holds entry 1, whose red is 0x1234, so a zero shows that the call wrote to c.
    GetEntryColor(palette, 2, &c);  // beyond the entries: black
    EXPECT_EQ(c.red, 0);
    DisposePalette(palette);
    EXPECT_EQ(GetNewPalette(129), nullptr);  // too short to hold a count
    EXPECT_EQ(GetNewPalette(130), nullptr);
    CloseResFile(file);
}
}  // namespace
