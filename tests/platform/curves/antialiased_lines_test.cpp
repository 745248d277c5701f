// Antialiased spans, pen lines, and direct pixel access at 8, 16 and 32 bits.
#include "platform/curves/antialiased_lines.h"

#include "platform/curves/splines.h"
#include "tests/platform/curves/curves_fixture.h"

#include <vector>

namespace {

using AntialiasedLines = CurvesTest;

// Black over white leaves 255 times the uncovered part, cut to a whole number: half cover gives
// 127 (0x7F), and 0.75 gives 63 (0x3F).
TEST_F(AntialiasedLines, SpansBlendTheirEndPixelsByCover)
{
    InitContext();
    const RGBColor black = {0, 0, 0};
    // Both ends fall in pixel 2, so it must be blended once with the cover between them, not once
    // for each end.
    AALineV(5, 2.25f, 2.75f, black);  // half of one pixel
    EXPECT_EQ(Pixel(5, 2), 0x7F7F7Fu);
    EXPECT_EQ(Pixel(5, 1), 0xFFFFFFu);
    EXPECT_EQ(Pixel(5, 3), 0xFFFFFFu);

    AALineV(8, 2.25f, 5.5f, black);  // pixel 2 at 0.75, 5 at 0.5, 3 and 4 full
    EXPECT_EQ(Pixel(8, 2), 0x3F3F3Fu);
    EXPECT_EQ(Pixel(8, 3), 0u);
    EXPECT_EQ(Pixel(8, 4), 0u);
    EXPECT_EQ(Pixel(8, 5), 0x7F7F7Fu);
    EXPECT_EQ(Pixel(8, 6), 0xFFFFFFu);

    const RGBColor red = {0xFFFF, 0, 0};
    // A start on a whole coordinate covers its pixel fully. At the other end half of pixel 14 is
    // covered: red stays at 0xFF and the other channels fall to 0x7F.
    AALineH(20, 10.0f, 14.5f, red);
    EXPECT_EQ(Pixel(10, 20), 0xFF0000u);
    EXPECT_EQ(Pixel(13, 20), 0xFF0000u);
    EXPECT_EQ(Pixel(14, 20), 0xFF7F7Fu);
    RGBColor fore;
    GetForeColor(&fore);
    EXPECT_EQ(fore.red, 0xFFFF) << "the span leaves its colour as the foreground";
    EXPECT_EQ(fore.green, 0);
}

TEST_F(AntialiasedLines, SpansStayInsideTheDrawingArea)
{
    Rect clip = R(10, 10, 30, 30);
    // The clip is set before InitContext, and the spans that follow keep to it.
    ClipRect(&clip);
    InitContext();
    AALineV(15, 5.5f, 25.5f, RGBColor{0, 0, 0});
    EXPECT_EQ(Pixel(15, 5), 0xFFFFFFu);
    EXPECT_EQ(Pixel(15, 9), 0xFFFFFFu);
    // Row 10 is where the clip cuts the span, not where the span ends, so it is fully black. The
    // true end at 25.5 still gives a half-covered pixel.
    EXPECT_EQ(Pixel(15, 10), 0u);
    EXPECT_EQ(Pixel(15, 25), 0x7F7F7Fu);
    AALineV(40, 2.5f, 8.5f, RGBColor{0, 0, 0});  // outside: nothing
    EXPECT_EQ(Pixel(40, 5), 0xFFFFFFu);
    // Spans far off the map, or of no extent, do not fail.
    AALineH(-32768, -1e30f, 1e30f, RGBColor{0, 0, 0});
    AALineH(12, 20.0f, 20.0f, RGBColor{0, 0, 0});
    EXPECT_EQ(Pixel(20, 12), 0xFFFFFFu);
}

// Pixel maps of each depth, written and read directly.
class DirectPixels : public ::testing::Test {
protected:
    // Each test calls this first. The bounds are given as top, left, bottom, right, so the map has
    // 6 columns and 4 rows.
    void Make(short depth)
    {
        Rect bounds = {0, 0, 4, 6};
        ASSERT_EQ(NewGWorld(&world_, depth, &bounds, nullptr, nullptr, 0), noErr);
        pm_ = GetGWorldPixMap(world_);
    }
    void TearDown() override
    {
        if (world_ != nullptr) DisposeGWorld(world_);
    }
    // Reads the raw memory of the map, so that writing can be checked without relying on
    // QDMP_GetPixel. T must be as wide as a pixel of the depth made.
    template <typename T>
    T Stored(short h, short v) const
    {
        // The top bit of the row bytes is a flag that marks a pixel map, not part of the length,
        // so it is masked off before multiplying by the row.
        return *reinterpret_cast<const T*>(GetPixBaseAddr(pm_) + (GetPixRowBytes(pm_) & 0x7FFF) * v + h * long(sizeof(T)));
    }
    GWorldPtr world_ = nullptr;
    PixMapHandle pm_ = nullptr;
};

TEST_F(DirectPixels, ThirtyTwoBitsKeepTheHighByteOfEachChannelOpaque)
{
    Make(32);
    QDMP_SetPixel(pm_, 2, 1, RGBColor{0xABCD, 0x1234, 0xFF00});
    EXPECT_EQ(Stored<uint32_t>(2, 1), 0xFFAB12FFu);
    RGBColor c = QDMP_GetPixel(pm_, 2, 1);
    // On reading, the stored byte fills both halves of the channel: 0xABCD is kept as 0xAB and
    // comes back as 0xABAB.
    EXPECT_EQ(c.red, 0xABAB);
    EXPECT_EQ(c.green, 0x1212);
    EXPECT_EQ(c.blue, 0xFFFF);
    // Outside the bounds: reads black, writes nothing.
    c = QDMP_GetPixel(pm_, 6, 0);
    EXPECT_EQ(c.red | c.green | c.blue, 0);
    // Column -1 and row 4 are the nearest places outside the map.
    QDMP_SetPixel(pm_, -1, 0, RGBColor{0, 0, 0});
    QDMP_SetPixel(pm_, 0, 4, RGBColor{0, 0, 0});
    EXPECT_EQ(Stored<uint32_t>(0, 3), 0xFFFFFFFFu);
}

TEST_F(DirectPixels, SixteenBitsAreOneFiveFiveFive)
{
    Make(16);
    RGBColor white = QDMP_GetPixel(pm_, 0, 0);
    EXPECT_EQ(Stored<uint16_t>(0, 0), 0x7FFF);
    // Five bits per channel widen to 0xF800 with the same five bits at the bottom, so even white
    // reads as 0xF81F and not 0xFFFF.
    EXPECT_EQ(white.red, 0xF81F);
    EXPECT_EQ(white.blue, 0xF81F);
    QDMP_SetPixel(pm_, 1, 1, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    EXPECT_EQ(Stored<uint16_t>(1, 1), 0x7FFF);
    QDMP_SetPixel(pm_, 1, 1, RGBColor{0xFFFF, 0x8000, 0x0800});
    // Each channel keeps its top five bits: 31, 16 and 1, placed at bits 10, 5 and 0.
    EXPECT_EQ(Stored<uint16_t>(1, 1), 0x7C00 | 0x0200 | 0x0001);
}

TEST_F(DirectPixels, EightBitsTakeTheNearestTableEntry)
{
    Make(8);
    // The classic table: white at 0, black at 255, pure red at 35.
    QDMP_SetPixel(pm_, 0, 0, RGBColor{0, 0, 0});
    EXPECT_EQ(Stored<uint8_t>(0, 0), 255);
    // This colour is only close to red, and what is read back is the table's colour, so green is 0
    // and not 0x0800.
    QDMP_SetPixel(pm_, 1, 0, RGBColor{0xFFFF, 0x0800, 0x0400});
    RGBColor red = QDMP_GetPixel(pm_, 1, 0);
    EXPECT_EQ(red.red, 0xFFFF);
    EXPECT_EQ(red.green, 0);
    // Out of the bounds reads entry 0 (white in this table).
    EXPECT_EQ(QDMP_GetPixel(pm_, 9, 9).red, 0xFFFF);
    // Without a table: writes give 255, reads black.
    CTabHandle table = (*pm_)->pmTable;
    (*pm_)->pmTable = nullptr;
    // White is written on purpose: a match in the table would have given 0, so 255 shows that no
    // table was consulted.
    QDMP_SetPixel(pm_, 2, 0, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    EXPECT_EQ(Stored<uint8_t>(2, 0), 255);
    EXPECT_EQ(QDMP_GetPixel(pm_, 0, 1).red, 0);
    (*pm_)->pmTable = table;
}

TEST_F(DirectPixels, LinesPlotEveryStepOfTheLongerAxis)
{
    Make(32);
    // Three steps across and one down: the row offsets 1/3 and 2/3 are cut to 0, so the line drops
    // only at its last pixel.
    QDMP_DrawLine(pm_, 0, 0, 3, 1, RGBColor{0, 0, 0});
    std::vector<std::pair<int, int>> dark;
    // The whole map is searched, so a stray dark pixel would fail the test too.
    for (short v = 0; v < 4; ++v)
        for (short h = 0; h < 6; ++h)
            if (Stored<uint32_t>(h, v) == 0xFF000000u) dark.emplace_back(h, v);
    EXPECT_EQ(dark, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 1}}));
    // Steep, backwards and partly outside: clipped to the bounds.
    QDMP_DrawLine(pm_, 5, 3, 4, -5, RGBColor{0, 0, 0});
    // Eight steps go up while the column moves by one in all. At row 0 the offset is 3/8 of a
    // column, cut to none, so the line is still in column 5.
    EXPECT_EQ(Stored<uint32_t>(5, 3), 0xFF000000u);
    EXPECT_EQ(Stored<uint32_t>(5, 0), 0xFF000000u);
    EXPECT_EQ(Stored<uint32_t>(4, 0), 0xFFFFFFFFu) << "the step to column 4 comes above the map";
    // A line of another depth's variant leaves the map alone.
    QDMP_DrawLine16(pm_, 0, 3, 5, 3, 0);
    // Black over this white row would show, so an unchanged pixel means the 16-bit variant refused
    // the 32-bit map.
    EXPECT_EQ(Stored<uint32_t>(0, 3), 0xFFFFFFFFu);
}

