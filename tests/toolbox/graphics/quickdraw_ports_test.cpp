// Ports and offscreen worlds: making them at each depth, their fields and failures, the current
// port, the bottleneck procedures and the hooks of the text and picture stand-ins, the drawing
// record, cairo drawing into a port, colour patterns and the theme drawing state.
#include "tests/support/image_compare.h"
#include "tests/support/resource_fixture.h"
#include "tests/support/scratch.h"
#include "tests/toolbox/graphics/quickdraw_fixture.h"
#include "toolbox/memory_manager.h"

#include <cairo.h>

#include <string>
#include <vector>

namespace {
using PortTest = WorldFixture;

TEST(GWorlds, DepthsRowBytesAndInitialPixels)
{
    struct Case {
        short asked, pixelSize;
        long rowBytes;
    };
    // Ten pixels need 40 bytes at 32 bits and 20 at 16; at 8 bits the 10 bytes are rounded up to
    // 12, a multiple of 4. Asking for 24 or 0 gives a 32-bit map.
    const Case cases[] = {{32, 32, 40}, {24, 32, 40}, {0, 32, 40}, {16, 16, 20}, {8, 8, 12}};
    for (const Case& c : cases) {
        GWorldPtr world = nullptr;
        Rect bounds = R(0, 0, 3, 10);
        ASSERT_EQ(NewGWorld(&world, c.asked, &bounds, nullptr, nullptr, useTempMem), noErr) << c.asked;
        PixMapHandle pm = GetGWorldPixMap(world);
        EXPECT_TRUE(LockPixels(pm));
        EXPECT_EQ(GetPixDepth(pm), c.pixelSize) << c.asked;
        EXPECT_EQ(GetPixRowBytes(pm), 0x8000 | c.rowBytes) << c.asked;  // the pixel-map flag is set
        EXPECT_EQ(GetPixRowBytes(pm) & 0x7FFF, c.rowBytes);
        Ptr base = GetPixBaseAddr(pm);
        ASSERT_NE(base, nullptr);
        // White: all ones at 32 bits, 0x7FFF at 16, the index of white at 8.
        if (c.pixelSize == 32) {
            // Index 9 is the last pixel of the first row, which is ten wide.
            EXPECT_EQ(reinterpret_cast<uint32_t*>(base)[9], 0xFFFFFFFFu);
        } else if (c.pixelSize == 16) {
            EXPECT_EQ(reinterpret_cast<uint16_t*>(base)[9], 0x7FFF);
        } else {
            EXPECT_EQ(uint8_t(base[9]), 0);
            ASSERT_NE((*pm)->pmTable, nullptr);
            // ctSize is the number of entries less one, so 255 means a full table of 256.
            EXPECT_EQ((*(*pm)->pmTable)->ctSize, 255);
        }
        Rect portRect;
        GetPortBounds(world, &portRect);
        EXPECT_TRUE(EqualRect(&portRect, &bounds));
        EXPECT_TRUE(IsGWorld(world));
        DisposeGWorld(world);
    }
}

TEST(GWorlds, FailuresGiveNoWorld)
{
    // Starts as a non-null value so that the null check below shows the failed call cleared it.
    GWorldPtr world = reinterpret_cast<GWorldPtr>(1);
    // The empty rectangle has no height. A row of 9000 pixels would take 36000 bytes at 32 bits,
    // more than the 0x7FFF the row bytes can hold beside the pixel-map flag.
    Rect bounds = R(0, 0, 10, 10), empty = R(0, 0, 0, 10), wide = R(0, 0, 1, 9000);
    EXPECT_EQ(NewGWorld(&world, 12, &bounds, nullptr, nullptr, 0), cDepthErr);
    EXPECT_EQ(world, nullptr);
    EXPECT_EQ(NewGWorld(&world, 32, &empty, nullptr, nullptr, 0), paramErr);
    EXPECT_EQ(NewGWorld(&world, 32, &wide, nullptr, nullptr, 0), paramErr);
    EXPECT_EQ(NewGWorld(nullptr, 32, &bounds, nullptr, nullptr, 0), paramErr);
    // Temporary memory that runs out.
    Size used = ToolboxTempMemoryInUse();
    // The world's pixels need 10 x 10 x 4 = 400 bytes, and only 100 are left under this limit.
    ToolboxSetTempMemoryLimit(used + 100);
    EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, useTempMem), cNoMemErr);
    EXPECT_EQ(world, nullptr);
    EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);  // heap pixels still come
    DisposeGWorld(world);
    // The limit outlasts the test, so it is raised again before other tests ask for temporary
    // memory.
    ToolboxSetTempMemoryLimit(Size(512) * 1024 * 1024);
    // Neither the failed request nor the heap world may leave anything counted as temporary
    // memory.
    EXPECT_EQ(ToolboxTempMemoryInUse(), used);
}

