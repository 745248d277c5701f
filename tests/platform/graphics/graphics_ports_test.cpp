// The program's graphics layer: the palettes and colours by index, offscreens, clipping, erasing,
// patterns, the graphics start-up and the port switches.
#include "platform/graphics/clipping.h"
#include "platform/graphics/erasing.h"
#include "platform/graphics/graphics_ports.h"
#include "platform/graphics/graphics_startup.h"
#include "platform/graphics/unicode_text.h"
#include "platform/core/memory.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/patterns.h"
#include "platform/files/resource_files.h"
#include "platform/graphics/update_events.h"
#include "platform/graphics/work_port.h"
#include "tests/support/image_compare.h"
#include "tests/support/resource_fixture.h"
#include "tests/support/scratch.h"
#include "toolbox/alerts.h"
#include "toolbox/gestalt.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
Rect R(short top, short left, short bottom, short right) { return Rect{top, left, bottom, right}; }

bool Same(const RGBColor& a, const RGBColor& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

std::string Big16(int v) { return std::string{char((v >> 8) & 0xFF), char(v & 0xFF)}; }

// A 'pltt' resource: the count in a 16-byte header, then 16-byte entries starting with the colour.
std::string PaletteBytes(const std::vector<RGBColor>& colours)
{
    std::string bytes = Big16(int(colours.size())) + std::string(14, '\0');
    for (const RGBColor& c : colours) bytes += Big16(c.red) + Big16(c.green) + Big16(c.blue) + std::string(10, '\0');
    return bytes;
}

// A white world made current, and the palettes put back as they were.
class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetGWorld(&savedPort_, &savedDevice_);
        world_ = QorbCreatePortOffscreen(16, 16, 32);
        ASSERT_NE(world_, nullptr);
        QorbSetPortOffscreen(world_);
        DisposePalette256Couleurs();
    }
    void TearDown() override
    {
        DisposePalette256Couleurs();
        if (file_ > 0) CloseResFile(file_);
        SetGWorld(savedPort_, savedDevice_);
        QorbClosePortOffscreen(world_);
        ToolboxResetGestalt();
    }
    // Opens a resource file holding the palettes given (an empty list leaves a resource out).
    void OpenPalettes(const std::vector<RGBColor>& colours, const std::vector<RGBColor>& rules)
    {
        std::vector<FixtureResource> resources;
        if (!colours.empty()) resources.push_back({FourCC('p', 'l', 't', 't'), 128, PaletteBytes(colours), ""});
        if (!rules.empty()) resources.push_back({FourCC('p', 'l', 't', 't'), 129, PaletteBytes(rules), ""});
        resources.push_back({FourCC('S', 'T', 'R', ' '), 1, "x", ""});
        std::string path = folder_.file("palettes" + std::to_string(++files_) + ".rsrc");
        ASSERT_TRUE(WriteResourceFile(path, resources));
        file_ = OuvreResFile(path.c_str());
        ASSERT_GT(file_, 0);
    }
    uint32_t Pixel(short h, short v)
    {
        RGBColor c;
        GetCPixel(h, v, &c);
        return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
    }

    ScratchFolder folder_;
    AlertCapture alerts_;
    short file_ = -1;
    int files_ = 0;
    GWorldPtr world_ = nullptr;
    CGrafPtr savedPort_ = nullptr;
    GDHandle savedDevice_ = nullptr;
};

const std::vector<RGBColor> kColours = {
    {0xFFFF, 0xFFFF, 0xFFFF}, {0x1000, 0x2000, 0x3000}, {0xFFFF, 0, 0}, {0, 0x8000, 0}, {0, 0, 0xFFFF},
    {0xFFFF, 0xFFFF, 0}, {0x4000, 0x4000, 0x4000}, {0, 0x8000, 0x0100}, {0, 0, 0}};

