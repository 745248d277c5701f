// Adapted copies of embedded pictures: version-1 and version-2 sources, fonts, colours, bit maps,
// direct pixel maps, alignment, and damaged pictures.
#include "platform/images/picture_adaptation.h"

#include "platform/graphics/fonts.h"
#include "platform/core/upcalls.h"
#include "tests/support/scratch.h"
#include "toolbox/memory_manager.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
struct Bytes {
    std::string s;
    Bytes& u8(int v)
    {
        s += char(v & 0xFF);
        return *this;
    }
    Bytes& u16(int v) { return u8(v >> 8).u8(v); }
    Bytes& u32(long v) { return u16(int(v >> 16)).u16(int(v & 0xFFFF)); }
    Bytes& raw(const std::string& t)
    {
        s += t;
        return *this;
    }
    Bytes& pad()
    {
        if (s.size() & 1) u8(0);
        return *this;
    }
};

const std::string kFrame = std::string("\x00\x00\x00\x00\x00\x14\x00\x1E", 8);  // 0, 0, 20, 30

// A version-2 picture: size, frame, version opcode, the header opcode, then `body` and the end.
std::string Version2(const std::string& body, int version = 0x02FF)
{
    Bytes b;
    b.u16(0).raw(kFrame).u16(0x0011).u16(version).u16(0x0C00);
    b.u16(0xFFFE).u16(0).u32(0x00480000).u32(0x00480000).raw(kFrame).u32(0);
    b.raw(body).pad().u16(0x00FF);
    return b.s;
}

std::string Version1(const std::string& body)
{
    Bytes b;
    b.u16(0).raw(kFrame).u8(0x11).u8(0x01).raw(body).u8(0xFF);
    return b.s;
}

PicHandle Picture(const std::string& bytes)
{
    SysHandle h = NewHandle(Size(bytes.size()));
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return reinterpret_cast<PicHandle>(h);
}

// Adapts and returns the copy's bytes; "" for no copy.
std::string Adapt(const std::string& bytes, short mode = srcOr, short colour = 0)
{
    PicHandle source = Picture(bytes);
    Handle copy = AdaptePicture(source, mode, colour);
    std::string out;
    if (copy != nullptr) out.assign(*copy, GetTailleHandle(copy));
    LibereHandle(&copy);
    SysHandle raw = reinterpret_cast<SysHandle>(source);
    EXPECT_EQ(std::string(*raw, size_t(GetHandleSize(raw))), bytes) << "the source is never changed";
    DisposeHandle(reinterpret_cast<SysHandle>(source));
    return out;
}

// What follows the opening every copy has (size, frame, version 2 and the header opcode: 40 bytes).
std::string Body(const std::string& copy) { return copy.substr(40); }

bool gScreenFont(short font) { return font == 1001 || font == 1002; }

class PictureAdaptation : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = gPlatformUpcalls;
        savedPrint_ = quintaraPrint;
        gPlatformUpcalls.isFonteQuintaraScreen = gScreenFont;
        quintaraPrint = 1500;
    }
    void TearDown() override
    {
        gPlatformUpcalls = saved_;
        quintaraPrint = savedPrint_;
    }
    PlatformUpcalls saved_;
    int16_t savedPrint_ = 0;
    AlertCapture alerts_;
};

TEST_F(PictureAdaptation, VersionOneBecomesVersionTwoWithA72DpiHeader)
{
    Bytes body;
    body.u8(0x07).u16(2).u16(3);              // pen size
    body.u8(0x20).u16(1).u16(1).u16(9).u16(9);  // line
    std::string copy = Adapt(Version1(body.s));
    ASSERT_FALSE(copy.empty());
    Bytes want;
    want.u16(0).raw(kFrame).u16(0x0011).u16(0x02FF).u16(0x0C00).u16(0xFFFE).u16(0);
    want.u32(0x00480000).u32(0x00480000).raw(kFrame).u32(0);
    want.u16(0x0007).u16(2).u16(3).u16(0x0020).u16(1).u16(1).u16(9).u16(9).u16(0x00FF);
    want.s[0] = char(want.s.size() >> 8);
    want.s[1] = char(want.s.size());
    EXPECT_EQ(copy, want.s);
    // The copy is a picture the player reads to its end.
    PicHandle played = QDNewPictureFromData(copy.data(), long(copy.size()));
    GWorldPtr world = nullptr;
    Rect bounds = {0, 0, 20, 30};
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetGWorld(world, nullptr);
    DrawPicture(played, &bounds);
    EXPECT_EQ(QDError(), noErr) << QDPictureProblem();
    SetPort(saved);
    DisposeGWorld(world);
    KillPicture(played);
}

