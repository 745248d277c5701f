// The music face at screen sizes (9 to 12 pixels to the interline): the stems of its symbols land
// on whole pixels and come out black, as stems drawn with the pen do, and the "8" under the G clef
// stays clear of the clef's tail. A sheet of the four sizes is written for a look.
#include "notation/fonts/music_fonts.h"
#include "platform/graphics/zoom.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/support/image_compare.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr short kSize = 72;  // the staff's music font size
constexpr short kWidth = 700, kHeight = 240;

class MusicFaceAtScreenSizes : public MusicFaceDrawingTest {
protected:
    MusicFaceAtScreenSizes() : MusicFaceDrawingTest(144, kWidth, kHeight) {}

    // The music face at a number of pixels to the interline (72 points to the staff).
    static void Interline(int pixels)
    {
        SetDpiDest(short(pixels * 864 / kSize));
        TextFontMusicale(nullptr, kSize);
    }
    void Erase()
    {
        Rect all = {0, 0, kHeight, kWidth};
        EraseRect(&all);
    }
    TestImage Image() const { return ImageOfPixMap(GetGWorldPixMap(world)); }
    static int Red(const TestImage& image, int x, int y) { return int((image.at(x, y) >> 16) & 0xFF); }

    // The longest run of fully black pixels in any column.
    static int LongestBlackRun(const TestImage& image)
    {
        int best = 0;
        for (int x = 0; x < image.width; ++x)
            for (int y = 0, run = 0; y < image.height; ++y) {
                run = Red(image, x, y) == 0 ? run + 1 : 0;
                best = std::max(best, run);
            }
        return best;
    }
};

// A stem-bearing symbol of each kind: the tempo quarter, the flat, the sharp, the natural.
TEST_F(MusicFaceAtScreenSizes, StemsAreWholeBlackColumns)
{
    struct Symbol {
        uint8_t code;
        const char* what;
    } symbols[] = {{113, "tempo quarter"}, {98, "flat"}, {35, "sharp"}, {110, "natural"}};
    for (int pixels : {9, 10, 11, 12}) {
        Interline(pixels);
        for (const Symbol& s : symbols) {
            // At several pen positions: the glyph's own origin must not decide it.
            for (short x : {20, 21}) {
                Erase();
                MoveTo(x, 100);
                DrawCharMusical(s.code);
                const TestImage image = Image();
                EXPECT_GE(LongestBlackRun(image), pixels)
                    << s.what << " at " << pixels << " pixels to the interline, pen at " << x;
            }
        }
    }
}

// Whether the "8" of an octave clef, placed as the clef drawing places it (6 points right of the
// clef; 11 points under its lowest reach, taken as half an interline under the bottom line, or
// 5 points over its top), touches the G clef.
int OctaveEightTouches(int pixels, bool below)
{
    const float i = float(pixels);
    const int base = 150, x = 20;
    auto dark = [](const TestImage& image) {
        std::vector<bool> d(size_t(image.width) * image.height);
        for (int y = 0; y < image.height; ++y)
            for (int xx = 0; xx < image.width; ++xx) d[size_t(y) * image.width + xx] = ((image.at(xx, y) >> 16) & 0xFF) < 0x80;
        return d;
    };
    Rect all = {0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    GetGWorld(&world, nullptr);
    EraseRect(&all);
    MoveTo(short(x), short(base - i));
    DrawCharMusical(38);
    const TestImage clef = ImageOfPixMap(GetGWorldPixMap(world));
    EraseRect(&all);
    const int y = below ? int(float(base) + 1.6f * i + float(Zoom(11))) : int(float(base) - 6 * i - float(Zoom(5)));
    MoveTo(short(x + Zoom(6)), short(y));
    DrawCharMusical(165);
    const TestImage eight = ImageOfPixMap(GetGWorldPixMap(world));
    const std::vector<bool> a = dark(clef), b = dark(eight);
    int inkA = 0, inkB = 0, touching = 0;
    for (int yy = 1; yy + 1 < clef.height; ++yy)
        for (int xx = 1; xx + 1 < clef.width; ++xx) {
            const size_t k = size_t(yy) * clef.width + xx;
            inkA += a[k];
            inkB += b[k];
            if (!a[k]) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) touching += b[size_t(yy + dy) * clef.width + xx + dx];
        }
    EXPECT_GT(inkA, 0);
    EXPECT_GT(inkB, 0);
    return touching;
}

TEST_F(MusicFaceAtScreenSizes, TheOctaveEightOverTheClefClearsIt)
{
    for (int pixels : {9, 10, 11, 12, 18}) {
        Interline(pixels);
        EXPECT_EQ(0, OctaveEightTouches(pixels, false)) << pixels;
    }
}

// Under the clef the mark hangs below the tail's reach, 1.6 interlines under the bottom line (the
// face's G clef reaches 1.54), at the place the clef drawing gives it.
TEST_F(MusicFaceAtScreenSizes, TheOctaveEightUnderTheClefClearsItsTail)
{
    for (int pixels : {9, 10, 11, 12, 18}) {
        Interline(pixels);
        EXPECT_EQ(0, OctaveEightTouches(pixels, true)) << pixels;
    }
}

// The four sizes side by side: stems, accidentals and the octave clef, for a look.
TEST_F(MusicFaceAtScreenSizes, SheetOfTheScreenSizes)
{
    Erase();
    short x = 10;
    for (int pixels : {9, 10, 11, 12}) {
        Interline(pixels);
        const int base = 110;
        for (int line = 0; line < 5; line++) {
            MoveTo(x, short(base - line * pixels));
            LineTo(short(x + 150), short(base - line * pixels));
        }
        MoveTo(short(x + 4), short(base - pixels));
        DrawCharMusical(38);
        MoveTo(short(x + 4 + Zoom(6)), short(base + int(1.6f * float(pixels)) + Zoom(11)));
        DrawCharMusical(165);
        MoveTo(short(x + 50), short(base - 2 * pixels));
        for (uint8_t code : {98, 35, 110}) DrawCharMusical(code);
        MoveTo(short(x + 110), short(base));
        DrawCharMusical(113);
        x = short(x + 170);
    }
    std::string path = TestImageFolder() + "music_face_screen_sizes.png";
    EXPECT_EQ(QDWritePortPNG(world, path.c_str()), noErr);
}

}  // namespace
