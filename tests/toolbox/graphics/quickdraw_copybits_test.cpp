// Bit copies between worlds and bit maps: stretching and shrinking, colouring, the transfer modes
// the system uses, masks, clipping, overlapping copies, other depths, and ScrollRect.
#include "tests/support/image_compare.h"
#include "tests/toolbox/graphics/quickdraw_fixture.h"

#include <vector>

namespace {
class CopyBitsTest : public WorldFixture {
protected:
    void TearDown() override
    {
        for (GWorldPtr w : sources_) DisposeGWorld(w);
        WorldFixture::TearDown();
    }
    // A source world filled by `draw` (the destination stays current afterwards).
    GWorldPtr Source(short width, short height, void (*draw)(), short depth = 32)
    {
        GWorldPtr w = nullptr;
        Rect bounds = R(0, 0, height, width);
        EXPECT_EQ(NewGWorld(&w, depth, &bounds, nullptr, nullptr, 0), noErr);
        CGrafPtr current;
        GetGWorld(&current, nullptr);
        SetGWorld(w, nullptr);
        draw();
        SetGWorld(current, nullptr);
        sources_.push_back(w);
        return w;
    }
    // A pixel of a source world as 0xRRGGBB (the destination stays current).
    static uint32_t SourcePixel(GWorldPtr source, int h, int v)
    {
        CGrafPtr current;
        GetGWorld(&current, nullptr);
        SetGWorld(source, nullptr);
        RGBColor c;
        GetCPixel(short(h), short(v), &c);
        SetGWorld(current, nullptr);
        return uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
    }
    std::vector<GWorldPtr> sources_;
};

// A 4 x 2 checker of black and white 1-pixel squares, with a red pixel at (3, 1).
void Checker()
{
    for (short v = 0; v < 2; ++v)
        for (short h = 0; h < 4; ++h) {
            RGBColor c = (h + v) % 2 == 0 ? RGBColor{0, 0, 0} : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
            SetCPixel(h, v, &c);
        }
    RGBColor red = {0xFFFF, 0, 0};
    SetCPixel(3, 1, &red);
}

TEST_F(CopyBitsTest, StretchReplicatesPixels)
{
    GWorldPtr src = Source(4, 2, Checker);
    Rect from = R(0, 0, 2, 4), to = R(1, 1, 5, 9);  // twice the size
    CopyBits(GetPortBitMapForCopyBits(src), Bits(), &from, &to, srcCopy, nullptr);
    EXPECT_EQ(PortArt(R(0, 0, 6, 10)),
              "..........\n"
              ".##..##...\n"
              ".##..##...\n"
              "...##..??.\n"
              "...##..??.\n"
              "..........\n");
    EXPECT_EQ(Pixel(7, 3), 0xFF0000u);
}

TEST_F(CopyBitsTest, DitherCopyAveragesWhenShrinking)
{
    GWorldPtr src = Source(4, 2, Checker);
    Rect from = R(0, 0, 2, 4), to = R(0, 0, 1, 2);  // half the size: 2 x 2 boxes
    CopyBits(GetPortBitMapForCopyBits(src), Bits(), &from, &to, ditherCopy, nullptr);
    EXPECT_EQ(Pixel(0, 0), 0x808080u);  // two black, two white
    EXPECT_EQ(Pixel(1, 0), 0xBF8080u);  // black, white, white, red
    // srcCopy takes the pixel under each centre instead: (1, 1) and (3, 1).
    to = R(2, 0, 3, 2);
    CopyBits(GetPortBitMapForCopyBits(src), Bits(), &from, &to, srcCopy, nullptr);
    EXPECT_EQ(Pixel(0, 2), 0x000000u);
    EXPECT_EQ(Pixel(1, 2), 0xFF0000u);
}

// Noise whose channels differ, so that an average mixing channels or rounding wrongly shows.
void Noise()
{
    uint32_t seed = 12345;
    for (short v = 0; v < 12; ++v)
        for (short h = 0; h < 12; ++h) {
            auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
            RGBColor c = {uint16_t(next() * 257 & 0xFF00), uint16_t(next() * 257 & 0xFF00), uint16_t(next() * 257 & 0xFF00)};
            c.red |= c.red >> 8, c.green |= c.green >> 8, c.blue |= c.blue >> 8;
            SetCPixel(h, v, &c);
        }
}

// Every shrink averages its boxes exactly, whatever their size: 2 x 2 (halving), 3 x 3, and the
// mixed boxes of 12 into 5, against the average worked out from the source's own pixels.
TEST_F(CopyBitsTest, ShrinkingAveragesEveryBoxExactly)
{
    GWorldPtr src = Source(12, 12, Noise);
    auto source = [&](int h, int v) { return SourcePixel(src, h, v); };
    for (int size : {6, 4, 5}) {
        Rect from = R(0, 0, 12, 12), to = R(0, 0, short(size), short(size));
        CopyBits(GetPortBitMapForCopyBits(src), Bits(), &from, &to, ditherCopy, nullptr);
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                int x0 = x * 12 / size, x1 = (x + 1) * 12 / size, y0 = y * 12 / size, y1 = (y + 1) * 12 / size;
                uint32_t expected = 0;
                for (int shift = 16; shift >= 0; shift -= 8) {
                    int sum = 0, n = (x1 - x0) * (y1 - y0);
                    for (int v = y0; v < y1; v++)
                        for (int h = x0; h < x1; h++) sum += int(source(h, v) >> shift & 0xFF);
                    expected |= uint32_t((sum + n / 2) / n) << shift;
                }
                ASSERT_EQ(expected, Pixel(short(x), short(y))) << size << " at " << x << "," << y;
            }
    }
}