TEST_F(GraphicsTest, PaletteFromTheResourceFile)
{
    RGBColor c;
    CvtIndexEnRGB(2, &c);
    EXPECT_TRUE(Same(c, RGBColor{0, 0, 0}));  // nothing loaded yet: black
    OpenPalettes(kColours, {{0, 0, 0}, {0xF000, 0x0800, 0}, {0, 0, 0xE000}});
    InitPalette256Couleurs();
    EXPECT_TRUE(alerts_.messages().empty());
    ASSERT_NE(TabRgbColor, nullptr);
    EXPECT_EQ(nbCouleursTabRgb, 9);
    CvtIndexEnRGB(2, &c);
    EXPECT_TRUE(Same(c, kColours[2]));
    CvtIndexEnRGB(0, &c);  // 0 is read as 1
    EXPECT_TRUE(Same(c, kColours[1]));
    CvtIndexEnRGB(500, &c);  // beyond the palette: its last entry
    EXPECT_TRUE(Same(c, kColours[8]));
    CvtIndexEnRGB(-3, &c);
    EXPECT_TRUE(Same(c, kColours[1]));
    // Rule colours: entry 0 of 129 is skipped; each maps to the nearest palette index.
    ASSERT_EQ(nbCouleursLois, 2);
    ASSERT_NE(TabCouleurLoi, nullptr);
    EXPECT_EQ(TabCouleurLoi[0], 2);
    EXPECT_EQ(TabCouleurLoi[1], 4);
    // Nearest colours: index 0 takes part; the first of equally near entries wins (3 and 7 are
    // both 0x80 away from this green).
    RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF}, between = {0, 0x8000, 0x0080};
    EXPECT_EQ(CvtRGBEnIndexProche(&white), 0);
    EXPECT_EQ(CvtRGBEnIndexProche(&between), 3);
    // A second load changes nothing.
    PaletteHandle first = palette256Couleurs;
    InitPalette256Couleurs();
    EXPECT_EQ(palette256Couleurs, first);
    DisposePalette256Couleurs();
    EXPECT_EQ(TabRgbColor, nullptr);
    EXPECT_EQ(TabCouleurLoi, nullptr);
    EXPECT_EQ(palette256Couleurs, nullptr);
    EXPECT_EQ(CvtRGBEnIndexProche(&white), 0);
    CvtIndexEnRGB(2, &c);
    EXPECT_TRUE(Same(c, RGBColor{0, 0, 0}));
}

TEST_F(GraphicsTest, MissingPalettesAreReported)
{
    // Without 128: reported, and the classic system colours stand in.
    OpenPalettes({}, {{0, 0, 0}, {0xFFFF, 0, 0}});
    InitPalette256Couleurs();
    EXPECT_EQ(alerts_.messages(), std::vector<std::string>{"RSRC Palette not found"});
    RGBColor c;
    CvtIndexEnRGB(255, &c);
    EXPECT_TRUE(Same(c, RGBColor{0, 0, 0}));
    CvtIndexEnRGB(5, &c);
    EXPECT_TRUE(Same(c, QDSystemColour(5)));
    EXPECT_EQ(TabCouleurLoi, nullptr);
    DisposePalette256Couleurs();
    CloseResFile(file_);
    // Without 129: the colours load, the rules do not.
    alerts_.clear();
    OpenPalettes(kColours, {});
    InitPalette256Couleurs();
    EXPECT_EQ(alerts_.messages(), std::vector<std::string>{"RSRC Palette not found"});
    CvtIndexEnRGB(4, &c);
    EXPECT_TRUE(Same(c, kColours[4]));
    EXPECT_EQ(TabCouleurLoi, nullptr);
    EXPECT_EQ(nbCouleursLois, 0);
}

TEST_F(GraphicsTest, PaletteAllocationFailureLeavesNoTable)
{
    OpenPalettes(kColours, {{0, 0, 0}, {0xFFFF, 0, 0}});
    FailAllocationsAfter(0);
    InitPalette256Couleurs();
    StopAllocationFailure();
    EXPECT_EQ(TabRgbColor, nullptr);
    RGBColor c;
    CvtIndexEnRGB(2, &c);
    EXPECT_TRUE(Same(c, RGBColor{0, 0, 0}));
}