TEST_F(PortTest, CurrentPortAndDrawingWithoutOne)
{
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    EXPECT_EQ(port, world_);
    EXPECT_NE(device, nullptr);
    GWorldPtr other = nullptr;
    Rect bounds = R(0, 0, 4, 4);
    ASSERT_EQ(NewGWorld(&other, 32, &bounds, nullptr, nullptr, 0), noErr);
    SetGWorld(other, nullptr);
    EXPECT_EQ(GetQDGlobalsThePort(), other);
    DisposeGWorld(other);  // disposing of the current port leaves none
    EXPECT_EQ(GetQDGlobalsThePort(), nullptr);
    // Every call is harmless without a port.
    Rect r = R(0, 0, 2, 2);
    PaintRect(&r);
    LineTo(5, 5);
    PenSize(3, 3);
    ScrollRect(&r, 1, 1, nullptr);
    // Pixel reads through the current port, so the fixture's world must be current again before
    // the check.
    SetGWorld(world_, nullptr);
    EXPECT_EQ(Pixel(0, 0), 0xFFFFFFu);
}

TEST_F(PortTest, UpdateGWorldKeepsOrScalesThePixels)
{
    Rect mark = R(0, 0, 2, 2);
    PaintRect(&mark);
    GWorldPtr world = world_;
    Rect bigger = R(0, 0, 50, 40);
    GWorldFlags flags = UpdateGWorld(&world, 0, &bigger, nullptr, nullptr, clipPix);
    EXPECT_FALSE(flags & gwFlagErr);
    EXPECT_TRUE(flags & reallocPix);
    // The world keeps its address although its pixels were reallocated, so world_ stays valid for
    // the checks here and for TearDown.
    EXPECT_EQ(world, world_);
    EXPECT_EQ(Pixel(1, 1), 0u);
    EXPECT_EQ(Pixel(2, 2), 0xFFFFFFu);
    // (39, 49) is the last pixel of the new 40 x 50 world, in the area that the old pixels did not
    // cover.
    EXPECT_EQ(Pixel(39, 49), 0xFFFFFFu);
    Rect doubled = R(0, 0, 100, 80);
    // From 40 x 50 to 80 x 100 doubles both sides: the 2 x 2 mark becomes 4 x 4, so (3, 3) is its
    // last black pixel and (4, 4) is white.
    UpdateGWorld(&world, 0, &doubled, nullptr, nullptr, stretchPix);
    EXPECT_EQ(Pixel(3, 3), 0u);
    EXPECT_EQ(Pixel(4, 4), 0xFFFFFFu);
    Rect drawn = R(90, 70, 100, 80);
    PaintRect(&drawn);  // the clip follows the new size
    EXPECT_EQ(Pixel(79, 99), 0u);
    // 7 is not a pixel depth, so the result carries the error flag.
    EXPECT_TRUE(UpdateGWorld(&world, 7, &doubled, nullptr, nullptr, 0) & gwFlagErr);
}

// ---- Bottlenecks and hooks ----

std::vector<std::string> gCalls;

// Notes the verb and then passes the call on to StdRect, so the shape is still drawn and the test
// can check both the call and the pixels.
void CountingRect(GrafVerb verb, const Rect* r)
{
    gCalls.push_back("rect " + std::to_string(verb));
    StdRect(verb, r);
}