TEST_F(CopyBitsTest, TransparentSkipsTheBackgroundColour)
{
    GWorldPtr src = Source(4, 2, Checker);
    Rect all = R(0, 0, 8, 8);
    RGBColor green = {0, 0xFFFF, 0};
    RGBForeColor(&green);
    PaintRect(&all);
    ForeColor(blackColor);
    Rect from = R(0, 0, 2, 4);
    for (short mode : {short(transparent), short(transparent + ditherCopy)}) {
        Rect to = mode == transparent ? R(0, 0, 2, 4) : R(4, 0, 6, 4);
        // Red as the key colour (as the icon tinting does): red pixels leave the port alone.
        RGBColor red = {0xFFFF, 0, 0};
        RGBBackColor(&red);
        CopyBits(GetPortBitMapForCopyBits(src), Bits(), &from, &to, mode, nullptr);
        BackColor(whiteColor);
        short top = to.top;
        EXPECT_EQ(Pixel(0, top), 0x000000u) << mode;
        EXPECT_EQ(Pixel(1, top), 0xFFFFFFu) << mode;  // white is not the key: copied uncoloured
        EXPECT_EQ(Pixel(3, short(top + 1)), 0x00FF00u) << mode;
    }
    // With the usual white background, white is skipped.
    Rect to = R(2, 0, 4, 4);
    CopyBits(GetPortBitMapForCopyBits(src), Bits(), &from, &to, transparent, nullptr);
    EXPECT_EQ(Pixel(1, 2), 0x00FF00u);
    EXPECT_EQ(Pixel(0, 2), 0x000000u);
}

TEST_F(CopyBitsTest, OneBitSourcesAndColouring)
{
    // A one-bit bit map: 8 x 2, rows 0xF0 and 0x0F.
    uint8_t bits[2] = {0xF0, 0x0F};
    BitMap map = {reinterpret_cast<Ptr>(bits), 1, R(0, 0, 2, 8)};
    Rect from = R(0, 0, 2, 8);
    RGBColor blue = {0, 0, 0xFFFF}, yellow = {0xFFFF, 0xFFFF, 0};
    Rect background = R(0, 0, 10, 10);
    RGBForeColor(&yellow);
    PaintRect(&background);
    RGBForeColor(&blue);
    // srcCopy: set bits in the foreground, clear bits in the background (white).
    Rect to = R(0, 0, 2, 8);
    CopyBits(&map, Bits(), &from, &to, srcCopy, nullptr);
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(5, 0), 0xFFFFFFu);
    // srcOr: set bits only.
    to = R(4, 0, 6, 8);
    CopyBits(&map, Bits(), &from, &to, srcOr, nullptr);
    EXPECT_EQ(Pixel(0, 4), 0x0000FFu);
    EXPECT_EQ(Pixel(5, 4), 0xFFFF00u);
    // A colour source is coloured too: black becomes the foreground.
    GWorldPtr src = Source(4, 2, Checker);
    Rect colourFrom = R(0, 0, 2, 4);
    to = R(7, 0, 9, 4);
    CopyBits(GetPortBitMapForCopyBits(src), Bits(), &colourFrom, &to, ditherCopy, nullptr);
    EXPECT_EQ(Pixel(0, 7), 0x0000FFu);
    EXPECT_EQ(Pixel(1, 7), 0xFFFFFFu);
    ForeColor(blackColor);
}