TEST_F(GraphicsTest, ForegroundByIndexIsCachedAndRemembered)
{
    OpenPalettes(kColours, {{0, 0, 0}, {0xFFFF, 0, 0}});
    InitPalette256Couleurs();
    SetForeColor(0);  // drawn with colour 1, remembered as 0
    EXPECT_EQ(GetLastForeColor(), 0);
    RGBColor c;
    GetForeColor(&c);
    EXPECT_TRUE(Same(c, kColours[1]));
    // The same colour again does not set the port's colour: its pixel value stays as it was.
    world_->fgColor = 0x123456;
    SetForeColor(1);
    EXPECT_EQ(world_->fgColor, 0x123456);
    EXPECT_EQ(GetLastForeColor(), 1);
    SetForeColor(2);
    EXPECT_EQ(world_->fgColor, 0xFF0000);
    RGBForeColor(&kColours[4]);
    ResetForeColor();
    GetForeColor(&c);
    EXPECT_TRUE(Same(c, kColours[2]));
    SetBackColor(5);
    GetBackColor(&c);
    EXPECT_TRUE(Same(c, kColours[5]));
    EXPECT_EQ(GetLastForeColor(), 2);
    SetRGBForeColor(1, 2, 3);
    GetForeColor(&c);
    EXPECT_TRUE(Same(c, RGBColor{1, 2, 3}));
    SetRGBBackColor(4, 5, 6);
    GetBackColor(&c);
    EXPECT_TRUE(Same(c, RGBColor{4, 5, 6}));
}

#ifdef ZV_BUNDLE_DIR
TEST_F(GraphicsTest, ThePluginsOwnPalettes)
{
    file_ = OuvreResFile(ZV_BUNDLE_DIR "/Zelvane Music Plugin.rsrc");
    ASSERT_GT(file_, 0);
    InitPalette256Couleurs();
    EXPECT_TRUE(alerts_.messages().empty());
    EXPECT_EQ(nbCouleursTabRgb, 256);
    EXPECT_GT(nbCouleursLois, 0);
    RGBColor c;
    CvtIndexEnRGB(255, &c);
    EXPECT_TRUE(Same(c, RGBColor{0, 0, 0}));
}
#endif

TEST_F(GraphicsTest, Offscreens)
{
    GWorldPtr world = QorbCreatePortOffscreen(30, 20, 24);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(QorbGetPortOffscreen(), world_);  // the current port is left as it was
    EXPECT_TRUE(GetPixelsState(GetGWorldPixMap(world)) & pixelsLocked);
    Rect bounds;
    long rowBytes = 0;
    short depth = 0;
    Ptr base = QorbGetInfoOffscreen(world, &bounds, &rowBytes, &depth);
    EXPECT_EQ(base, GetPixBaseAddr(GetGWorldPixMap(world)));
    EXPECT_NE(GetPixRowBytes(GetGWorldPixMap(world)) & 0x8000, 0);
    EXPECT_EQ(rowBytes, 120);  // without the flag
    EXPECT_EQ(depth, 32);
    Rect expected = R(0, 0, 20, 30);
    EXPECT_TRUE(EqualRect(&bounds, &expected));
    EXPECT_EQ(QorbGetInfoOffscreen(nullptr, &bounds, &rowBytes, &depth), nullptr);
    QorbClosePortOffscreen(world);
    QorbClosePortOffscreen(nullptr);
    // Offscreens take temporary memory: none left gives no world.
    ToolboxSetTempMemoryLimit(ToolboxTempMemoryInUse() + 64);
    EXPECT_EQ(QorbCreatePortOffscreen(30, 20, 32), nullptr);
    ToolboxSetTempMemoryLimit(Size(512) * 1024 * 1024);
    EXPECT_EQ(QorbGetPortOffscreen(), world_);
}