TEST_F(PortTest, ShapesGoThroughThePortsProcedures)
{
    gCalls.clear();
    CQDProcs procs;
    // Fills in the standard procedures first, so that replacing rectProc leaves the other shapes
    // working.
    SetStdCProcs(&procs);
    EXPECT_EQ(procs.lineProc, &StdLine);
    procs.rectProc = CountingRect;
    SetPortGrafProcs(world_, &procs);
    Rect r = R(0, 0, 2, 2);
    PaintRect(&r);
    EraseRect(&r);
    FrameRect(&r);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"rect 1", "rect 2", "rect 0"}));
    // The erase left the pixel white; the frame, drawn last, made it black again.
    EXPECT_EQ(Pixel(0, 0), 0u);
    // procs is a local variable, so the port must let go of it before the test returns.
    SetPortGrafProcs(world_, nullptr);
}

void RecorderLine(Point newPt)
{
    CGrafPtr port = GetQDGlobalsThePort();
    gCalls.push_back("line " + std::to_string(port->pnLoc.h) + "," + std::to_string(port->pnLoc.v) + " to " +
                     std::to_string(newPt.h) + "," + std::to_string(newPt.v));
}

void RecorderComment(short kind, short size, SysHandle)
{
    gCalls.push_back("comment " + std::to_string(kind) + " " + std::to_string(size));
}

void RecorderOval(GrafVerb verb, const Rect*) { gCalls.push_back("oval " + std::to_string(verb)); }

TEST_F(PortTest, ThePictureRecorderSeesEveryCallWhileRecording)
{
    gCalls.clear();
    // Only the three procedures this test reaches are set; the rest stay null.
    CQDProcs recorder = {};
    recorder.lineProc = RecorderLine;
    recorder.commentProc = RecorderComment;
    recorder.ovalProc = RecorderOval;
    ToolboxSetPictureRecorder(&recorder);
    SysHandle picture = NewHandle(0);
    // A non-null picSave is what marks the port as recording; setting it back to null below ends
    // the recording.
    world_->picSave = picture;
    EXPECT_TRUE(IsPortPictureBeingDefined(world_));
    HidePen();  // as the recorder does: nothing reaches the pixels
    MoveTo(1, 2);
    LineTo(5, 6);
    PicComment(100, 4, nullptr);
    Rect r = R(0, 0, 4, 4);
    PaintOval(&r);
    ShowPen();
    world_->picSave = nullptr;
    LineTo(9, 9);  // not recording any more
    // The recorder is a local variable, so the toolbox must drop its pointer before the test
    // returns.
    ToolboxSetPictureRecorder(nullptr);
    DisposeHandle(picture);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"line 1,2 to 5,6", "comment 100 4", "oval 1"}));
    // (3, 4) lies on the line drawn with the pen hidden and stays white; (9, 9) ends the line
    // drawn after ShowPen.
    EXPECT_EQ(Pixel(3, 4), 0xFFFFFFu);
    EXPECT_EQ(Pixel(9, 9), 0u);
}

// Draws no glyphs: it records the text and moves the pen 6 per character. QDRecordBegin is called
// before the pen moves and `to` is set after it, so "abc" from h = 3 runs from 3 to 21.
void HookText(short count, const void* text, Point, Point)
{
    CGrafPtr port = GetQDGlobalsThePort();
    QDOpRecord record = QDRecordBegin(port, kQDOpText);
    record.text.assign(static_cast<const char*>(text), size_t(count));
    for (short i = 0; i < count; ++i) record.glyphs.push_back(static_cast<const uint8_t*>(text)[i]);
    port->pnLoc.h = short(port->pnLoc.h + 6 * count);
    record.to = port->pnLoc;
    QDRecordAppend(port, record);
}

// Uses the same 6 per character as HookText, so two characters measure 12. The caller may pass a
// null info.
short HookMeasure(short count, const void*, Point*, Point*, FontInfo* info)
{
    if (info != nullptr) *info = {9, 3, 6, 1};
    return short(6 * count);
}

