// The drawing primitives, checked by what they draw: plain text boxes (justification, wrapping,
// paragraph marks), styled text boxes and their measures through the text engine, erases, the
// grey-whitening of disabled controls, the relief frame and the rest glyphs.
#include "platform/graphics/drawing_primitives.h"

#include "platform/graphics/fonts.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/unicode_text.h"
#include "platform/core/upcalls.h"
#include "platform/graphics/work_port.h"
#include "platform/graphics/zoom.h"
#include "tests/support/image_compare.h"
#include "tests/support/test_fonts.h"
#include "text/charsets/platform_hooks.h"
#include "text/styled/styled_strings.h"
#include "text/styled/text_edit.h"
#include "toolbox/graphics/fonts.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Global because the lambda that fills it in RestGlyphs captures nothing; SetUp empties it for
// each test.
std::vector<short> gMusicChars;

// Each test draws into its own 32-bit offscreen world and judges the result from the operations
// recorded there, or from its pixels. SetUp and TearDown bracket the test with saved globals and a
// count of live memory blocks.
class DrawingPrimitivesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(PinTestFonts(), 3);
        // The upcall tables are copied before the hooks are registered, so TearDown puts back what
        // was there before the test.
        savedUpcalls = gPlatformUpcalls;
        savedBoxes = gTextBoxUpcalls;
        savedMusic = gMusicTextUpcalls;
        RegisterTextPlatformHooks();
        RegisterTextEditPlatformHooks();
        SetUnicodeApplication(1);
        savedDpi = GetDpiDest();
        GetGWorld(&savedPort, nullptr);
        // A Rect lists top, left, bottom, right, so this world is 300 wide and 200 high.
        Rect bounds = {0, 0, 200, 300};
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(world, nullptr);
        TextFont(kFontIDGeneva);
        TextSize(12);
        gMusicChars.clear();
        // Counted last, once the world exists. TearDown compares before it disposes the world, so
        // the world's own blocks stand on both sides of the comparison.
        liveBefore = LiveBlockCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(liveBefore, LiveBlockCount()) << "a block was not given back";
        // The old port becomes current before the world goes, so the current port is never a
        // disposed one.
        SetGWorld(savedPort, nullptr);
        DisposeGWorld(world);
        SetDpiDest(savedDpi);
        gPlatformUpcalls = savedUpcalls;
        gTextBoxUpcalls = savedBoxes;
        gMusicTextUpcalls = savedMusic;
    }
    // Copies the recorded operations of one kind, in drawing order, so a test can index them as
    // first, second and so on.
    std::vector<QDOpRecord> Ops(int kind)
    {
        std::vector<QDOpRecord> out;
        for (const QDOpRecord& op : QDRecordedOps(world))
            if (op.kind == kind) out.push_back(op);
        return out;
    }
    // Runs the drawing between start and stop of the recording. The tests call it several times
    // and count on each recording holding nothing from the one before.
    template <typename Fn>
    void Record(Fn draw)
    {
        QDStartRecording(world);
        draw();
        QDStopRecording(world);
    }
    // "Plain " in Geneva 12 then "bold" in bold Times 18.
    std::string TwoRuns()
    {
        // The initialisers give font, face, size, then colour; face 1 is bold.
        TextStyle plain = {kFontIDGeneva, 0, 12, {0, 0, 0}}, bold = {kFontIDTimes, 1, 18, {0, 0, 0}};
        char* s = CreeChaineStyle("Plain ", &plain);
        // The concatenation takes the first string and returns the one to use from then on, so s
        // is reassigned and disposed once. The block count in TearDown would show a string left
        // behind.
        s = ConcateneChaineAvecStyle("bold", &bold, s);
        std::string out(s);
        DisposePtrMem(s);
        return out;
    }

    PlatformUpcalls savedUpcalls{};
    TextBoxUpcalls savedBoxes{};
    MusicTextUpcalls savedMusic{};
    short savedDpi = 144;
    CGrafPtr savedPort = nullptr;
    GWorldPtr world = nullptr;
    long liveBefore = 0;
};