TEST_F(GraphicsTest, GraphicsStartUp)
{
    ToolboxSetGestalt(FourCC('a', 'p', 'p', 'r'), 1);
    ToolboxSetGestalt(FourCC('a', 'p', 'v', 'r'), 0x110);
    const uint8_t unicode = IsUnicodeApplication();
    SetUnicodeApplication(0);
    CarboniseInitQuickdDraw();
    EXPECT_TRUE(IsUnicodeApplication()) << "text is Unicode from the start";
    SetUnicodeApplication(unicode);
    EXPECT_TRUE(CarboniseIsApparenceManager());
    EXPECT_TRUE(CarboniseIsMacOsX());
    EXPECT_TRUE(CarboniseIsSystemeOffscreen());
    EXPECT_EQ(MacOsXVersion, 0x1049);
    EXPECT_EQ(OriginalGDevice, GetMainDevice());
    EXPECT_TRUE(alerts_.messages().empty());
    // An old system with an old graphics library: alert 140, and the program goes on.
    ToolboxSetGestalt(FourCC('a', 'p', 'v', 'r'), 0x10F);
    ToolboxSetGestalt(FourCC('s', 'y', 's', 'v'), 0x0922);
    ToolboxSetGestalt(FourCC('c', 'b', 'o', 'n'), 0x124);
    CarboniseInitQuickdDraw();
    EXPECT_FALSE(CarboniseIsApparenceManager());
    EXPECT_FALSE(CarboniseIsMacOsX());
    ASSERT_EQ(ToolboxRecordedAlerts().size(), 1u);
    EXPECT_EQ(ToolboxRecordedAlerts()[0].alertID, 140);
    ToolboxSetGestalt(FourCC('c', 'b', 'o', 'n'), 0x125);
    CarboniseInitQuickdDraw();
    EXPECT_EQ(ToolboxRecordedAlerts().size(), 1u);
    ToolboxResetGestalt();
    CarboniseInitQuickdDraw();
    EXPECT_TRUE(CarboniseIsMacOsX());
}

TEST_F(GraphicsTest, ClipSavedAndRestoredInPairs)
{
    Rect outer = R(2, 2, 12, 12), inner = R(5, 0, 8, 16), outside = R(20, 20, 30, 30), all = R(0, 0, 16, 16);
    ClipRect(&all);
    RgnHandle first = AddRectAuClip(&outer);
    RgnHandle second = AddRectAuClip(&inner);
    Rect clip;
    CarboniseGetPortClipRect(world_, &clip);
    Rect expected = R(5, 2, 8, 12);
    EXPECT_TRUE(EqualRect(&clip, &expected));
    RgnHandle third = AddRectAuClip(&outside);  // nothing left to draw in
    PaintRect(&all);
    EXPECT_EQ(Pixel(6, 6), 0xFFFFFFu);
    RgnHandle copy = CarboniseGetCurrentPortClipRegion();
    EXPECT_TRUE(EmptyRgn(copy));
    DisposeRgn(copy);
    RestaureClip(third);
    PaintRect(&all);
    EXPECT_EQ(PortArt(R(4, 0, 9, 16)),
              "................\n"
              "..##########....\n"
              "..##########....\n"
              "..##########....\n"
              "................\n");
    RestaureClip(second);
    RestaureClip(first);
    CarboniseGetPortClipRect(world_, &clip);
    EXPECT_TRUE(EqualRect(&clip, &all));
    RgnHandle region = NewRgn();
    RectRgn(region, &outer);
    CarboniseGetRegionBounds(region, &clip);
    EXPECT_TRUE(EqualRect(&clip, &outer));
    DisposeRgn(region);
}

TEST_F(GraphicsTest, ErasingInAColourKeepsThePortsState)
{
    PenPat(&PatGray);
    PenSize(2, 3);
    RGBColor fore = {0x1111, 0x2222, 0x3333}, back = {0xEEEE, 0xEEEE, 0xEEEE}, red = {0xFFFF, 0, 0};
    RGBForeColor(&fore);
    RGBBackColor(&back);
    BackPat(&PatBlack);  // a background pattern that would otherwise show through
    Rect r = R(0, 0, 4, 4);
    CarboniseEraseColorRect(&r, &red);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(4, 4), 0xFFFFFFu);
    RGBColor c;
    GetForeColor(&c);
    EXPECT_TRUE(Same(c, fore));
    GetBackColor(&c);
    EXPECT_TRUE(Same(c, back));
    EXPECT_EQ(world_->pnPat.pat[0], 0xAA);
    EXPECT_EQ(world_->pnSize.v, 3);
    EXPECT_EQ(world_->bkPat.pat[0], 0xFF);
    // A region and a polygon the same way; EraseRect in the background colour.
    RgnHandle rgn = NewRgn();
    SetRectRgn(rgn, 8, 0, 10, 2);
    CarboniseEraseColorRgn(rgn, &red);
    EXPECT_EQ(Pixel(9, 1), 0xFF0000u);
    DisposeRgn(rgn);
    const Point triangle[] = {{10, 0}, {10, 6}, {16, 0}};
    PolyHandle poly = QDNewPoly(triangle, 3);
    CarboniseErasePoly(poly, &red);
    EXPECT_EQ(Pixel(1, 11), 0xFF0000u);
    KillPoly(poly);
    CarboniseEraseRect(&r);
    EXPECT_EQ(Pixel(1, 1), 0xEEEEEEu);
}

