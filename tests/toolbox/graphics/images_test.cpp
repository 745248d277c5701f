// The image importers and exporters, and colour icons read from 'cicn' bytes.
#include "toolbox/graphics/images.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>
#include <gif_lib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Exercises the image encoders and decoders on bytes held in memory, with 32-bit GWorlds as source
// and target. World owns one such GWorld and gives direct access to its pixels as 0xAARRGGBB
// numbers. Encode runs an exporter into a temporary file and hands back the bytes, which the tests
// decode and compare, or cut and alter first to see them refused. The icon tests build their bytes
// field by field, then plot the result into a World made the current port. Tests that change the
// port put the saved one back before their World goes out of scope.
struct World {
    GWorldPtr world = nullptr;
    World(short width, short height)
    {
        // A Rect lists top, left, bottom, right, so height comes before width here, the reverse of
        // the constructor's arguments.
        Rect bounds = {0, 0, height, width};
        EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    }
    // The world belongs to this object. A copy would dispose of it a second time, so helpers take
    // a World by reference.
    ~World() { DisposeGWorld(world); }
    PixMapHandle map() const { return GetGWorldPixMap(world); }
    // Steps down by the map's own row length, which may exceed four bytes per pixel, after
    // clearing the flag in its top bit. x and y must lie inside the bounds, and the reference is
    // good only while the World lives.
    uint32_t& at(int x, int y) const
    {
        PixMap& pm = **map();
        return reinterpret_cast<uint32_t*>(pm.baseAddr + long(y) * (pm.rowBytes & 0x7FFF))[x];
    }
};

// A 6 x 5 image of four flat colours in quarters, a transparent pixel and a half-transparent one.
void Paint(const World& w)
{
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            w.at(x, y) = x < 3 ? (y < 2 ? 0xFFFF0000u : 0xFF00FF00u) : (y < 2 ? 0xFF0000FFu : 0xFF202020u);
    // The two special pixels sit side by side in the bottom right corner. The round trip treats
    // (5, 4) and (4, 4) apart from the rest, so moving them means changing that test too.
    w.at(5, 4) = 0x00000000u;
    w.at(4, 4) = 0x80FF8000u;
}

std::string Encode(QDImageFormat format, const World& w, int quality = 90)
{
    // A temporary file vanishes when closed, so nothing is left on disk.
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(QDEncodeImage(format, w.map(), quality, f), noErr);
    std::fflush(f);
    // The length is found by seeking to the end; the file must be wound back before it is read.
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::string bytes(size_t(size), '\0');
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

// Gives the largest difference in any of the four bytes, alpha included. 0xFF102030 against
// 0xFF112530 differs by 0, 1, 5 and 0, so the result is 5.
int ChannelDistance(uint32_t a, uint32_t b)
{
    int largest = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        largest = std::max(largest, d);
    }
    return largest;
}

// One format with what its round trip may lose. The tolerance is the largest ChannelDistance
// allowed for a pixel, so 0 demands the exact value.
struct FormatCase {
    QDImageFormat format;
    const char* name;
    int tolerance;     // JPEG is lossy
    bool keepsAlpha;   // PNG and TIFF keep it; GIF only keeps "transparent or not"
};