TEST_F(PortTest, TextGoesToTheTextHooks)
{
    QDTextHooks hooks = {HookText, HookMeasure};
    ToolboxSetTextHooks(&hooks);
    QDStartRecording(world_);
    TextFont(21);
    TextSize(14);
    TextFace(1);
    MoveTo(3, 10);
    StdText(3, "abc", Point{1, 1}, Point{1, 1});
    FontInfo info;
    EXPECT_EQ(StdTxMeas(2, "ab", nullptr, nullptr, &info), 12);
    EXPECT_EQ(info.ascent, 9);
    HidePen();
    StdText(1, "x", Point{1, 1}, Point{1, 1});  // a hidden pen draws no text
    ShowPen();
    ToolboxSetTextHooks(nullptr);
    // With the hooks removed there is nothing to measure with, and the width is 0.
    EXPECT_EQ(StdTxMeas(2, "ab", nullptr, nullptr, &info), 0);
    const auto& ops = QDRecordedOps(world_);
    // Only "abc" is recorded; the "x" under the hidden pen leaves no entry.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, kQDOpText);
    EXPECT_EQ(ops[0].text, "abc");
    EXPECT_EQ(ops[0].font, 21);
    EXPECT_EQ(ops[0].size, 14);
    EXPECT_EQ(ops[0].face, 1);
    EXPECT_EQ(ops[0].mode, srcOr);
    EXPECT_EQ(ops[0].from.h, 3);
    EXPECT_EQ(ops[0].to.h, 21);
    EXPECT_EQ(GetPortTextFont(world_), 21);
}

TEST_F(PortTest, TheDrawingRecordSaysWhatWasDrawn)
{
    QDStartRecording(world_);
    Rect clip = R(0, 0, 30, 20);
    ClipRect(&clip);
    RGBColor red = {0xFFFF, 0, 0};
    RGBForeColor(&red);
    PenSize(2, 3);
    PenMode(patOr);
    MoveTo(1, 1);
    LineTo(10, 5);
    Rect r = R(2, 3, 8, 9);
    FrameOval(&r);
    HidePen();
    PaintRect(&r);  // not drawn, not recorded
    ShowPen();
    EraseRect(&r);
    InvertRoundRect(&r, 4, 4);
    CopyBits(Bits(), Bits(), &r, &clip, srcCopy, nullptr);
    QDStopRecording(world_);
    PaintRect(&r);
    const auto& ops = QDRecordedOps(world_);
    // Line, oval, erase, invert and copy. The rectangle painted with the pen hidden and the one
    // after QDStopRecording add nothing.
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops[0].kind, kQDOpLine);
    EXPECT_EQ(ops[0].from.h, 1);
    EXPECT_EQ(ops[0].to.h, 10);
    EXPECT_EQ(ops[0].to.v, 5);
    EXPECT_EQ(ops[0].penSize.h, 2);
    EXPECT_EQ(ops[0].penSize.v, 3);
    EXPECT_EQ(ops[0].mode, patOr);
    EXPECT_EQ(ops[0].foreColor.red, 0xFFFF);
    EXPECT_TRUE(EqualRect(&ops[0].clipBounds, &clip));
    EXPECT_EQ(ops[1].kind, kQDOpOval);
    EXPECT_EQ(ops[1].verb, kQDGrafVerbFrame);
    EXPECT_TRUE(EqualRect(&ops[1].rect, &r));
    EXPECT_EQ(ops[2].verb, kQDGrafVerbErase);
    // The pen is still in patOr here, but an erase records patCopy, and an invert patXor, whatever
    // the pen's mode.
    EXPECT_EQ(ops[2].mode, patCopy);
    EXPECT_EQ(ops[3].kind, kQDOpRRect);
    EXPECT_EQ(ops[3].verb, kQDGrafVerbInvert);
    EXPECT_EQ(ops[3].mode, patXor);
    EXPECT_EQ(ops[3].ovalWidth, 4);
    EXPECT_EQ(ops[4].kind, kQDOpBits);
    EXPECT_EQ(ops[4].depth, 32);
    EXPECT_TRUE(EqualRect(&ops[4].srcRect, &r));
    // The description gives the rectangle as top, left, bottom, right, the order R takes.
    EXPECT_NE(QDDescribeOp(ops[1]).find("oval frame (2,3,8,9)"), std::string::npos) << QDDescribeOp(ops[1]);
}