TEST_F(PictureAdaptation, ScreenMusicFontsBecomeThePrintingFont)
{
    Bytes body;
    body.u16(0x0003).u16(1001).u16(0x0003).u16(20).u16(0x0003).u16(1002);
    std::string copy = Body(Adapt(Version2(body.s)));
    Bytes want;
    want.u16(0x0003).u16(1500).u16(0x0003).u16(20).u16(0x0003).u16(1500).u16(0x00FF);
    EXPECT_EQ(copy, want.s);
}

TEST_F(PictureAdaptation, ColoursDroppedOrImposed)
{
    Bytes body;
    body.u16(0x000E).u32(33);                        // old-style colours: dropped
    body.u16(0x000F).u32(30);
    body.u16(0x001A).u16(0x1111).u16(0x2222).u16(0x3333);
    body.u16(0x001F).u16(1).u16(2).u16(3);           // operation colour: dropped
    body.u16(0x001B).u16(0x4444).u16(0x5555).u16(0x6666);
    body.u16(0x0031).u16(1).u16(2).u16(3).u16(4);    // paint rect
    std::string own = Body(Adapt(Version2(body.s)));
    Bytes kept;
    kept.u16(0x001A).u16(0x1111).u16(0x2222).u16(0x3333).u16(0x001B).u16(0x4444).u16(0x5555).u16(0x6666);
    kept.u16(0x0031).u16(1).u16(2).u16(3).u16(4).u16(0x00FF);
    EXPECT_EQ(own, kept.s);
    // An imposed colour (black, with no palette loaded) comes first and replaces both.
    std::string imposed = Body(Adapt(Version2(body.s), srcOr, 7));
    Bytes want;
    want.u16(0x001A).u16(0).u16(0).u16(0).u16(0x0031).u16(1).u16(2).u16(3).u16(4).u16(0x00FF);
    EXPECT_EQ(imposed, want.s);
}

TEST_F(PictureAdaptation, OddTextRunsArePaddedBeforeTheNextOpcode)
{
    Bytes body;
    body.u16(0x0028).u16(10).u16(10).u8(2).raw("ab").pad();  // long text of odd length
    body.u16(0x0004).u8(1).pad();                            // text face
    body.u16(0x0029).u8(5).u8(2).raw("de");                  // DHText, even
    std::string copy = Body(Adapt(Version2(body.s)));
    Bytes want;
    want.u16(0x0028).u16(10).u16(10).u8(2).raw("ab").u8(0);
    want.u16(0x0004).u8(1).u8(0);
    want.u16(0x0029).u8(5).u8(2).raw("de");
    want.u16(0x00FF);
    EXPECT_EQ(copy, want.s);
}

// A one-bit bit map opcode of `rowBytes` and `rows` with packed rows of two bytes each.
std::string PackedBits(int rowBytes, int rows, int mode)
{
    Bytes b;
    b.u16(0x0098).u16(rowBytes).u16(0).u16(0).u16(rows).u16(rowBytes * 8);
    b.u16(0).u16(0).u16(rows).u16(8).u16(0).u16(0).u16(rows).u16(8).u16(mode);
    for (int r = 0; r < rows; ++r) {
        if (rowBytes > 250) b.u16(2);
        else b.u8(2);
        b.u8(0x81).u8(0xAA);
    }
    return b.s;
}

TEST_F(PictureAdaptation, BitMapsTakeTheModeAndKeepTheirRowCountWidth)
{
    for (int rowBytes : {250, 251}) {
        std::string body = PackedBits(rowBytes, 2, srcCopy);
        std::string copy = Body(Adapt(Version2(body), srcOr));
        std::string want = PackedBits(rowBytes, 2, srcOr);
        want += std::string(want.size() & 1, '\0');
        want += std::string("\x00\xFF", 2);
        EXPECT_EQ(copy, want) << "row bytes " << rowBytes;
    }
    // A small unpacked map: row bytes below 8 are copied row by row as they are.
    Bytes small;
    small.u16(0x0090).u16(2).u16(0).u16(0).u16(2).u16(16).u16(0).u16(0).u16(2).u16(16).u16(0).u16(0).u16(2).u16(16);
    small.u16(srcCopy).u16(0xF00F).u16(0x0FF0);
    std::string copy = Body(Adapt(Version2(small.s), notSrcCopy));
    ASSERT_EQ(copy.size(), small.s.size() + 2);
    EXPECT_EQ(uint8_t(copy[28]), 0);
    EXPECT_EQ(uint8_t(copy[29]), notSrcCopy);
}