class ImageRoundTrip : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ImageRoundTrip, DecodesWhatWasWritten)
{
    const FormatCase& c = GetParam();
    World source(6, 5);
    Paint(source);
    std::string bytes = Encode(c.format, source);
    // The bytes must be recognised from their content alone, as no format is passed to the calls
    // that follow.
    ASSERT_EQ(QDSniffImage(bytes.data(), bytes.size()), c.format);
    short width = 0, height = 0;
    ASSERT_EQ(QDImageNaturalSize(bytes.data(), bytes.size(), &width, &height), noErr);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 5);
    World decoded(8, 6);  // larger than the image: the rest stays as it was
    ASSERT_EQ(QDDecodeImage(bytes.data(), bytes.size(), decoded.map()), noErr);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            uint32_t want = source.at(x, y), got = decoded.at(x, y);
            if (x == 4 && y == 4 && !c.keepsAlpha) continue;  // partial alpha is not kept
            // For the clear pixel only alpha is checked, since its colour does not show. JPEG has
            // no alpha, so there the pixel is passed over.
            if (x == 5 && y == 4) {
                if (c.keepsAlpha || c.format == kQDImageGIF) {
                    EXPECT_EQ(got >> 24, 0u) << c.name;
                }
                continue;
            }
            EXPECT_LE(ChannelDistance(want, got), c.tolerance)
                << c.name << " at " << x << "," << y << " got " << std::hex << got;
        }
    // A fresh world is opaque white, so a pixel outside the 6 x 5 image must still be that.
    EXPECT_EQ(decoded.at(7, 5), 0xFFFFFFFFu) << "outside the image";
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, ImageRoundTrip,
                         ::testing::Values(FormatCase{kQDImagePNG, "png", 0, true},
                                           FormatCase{kQDImageTIFF, "tiff", 1, true},
                                           FormatCase{kQDImageGIF, "gif", 0, false},
                                           FormatCase{kQDImageJPEG, "jpeg", 60, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageExport, BmpIsBottomUpTwentyFourBit)
{
    World source(3, 2);
    source.at(0, 0) = 0xFF112233u;
    source.at(0, 1) = 0xFFAABBCCu;
    std::string bytes = Encode(kQDImageBMP, source);
    // A header of 54 bytes, then two rows. Three pixels take 9 bytes, and BMP pads rows to a
    // multiple of four, which makes 12.
    ASSERT_EQ(bytes.size(), 54u + 2 * 12);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bytes[28]), 24);
    // The first stored row is the bottom one, blue first.
    EXPECT_EQ(uint8_t(bytes[54]), 0xCC);
    // Byte 56 is the third of the bottom row's first pixel, the red of 0xAABBCC. Byte 66 is 54 +
    // 12, where the top row starts with the blue of 0x112233.
    EXPECT_EQ(uint8_t(bytes[56]), 0xAA);
    EXPECT_EQ(uint8_t(bytes[66]), 0x33);
}

TEST(ImageExport, ManyColoursGoToAGifCube)
{
    // 32 reds times 16 greens make 512 different colours, twice what a GIF palette can hold, so an
    // exact result is impossible and the comparison allows a distance of 26.
    World source(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            source.at(x, y) = 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 16) << 8 | 0x40;
    std::string bytes = Encode(kQDImageGIF, source);
    World decoded(32, 16);
    ASSERT_EQ(QDDecodeImage(bytes.data(), bytes.size(), decoded.map()), noErr);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_LE(ChannelDistance(source.at(x, y), decoded.at(x, y)), 26);
}

// An interlaced GIF of 2 x 9 pixels written with the library: row y has colour y, and colour 3
// is transparent.
std::string InterlacedGif()
{
    FILE* f = std::tmpfile();
    int error = 0;
    // The library closes the descriptor it was given, so it gets a duplicate and `f` stays open
    // for reading the bytes back.
    GifFileType* gif = EGifOpenFileHandle(dup(fileno(f)), &error);
    GifColorType colours[16];
    // Blue is the index itself, so a decoded pixel tells which row it came from.
    for (int i = 0; i < 16; ++i) colours[i] = {GifByteType(i * 16), GifByteType(255 - i * 16), GifByteType(i)};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    EXPECT_EQ(EGifPutScreenDesc(gif, 2, 9, 4, 0, map), GIF_OK);
    GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, 0, 3};
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    // A graphics control extension applies to the image after it, so it has to be written before
    // the image descriptor.
    EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension), GIF_OK);
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, 2, 9, true, nullptr), GIF_OK);
    // Interlaced order: rows 0 and 8, then 4, then 2 and 6, then the odd rows.
    for (int row : {0, 8, 4, 2, 6, 1, 3, 5, 7}) {
        GifPixelType line[2] = {GifPixelType(row), GifPixelType(row)};
        EXPECT_EQ(EGifPutLine(gif, line, 2), GIF_OK);
    }
    // Closing writes the trailer and flushes, so it must come before the length is measured.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(map);
    std::fseek(f, 0, SEEK_END);
    std::string bytes(size_t(std::ftell(f)), '\0');
    std::fseek(f, 0, SEEK_SET);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

TEST(ImageImport, InterlacedGifRowsLandInPlaceAndTheTransparentIndexIsClear)
{
    std::string bytes = InterlacedGif();
    World decoded(2, 9);
    ASSERT_EQ(QDDecodeImage(bytes.data(), bytes.size(), decoded.map()), noErr);
    for (int y = 0; y < 9; ++y) {
        // Row 3 must be zero throughout, colour as well as alpha. Row 2, for example, must be
        // 0xFF20DF02.
        uint32_t want = y == 3 ? 0u : 0xFF000000u | uint32_t(y * 16) << 16 | uint32_t(255 - y * 16) << 8 | uint32_t(y);
        EXPECT_EQ(decoded.at(1, y), want) << "row " << y;
    }
}

