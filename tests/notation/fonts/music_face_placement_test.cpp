// The music face in place: each symbol drawn where the notation drawing puts it, by that
// drawing's own arithmetic, at 216 dpi on a staff of size 72 (an interline of 18 pixels), and the
// ink checked against what it must meet or clear: flags start at the stem's end, key accidentals
// clear the clef and one another, the C clef reaches the outer lines, the one-measure repeat sign
// sits on the middle line, parentheses close round their accidental, trill lines and wavy lines
// run without a notch, and the delayed turn stands after its note. A sheet of all of it is written for a look.
#include "notation/fonts/music_fonts.h"
#include "platform/curves/braces.h"
#include "platform/graphics/zoom.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/support/image_compare.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr short kDpi = 216;
constexpr short kSize = 72;  // the staff's music font size
constexpr int kWidth = 1400, kHeight = 1000;

// The dark pixels of an image (darker than mid-grey) and their box.
struct Ink {
    int width = 0, height = 0;
    std::vector<bool> dark;
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive; empty when right < left
    bool empty() const { return right < left; }
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && dark[size_t(y) * width + x]; }
    double middleY() const { return (top + bottom) / 2.0; }
    // Dark pixels of both, or of one within `gap` pixels of the other.
    bool near(const Ink& other, int gap) const
    {
        for (int y = std::max(top, other.top - gap); y <= std::min(bottom, other.bottom + gap); ++y)
            for (int x = std::max(left, other.left - gap); x <= std::min(right, other.right + gap); ++x) {
                if (!at(x, y)) continue;
                for (int dy = -gap; dy <= gap; ++dy)
                    for (int dx = -gap; dx <= gap; ++dx)
                        if (other.at(x + dx, y + dy)) return true;
            }
        return false;
    }
    // The runs of dark pixels in a column: how many, and the tallest.
    void runs(int x, int* count, int* tallest) const
    {
        *count = 0;
        *tallest = 0;
        int run = 0;
        for (int y = 0; y <= height; ++y) {
            if (y < height && at(x, y)) {
                run++;
                continue;
            }
            if (run > 0) {
                (*count)++;
                *tallest = std::max(*tallest, run);
            }
            run = 0;
        }
    }
};

class GlyphsInPlace : public MusicFaceDrawingTest {
protected:
    GlyphsInPlace() : MusicFaceDrawingTest(kDpi, kWidth, kHeight) {}
    void SetUp() override
    {
        MusicFaceDrawingTest::SetUp();
        Rect bounds = {0, 0, kHeight, kWidth};
        ASSERT_EQ(NewGWorld(&sheet_, 32, &bounds, nullptr, nullptr, 0), noErr);
        SetGWorld(sheet_, nullptr);
        EraseRect(&bounds);
        SetGWorld(world, nullptr);
        TextFontMusicale(nullptr, kSize);
    }
    void TearDown() override
    {
        SetGWorld(world, nullptr);
        if (sheet_ != nullptr) DisposeGWorld(sheet_);
        MusicFaceDrawingTest::TearDown();
    }

    // The drawing arithmetic of a staff of size 72 at 216 dpi.
    const double i = kSize * double(kDpi) / 864.0;               // screen interline (18)
    const int s = 100 * kDpi / 72 * 100 * kSize / 7200;           // the flag unit of the stem drawing (300)
    const int u = kSize * kDpi / 72 / 15;                         // the flag step (14)
    const int stemWidth = std::max<int>(1, 3 * kDpi / 288);       // the style's stem width, 3/288 inch
    int HeadWidth() const { return (CharWidthCaractereMusical(kCodeNoireMusique) * 613 + 356) / 713; }
    // The y of staff position p (half interlines above the bottom line at `base`).
    int At(int base, double p) const { return int(base - p * i / 2); }