TEST_F(CopyBitsTest, DeepMaskMixesByGreyLevel)
{
    // The shadow's drawing: black through a grey mask, srcCopy.
    GWorldPtr black = Source(3, 1, [] {
        Rect r = R(0, 0, 1, 3);
        PaintRect(&r);
    });
    GWorldPtr mask = Source(3, 1, [] {
        RGBColor levels[3] = {{0, 0, 0}, {0x8080, 0x8080, 0x8080}, {0xFFFF, 0xFFFF, 0xFFFF}};
        for (short h = 0; h < 3; ++h) SetCPixel(h, 0, &levels[h]);
    });
    Rect all = R(0, 0, 4, 4);
    RGBColor grey = {0xC8C8, 0x6464, 0x0000};
    RGBForeColor(&grey);
    PaintRect(&all);
    ForeColor(blackColor);
    Rect r = R(0, 0, 1, 3), to = R(1, 1, 2, 4);
    CopyDeepMask(GetPortBitMapForCopyBits(black), GetPortBitMapForCopyBits(mask), Bits(), &r, &r, &to, srcCopy, nullptr);
    EXPECT_EQ(Pixel(1, 1), 0x000000u);  // mask 0: the source
    EXPECT_EQ(Pixel(2, 1), 0x643200u);  // mask 128: about half
    EXPECT_EQ(Pixel(3, 1), 0xC86400u);  // mask 255: unchanged
    // The mask's rectangle lies elsewhere in its map than the source's in its own: the mask pixel
    // read is the one at the same place of the mask's rectangle.
    GWorldPtr shifted = Source(4, 2, [] {
        RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
        RGBColor levels[3] = {{0xFFFF, 0xFFFF, 0xFFFF}, {0x8080, 0x8080, 0x8080}, {0, 0, 0}};
        for (short h = 0; h < 4; ++h) SetCPixel(h, 0, &white);
        for (short h = 0; h < 3; ++h) SetCPixel(short(h + 1), 1, &levels[h]);
    });
    Rect maskAt = R(1, 1, 2, 4);
    to = R(2, 1, 3, 4);
    CopyDeepMask(GetPortBitMapForCopyBits(black), GetPortBitMapForCopyBits(shifted), Bits(), &r, &maskAt, &to, srcCopy,
                 nullptr);
    EXPECT_EQ(Pixel(1, 2), 0xC86400u);
    EXPECT_EQ(Pixel(2, 2), 0x643200u);
    EXPECT_EQ(Pixel(3, 2), 0x000000u);
    // CopyMask with a one-bit mask copies where the mask is set.
    uint8_t maskBits[1] = {0xA0};
    BitMap oneBit = {reinterpret_cast<Ptr>(maskBits), 1, R(0, 0, 1, 3)};
    to = R(3, 0, 4, 3);
    CopyMask(GetPortBitMapForCopyBits(black), &oneBit, Bits(), &r, &r, &to);
    EXPECT_EQ(Pixel(0, 3), 0x000000u);
    EXPECT_EQ(Pixel(1, 3), 0xC86400u);
    EXPECT_EQ(Pixel(2, 3), 0x000000u);
}

// A one-bit mask whose rectangle starts two pixels into its map: each source pixel under a set
// bit of the same place in the mask's rectangle is copied, the others leave the destination.
TEST_F(CopyBitsTest, OneBitMaskPicksThePixelsAtItsOwnPlace)
{
    GWorldPtr src = Source(6, 2, Noise);
    Rect all = R(0, 0, 4, 8);
    RGBColor grey = {0x4040, 0x4040, 0x4040};
    RGBForeColor(&grey);
    PaintRect(&all);
    ForeColor(blackColor);
    const uint8_t rows[2] = {0xB4, 0x6C};  // bits 2..7: 1 1 0 1 0 0, then 1 0 1 1 0 0
    BitMap oneBit = {reinterpret_cast<Ptr>(const_cast<uint8_t*>(rows)), 1, R(0, 0, 2, 8)};
    Rect from = R(0, 0, 2, 6), maskAt = R(0, 2, 2, 8), to = R(1, 1, 3, 7);
    CopyMask(GetPortBitMapForCopyBits(src), &oneBit, Bits(), &from, &maskAt, &to);
    for (short v = 0; v < 2; ++v)
        for (short h = 0; h < 6; ++h) {
            const bool set = (rows[v] >> (7 - (h + 2))) & 1;
            EXPECT_EQ(set ? SourcePixel(src, h, v) : 0x404040u, Pixel(short(h + 1), short(v + 1))) << h << "," << v;
        }
}