TEST_F(DrawingPrimitivesTest, PlainTextBoxes)
{
    FontInfo info;
    GetFontInfo(&info);
    // The distance between baselines for the port's font, before the extra spacing passed to the
    // text box.
    short lineHeight = short(info.ascent + info.descent + info.leading);
    Rect box = {20, 10, 180, 210};
    // The middle line holds three spaces, so the right-justified case shows that trailing spaces
    // count in a line's width.
    std::string text = "left line\r   \rlast";
    struct Case {
        // 0 puts lines at the left edge, -1 at the right edge and 1 in the middle. The box runs
        // from 10 to 210, so a centred line of width w starts at (10 + 210 - w) / 2.
        short just;
        std::vector<short> x;  // where each line starts
    } cases[] = {
        {0, {10, 10, 10}},
        {-1, {short(210 - TextWidth("left line", 0, 9)), short(210 - TextWidth("   ", 0, 3)), short(210 - TextWidth("last", 0, 4))}},
        {1, {short((220 - TextWidth("left line", 0, 9)) / 2), 110, short((220 - TextWidth("last", 0, 4)) / 2)}},
    };
    for (const Case& c : cases) {
        Record([&] { TextBoxSansFond(text.data(), int32_t(text.size()), &box, c.just, 3); });
        std::vector<QDOpRecord> lines = Ops(kQDOpText);
        // Centred, the line of spaces is drawn empty, which leaves no trace.
        std::vector<size_t> drawn = c.just == 1 ? std::vector<size_t>{0, 2} : std::vector<size_t>{0, 1, 2};
        ASSERT_EQ(lines.size(), drawn.size()) << c.just;
        for (size_t k = 0; k < drawn.size(); k++) {
            size_t i = drawn[k];
            EXPECT_EQ(lines[k].from.h, c.x[i]) << c.just << " line " << i;
            // The first baseline lies one ascent below the box's top at 20. Each later one is a
            // line height plus the 3 extra pixels passed as the last argument further down.
            EXPECT_EQ(lines[k].from.v, 20 + info.ascent + short(i) * (lineHeight + 3)) << c.just;
            EXPECT_EQ(lines[k].text.find('\r'), std::string::npos);  // the CR is not drawn
        }
        if (c.just == -1) {
            EXPECT_EQ(lines[0].to.h, 210);  // ends exactly at the right edge
        }
    }
    // Wrapping at the box's width, after the last space that fits.
    Rect narrow = {20, 10, 180, short(10 + TextWidth("one two ", 0, 8) + 2)};
    std::string words = "one two three";
    Record([&] { TextBoxSansFond(words.data(), int32_t(words.size()), &narrow, 0, 0); });
    std::vector<QDOpRecord> wrapped = Ops(kQDOpText);
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[0].text, "one two ");
    EXPECT_EQ(wrapped[1].text, "three");
}