TEST(ImageImport, DamagedAndTruncatedDataFailCleanly)
{
    World source(6, 5);
    Paint(source);
    for (QDImageFormat format : {kQDImagePNG, kQDImageJPEG, kQDImageGIF, kQDImageTIFF}) {
        std::string bytes = Encode(format, source);
        World target(6, 5);
        // Every cut keeps the format's signature or loses it; none may read past its data.
        // (The last bytes may be a trailer that holds no pixels.)
        for (size_t cut = 0; cut + 12 < bytes.size(); cut += std::max<size_t>(1, bytes.size() / 40)) {
            // The part gets a buffer of just its own length, so a read past the cut leaves the
            // buffer instead of finding the rest of the image.
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
            EXPECT_NE(QDDecodeImage(part.data(), part.size(), target.map()), noErr) << format << " cut at " << cut;
        }
        // Flipped bytes may still decode to something, but never crash.
        for (size_t at = 0; at < bytes.size(); at += 7) {
            std::string damaged = bytes;
            damaged[at] = char(damaged[at] ^ 0x5A);
            // The result is ignored on purpose: a changed byte in pixel data may still give a
            // valid image.
            QDDecodeImage(damaged.data(), damaged.size(), target.map());
        }
    }
    EXPECT_EQ(QDDecodeImage("not an image", 12, source.map()), kQDImageFormatErr);
    // Without data the output pointers may be null as well.
    EXPECT_EQ(QDImageNaturalSize(nullptr, 0, nullptr, nullptr), kQDImageFormatErr);
}

TEST(ImageImport, RefusesImagesPastTheSizeLimit)
{
    // A PNG header claiming 20000 x 20000 pixels.
    World source(1, 1);
    std::string bytes = Encode(kQDImagePNG, source);
    // In a PNG the width stands at bytes 16 to 19 and the height at 20 to 23, high byte first;
    // 0x4E20 is 20,000.
    bytes[16] = 0;
    bytes[17] = 0;
    bytes[18] = 0x4E;
    bytes[19] = 0x20;
    bytes[20] = 0;
    bytes[21] = 0;
    bytes[22] = 0x4E;
    bytes[23] = 0x20;
    // A header whose checksum is right, so that only the size is wrong.
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17));
    // The checksum covers the chunk's type and its 13 data bytes, 17 from byte 12 on, and is
    // stored behind them at byte 29, high byte first.
    for (int i = 0; i < 4; ++i) bytes[29 + size_t(i)] = char(crc >> (24 - 8 * i));
    short width = 0, height = 0;
    // The signature is still that of a PNG, so the error speaks of the data and not of an unknown
    // format.
    EXPECT_EQ(QDImageNaturalSize(bytes.data(), bytes.size(), &width, &height), kQDImageDataErr);
    World target(4, 4);
    EXPECT_EQ(QDDecodeImage(bytes.data(), bytes.size(), target.map()), kQDImageDataErr);
    bytes[18] = 0;  // 32 x 20000: within the pixel count, past the side
    bytes[19] = 32;
    // The header changed again, so its checksum must follow; otherwise the refusal could come from
    // the checksum and say nothing about the side.
    crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17));
    for (int i = 0; i < 4; ++i) bytes[29 + size_t(i)] = char(crc >> (24 - 8 * i));
    EXPECT_EQ(QDImageNaturalSize(bytes.data(), bytes.size(), &width, &height), kQDImageDataErr);
}

// ---- Colour icons ----

void Put16(std::string& s, int v)
{
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}
void Put32(std::string& s, long v)
{
    Put16(s, int((v >> 16) & 0xFFFF));
    Put16(s, int(v & 0xFFFF));
}