TEST_F(CopyBitsTest, ClippedByThePortAndTheMaskRegion)
{
    GWorldPtr src = Source(8, 8, [] {
        Rect r = R(0, 0, 8, 8);
        PaintRect(&r);
    });
    Rect clip = R(0, 0, 8, 4);
    ClipRect(&clip);
    RgnHandle mask = NewRgn();
    SetRectRgn(mask, 2, 0, 8, 8);
    Rect all = R(0, 0, 8, 8);
    CopyBits(GetPortBitMapForCopyBits(src), Bits(), &all, &all, srcCopy, mask);
    EXPECT_EQ(PortArt(R(0, 0, 1, 8)), "..##....\n");
    DisposeRgn(mask);
}

TEST_F(CopyBitsTest, OverlappingCopyInsideOneWorld)
{
    Rect r = R(0, 0, 1, 3);
    PaintRect(&r);
    Rect from = R(0, 0, 1, 6), to = R(0, 2, 1, 8);
    CopyBits(Bits(), Bits(), &from, &to, srcCopy, nullptr);
    EXPECT_EQ(PortArt(R(0, 0, 1, 8)), "#####...\n");
}

TEST_F(CopyBitsTest, OtherDepthsConvertColours)
{
    for (short depth : {short(8), short(16)}) {
        GWorldPtr src = Source(4, 2, Checker, depth);
        Rect from = R(0, 0, 2, 4);
        CopyBits(GetPortBitMapForCopyBits(src), Bits(), &from, &from, srcCopy, nullptr);
        EXPECT_EQ(PortArt(R(0, 0, 2, 4)), "#.#.\n.#.?\n") << depth;
        EXPECT_EQ(Pixel(3, 1), 0xFF0000u) << depth;
        // And back into a world of that depth.
        GWorldPtr dst = Source(4, 2, [] {}, depth);
        CGrafPtr current;
        GetGWorld(&current, nullptr);
        SetGWorld(dst, nullptr);
        CopyBits(Bits(), GetPortBitMapForCopyBits(dst), &from, &from, srcCopy, nullptr);
        EXPECT_EQ(PortArt(R(0, 0, 2, 4)), "#.#.\n.#.?\n") << depth;
        SetGWorld(current, nullptr);
    }
}

TEST_F(CopyBitsTest, ScrollRectMovesPixelsAndReturnsTheUncoveredArea)
{
    Rect mark = R(2, 2, 4, 4);
    PaintRect(&mark);
    Rect area = R(0, 0, 8, 8);
    RgnHandle update = NewRgn();
    ScrollRect(&area, 3, -1, update);
    EXPECT_EQ(PortArt(R(0, 0, 8, 9)),
              ".........\n"
              ".....##..\n"
              ".....##..\n"
              ".........\n"
              ".........\n"
              ".........\n"
              ".........\n"
              ".........\n");
    // The uncovered area: the three left columns and the bottom row of the rectangle.
    RgnHandle expected = NewRgn();
    RgnHandle row = NewRgn();
    SetRectRgn(expected, 0, 0, 3, 8);
    SetRectRgn(row, 0, 7, 8, 8);
    UnionRgn(expected, row, expected);
    EXPECT_TRUE(EqualRgn(update, expected));
    // Pixels scrolled out of the rectangle are lost, pixels outside it untouched.
    MakeWorld(32, 40, 32);
    Rect outside = R(0, 10, 2, 12);
    PaintRect(&outside);
    Rect band = R(0, 0, 2, 8);
    PaintRect(&band);
    ScrollRect(&band, 4, 0, nullptr);
    EXPECT_EQ(PortArt(R(0, 0, 1, 12)), "....####..##\n");
    DisposeRgn(update);
    DisposeRgn(expected);
    DisposeRgn(row);
}
}  // namespace