TEST_F(DrawingPrimitivesTest, StyledTextBoxesDrawAndMeasureThroughTheEngine)
{
    std::string styled = TwoRuns();
    Rect box = {30, 20, 190, 280};
    // A destination of 144 dpi would double the sizes if it reached the drawing. The recorded 12
    // and 18 show that it does not, and the setting must survive the call.
    SetDpiDest(144);
    Record([&] { TextBoxStyle(styled.data(), int32_t(styled.size()), &box, 0, nullptr, 0, 1, 0); });
    EXPECT_EQ(GetDpiDest(), 144);  // restored
    std::vector<QDOpRecord> text = Ops(kQDOpText);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].size, 12);  // drawn at 72 dpi
    EXPECT_EQ(text[1].size, 18);
    EXPECT_EQ(text[1].font, kFontIDTimes);
    EXPECT_EQ(text[0].from.h, 20);
    EXPECT_NEAR(text[1].from.h, text[0].to.h, 1);  // the second run goes on from the first
    ASSERT_FALSE(Ops(kQDOpRect).empty());  // the background erased first
    // The erase has to come first, since erasing after the text would wipe it out.
    EXPECT_EQ(QDRecordedOps(world).front().verb, kQDGrafVerbErase);

    // Plain text takes the given style.
    TextStyle big = {kFontIDTimes, 0, 24, {0, 0, 0}};
    // The next to last argument is 0 here and 1 in the call above, which is what turns the
    // background erase off.
    Record([&] { TextBoxStyle("plain", 5, &box, 0, &big, 0, 0, 0); });
    text = Ops(kQDOpText);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].size, 24);
    EXPECT_TRUE(Ops(kQDOpRect).empty());  // no erase asked

    SetDpiDest(72);
    // Starting at -1 makes an output that was not written show up as a wrong value.
    int32_t width = -1, height = -1;
    TextBoxStyleSize(styled.data(), int32_t(styled.size()), nullptr, &width, &height, 1);
    // The port is still in the Geneva 12 set by SetUp, so this measures the first run. The second
    // is measured after switching to bold Times 18, and the two widths are added.
    int32_t expectedWidth = UTFTextWidth(world, "Plain ", 0, 6);
    TextFont(kFontIDTimes);
    TextSize(18);
    TextFace(1);
    expectedWidth += UTFTextWidth(world, "bold", 0, 4);
    FontInfo info;
    GetFontInfo(&info);
    TextFace(0);
    EXPECT_NEAR(width, expectedWidth + 1, 1);
    // The line is as high as its tallest run. The font info was read with bold Times 18 set,
    // before the face went back to plain.
    EXPECT_EQ(height, info.ascent + info.descent + info.leading);
    TextBoxStyleSize(styled.data(), int32_t(styled.size()), nullptr, nullptr, nullptr, 1);  // nothing asked
    EXPECT_EQ(GetQDGlobalsThePort(), world);  // the work port measured, the caller's port is back

    std::string words = "one two three four five six seven";
    TextStyle geneva = {kFontIDGeneva, 0, 12, {0, 0, 0}};
    // At 1000 pixels the words fit on one line, which gives the height of a single line. At 60
    // they need at least three.
    int32_t one = TextBoxStyleHeightWrap(words.data(), int32_t(words.size()), 1000, &geneva, 1);
    int32_t several = TextBoxStyleHeightWrap(words.data(), int32_t(words.size()), 60, &geneva, 1);
    EXPECT_GT(one, 0);
    EXPECT_GE(several, 3 * one);
    // Left 10 and right 70 give the same 60 pixels as the wrap above, so the heights must agree.
    // The call fills in the bottom and pulls the right edge in to the text, with one pixel of
    // tolerance.
    Rect area = {10, 10, 0, 70};
    TextBoxStyleArea(words.data(), int32_t(words.size()), &geneva, &area, 1);
    EXPECT_EQ(area.bottom, 10 + several);
    EXPECT_GT(area.right, 10);
    EXPECT_LE(area.right, 71);

    // Without the engine the styled boxes do nothing.
    gTextBoxUpcalls = {};
    Record([&] { TextBoxStyle(styled.data(), int32_t(styled.size()), &box, 0, nullptr, 0, 1, 0); });
    EXPECT_TRUE(QDRecordedOps(world).empty());
    EXPECT_EQ(TextBoxStyleHeightWrap(words.data(), int32_t(words.size()), 60, nullptr, 1), 0);
}

TEST_F(DrawingPrimitivesTest, ErasesAndWhitening)
{
    Rect r = {10, 10, 30, 40};
    Record([&] {
        EraseRGBRect(&r, 1000, 2000, 3000);
        EraseWhiteRect(&r);
    });
    std::vector<QDOpRecord> rects = Ops(kQDOpRect);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].verb, kQDGrafVerbErase);
    EXPECT_EQ(rects[0].backColor.green, 2000);
    EXPECT_EQ(rects[1].backColor.red, 65535);

    // The ground is black so that whitened pixels stand out, and the pen is red so that a colour
    // left changed by the call is noticed.
    Rect all = {0, 0, 200, 300};
    ForeColor(blackColor);
    PaintRect(&all);
    RGBColor red = {65535, 0, 0};
    RGBForeColor(&red);
    Record([&] { PaintWhiteBicRect(&r); });
    rects = Ops(kQDOpRect);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].mode, patOr);
    RGBColor fore;
    GetForeColor(&fore);
    EXPECT_EQ(fore.red, 65535);  // colours and pen back
    EXPECT_EQ(fore.green, 0);
    EXPECT_EQ(GetPortPenMode(world), patCopy);
    Rect corner = {10, 10, 12, 14};
    std::string art = PortArt(corner);  // every other pixel whitened, in a checkerboard
    // Either phase of the checkerboard passes; what counts is that neighbouring pixels differ.
    EXPECT_TRUE(art == "#.#.\n.#.#\n" || art == ".#.#\n#.#.\n") << art;
}