TEST_F(GraphicsTest, Patterns)
{
    Rect r = R(0, 0, 2, 4);
    CarboniseSetPatGray();
    PaintRect(&r);
    EXPECT_EQ(PortArt(r), "#.#.\n.#.#\n");
    CarboniseSetPatLtGray();
    Rect below = R(4, 0, 6, 8);
    PaintRect(&below);
    EXPECT_EQ(PortArt(below), "#...#...\n..#...#.\n");
    CarboniseSetPatBlack();
    EXPECT_EQ(CarboniseGetPatBlack()->pat[3], 0xFF);
    EXPECT_EQ(world_->pnPat.pat[0], 0xFF);
    BackPat(&PatBlack);
    CarboniseBackPatWhite();
    EXPECT_EQ(world_->bkPat.pat[0], 0x00);
}

struct FakeDocument {};
CGrafPtr gDocumentPort = nullptr;
CGrafPtr DocumentPort(DialogPartition*) { return gDocumentPort; }

TEST_F(GraphicsTest, PortSwitches)
{
    WindowRef window = ToolboxNewWindow(nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    DialogRef dialog = ToolboxNewDialog(window);
    CarboniseSetPortDialog(dialog);
    EXPECT_EQ(CarboniseGetCurrentPort(), GetWindowPort(window));
    EXPECT_EQ(CarboniseGetDialogWindow(dialog), window);
    EXPECT_EQ(CarboniseGetWindowPort(window), CarboniseGetDialogPort(dialog));
    EXPECT_FALSE(IsWindowVisible(window));
    CarboniseShowDialog(dialog);
    EXPECT_TRUE(IsWindowVisible(window));
    Rect dirty = R(1, 2, 3, 4);
    CarboniseInvalRect(&dirty);
    RgnHandle update = NewRgn();
    ToolboxGetWindowUpdateRegion(window, update);
    Rect bounds;
    GetRegionBounds(update, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &dirty));
    DisposeRgn(update);
    // A document: its window's port, else the work port.
    gGraphicsPortUpcalls.documentPort = DocumentPort;
    gDocumentPort = world_;
    FakeDocument document;
    CarboniseSetPortDocument(reinterpret_cast<DialogPartition*>(&document));
    EXPECT_EQ(CarboniseGetCurrentPort(), world_);
    gDocumentPort = nullptr;
    CarboniseSetPortDocument(reinterpret_cast<DialogPartition*>(&document));
    EXPECT_EQ(CarboniseGetCurrentPort(), portTravail);
    CarboniseSetPortDocument(nullptr);
    EXPECT_EQ(CarboniseGetCurrentPort(), portTravail);
    gGraphicsPortUpcalls = {};
    CGrafPtr previous = SetPortTemporaire();
    EXPECT_EQ(previous, portTravail);
    QorbSetPortOffscreen(world_);
    ToolboxDisposeDialog(dialog);
}