TEST_F(PortTest, CairoDrawingHonoursTheClip)
{
    Rect clip = R(0, 0, 40, 16);
    ClipRect(&clip);
    SetOrigin(-4, -4);  // local (0, 0) is the map's pixel (4, 4)
    cairo_t* cr = QDBeginCairo(world_);
    ASSERT_NE(cr, nullptr);
    cairo_arc(cr, 12, 12, 8, 0, 6.2831853);
    cairo_fill(cr);
    QDEndCairo(world_, cr);
    // Pixel takes local coordinates, so the origin goes back to (0, 0) to make them the map's own
    // for the checks below.
    SetOrigin(0, 0);
    ClipRect(&clip);
    // The circle's centre (16, 16 in the map) is black; the clip (local h < 16, map x < 20) cuts it.
    EXPECT_EQ(Pixel(16, 16), 0u);
    // The circle, of radius 8, reaches from x = 8 to 24 in the map, so x = 21 is inside it and
    // stays white only because of the clip.
    EXPECT_EQ(Pixel(21, 16), 0xFFFFFFu);
    EXPECT_EQ(Pixel(12, 16), 0u);
    // An edge pixel is antialiased grey, with the alpha byte still opaque.
    PixMapHandle pm = GetGWorldPixMap(world_);
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(GetPixBaseAddr(pm));
    // Drops the pixel-map flag from the row bytes, then divides by 4 to count in 32-bit pixels.
    long stride = (GetPixRowBytes(pm) & 0x7FFF) / 4;
    EXPECT_EQ(pixels[16 * stride + 16] >> 24, 0xFFu);
    // Looks for a partly covered pixel along row 16. It can come only from the circle's left edge,
    // near x = 8, since the clip cuts off the right one.
    int greys = 0;
    for (int x = 0; x < 32; ++x) {
        uint32_t p = pixels[16 * stride + x] & 0xFFFFFF;
        if (p != 0 && p != 0xFFFFFF) ++greys;
    }
    EXPECT_GT(greys, 0);
}

TEST_F(PortTest, ColourPatternsTileFromTheMap)
{
    PixPatHandle pattern = NewPixPat();
    ASSERT_NE(pattern, nullptr);
    RGBColor blue = {0, 0, 0xFFFF};
    MakeRGBPat(pattern, &blue);
    RGBColor red = {0xFFFF, 0, 0};
    CGrafPtr current;
    GetGWorld(&current, nullptr);
    // Make one pixel of the 8 x 8 tile red.
    SetGWorld(current, nullptr);
    PixMapHandle tile = (*pattern)->patMap;
    // Writes the tile's first pixel directly as a 32-bit value: opaque alpha, then full red.
    reinterpret_cast<uint32_t*>((*tile)->baseAddr)[0] = 0xFFFF0000u;
    (void)red;
    PenPixPat(pattern);
    // One pixel more than the tile each way, so (8, 8) is the tile's (0, 0) again and must be red
    // too.
    Rect r = R(0, 0, 9, 9);
    PaintRect(&r);
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(8, 8), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 0), 0x0000FFu);
    Rect filled = R(20, 0, 22, 2);
    FillCRect(&filled, pattern);
    EXPECT_EQ(Pixel(1, 20), 0x0000FFu);
    // The pen holds the pattern, so it goes back to normal before the pattern is disposed of; the
    // next PaintRect then draws plain black.
    PenNormal();
    DisposePixPat(pattern);
    PaintRect(&r);
    EXPECT_EQ(Pixel(1, 0), 0u);
}

// High byte first, the order resources use: Big16(300) gives 0x01, 0x2C.
std::string Big16(int v) { return std::string{char((v >> 8) & 0xFF), char(v & 0xFF)}; }
std::string Big32(long v) { return Big16(int((v >> 16) & 0xFFFF)) + Big16(int(v & 0xFFFF)); }