TEST_F(PictureAdaptation, IndexedPixMapsLoseTheirTableReference)
{
    Bytes b;
    b.u16(0x0090).u16(0x8004).u16(0).u16(0).u16(1).u16(4);  // row bytes 4, bounds 1 x 4
    b.u16(0).u16(0).u32(0).u32(0x00480000).u32(0x00480000).u16(0).u16(8).u16(1).u16(8).u32(0);
    b.u32(0xDEADBEEF).u32(0xCAFEF00D);                   // table and reserved: written as 0
    b.u32(7).u16(0).u16(1);                              // two colours
    b.u16(0).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(1).u16(0).u16(0).u16(0);
    b.u16(0).u16(0).u16(1).u16(4).u16(0).u16(0).u16(1).u16(4).u16(srcCopy);
    b.u32(0x00010001);
    std::string copy = Body(Adapt(Version2(b.s), srcOr));
    ASSERT_EQ(copy.size(), b.s.size() + 2);
    EXPECT_EQ(copy.substr(2 + 38, 8), std::string(8, '\0'));
    EXPECT_EQ(copy.substr(0, 2 + 38), b.s.substr(0, 2 + 38));
}

TEST_F(PictureAdaptation, DirectPixMapsStopTheWalk)
{
    Bytes body;
    body.u16(0x001A).u16(1).u16(2).u16(3);
    body.u16(0x009A).u32(0xFF).raw("anything that follows, kept as it is");
    std::string source = Version2(body.s);
    std::string copy = Adapt(source, srcOr, 4);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(Body(copy), std::string("\x00\x1A\x00\x00\x00\x00\x00\x00", 8) + std::string("\x00\x9A", 2) +
                              source.substr(40 + 10));
    EXPECT_EQ(Adapt(Version2(body.s, 0xCAFE)), "") << "the variant cannot keep them";
    std::string variantWithout = Adapt(Version2(std::string("\x00\x1E", 2), 0xCAFE));
    ASSERT_FALSE(variantWithout.empty());
    EXPECT_EQ(variantWithout.substr(12, 2), std::string("\x02\xFF", 2)) << "written as version 2";
}

TEST_F(PictureAdaptation, ReservedOpcodesAreSkippedAndUnknownOnesStopOnce)
{
    Bytes body;
    body.u16(0x0017);                          // reserved, no data
    body.u16(0x0200).u16(0xAAAA).u16(0xBBBB);  // reserved, 2 bytes per unit of the high byte
    body.u16(0x00A1).u16(100).u16(3).raw("xyz").pad();
    std::string copy = Body(Adapt(Version2(body.s)));
    Bytes want;
    want.u16(0x00A1).u16(100).u16(3).raw("xyz").u8(0).u16(0x00FF);
    EXPECT_EQ(copy, want.s);
    EXPECT_TRUE(alerts_.messages().empty());

    Bytes unknown;
    unknown.u16(0x0012).u16(0x0012).u16(0x0012);  // pixel patterns: their size is not told
    EXPECT_EQ(Adapt(Version2(unknown.s)), "");
    ASSERT_EQ(alerts_.messages().size(), 1u);
    EXPECT_EQ(alerts_.messages()[0], "PICT 2: Opcode $0012 inconnu");
    alerts_.clear();
    EXPECT_EQ(Adapt(Version2("", 0x1234)), "");
    ASSERT_EQ(alerts_.messages().size(), 1u);
    EXPECT_EQ(alerts_.messages()[0], "PICT 2: Bad version");
}

TEST_F(PictureAdaptation, TruncatedPicturesGiveNoCopy)
{
    Bytes body;
    body.u16(0x0001).u16(10).u16(0).u16(0).u16(5).u16(5);
    body.u16(0x0003).u16(1001);
    body.u16(0x0028).u16(1).u16(1).u8(2).raw("hi").pad();
    body.raw(PackedBits(251, 2, srcCopy));
    body.u16(0x00A1).u16(5).u16(2).raw("ok");
    std::string whole = Version2(body.s);
    ASSERT_FALSE(Adapt(whole).empty());
    for (size_t cut = 0; cut + 2 < whole.size(); ++cut) EXPECT_EQ(Adapt(whole.substr(0, cut)), "") << cut;
    std::string v1 = Version1(std::string("\x07\x00\x01\x00\x01", 5));
    for (size_t cut = 0; cut + 1 < v1.size(); ++cut) EXPECT_EQ(Adapt(v1.substr(0, cut)), "") << cut;
    EXPECT_EQ(AdaptePicture(nullptr, srcOr, 0), nullptr);
}

TEST_F(PictureAdaptation, AFailedAllocationGivesNoCopy)
{
    std::string source = Version2(std::string("\x00\x1E", 2));
    PicHandle picture = Picture(source);
    long before = LiveBlockCount();
    for (long n = 0; n < 6; ++n) {
        FailAllocationsAfter(n);
        Handle copy = AdaptePicture(picture, srcOr, 0);
        StopAllocationFailure();
        LibereHandle(&copy);
    }
    EXPECT_EQ(LiveBlockCount(), before);
    DisposeHandle(reinterpret_cast<SysHandle>(picture));
}
}  // namespace
