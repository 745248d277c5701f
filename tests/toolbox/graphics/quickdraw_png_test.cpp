// An offscreen scene written as PNG and compared with the reference image kept in the repository.
#include "tests/support/image_compare.h"
#include "tests/support/scratch.h"
#include "tests/toolbox/graphics/quickdraw_fixture.h"

#include <cairo.h>

#include <cstdlib>

namespace {
// Lines, frames, ovals, a polygon, a blended shadow, a clipped pattern fill, a stretched copy and
// an antialiased cairo curve.
void DrawScene(GWorldPtr world)
{
    Rect all = R(0, 0, 120, 160);
    RGBColor paper = {0xFFFF, 0xFFFF, 0xE000};
    RGBForeColor(&paper);
    PaintRect(&all);
    ForeColor(blackColor);
    // Five lines, 8 apart, at v = 10, 18, 26, 34 and 42.
    for (short i = 0; i < 5; ++i) {
        MoveTo(10, short(10 + 8 * i));
        LineTo(150, short(10 + 8 * i));
    }
    PenSize(2, 2);
    Rect oval = R(50, 10, 100, 70);
    FrameOval(&oval);
    PenNormal();
    RGBColor red = {0xDDDD, 0x1111, 0x1111};
    RGBForeColor(&red);
    Rect rrect = R(52, 80, 92, 150);
    PaintRoundRect(&rrect, 16, 12);
    ForeColor(blackColor);
    // The blend weight is 0x4000 of 0x10000, a quarter: black through it leaves about three
    // quarters of the colour beneath.
    RGBColor weight = {0x4000, 0x4000, 0x4000};
    OpColor(&weight);
    PenMode(blend);
    Rect shadow = R(60, 90, 100, 156);
    PaintRect(&shadow);
    PenMode(patCopy);
    // Between OpenPoly and ClosePoly the lines are collected, not drawn; the triangle reaches the
    // pixels only with PaintPoly.
    PolyHandle poly = OpenPoly();
    MoveTo(20, 110);
    LineTo(40, 70);
    LineTo(60, 110);
    LineTo(20, 110);
    ClosePoly();
    RGBColor green = {0, 0x8000, 0};
    RGBForeColor(&green);
    PaintPoly(poly);
    KillPoly(poly);
    ForeColor(blackColor);
    RgnHandle clip = NewRgn();
    Rect clipOval = R(95, 100, 118, 158);
    // The framed oval goes into the open region instead of onto the page, and CloseRgn stores it
    // in the handle NewRgn made.
    OpenRgn();
    FrameOval(&clipOval);
    CloseRgn(clip);
    SetClip(clip);
    FillRect(&clipOval, &kQDGrayPattern);
    // The clip has to be widened again here, or the copy and the curve below would be cut to the
    // oval.
    ClipRect(&all);
    DisposeRgn(clip);
    // 20 x 10 pixels go to 40 x 20, twice the size. The source holds the lines at v = 10 and 18,
    // which land two pixels thick at v = 100 and 116.
    Rect from = R(10, 10, 20, 30), to = R(100, 70, 120, 110);
    CopyBits(GetPortBitMapForCopyBits(world), GetPortBitMapForCopyBits(world), &from, &to, srcCopy, nullptr);
    cairo_t* cr = QDBeginCairo(world);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, 5, 115);
    cairo_curve_to(cr, 40, 60, 120, 140, 155, 50);
    cairo_stroke(cr);
    QDEndCairo(world, cr);
}

TEST_F(WorldFixture, SceneMatchesTheReferenceImage)
{
    MakeWorld(160, 120, 32);
    DrawScene(world_);
    ScratchFolder folder;
    std::string written = folder.file("scene.png");
    ASSERT_EQ(QDWritePortPNG(world_, written.c_str()), noErr);
    TestImage drawn, reference;
    std::string error;
    ASSERT_TRUE(ReadPNGFile(written, &drawn, &error)) << error;
    // Regenerate the reference with ZV_WRITE_REFERENCE_IMAGES=1 after a deliberate change.
    std::string referencePath = TestDataFolder() + "quickdraw/scene.png";
    // Written before the read below, so a regenerating run compares the scene with the file it has
    // just made.
    if (std::getenv("ZV_WRITE_REFERENCE_IMAGES") != nullptr) QDWritePortPNG(world_, referencePath.c_str());
    ASSERT_TRUE(ReadPNGFile(referencePath, &reference, &error)) << error;
    // The file holds the map's pixels.
    EXPECT_EQ(CompareImages(drawn, ImageOfPixMap(GetGWorldPixMap(world_)), 0).pixelsOver, 0);
    // Antialiased edges may move slightly between cairo versions; everything else is exact.
    ImageDifference d = CompareImages(drawn, reference, 48);
    EXPECT_FALSE(d.sizesDiffer);
    // Up to 20 pixels may be counted over the tolerance of 48; one more fails the test and prints
    // the largest difference.
    EXPECT_LE(d.pixelsOver, 20) << "largest channel difference " << d.largest;
    EXPECT_EQ(CompareImages(drawn, reference, 255).pixelsOver, 0);
}

TEST(PNGFiles, ErrorsAndOtherDepths)
{
    ScratchFolder folder;
    TestImage image;
    std::string error;
    EXPECT_FALSE(ReadPNGFile(folder.file("missing.png"), &image, &error));
    EXPECT_FALSE(error.empty());
    std::string notPng = folder.write("text.png", "not a picture");
    EXPECT_FALSE(ReadPNGFile(notPng, &image, &error));
    GWorldPtr world = nullptr;
    // Three rows of five pixels, so (4, 2) below is the last one. Nothing is drawn, and the 16-bit
    // white must come back as full opaque white, 0xFF in each byte.
    Rect bounds = R(0, 0, 3, 5);
    ASSERT_EQ(NewGWorld(&world, 16, &bounds, nullptr, nullptr, 0), noErr);
    EXPECT_EQ(QDWritePortPNG(world, folder.file("16.png").c_str()), noErr);
    ASSERT_TRUE(ReadPNGFile(folder.file("16.png"), &image, &error)) << error;
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.at(4, 2), 0xFFFFFFFFu);
    // The folder does not exist, so the file cannot be created.
    EXPECT_EQ(QDWritePortPNG(world, "/nonexistent-folder/x.png"), ioErr);
    DisposeGWorld(world);
    EXPECT_EQ(QDWritePortPNG(nullptr, folder.file("none.png").c_str()), paramErr);
}
}  // namespace