TEST_F(DrawingPrimitivesTest, ReliefFrame)
{
    Rect r = {20, 30, 40, 80};  // 50 wide, 20 high
    Record([&] { TraceCadreRelief(&r, 1); });
    std::vector<QDOpRecord> lines = Ops(kQDOpLine);
    ASSERT_EQ(lines.size(), 8u);
    // End points are pixels inside the rectangle, so right 80 and bottom 40 become 79 and 39. The
    // bottom-right strokes start at 21 and stop at 31, one pixel short of the top-left strokes, so
    // the two colours do not overlap. The inner ring repeats this one pixel further in.
    struct Stroke {
        short h1, v1, h2, v2, index;
    } strokes[] = {
        {30, 39, 30, 20, 255}, {30, 20, 79, 20, 255},  // outer top-left
        {79, 21, 79, 39, 251}, {79, 39, 31, 39, 251},  // outer bottom-right
        {31, 38, 31, 21, 246}, {31, 21, 78, 21, 246},  // inner top-left
        {78, 22, 78, 38, 249}, {78, 38, 32, 38, 249},  // inner bottom-right
    };
    for (size_t i = 0; i < 8; i++) {
        const Stroke& s = strokes[i];
        EXPECT_EQ(lines[i].from.h, s.h1) << i;
        EXPECT_EQ(lines[i].from.v, s.v1) << i;
        EXPECT_EQ(lines[i].to.h, s.h2) << i;
        EXPECT_EQ(lines[i].to.v, s.v2) << i;
        RGBColor colour;
        CvtIndexEnRGB(s.index, &colour);
        EXPECT_EQ(lines[i].foreColor.red, colour.red) << i;
    }
    std::vector<QDOpRecord> fill = Ops(kQDOpRect);
    ASSERT_EQ(fill.size(), 1u);
    // The fill starts inside both rings, two pixels from each edge: 20 to 22, 30 to 32, 40 to 38
    // and 80 to 78.
    EXPECT_EQ(fill[0].rect.top, 22);
    EXPECT_EQ(fill[0].rect.left, 32);
    EXPECT_EQ(fill[0].rect.bottom, 38);
    EXPECT_EQ(fill[0].rect.right, 78);
    Record([&] { TraceCadreRelief(&r, 0); });
    EXPECT_TRUE(Ops(kQDOpRect).empty());
}

TEST_F(DrawingPrimitivesTest, RestGlyphs)
{
    gMusicTextUpcalls.drawCharMusical = [](short c) { gMusicChars.push_back(c); };
    // The first eight durations double from 2520 to 322560, each with its own glyph. One unit over
    // 40320 still gives that glyph, while 60480, halfway to the next, gives none, as do zero and
    // negative values.
    struct Case {
        int32_t duration;
        short glyph;
    } cases[] = {{2520, 244},  {5040, 168},   {10080, 197},  {20160, 228}, {40320, 206}, {80640, 238},
                 {161280, 183}, {322560, 208}, {40321, 206},  {60480, 0},   {0, 0},       {-2520, 0}};
    SetDpiDest(144);
    for (const Case& c : cases) {
        gMusicChars.clear();
        // Set again each round, so the size of 0 found afterwards can only come from the call.
        TextSize(30);
        TraceSilence(50, 60, c.duration);
        if (c.glyph == 0) {
            EXPECT_TRUE(gMusicChars.empty()) << c.duration;
        } else {
            ASSERT_EQ(gMusicChars.size(), 1u) << c.duration;
            EXPECT_EQ(gMusicChars[0], c.glyph) << c.duration;
        }
        Point pen;
        GetPen(&pen);
        EXPECT_EQ(pen.v, 60 + 4) << c.duration;  // two points lower at 144 dpi
        EXPECT_EQ(GetPortTextSize(world), 0);    // reset even when nothing is drawn
        EXPECT_EQ(GetPortTextFont(world), GetStdFont(0));
    }
}

TEST_F(DrawingPrimitivesTest, TextLooksAndTheWorkPort)
{
    TextLook(kFontIDTimes, 14, 1);
    EXPECT_EQ(GetPortTextFont(world), kFontIDTimes);
    EXPECT_EQ(GetPortTextSize(world), 14);
    EXPECT_EQ(GetPortTextFace(world), 1);
    TextStyle style = {kFontIDGeneva, 2, 10, {1, 2, 3}};
    SetTextStyle(&style);
    RGBColor fore;
    GetForeColor(&fore);
    EXPECT_EQ(fore.blue, 3);
    EXPECT_EQ(GetPortTextSize(world), 10);

    // Closed first, so the block count is taken without a work port and the later equality shows
    // that closing gives everything back.
    ClosePortTemporaire();
    long live = LiveBlockCount();
    InitPortTemporaire();
    EXPECT_NE(portTravail, nullptr);
    EXPECT_EQ(GetQDGlobalsThePort(), world);  // the current port stays
    CGrafPtr made = portTravail;
    // A second call keeps the port already made instead of replacing it.
    InitPortTemporaire();
    EXPECT_EQ(portTravail, made);
    ClosePortTemporaire();
    EXPECT_EQ(portTravail, nullptr);
    EXPECT_EQ(LiveBlockCount(), live);
    ClosePortTemporaire();  // nothing to close
}

}  // namespace
