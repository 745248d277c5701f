// BMP pictures: headers, palettes, row orders, pixel depths, RLE8 and RLE4, and damaged files.
#include "platform/images/bmp.h"

#include "platform/core/memory.h"
#include "platform/graphics/offscreens.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
void Le(std::string& s, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// A BMP file: the headers, `palette` (0xRRGGBB entries), then `pixels` as given.
struct BmpSpec {
    int32_t width = 2;
    int32_t height = 2;
    uint16_t bits = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> palette;
    uint32_t coloursUsed = 0;  // 0: the palette's size is written when it is given
    uint32_t headerSize = 40;
    std::string gap;           // bytes between the palette and the pixels (the offset says so)
    std::string pixels;
};

std::string Bmp(const BmpSpec& b)
{
    std::string info;
    Le(info, b.headerSize, 4);
    Le(info, uint32_t(b.width), 4);
    Le(info, uint32_t(b.height), 4);
    Le(info, 1, 2);
    Le(info, b.bits, 2);
    Le(info, b.compression, 4);
    Le(info, uint32_t(b.pixels.size()), 4);
    Le(info, 2835, 4);
    Le(info, 2835, 4);
    Le(info, b.coloursUsed != 0 ? b.coloursUsed : uint32_t(b.palette.size()), 4);
    Le(info, 0, 4);
    info.resize(b.headerSize, '\0');
    for (uint32_t c : b.palette) {
        info += char(c & 0xFF);
        info += char((c >> 8) & 0xFF);
        info += char((c >> 16) & 0xFF);
        info += '\0';
    }
    std::string file = "BM";
    uint32_t offset = uint32_t(14 + info.size() + b.gap.size());
    Le(file, uint32_t(offset + b.pixels.size()), 4);
    Le(file, 0, 4);
    Le(file, offset, 4);
    return file + info + b.gap + b.pixels;
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += char(v);
    return s;
}

struct Decoded {
    GWorldPtr world = nullptr;
    char error[kTailleErreurBMP] = {};
    explicit Decoded(const std::string& file) { world = DecodeBMPToOffscreen(file.data(), long(file.size()), error); }
    ~Decoded() { QorbClosePortOffscreen(world); }
    uint32_t at(int x, int y) const
    {
        long rowBytes = 0;
        Ptr base = QorbGetInfoOffscreen(world, nullptr, &rowBytes, nullptr);
        return reinterpret_cast<const uint32_t*>(base + long(y) * rowBytes)[x] & 0xFFFFFF;
    }
    Rect bounds() const
    {
        Rect r = {0, 0, 0, 0};
        QorbGetInfoOffscreen(world, &r, nullptr, nullptr);
        return r;
    }
};

const std::vector<uint32_t> kFour = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

TEST(BmpDecoding, TwentyFourBitRowsGoBottomUpOrTopDownBySign)
{
    // Two rows of two pixels, each row padded to 8 bytes; the first stored row is red, blue.
    std::string rows = Bytes({0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0});
    BmpSpec spec;
    spec.pixels = rows;
    Decoded up(Bmp(spec));
    ASSERT_NE(up.world, nullptr) << up.error;
    EXPECT_EQ(up.at(0, 1), 0xFF0000u) << "positive height: the first stored row is the bottom one";
    EXPECT_EQ(up.at(1, 1), 0x0000FFu);
    EXPECT_EQ(up.at(0, 0), 0x00FF00u);
    EXPECT_EQ(up.at(1, 0), 0xFFFF00u);
    spec.height = -2;
    Decoded down(Bmp(spec));
    ASSERT_NE(down.world, nullptr) << down.error;
    EXPECT_EQ(down.at(0, 0), 0xFF0000u) << "negative height: the first stored row is the top one";
    EXPECT_EQ(down.at(1, 1), 0xFFFF00u);
}

TEST(BmpDecoding, IndexedAndThirtyTwoBitDepths)
{
    struct Case {
        const char* what;
        uint16_t bits;
        int32_t width;
        std::string row;  // one row, padded
        std::vector<uint32_t> expected;
    };
    std::vector<Case> cases = {
        {"1 bit, most significant first", 1, 10, Bytes({0xA0, 0x40, 0, 0}),
         {0xFF0000, 0, 0xFF0000, 0, 0, 0, 0, 0, 0, 0xFF0000}},
        {"4 bits, odd width uses (w + 1) / 2 bytes", 4, 3, Bytes({0x12, 0x30, 0, 0}), {0xFF0000, 0x00FF00, 0x0000FF}},
        {"8 bits", 8, 3, Bytes({3, 2, 1, 0}), {0x0000FF, 0x00FF00, 0xFF0000}},
        {"32 bits ignore the fourth byte", 32, 2, Bytes({1, 2, 3, 99, 0x30, 0x20, 0x10, 0}), {0x030201, 0x102030}},
    };
    for (const Case& c : cases) {
        BmpSpec spec;
        spec.bits = c.bits;
        spec.width = c.width;
        spec.height = 1;
        if (c.bits <= 8) spec.palette = c.bits == 1 ? std::vector<uint32_t>{0x000000, 0xFF0000} : kFour;
        spec.pixels = c.row;
        Decoded d(Bmp(spec));
        ASSERT_NE(d.world, nullptr) << c.what << ": " << d.error;
        EXPECT_EQ(d.bounds().right, c.width) << c.what;
        for (size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(d.at(int(x), 0), c.expected[x]) << c.what << " x " << x;
    }
}

TEST(BmpDecoding, PaletteCountsAndIndexesPastThePalette)
{
    // An 8-bit picture whose colours-used field says 2: index 7 takes the last entry.
    BmpSpec spec;
    spec.bits = 8;
    spec.width = 3;
    spec.height = 1;
    spec.palette = {0x112233, 0x445566};
    spec.pixels = Bytes({0, 1, 7, 0});
    Decoded d(Bmp(spec));
    ASSERT_NE(d.world, nullptr) << d.error;
    EXPECT_EQ(d.at(0, 0), 0x112233u);
    EXPECT_EQ(d.at(2, 0), 0x445566u);

    // A palette-less 24-bit picture converts directly.
    BmpSpec direct;
    direct.width = 1;
    direct.height = 1;
    direct.pixels = Bytes({9, 8, 7, 0});
    Decoded e(Bmp(direct));
    ASSERT_NE(e.world, nullptr) << e.error;
    EXPECT_EQ(e.at(0, 0), 0x070809u);
}

TEST(BmpDecoding, NewerHeadersAndPixelOffsetsAreHonoured)
{
    BmpSpec spec;
    spec.bits = 8;
    spec.width = 1;
    spec.height = 1;
    spec.headerSize = 108;
    spec.palette = kFour;
    spec.pixels = Bytes({2, 0, 0, 0});
    Decoded v4(Bmp(spec));
    ASSERT_NE(v4.world, nullptr) << v4.error;
    EXPECT_EQ(v4.at(0, 0), 0x00FF00u) << "the 68 extra header bytes are skipped before the palette";

    spec.headerSize = 40;
    spec.gap = std::string(12, '\x7F');  // as bit-field masks would be
    Decoded gap(Bmp(spec));
    ASSERT_NE(gap.world, nullptr) << gap.error;
    EXPECT_EQ(gap.at(0, 0), 0x00FF00u) << "the pixels start where the file header says";
}

TEST(BmpDecoding, Rle8RunsLiteralsDeltasAndEarlyEnd)
{
    BmpSpec spec;
    spec.bits = 8;
    spec.compression = 1;
    spec.width = 4;
    spec.height = -4;  // top-down, so that buffer row y is picture row y
    spec.palette = kFour;
    spec.pixels = Bytes({
        3, 1,           // three of colour 1
        0, 0,           // end of row
        0, 3, 2, 3, 1,  // three literals (2, 3, 1), then a pad byte to the even offset
        0,
        0, 0,           // end of row
        0, 2, 1, 1,     // delta: one right, one down
        9, 2,           // a run of 9 cut at the row's end
        0, 1,           // end of picture: the last row stays colour 0
        5, 3,           // never read
    });
    Decoded d(Bmp(spec));
    ASSERT_NE(d.world, nullptr) << d.error;
    const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, K = 0;
    std::vector<std::vector<uint32_t>> want = {{R, R, R, K}, {G, B, R, K}, {K, K, K, K}, {K, G, G, G}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(d.at(x, y), want[size_t(y)][size_t(x)]) << x << "," << y;
}

TEST(BmpDecoding, Rle4NibblesHighFirst)
{
    BmpSpec spec;
    spec.bits = 4;
    spec.compression = 2;
    spec.width = 5;
    spec.height = -2;
    spec.palette = kFour;
    spec.pixels = Bytes({
        5, 0x12,           // 1 2 1 2 1
        0, 0,
        0, 3, 0x32, 0x10,  // literals 3 2 1 (two bytes, already even)
        0, 1,
    });
    Decoded d(Bmp(spec));
    ASSERT_NE(d.world, nullptr) << d.error;
    const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, K = 0;
    std::vector<std::vector<uint32_t>> want = {{R, G, R, G, R}, {B, G, R, K, K}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(d.at(x, y), want[size_t(y)][size_t(x)]) << x << "," << y;
}

TEST(BmpDecoding, RefusalsLeaveTheirMessage)
{
    struct Case {
        const char* what;
        std::string file;
        const char* message;
    };
    BmpSpec sixteen;
    sixteen.bits = 16;
    sixteen.pixels = std::string(8, '\0');
    BmpSpec truncated;
    truncated.pixels = std::string(10, '\0');  // two rows need 16 bytes
    BmpSpec huge;
    huge.width = 100000;
    huge.height = 100000;
    BmpSpec empty;
    empty.width = 0;
    BmpSpec shortHeader;
    shortHeader.headerSize = 12;
    BmpSpec deepRuns;  // run-length coded at 32768 bits a pixel: its expansion would take gigabytes
    deepRuns.width = 4000;
    deepRuns.height = 4000;
    deepRuns.bits = 32768;
    deepRuns.compression = 1;
    deepRuns.pixels = std::string(4, '\0');
    BmpSpec deepRle8;
    deepRle8.bits = 24;
    deepRle8.compression = 1;
    deepRle8.pixels = std::string(4, '\0');
    std::string good = Bmp(BmpSpec{2, 2, 24, 0, {}, 0, 40, "", std::string(16, '\0')});
    std::vector<Case> cases = {
        {"16-bit pictures", Bmp(sixteen), "Can't draw a 16 bits BMP to 24-bits"},
        {"not BM", "XM" + good.substr(2), "BMP: Bad header."},
        {"file header cut", good.substr(0, 10), "BMP: Bad header."},
        {"info header cut", good.substr(0, 30), "Can't extract bitMapInfo."},
        {"short header form", Bmp(shortHeader), "Can't extract bitMapInfo."},
        {"pixels cut", Bmp(truncated), "BMP: Truncated pixel data."},
        {"too large", Bmp(huge), "BMP: Bad size 100000 x 100000."},
        {"no width", Bmp(empty), "BMP: Bad size 0 x 2."},
        {"runs of a depth they cannot have", Bmp(deepRuns), "Can't draw a 32768 bits BMP to 24-bits"},
        {"RLE8 at 24 bits", Bmp(deepRle8), "Can't draw a 24 bits BMP to 24-bits"},
    };
    for (const Case& c : cases) {
        Decoded d(c.file);
        EXPECT_EQ(d.world, nullptr) << c.what;
        EXPECT_STREQ(d.error, c.message) << c.what;
    }
    BmpSpec palette;
    palette.bits = 8;
    palette.palette = kFour;
    std::string cut = Bmp(palette).substr(0, 14 + 40 + 6);
    Decoded p(cut);
    EXPECT_STREQ(p.error, "Can't extract bitMapInfo.") << "palette cut";
}

TEST(BmpDecoding, EveryPrefixOfEveryKindFailsCleanly)
{
    std::vector<std::string> files;
    BmpSpec rle8;
    rle8.bits = 8;
    rle8.compression = 1;
    rle8.width = 4;
    rle8.height = 3;
    rle8.palette = kFour;
    rle8.pixels = Bytes({4, 1, 0, 0, 0, 4, 1, 2, 3, 0, 0, 0, 0, 2, 200, 200, 0, 1});
    files.push_back(Bmp(rle8));
    BmpSpec rle4 = rle8;
    rle4.bits = 4;
    rle4.compression = 2;
    files.push_back(Bmp(rle4));
    BmpSpec plain;
    plain.bits = 4;
    plain.width = 7;
    plain.height = 3;
    plain.palette = kFour;
    plain.pixels = std::string(12, '\x21');
    files.push_back(Bmp(plain));
    long before = LiveBlockCount();
    for (const std::string& file : files) {
        for (size_t cut = 0; cut <= file.size(); ++cut) {
            Decoded d(file.substr(0, cut));
            if (d.world == nullptr) {
                EXPECT_NE(d.error[0], 0) << cut;
            }
        }
        // RLE streams are read to their end, cut or not; uncompressed ones need every row.
        Decoded whole(file);
        EXPECT_NE(whole.world, nullptr) << whole.error;
    }
    EXPECT_EQ(LiveBlockCount(), before) << "every temporary block is freed";
}

TEST(BmpDecoding, AllocationFailuresAreReported)
{
    BmpSpec rle8;
    rle8.bits = 8;
    rle8.compression = 1;
    rle8.width = 4;
    rle8.height = 2;
    rle8.palette = kFour;
    rle8.pixels = Bytes({0, 1});
    std::string file = Bmp(rle8);
    FailAllocationsAfter(1);  // the header block, then the expansion buffer fails
    Decoded d(file);
    StopAllocationFailure();
    EXPECT_EQ(d.world, nullptr);
    EXPECT_STREQ(d.error, "Can't decompress RLE8 : not enough memory");
    FailAllocationsAfter(0);
    Decoded e(file);
    StopAllocationFailure();
    EXPECT_STREQ(e.error, "Can't extract bitMapInfo.");
}

TEST(BmpDrawing, DrawBMPCopiesIntoTheDestinationOfTheCurrentPort)
{
    GWorldPtr port = nullptr;
    Rect bounds = {0, 0, 8, 8};
    ASSERT_EQ(NewGWorld(&port, 32, &bounds, nullptr, nullptr, 0), noErr);
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetGWorld(port, nullptr);
    BmpSpec spec;
    spec.bits = 1;
    spec.width = 2;
    spec.height = 1;
    spec.palette = {0x000000, 0xFFFFFF};
    spec.pixels = Bytes({0x40, 0, 0, 0});  // black, white
    std::string file = Bmp(spec);
    Handle h = NewHandleMem(uint32_t(file.size()), FourCC('t', 'e', 's', 't'));
    std::memcpy(*h, file.data(), file.size());
    char error[kTailleErreurBMP] = "stale";
    Rect destination = {2, 2, 6, 6};
    EXPECT_TRUE(DrawBMP(h, &destination, 0, error, 0));
    EXPECT_EQ(error[0], 0) << "the buffer is cleared on entry";
    RGBColor c;
    GetCPixel(2, 2, &c);
    EXPECT_EQ(c.red, 0) << "the left half is the black pixel, stretched";
    GetCPixel(5, 5, &c);
    EXPECT_EQ(c.red, 0xFFFF);
    GetCPixel(1, 1, &c);
    EXPECT_EQ(c.red, 0xFFFF) << "outside the destination";
    (*h)[0] = 'X';
    EXPECT_FALSE(DrawBMP(h, &destination, 0, error, 0));
    EXPECT_STREQ(error, "BMP: Bad header.");
    EXPECT_FALSE(DrawBMP(nullptr, &destination, 0, error, 0));
    DisposeHandleMem(h);
    SetPort(saved);
    DisposeGWorld(port);
}
}  // namespace