// A 'ppat' of a 2 x 2 8-bit image with a two-colour table.
std::string PixelPatternResource(int rowBytesField)
{
    // The offsets must match the lengths of the parts. This header is 28 bytes, so the map starts
    // at 28; the map is 50, so the pixels start at 78; they take 4, so the colour table starts at
    // 82. Changing one part's size means changing these numbers.
    std::string pattern = Big16(1) + Big32(28) + Big32(78) + Big32(0) + Big16(0) + Big32(0) + std::string(8, '\xAA');
    std::string map = Big32(0) + Big16(0x8000 | rowBytesField) + Big16(0) + Big16(0) + Big16(2) + Big16(2) +
                      Big16(0) + Big16(0) + Big32(0) + Big32(0x480000) + Big32(0x480000) + Big16(0) + Big16(8) +
                      Big16(1) + Big16(8) + Big32(0) + Big32(82) + Big32(0);
    // One index byte per pixel: row one is 0 1, row two is 1 0.
    std::string pixels = std::string{0, 1, 1, 0};
    // The count field is 1, the number of entries less one. Entry 0 is red and entry 1 is blue.
    std::string table = Big32(0) + Big16(0) + Big16(1) + Big16(0) + Big16(0xFFFF) + Big16(0) + Big16(0) + Big16(1) +
                        Big16(0) + Big16(0) + Big16(0xFFFF);
    return pattern + map + pixels + table;
}

TEST_F(PortTest, PixelPatternResources)
{
    ScratchFolder folder;
    std::string path = folder.file("patterns.rsrc");
    // 300 is whole. 301 claims rows of 0x7000 bytes over 4 bytes of pixels. 302 stops at byte 60,
    // inside the pixel map, which runs from 28 to 78.
    ASSERT_TRUE(WriteResourceFile(path, {{FourCC('p', 'p', 'a', 't'), 300, PixelPatternResource(2), ""},
                                         {FourCC('p', 'p', 'a', 't'), 301, PixelPatternResource(0x7000), ""},
                                         {FourCC('p', 'p', 'a', 't'), 302, PixelPatternResource(2).substr(0, 60), ""}}));
    FSSpec spec = SpecForPath(path);
    short file = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_GT(file, 0);
    PixPatHandle pattern = GetPixPat(300);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ((*pattern)->pat1Data.pat[0], 0xAA);
    EXPECT_EQ(GetPixPat(301), nullptr);  // row bytes beyond the data
    EXPECT_EQ(GetPixPat(302), nullptr);  // truncated
    EXPECT_EQ(GetPixPat(303), nullptr);  // missing
    // The file is closed before the pattern is used, so the pattern must not depend on the open
    // resource.
    CloseResFile(file);
    Rect r = R(0, 0, 2, 4);
    FillCRect(&r, pattern);
    // The 2 x 2 tile, red blue over blue red, repeats twice across the four columns.
    EXPECT_EQ(PortArt(r, {{0xFF0000, 'r'}, {0x0000FF, 'b'}}), "rbrb\nbrbr\n");
    DisposePixPat(pattern);
}

TEST_F(PortTest, ThemeDrawingStateIsSavedAndRestored)
{
    PenSize(3, 4);
    PenPat(&kQDGrayPattern);
    RGBColor red = {0xFFFF, 0, 0};
    RGBForeColor(&red);
    ThemeDrawingState state = nullptr;
    ASSERT_EQ(GetThemeDrawingState(&state), noErr);
    NormalizeThemeDrawingState();
    // Changed after the state was saved, so the restore has to bring back the grey pattern, whose
    // first byte is 0xAA, and not this one.
    PenPat(&kQDWhitePattern);
    EXPECT_EQ(world_->pnSize.h, 1);
    EXPECT_EQ(world_->rgbFgColor.red, 0);
    // Passing true also disposes of the saved state, so `state` must not be used after this call.
    SetThemeDrawingState(state, true);
    EXPECT_EQ(world_->pnSize.h, 3);
    EXPECT_EQ(world_->pnSize.v, 4);
    EXPECT_EQ(world_->pnPat.pat[0], 0xAA);
    EXPECT_EQ(world_->rgbFgColor.red, 0xFFFF);
}
}  // namespace