TEST_F(GraphicsTest, PortStateOfTheCurrentPort)
{
    TextFont(4);
    TextSize(9);
    TextFace(2);
    TextMode(srcCopy);
    SpaceExtra(0x10000);
    MoveTo(3, 7);
    PenMode(patXor);
    EXPECT_EQ(CarboniseGetTextFontPortCourant(), 4);
    EXPECT_EQ(CarboniseGetTextSizePortCourant(), 9);
    EXPECT_EQ(CarboniseGetTextFacePortCourant(), 2);
    EXPECT_EQ(CarboniseGetTextModePortCourant(), srcCopy);
    EXPECT_EQ(CarboniseGetTextSpExtraPortCourant(), 0x10000);
    EXPECT_EQ(CarboniseGetTextSizePort(world_), 9);
    EXPECT_EQ(CarboniseGetTextFontPort(world_), 4);
    EXPECT_EQ(CarboniseGetTextFacePort(world_), 2);
    Point pen;
    CarboniseGetPenLocPortCourant(&pen);
    EXPECT_EQ(pen.h, 3);
    EXPECT_EQ(pen.v, 7);
    EXPECT_EQ(CarboniseGetPenMode(), patXor);
    RGBColor c;
    CarboniseGetRgbBackColor(&c);
    EXPECT_TRUE(Same(c, RGBColor{0xFFFF, 0xFFFF, 0xFFFF}));
    Rect rect;
    CarboniseGetRectPort(world_, &rect);
    Rect expected = R(0, 0, 16, 16);
    EXPECT_TRUE(EqualRect(&rect, &expected));
    EXPECT_EQ(CarboniseGetScreenBitsPortCourant(), CarboniseGetPortBitMapForCopyBits(world_));
    CarboniseGetQDRectScreenBits(&rect);
    EXPECT_GT(rect.right, 0);
    EXPECT_EQ(CarboniseIsPicturePortCourant(), 0);
    CarboniseSetCursorArrow();
    EXPECT_NE(ToolboxCurrentCursor(), nullptr);
    CQDProcs procs;
    SetStdCProcs(&procs);
    CarboniseSetPortGrafProcs(world_, &procs);
    EXPECT_EQ(CarboniseGetPortGrafProcs(world_), &procs);
    CarboniseSetPortGrafProcs(world_, nullptr);
    CGrafPtr port = CarboniseCreatePort();
    ASSERT_NE(port, nullptr);
    CarboniseDisposePort(port);
    CarboniseValideUpdate();
    CarboniseDelay(0);
    EXPECT_EQ(isUpdateAllowed, 1);
}

TEST_F(GraphicsTest, PictureFrames)
{
    SysHandle picture = NewHandle(12);
    const uint8_t bytes[12] = {0, 12, 0, 1, 0xFF, 0xFE, 0, 50, 0x01, 0x00, 0x11, 0x01};
    std::memcpy(*picture, bytes, sizeof bytes);
    Rect frame;
    CarboniseGetPicFrame(reinterpret_cast<Picture**>(picture), &frame);
    Rect expected = R(1, -2, 50, 256);
    EXPECT_TRUE(EqualRect(&frame, &expected));
    SetHandleSize(picture, 6);  // too short to hold a frame
    CarboniseGetPicFrame(reinterpret_cast<Picture**>(picture), &frame);
    EXPECT_EQ(frame.right, 0);
    CarboniseGetPicFrame(nullptr, &frame);
    DisposeHandle(picture);
}

ExtendedTE* gStyledRecord = nullptr;
std::vector<std::string> gStyleCalls;

CGrafPtr RecordPort(ExtendedTE*) { return GetQDGlobalsThePort() == nullptr ? nullptr : portTravail; }

void SetStyle(short mode, const TextStyle* style, short redraw, ExtendedTE* te)
{
    CGrafPtr port = GetQDGlobalsThePort();
    gStyleCalls.push_back("mode " + std::to_string(mode) + " size " + std::to_string(style->tsSize) + " redraw " +
                          std::to_string(redraw) + (te == gStyledRecord ? " record" : "") +
                          (port == portTravail ? " in its port" : "") + (port->pnPat.pat[0] == 0 ? " white pen" : ""));
    PenSize(5, 5);  // the state is restored afterwards
}

TEST_F(GraphicsTest, TextStyleInTheRecordsPort)
{
    SetPortTemporaire();
    QorbSetPortOffscreen(world_);
    gGraphicsPortUpcalls.textRecordPort = RecordPort;
    gGraphicsPortUpcalls.extendedTESetStyle = SetStyle;
    int dummy = 0;
    gStyledRecord = reinterpret_cast<ExtendedTE*>(&dummy);
    CGrafPtr work = portTravail;
    QorbSetPortOffscreen(work);
    PenSize(2, 2);
    QorbSetPortOffscreen(world_);
    TextStyle style = {3, 1, 14, {0, 0, 0}};
    CarboniseExtendedTESetStyle(15, &style, 1, gStyledRecord);
    gGraphicsPortUpcalls = {};
    EXPECT_EQ(gStyleCalls, std::vector<std::string>{"mode 15 size 14 redraw 1 record in its port white pen"});
    EXPECT_EQ(CarboniseGetCurrentPort(), world_);
    EXPECT_EQ(gbakContexteTexte, world_);
    EXPECT_EQ(work->pnSize.h, 2);  // the record port's drawing state came back
}
}  // namespace
