// Image objects: every format decoded into an offscreen, exports by format name, the smoothed and
// plain copies, the crossed placeholder, rotation, native Bezier paths and coloured pictures.
#include "platform/images/platform_images.h"

#include "platform/graphics/offscreens.h"
#include "toolbox/graphics/images.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
uint32_t& PixelOf(GWorldPtr world, int x, int y)
{
    long rowBytes = 0;
    Ptr base = QorbGetInfoOffscreen(world, nullptr, &rowBytes, nullptr);
    return reinterpret_cast<uint32_t*>(base + long(y) * rowBytes)[x];
}

Handle HandleOf(const std::string& bytes)
{
    Handle h = NewHandleMem(uint32_t(bytes.size()), FourCC('t', 'e', 's', 't'));
    if (h != nullptr && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

std::string FileBytes(FILE* f)
{
    std::fflush(f);
    std::fseek(f, 0, SEEK_END);
    std::string bytes(size_t(std::ftell(f)), '\0');
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    return bytes;
}

// A 5 x 3 image: red on the left column, a transparent pixel at (4, 2), white elsewhere.
GWorldPtr SmallImage()
{
    GWorldPtr world = CreeOffscreen(5, 3, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) PixelOf(world, x, y) = x == 0 ? 0xFFFF0000u : 0xFFFFFFFFu;
    PixelOf(world, 4, 2) = 0x00000000u;
    return world;
}

std::string Export(const char* format, GWorldPtr world, short quality = 1)
{
    FILE* out = std::tmpfile();
    EXPECT_TRUE(SystemDependantCvtOffscreenToImage(format, world, 300, out, quality)) << format;
    std::string bytes = FileBytes(out);
    std::fclose(out);
    return bytes;
}

class ImageDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetPort(&saved_);
        port_ = CreeOffscreen(20, 20, 32);
        ASSERT_NE(port_, nullptr);
        SetGWorld(port_, nullptr);
    }
    void TearDown() override
    {
        SetPort(saved_);
        QorbClosePortOffscreen(port_);
    }
    uint32_t At(int x, int y) { return PixelOf(port_, x, y) & 0xFFFFFF; }
    GWorldPtr port_ = nullptr;
    CGrafPtr saved_ = nullptr;
};

TEST(ImageObjects, EveryFormatDecodesIntoAnOffscreenOfItsNaturalSize)
{
    GWorldPtr source = SmallImage();
    struct Case {
        const char* format;
        bool transparent;  // the format keeps the transparent pixel
    };
    for (Case c : {Case{"png", true}, Case{"gif", true}, Case{"tiff", true}, Case{"jpg", false}, Case{"bmp", false}}) {
        Handle data = HandleOf(Export(c.format, source, 2));
        GWorldPtr image = ConvertDataToOffscreen(3, data, 0, 0);
        ASSERT_NE(image, nullptr) << c.format;
        Rect area;
        GetAireImage(image, &area);
        EXPECT_EQ(area.right, 5) << c.format;
        EXPECT_EQ(area.bottom, 3) << c.format;
        uint32_t red = PixelOf(image, 0, 1), white = PixelOf(image, 2, 1);
        EXPECT_GE((red >> 16) & 0xFF, 0xE0u) << c.format;
        EXPECT_LE(red & 0xFF, 0x30u) << c.format;
        EXPECT_GE(white & 0xFF, 0xE0u) << c.format;
        EXPECT_EQ(red >> 24, 0xFFu) << c.format;
        if (c.transparent) {
            EXPECT_EQ(PixelOf(image, 4, 2) >> 24, 0u) << c.format;
        }
        DisposeImage(&image);
        EXPECT_EQ(image, nullptr);
        DisposeHandleMem(data);
    }
    QorbClosePortOffscreen(source);
}

TEST(ImageObjects, DamagedDataGiveNoImage)
{
    GWorldPtr source = SmallImage();
    for (const char* format : {"png", "gif", "tiff", "jpg", "bmp"}) {
        std::string bytes = Export(format, source);
        Handle cut = HandleOf(bytes.substr(0, bytes.size() / 2));
        EXPECT_EQ(SystemDependantConvertImageToOffscreen(cut), nullptr) << format;
        DisposeHandleMem(cut);
    }
    Handle junk = HandleOf("plain text, no image");
    EXPECT_EQ(ConvertDataToOffscreen(3, junk, 0, 0), nullptr);
    DisposeHandleMem(junk);
    EXPECT_EQ(SystemDependantConvertImageToOffscreen(nullptr), nullptr);
    QorbClosePortOffscreen(source);
}