// A 4 x 2 icon of 2-bit pixels: red, green, blue, red / blue, ..., with the last pixel masked out.
std::string SmallIcon()
{
    std::string s;
    Put32(s, 0);
    // Four pixels of 2 bits fill one byte, rounded up to an even row length of 2. The top bit
    // marks a pixel map.
    Put16(s, 0x8002);  // 2 row bytes
    Put16(s, 0); Put16(s, 0); Put16(s, 2); Put16(s, 4);
    Put16(s, 0); Put16(s, 0); Put32(s, 0); Put32(s, 0x00480000); Put32(s, 0x00480000);
    // The second value here is the pixel size, at bytes 32 and 33 of the icon; the test of
    // malformed data overwrites it by that offset.
    Put16(s, 0); Put16(s, 2); Put16(s, 1); Put16(s, 2); Put32(s, 0); Put32(s, 0); Put32(s, 0);
    // Two plain bitmap headers, the mask's and then the one-bit map's, each with its own row
    // length and bounds.
    for (int map = 0; map < 2; ++map) {
        Put32(s, 0);
        Put16(s, 2);
        Put16(s, 0); Put16(s, 0); Put16(s, 2); Put16(s, 4);
    }
    Put32(s, 0);
    s += std::string("\xF0\x00\xE0\x00", 4);  // mask: all of row 0, three pixels of row 1
    s += std::string("\x00\x00\x00\x00", 4);  // one-bit map
    // A colour table stores its count less one, so 2 means three entries. An entry is its index,
    // then red, green and blue of 16 bits each.
    Put32(s, 0); Put16(s, 0); Put16(s, 2);    // three colours
    Put16(s, 0); Put16(s, 0xFFFF); Put16(s, 0); Put16(s, 0);
    Put16(s, 1); Put16(s, 0); Put16(s, 0xFFFF); Put16(s, 0);
    Put16(s, 2); Put16(s, 0); Put16(s, 0); Put16(s, 0xFFFF);
    // The colour pixels come last, after the table, two bits each: 0x18 is 00 01 10 00.
    s += std::string("\x18\x00\x80\x00", 4);  // 0 1 2 0 / 2 0 0 0
    return s;
}

TEST(ColourIcons, ReadsTheClassicLayoutAndPlotsThroughItsMask)
{
    std::string bytes = SmallIcon();
    CIconHandle icon = QDNewCIconFromData(bytes.data(), bytes.size());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ((**icon).iconPMap.bounds.right, 4);
    EXPECT_EQ((**icon).iconPMap.bounds.bottom, 2);
    World port(12, 4);
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetGWorld(port.world, nullptr);
    Rect r = {0, 0, 2, 4};
    PlotCIcon(&r, icon);
    // Columns 4 to 11 and rows 0 to 3, twice the icon's size, so a pixel (x, y) there shows the
    // icon's ((x - 4) / 2, y / 2).
    Rect doubled = {0, 4, 4, 12};
    PlotCIcon(&doubled, icon);
    // `port` is disposed of when the test ends, so it must not stay current.
    SetPort(saved);
    // Only the colour is compared; the top byte is masked off.
    EXPECT_EQ(port.at(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(port.at(1, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(port.at(2, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(port.at(0, 1) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(port.at(3, 1) & 0xFFFFFF, 0xFFFFFFu) << "masked out";
    EXPECT_EQ(port.at(6, 0) & 0xFFFFFF, 0x00FF00u) << "stretched twice";
    EXPECT_EQ(port.at(11, 3) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(port.at(4, 2) & 0xFFFFFF, 0x0000FFu);
    // (8, 2) comes from the icon's (2, 1), which has index 0, red. (11, 3) above comes from the
    // masked pixel (3, 1) and stays white.
    EXPECT_EQ(port.at(8, 2) & 0xFFFFFF, 0xFF0000u);
    DisposeCIcon(icon);
}

TEST(ColourIcons, RefusesTruncatedAndMalformedData)
{
    std::string bytes = SmallIcon();
    // The icon has no spare bytes at its end, so any shorter length must be refused, down to none.
    for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_EQ(QDNewCIconFromData(bytes.data(), cut), nullptr) << cut;
    std::string wrongDepth = bytes;
    wrongDepth[33] = 3;  // pixel size 3
    EXPECT_EQ(QDNewCIconFromData(wrongDepth.data(), wrongDepth.size()), nullptr);
    std::string hugeTable = bytes;
    // The table starts at byte 90, after 82 bytes of headers, 4 of mask and 4 of one-bit map, and
    // its count is 6 further on. Setting the high byte claims 0x7F02 + 1 entries.
    hugeTable[82 + 8 + 6] = 0x7F;  // colour count far past 256
    EXPECT_EQ(QDNewCIconFromData(hugeTable.data(), hugeTable.size()), nullptr);
    EXPECT_EQ(GetCIcon(-32000), nullptr);
}
}  // namespace