    // Starts a drawing in the scratch world; Take() gives its ink. Everything drawn is also
    // drawn on the sheet.
    void Begin()
    {
        SetGWorld(world, nullptr);
        Rect all = {0, 0, kHeight, kWidth};
        EraseRect(&all);
        steps_.clear();
    }
    void Glyph(int x, int y, int code)
    {
        MoveTo(short(x), short(y));
        Char(code);
    }
    void Char(int code)
    {
        Point pen;
        GetPen(&pen);
        steps_.push_back({pen.h, pen.v, code, short(GetCurrentSizeFonteMusicale())});
        DrawCharMusical(short(code));
    }
    Ink Take()
    {
        TestImage image = ImageOfPixMap(GetGWorldPixMap(world));
        Ink ink;
        ink.width = image.width;
        ink.height = image.height;
        ink.dark.resize(size_t(image.width) * image.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                if (((image.at(x, y) >> 16) & 0xFF) >= 0x80) continue;
                ink.dark[size_t(y) * image.width + x] = true;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
        // The same glyphs on the sheet, then back to the scratch world.
        SetGWorld(sheet_, nullptr);
        for (const Step& step : steps_) {
            TextFontMusicale(nullptr, short(step.size * 72 / kDpi));
            MoveTo(step.h, step.v);
            DrawCharMusical(short(step.code));
        }
        SetGWorld(world, nullptr);
        steps_.clear();
        return ink;
    }
    // Staff lines and stems drawn on the sheet only (the checks compute them).
    void SheetStaff(int left, int right, int base)
    {
        SetGWorld(sheet_, nullptr);
        RGBColor grey = {0x9000, 0x9000, 0x9000};
        RGBForeColor(&grey);
        PenSize(1, 2);
        for (int line = 0; line < 5; line++) {
            MoveTo(short(left), short(std::lround(base - line * i) - 1));
            LineTo(short(right), short(std::lround(base - line * i) - 1));
        }
        PenNormal();
        ForeColor(blackColor);
        SetGWorld(world, nullptr);
    }
    void SheetStem(int x, int top, int bottom)
    {
        SetGWorld(sheet_, nullptr);
        RGBColor blue = {0, 0, 0xC000};
        RGBForeColor(&blue);
        PenSize(short(stemWidth), 1);
        MoveTo(short(x), short(top));
        LineTo(short(x), short(bottom));
        PenNormal();
        ForeColor(blackColor);
        SetGWorld(world, nullptr);
    }
    void WriteSheet(const char* name)
    {
        std::string path = TestImageFolder() + name;
        EXPECT_EQ(QDWritePortPNG(sheet_, path.c_str()), noErr);
    }

    struct Step {
        short h, v;
        int code;
        short size;
    };
    std::vector<Step> steps_;
    GWorldPtr sheet_ = nullptr;
};

// Single stems with one to five flags, up and down: the flag glyphs (or the stacked segments)
// are drawn from the stem's end at the offsets of the single-stem drawing, and their ink must
// start at the stem's tip, inside the stem.
TEST_F(GlyphsInPlace, FlagsStartAtTheStemTip)
{
    const int head = HeadWidth();
    for (bool down : {false, true}) {
        int base = down ? 560 : 260;
        SheetStaff(40, 700, base);
        for (int f = 1; f <= 5; f++) {
            SCOPED_TRACE(std::string(down ? "down, " : "up, ") + std::to_string(f) + " flags");
            int x = 60 + (f - 1) * 120;
            int headY = At(base, down ? 8 : 2);
            TextFontMusicale(nullptr, kSize);
            Begin();
            int e = f >= 3 ? u + (5 * std::min(f, 5) - 15) * u / 6 : 0;
            int stemX, tip;
            if (!down) {
                stemX = x + head - stemWidth;
                int yMin = headY - int(3.5 * i), y0 = yMin;
                tip = yMin - e;
                int fx = stemX + stemWidth - s / 125;
                if (f <= 2) {
                    Glyph(fx, y0 + 23 * s / 100, f == 1 ? 0x6A : 0x6B);
                } else {
                    int start = f == 3 ? 19 : f == 4 ? 15 : 11;
                    for (int k = f == 3 ? 2 : f == 4 ? 1 : 0; k <= 4; k++)
                        Glyph(fx - s / 400, y0 + start * s / 100 - k * u, 0xFB);
                }
            } else {
                stemX = x;
                int yMax = headY + int(3.5 * i), y1 = yMax;
                tip = yMax + e;
                int fx = stemX + stemWidth - Zoom(80) * 100 / 10000;
                if (f <= 2) {
                    Glyph(fx, y1 - 23 * s / 100, f == 1 ? 0x4A : 0x4B);
                } else {
                    int start = f == 3 ? 19 : f == 4 ? 15 : 11;
                    for (int k = f == 3 ? 2 : f == 4 ? 1 : 0; k <= 4; k++)
                        Glyph(fx, y1 - start * s / 100 + k * u, 0xF0);
                }
            }
            Ink flags = Take();
            SetGWorld(sheet_, nullptr);
            TextFontMusicale(nullptr, kSize);
            MoveTo(short(x), short(headY));
            DrawCharMusical(kCodeNoireMusique);
            SetGWorld(world, nullptr);
            SheetStem(stemX, down ? headY + 1 : tip, down ? tip : headY);
            ASSERT_FALSE(flags.empty());
            // Never past the stem's end (its last row is the tip), and short of it by less than
            // what whole-pixel flag steps cut off.
            const int slack = int(0.15 * i);
            if (!down) {
                EXPECT_GE(flags.top, tip - 1);
                EXPECT_LE(flags.top, tip + slack);
            } else {
                EXPECT_LE(flags.bottom, tip + 1);
                EXPECT_GE(flags.bottom, tip - slack);
            }
            EXPECT_GE(flags.left, stemX - 1);               // never left of the stem
            EXPECT_LE(flags.left, stemX + stemWidth - 1);  // and starting inside it
        }
    }
    WriteSheet("music_face_flags.png");
}

// Clefs, then the key signature one G-clef advance later with accidentals one interline apart:
// the first accidental clears the clef, each accidental clears the next, and the C clef, drawn
// at 92 %, reaches both outer lines.
TEST_F(GlyphsInPlace, KeySignaturesClearTheClefAndEachOther)
{
    // Positions of the sharps and flats of a key (half interlines above the bottom line).
    struct Clef {
        const char* what;
        int code;
        int line;
        double scale;
        double sharps[7], flats[7];
    };
    const Clef clefs[] = {
        {"G clef", 38, 1, 1.0, {8, 5, 9, 6, 3, 7, 4}, {4, 7, 3, 6, 2, 5, 1}},
        {"F clef", 63, 3, 1.0, {6, 3, 7, 4, 1, 5, 2}, {2, 5, 1, 4, 0, 3, -1}},
        {"C clef", 66, 2, 0.92, {7, 4, 8, 5, 2, 6, 3}, {3, 6, 2, 5, 1, 4, 0}},
    };
    int base = 180;
    for (const Clef& clef : clefs) {
        for (bool flats : {false, true}) {
            SCOPED_TRACE(std::string(clef.what) + (flats ? ", flats" : ", sharps"));
            const int x = flats ? 720 : 60;
            SheetStaff(x - 20, x + 560, base);
            int size = int(clef.scale * kSize);
            TextFontMusicale(nullptr, short(size));
            int y = int(base - clef.line * i);
            if (clef.code == 63) y += int((Zoom(size) * 0.09 - i) * 3.0 + 0.5);
            Begin();
            Glyph(x, y, clef.code);
            Ink drawn = Take();
            TextFontMusicale(nullptr, short(size));
            int keyX = x + CharWidthCaractereMusical(38);
            if (clef.code == 66) {
                EXPECT_LE(drawn.top, std::lround(base - 4 * i) + 1);  // reaches the top line
                EXPECT_GE(drawn.bottom, base - 1);                    // and the bottom line
            }
            TextFontMusicale(nullptr, kSize);
            const int step = Zoom(kSize) / 12;
            Ink previous = drawn;
            for (int k = 0; k < 7; k++) {
                SCOPED_TRACE("accidental " + std::to_string(k + 1));
                Begin();
                Glyph(keyX + k * step, At(base, flats ? clef.flats[k] : clef.sharps[k]), flats ? 98 : 35);
                Ink accidental = Take();
                ASSERT_FALSE(accidental.empty());
                EXPECT_GT(accidental.left, previous.right + 1);
                EXPECT_FALSE(accidental.near(previous, 1));
                previous = accidental;
            }
        }
        base += 150;
    }
    WriteSheet("music_face_keys.png");
}

// The multi-measure repeat draws glyph 212 centred between the bar lines on the second line.
TEST_F(GlyphsInPlace, MeasureRepeatSignSitsOnTheMiddleLine)
{
    const int base = 300, x1 = 100, x2 = 400;
    SheetStaff(x1, x2, base);
    TextFontMusicale(nullptr, kSize);
    Begin();
    Glyph((x1 + x2 - CharWidthCaractereMusical(212)) / 2, int(base - i), 212);
    Ink sign = Take();
    ASSERT_FALSE(sign.empty());
    EXPECT_NEAR(sign.middleY(), base - 2 * i, 1.0);
    EXPECT_NEAR((sign.left + sign.right) / 2.0, (x1 + x2) / 2.0, 1.0);
    WriteSheet("music_face_repeat.png");
}

// An accidental in parentheses, drawn as the chord drawing does: "(" from one interline below
// and 8/6 interline left of the accidental's place, back up, the accidental, down, ")". With a
// natural first, "(" starts 14/6 interline left and the natural stands before the accidental.
TEST_F(GlyphsInPlace, ParenthesesCloseRoundTheirAccidental)
{
    const int base = 300, y = At(base, 4);
    SheetStaff(40, 900, base);
    TextFontMusicale(nullptr, kSize);
    const int u6 = Zoom(6);  // six sixths of the logical interline, 1 point each at size 72
    for (int code : {35, 98, 110}) {
        for (bool naturalFirst : {false, true}) {
            SCOPED_TRACE(std::to_string(code) + (naturalFirst ? " with a natural first" : ""));
            const int x = 100 + (code == 35 ? 0 : code == 98 ? 250 : 500) + (naturalFirst ? 120 : 0);
            const int width = CharWidthCaractereMusical(short(code));
            Begin();
            Glyph(x - width, y, code);
            Ink alone = Take();
            Begin();
            MoveTo(short(x - width), short(y));
            Move(short(naturalFirst ? -Zoom(14) : -Zoom(8)), short(u6));
            Char(0x28);
            Ink open = Take();
            Move(short(naturalFirst ? u6 : 0), short(-u6));
            Ink natural;
            if (naturalFirst) {
                Move(short(-u6), 0);
                Begin();
                Char(0x6E);
                natural = Take();
                Move(short(Zoom(1)), 0);
            }
            Begin();
            Char(code);
            Ink accidental = Take();
            Move(0, short(u6));
            Begin();
            Char(0x29);
            Ink close = Take();
            ASSERT_FALSE(open.empty());
            ASSERT_FALSE(close.empty());
            EXPECT_NEAR(open.middleY(), y, 1.5);  // centred on the accidental's line
            EXPECT_NEAR(close.middleY(), y, 1.5);
            EXPECT_NEAR(accidental.left, alone.left, naturalFirst ? 0.2 * i : 1.0);
            EXPECT_GT(close.left, accidental.right + 1);
            if (naturalFirst) {
                EXPECT_GT(natural.left, open.right + 1);
                EXPECT_GT(accidental.left, natural.right + 1);
            } else {
                EXPECT_GT(accidental.left, open.right + 1);
            }
        }
    }
    WriteSheet("music_face_parentheses.png");
}

// A trill line: "tr", then each wave followed by a step back of 9 points. Every column of the
// line must be one stroke no thicker than a single wave's, so the waves join in phase.
TEST_F(GlyphsInPlace, TrillLinesAndWavyLinesRunWithoutANotch)
{
    const int y = 200;
    TextFontMusicale(nullptr, kSize);
    Begin();
    Glyph(100, y, 0x4E);
    Ink one = Take();
    ASSERT_FALSE(one.empty());
    int tallest = 0;
    for (int x = one.left + 3; x <= one.right - 3; ++x) {
        int count, t;
        one.runs(x, &count, &t);
        tallest = std::max(tallest, t);
    }
    auto expectSmooth = [&](const Ink& line, int from, int to, int limit) {
        int worst = 0, broken = 0;
        for (int x = from; x <= to; ++x) {
            int count, t;
            line.runs(x, &count, &t);
            worst = std::max(worst, t);
            broken += count != 1;
        }
        EXPECT_LE(worst, limit + 1);
        EXPECT_EQ(broken, 0);
    };
    {
        SCOPED_TRACE("trill line");
        Begin();
        Glyph(100, y + 150, 0x60);
        Point pen;
        GetPen(&pen);
        for (int n = 0; n < 5; n++) {
            Char(0x4E);
            MoveZoom(-9, 0);
        }
        Ink line = Take();
        expectSmooth(line, pen.h + 3, pen.h + int(10 * i), tallest);
    }
    {
        SCOPED_TRACE("wavy line");
        Begin();
        TraceLigneOnde(100, short(y + 400), 1000, short(y + 400), short(Zoom(16)));
        Ink wavy = Take();
        ASSERT_FALSE(wavy.empty());
        TextFontMusicale(nullptr, kSize);
        Begin();
        Glyph(100, y + 550, '~');
        Ink tilde = Take();
        int single = 0;
        for (int x = tilde.left + 3; x <= tilde.right - 3; ++x) {
            int count, t;
            tilde.runs(x, &count, &t);
            single = std::max(single, t);
        }
        expectSmooth(wavy, wavy.left + 3, wavy.right - 3, single);
        SetGWorld(sheet_, nullptr);
        TraceLigneOnde(100, short(y + 400), 1000, short(y + 400), short(Zoom(16)));
        SetGWorld(world, nullptr);
    }
    WriteSheet("music_face_waves.png");
}

// Marks 29 and 30 draw the turn (0xF9) and the delayed turn (0x54) centred on the note: the
// delayed turn is another glyph, standing right of a head centred there.
TEST_F(GlyphsInPlace, TheDelayedTurnStandsAfterItsNote)
{
    const int base = 300, x = 200;
    SheetStaff(100, 500, base);
    TextFontMusicale(nullptr, kSize);
    const int head = HeadWidth();
    Begin();
    Glyph(x - head / 2, At(base, 4), kCodeNoireMusique);
    Ink note = Take();
    Begin();
    Glyph(x - CharWidthCaractereMusical(0xF9) / 2, At(base, 12), 0xF9);
    Ink turn = Take();
    Begin();
    Glyph(x - CharWidthCaractereMusical(0x54) / 2, At(base, 16), 0x54);
    Ink delayed = Take();
    ASSERT_FALSE(turn.empty());
    ASSERT_FALSE(delayed.empty());
    EXPECT_NEAR((turn.left + turn.right) / 2.0, x, 1.5);
    EXPECT_GT(delayed.left, note.right);
    EXPECT_EQ(delayed.right - delayed.left, turn.right - turn.left);
    WriteSheet("music_face_turns.png");
}

}  // namespace