TEST(ImageObjects, ExportFormatNamesIgnoreCaseAndFallBackToBmp)
{
    GWorldPtr source = SmallImage();
    struct Case {
        const char* name;
        QDImageFormat format;
    };
    for (Case c : {Case{"PNG", kQDImagePNG}, Case{"JPG", kQDImageJPEG}, Case{"Gif", kQDImageGIF},
                   Case{"tiff", kQDImageTIFF}, Case{"bmp", kQDImageBMP}, Case{"jpeg", kQDImageBMP},
                   Case{"", kQDImageBMP}}) {
        std::string bytes = Export(c.name, source);
        EXPECT_EQ(QDSniffImage(bytes.data(), bytes.size()), c.format) << c.name;
    }
    // The JPEG quality codes: low, normal and high give growing files.
    size_t low = Export("jpg", source, 0).size(), normal = Export("jpg", source, 1).size(),
           high = Export("jpg", source, 2).size();
    EXPECT_LT(low, normal);
    EXPECT_LT(normal, high);
    EXPECT_FALSE(SystemDependantCvtOffscreenToImage("png", nullptr, 300, stdout, 0));
    QorbClosePortOffscreen(source);
}

TEST_F(ImageDrawing, SmoothCopyPremultipliesAlpha)
{
    RGBColor black = {0, 0, 0};
    RGBForeColor(&black);
    Rect all = {0, 0, 20, 20};
    PaintRect(&all);
    GWorldPtr image = CreeOffscreen(3, 1, 32);
    PixelOf(image, 0, 0) = 0x00FFFFFFu;  // transparent
    PixelOf(image, 1, 0) = 0xFF204060u;  // opaque
    PixelOf(image, 2, 0) = 0x80FF0000u;  // half-covered red
    Rect source = {0, 0, 1, 3};
    Rect destination = {0, 0, 1, 3};
    OffscreenCopyBits(image, &source, &destination, 1);
    EXPECT_EQ(At(0, 0), 0x000000u) << "a transparent pixel leaves the port as it was";
    EXPECT_EQ(At(1, 0), 0x204060u);
    EXPECT_EQ(At(2, 0), 0x800000u) << "alpha 128 over black: red 128";
    QorbClosePortOffscreen(image);
}

TEST_F(ImageDrawing, PlainCopySkipsTheBackgroundColourAndStretches)
{
    GWorldPtr image = CreeOffscreen(2, 1, 32);
    PixelOf(image, 0, 0) = 0xFF0000FFu;
    PixelOf(image, 1, 0) = 0xFFFFFFFFu;  // the background colour: transparent in mode 100
    RGBColor green = {0, 0xFFFF, 0};
    RGBForeColor(&green);
    Rect all = {0, 0, 20, 20};
    PaintRect(&all);
    ForeColor(blackColor);
    Rect source = {0, 0, 1, 2};
    Rect destination = {0, 0, 2, 4};
    OffscreenCopyBits(image, &source, &destination, 0);
    EXPECT_EQ(At(1, 1), 0x0000FFu);
    EXPECT_EQ(At(3, 1), 0x00FF00u) << "white is skipped";
    QorbClosePortOffscreen(image);
}

TEST_F(ImageDrawing, DrawOffscreenImageWithoutImageDrawsACrossedFrame)
{
    QDStartRecording(port_);
    Rect r = {2, 3, 12, 15};
    DrawOffscreenImage(nullptr, &r, 1);
    QDStopRecording(port_);
    const auto& ops = QDRecordedOps(port_);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, kQDOpRect);
    EXPECT_EQ(ops[0].verb, kQDGrafVerbFrame);
    EXPECT_EQ(ops[1].kind, kQDOpLine);
    EXPECT_EQ(ops[1].from.h, 3);
    EXPECT_EQ(ops[1].from.v, 2);
    EXPECT_EQ(ops[1].to.h, 15);
    EXPECT_EQ(ops[1].to.v, 12);
    EXPECT_EQ(ops[2].from.h, 15);
    EXPECT_EQ(ops[2].to.h, 3);
    EXPECT_EQ(ops[2].to.v, 12);
    Rect none;
    GetAireImage(nullptr, &none);
    EXPECT_EQ(none.top | none.left | none.bottom | none.right, 0);
    GWorldPtr nothing = nullptr;
    DisposeImage(&nothing);
}

TEST_F(ImageDrawing, DrawOffscreenImageCopiesTheImage)
{
    GWorldPtr image = CreeOffscreen(2, 2, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) PixelOf(image, x, y) = 0xFF00A000u;
    Rect r = {4, 4, 8, 8};
    DrawOffscreenImage(image, &r, 0);
    EXPECT_EQ(At(5, 5), 0x00A000u);
    EXPECT_EQ(At(9, 9), 0xFFFFFFu);
    Rect s = {10, 10, 14, 14};
    DrawOffscreenImage(image, &s, 1);
    EXPECT_EQ(At(12, 12), 0x00A000u);
    QorbClosePortOffscreen(image);
}