TEST_F(AntialiasedLines, PenLinesTakeAtLeastOnePixel)
{
    QDStartRecording(world_);
    // Coordinates and pen sizes are cut to whole numbers: 10.7 becomes 10, 50.9 becomes 50 and 3.8
    // becomes 3. A width of 0.4 would become 0 and draw nothing, so it is raised to 1.
    AntialiasedLine(0, 10.7, 20.2, 50.9, 20.9, 0.4, 3.8);
    const std::vector<QDOpRecord>& ops = QDRecordedOps(world_);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].penSize.h, 1);
    EXPECT_EQ(ops[0].penSize.v, 3);
    EXPECT_EQ(ops[0].from.h, 10);
    EXPECT_EQ(ops[0].to.h, 50);
    // Smooth: a filled outline, not a pen line.
    QDClearRecording(world_);
    // The recording was emptied just before, otherwise the pen line of the first call would fail
    // the loop below.
    AntialiasedLine(1, 10, 40, 100, 60, 3, 3);
    for (const QDOpRecord& op : QDRecordedOps(world_)) EXPECT_NE(op.kind, kQDOpLine);
    // Halfway along, at column 55, the line passes row 50, so row 51 lies within its thickness of
    // 3 and must be more dark than light.
    EXPECT_LT(Red(55, 51), 0x80);
}

}  // namespace