TEST(ImageObjects, ANonZeroAngleGivesATurnedCopy)
{
    GWorldPtr source = CreeOffscreen(6, 2, 32);
    std::string png;
    {
        FILE* out = std::tmpfile();
        ASSERT_TRUE(SystemDependantCvtOffscreenToImage("png", source, 72, out, 0));
        png = FileBytes(out);
        std::fclose(out);
    }
    Handle data = HandleOf(png);
    GWorldPtr turned = ConvertDataToOffscreen(3, data, 0, 90);
    ASSERT_NE(turned, nullptr);
    Rect area;
    GetAireImage(turned, &area);
    EXPECT_LE(std::abs(area.right - 2), 1);
    EXPECT_LE(std::abs(area.bottom - 6), 1);
    DisposeImage(&turned);
    DisposeHandleMem(data);
    QorbClosePortOffscreen(source);
}

TEST_F(ImageDrawing, BezierShapesFillAndStroke)
{
    EXPECT_TRUE(SystemDependantCanDrawBezier());
    // A square whose last anchor repeats the first, with straight segments.
    BezierPoint square[5];
    const float corners[5][2] = {{4, 4}, {16, 4}, {16, 16}, {4, 16}, {4, 4}};
    for (int i = 0; i < 5; ++i) {
        square[i].x = square[i].inX = square[i].outX = corners[i][0];
        square[i].y = square[i].inY = square[i].outY = corners[i][1];
    }
    SystemDependantBezierShape(port_, square, 5, 0xFFFF, 0, 0, patCopy, 0, 0, 0, 4.0f, 0);
    EXPECT_EQ(At(10, 10), 0xFF0000u) << "filled";
    EXPECT_EQ(At(2, 2), 0xFFFFFFu);
    Rect all = {0, 0, 20, 20};
    EraseRect(&all);
    PenSize(2, 2);
    SystemDependantBezierShape(port_, square, 5, 0, 0, 0xFFFF, patCopy, 2, 0, 0, 4.0f, 0);
    EXPECT_EQ(At(10, 4), 0x0000FFu) << "the closed stroke";
    EXPECT_EQ(At(4, 10), 0x0000FFu) << "the closing side";
    EXPECT_EQ(At(10, 10), 0xFFFFFFu) << "a stroke does not fill";
    PenNormal();
}

// A smooth one-pixel stroke through whole coordinates covers the row (or column) a pen line
// between the same points covers, fully, instead of half of two; so does a wider pen its rows.
TEST_F(ImageDrawing, BezierStrokesCoverThePixelsOfThePen)
{
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        short pen;
    } cases[] = {
        {"horizontal, pen 1", 2, 9, 18, 9, 1},
        {"vertical, pen 1", 9, 2, 9, 18, 1},
        {"horizontal, pen 3", 2, 8, 18, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rect all = {0, 0, 20, 20};
        EraseRect(&all);
        PenSize(c.pen, c.pen);
        BezierPoint line[2];
        line[0].x = line[0].inX = line[0].outX = c.x0;
        line[0].y = line[0].inY = line[0].outY = c.y0;
        line[1].x = line[1].inX = line[1].outX = c.x1;
        line[1].y = line[1].inY = line[1].outY = c.y1;
        SystemDependantBezierShape(port_, line, 2, 0, 0, 0, patCopy, 1, 0, 0, 4.0f, 1);
        bool horizontal = c.y0 == c.y1;
        int across = int(horizontal ? c.y0 : c.x0);
        for (int k = 0; k < 20; k++) {
            bool inPen = k >= across && k < across + c.pen;
            uint32_t p = horizontal ? At(10, k) : At(k, 10);
            EXPECT_EQ(p, inPen ? 0x000000u : 0xFFFFFFu) << "at " << k;
        }
    }
    PenNormal();
}

TEST_F(ImageDrawing, ColourPicturesDrawInTheImposedColourOrAsTheyAre)
{
    Rect frame = {0, 0, 10, 10};
    PicHandle picture = OpenPicture(&frame);
    ASSERT_NE(picture, nullptr);
    RGBColor green = {0, 0xFFFF, 0};
    RGBForeColor(&green);
    Rect inside = {2, 2, 8, 8};
    PaintRect(&inside);
    ClosePicture();
    ForeColor(blackColor);
    Rect destination = {0, 0, 10, 10};
    DrawColorPicture(picture, &destination, 0);
    EXPECT_EQ(At(5, 5), 0x00FF00u) << "no colour: the picture's own";
    Rect all = {0, 0, 20, 20};
    EraseRect(&all);
    // Without a loaded palette every index reads as black.
    DrawColorPicture(picture, &destination, 5);
    EXPECT_EQ(At(5, 5), 0x000000u) << "the imposed colour replaces the picture's";
    EXPECT_EQ(At(1, 1), 0xFFFFFFu);
    KillPicture(picture);
}
}  // namespace
