// The on-screen keyboard's settings and key geometry: the key count for the octave range, the
// range held from PARAMs and the document's comment, the keys' rectangles in the band.
#include "host/instances/instance.h"
#include "host/keyboard/keyboard.h"

#include "toolbox/graphics/png.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace {

TEST(OnScreenKeyboard, KeyCountForTheOctaveRange)
{
    struct Case {
        int16_t first, octaves, keys;
    } cases[] = {
        {3, 7, 84}, {9, 7, 19}, {0, 9, 108}, {1, 9, 108}, {2, 9, 103}, {10, 9, 7},
        {10, 1, 7}, {9, 1, 12}, {0, 1, 12},
        // Out of range values are held first: 0 octaves is one, octave 11 is 10.
        {0, 0, 12}, {11, 7, 7}, {-3, 20, 108}, {3, -1, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.keys, CalculeNombreTouchesClavier(c.first, c.octaves)) << c.first << " " << c.octaves;
    for (int16_t first = -2; first <= 12; first++)
        for (int16_t octaves = -1; octaves <= 11; octaves++) {
            const int16_t keys = CalculeNombreTouchesClavier(first, octaves);
            EXPECT_GE(keys, 7);
            EXPECT_LE(keys, 109);
        }
}

TEST(OnScreenKeyboard, TheDocumentsCommentIsHeld)
{
    struct Case {
        const char* comment;
        int16_t first, octaves;
    } cases[] = {
        {"", 3, 7},
        {"fo=2 no=5", 2, 5},
        {"no=0", 3, 1},
        {"fo=11 no=12", 10, 9},
        {"fo=-4 no=-1", 0, 1},
        {"fo=99999999999999999999 no=99999999999999999999", 10, 9},
        {"see http://example.org/?no=3", 3, 3},
    };
    for (const Case& c : cases) {
        auto instance = std::make_unique<PlugInInstance>();
        instance->kbdFirstOctave = 3;
        instance->kbdNbOctaves = 7;
        KeyboardFromComment(instance.get(), c.comment);
        EXPECT_EQ(c.first, instance->kbdFirstOctave) << c.comment;
        EXPECT_EQ(c.octaves, instance->kbdNbOctaves) << c.comment;
    }
    auto instance = std::make_unique<PlugInInstance>();
    KeyboardFromComment(instance.get(), "key=on");
    EXPECT_EQ(1, instance->kbdDisplayed);
    KeyboardFromComment(instance.get(), "key=off");
    EXPECT_EQ(0, instance->kbdDisplayed);
    EXPECT_EQ(1, instance->kbdEnabled);
}

TEST(OnScreenKeyboard, KeysInTheBand)
{
    // Two octaves of white keys 20 wide: 14 x 20 = 280 inside margins of 16, 3 pixels left over.
    const Rect band = {400, 0, 502, 315};
    Rect r;
    bool black = true;
    ASSERT_TRUE(CalculeRectToucheClavier(band, 2, 0, &r, &black));  // C
    EXPECT_FALSE(black);
    EXPECT_EQ(17, r.left);
    EXPECT_EQ(37, r.right);
    EXPECT_EQ(401, r.top);
    EXPECT_EQ(501, r.bottom);
    ASSERT_TRUE(CalculeRectToucheClavier(band, 2, 1, &r, &black));  // C sharp, over the C-D line
    EXPECT_TRUE(black);
    EXPECT_EQ(37 - 6, r.left);
    EXPECT_EQ(37 + 6, r.right);
    EXPECT_EQ(401 + 62 + 1, r.bottom) << "five eighths of the keys' height";
    ASSERT_TRUE(CalculeRectToucheClavier(band, 2, 23, &r, &black));  // the last B
    EXPECT_FALSE(black);
    EXPECT_EQ(17 + 13 * 20, r.left);
    EXPECT_EQ(17 + 14 * 20, r.right);
    EXPECT_FALSE(CalculeRectToucheClavier(band, 2, 24, &r, &black));
    EXPECT_FALSE(CalculeRectToucheClavier(band, 2, -1, &r, &black));

    // A band narrower than its margins, or of no octave: keys without width, no division by zero.
    const Rect narrow = {400, 0, 502, 20};
    ASSERT_TRUE(CalculeRectToucheClavier(narrow, 0, 5, &r, &black));
    EXPECT_EQ(r.left, r.right);
    EXPECT_EQ(16, r.left);
}


// Colours as 8-bit levels, the high byte of each 16-bit component.
struct Rgb8 {
    int r, g, b;
    bool operator==(const Rgb8&) const = default;
};
Rgb8 Eight(const RGBColor& c) { return Rgb8{c.red >> 8, c.green >> 8, c.blue >> 8}; }
std::ostream& operator<<(std::ostream& o, const Rgb8& c) { return o << c.r << "," << c.g << "," << c.b; }

TEST(OnScreenKeyboard, KeyColoursFollowTheStateAndTheHand)
{
    struct Case {
        bool black;
        int16_t state;
        bool left;
        double f;
        Rgb8 colour;
    } cases[] = {
        {false, kToucheAttente, true, 0, {0xEE, 0xEE, 0xEE}}, {true, kToucheAttente, false, 0.5, {0, 0, 0}},
        {true, kToucheFrappee, true, 0, {0, 0x80, 0xFF}},     {true, kToucheFrappee, false, 0, {0xFF, 0, 0}},
        {false, kToucheFrappee, true, 0, {0, 0, 0xFF}},       {false, kToucheFrappee, false, 0, {0xFF, 0, 0}},
        // Held and released keys move from their start colour to their end colour with f.
        {true, kToucheTenue, true, 0, {0, 128, 255}},         {true, kToucheTenue, true, 1, {0, 96, 208}},
        {true, kToucheTenue, false, 0.5, {199, 80, 0}},       {false, kToucheTenue, true, 0.5, {64, 64, 255}},
        {false, kToucheTenue, false, 1, {255, 160, 0}},       {true, kToucheRelachee, true, 1, {0, 64, 128}},
        {true, kToucheRelachee, false, 0, {192, 160, 0}},     {false, kToucheRelachee, true, 1, {255, 255, 240}},
        {false, kToucheRelachee, false, 0.5, {255, 207, 120}},
        // f is held within 0..1: a clock going back is the state's start, an overrun its end.
        {false, kToucheTenue, true, -3, {0, 0, 255}},         {false, kToucheRelachee, false, 7, {255, 255, 240}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.colour, Eight(CouleurToucheClavier(c.black, c.state, c.left, c.f)))
            << c.black << " state " << c.state << " left " << c.left << " f " << c.f;
}

// The band drawn idle, then a struck C, a held D sharp (left hand) and a fading E, into a
// 32-bit world: every key has its colour inside, the white keys their black frame, and a lit
// white key stops where the black keys over it begin.
TEST(OnScreenKeyboard, TheBandAndItsLitKeysAreDrawn)
{
    const Rect world = {0, 0, 102, 400};
    GWorldPtr port = nullptr;
    ASSERT_EQ(noErr, NewGWorld(&port, 32, &world, nullptr, nullptr, 0));
    CGrafPtr before;
    GDHandle device;
    GetGWorld(&before, &device);
    SetGWorld(port, nullptr);
    const int16_t octaves = 2;
    const RGBColor background = {0x8000, 0x8000, 0x8000};
    DessineBandeClavier(world, octaves, background);
    DessineToucheClavier(world, octaves, 0, kToucheFrappee, false, 0);
    DessineToucheClavier(world, octaves, 3, kToucheTenue, true, 0.5);
    DessineToucheClavier(world, octaves, 4, kToucheRelachee, false, 0.5);
    const char* shot = std::getenv("ZV_KEYBOARD_PNG");
    if (shot != nullptr) QDWritePortPNG(port, shot);
    auto at = [](int h, int v) {
        RGBColor c;
        GetCPixel(short(h), short(v), &c);
        return Eight(c);
    };
    auto centre = [&](int16_t key, int16_t v = -1) {
        Rect r;
        bool black;
        CalculeRectToucheClavier(world, octaves, key, &r, &black);
        return at((r.left + r.right) / 2, v >= 0 ? v : r.bottom - 5);
    };
    EXPECT_EQ((Rgb8{255, 0, 0}), centre(0));
    EXPECT_EQ((Rgb8{0, 112, 231}), centre(3, 20));
    EXPECT_EQ((Rgb8{255, 207, 120}), centre(4));
    EXPECT_EQ((Rgb8{0xEE, 0xEE, 0xEE}), centre(2));   // D stays idle
    EXPECT_EQ((Rgb8{0, 0, 0}), centre(1, 20));        // and so does C sharp
    EXPECT_EQ((Rgb8{0x80, 0x80, 0x80}), at(5, 50));   // the margin keeps the background
    Rect c, cSharp;
    bool black;
    CalculeRectToucheClavier(world, octaves, 0, &c, &black);
    CalculeRectToucheClavier(world, octaves, 1, &cSharp, &black);
    EXPECT_EQ((Rgb8{0, 0, 0}), at(c.left, 60));             // the white key's frame
    EXPECT_EQ((Rgb8{0, 0, 0}), at(cSharp.left + 1, 20));    // the black key over the lit C
    EXPECT_EQ((Rgb8{255, 0, 0}), at(cSharp.left - 2, 20));  // the lit C beside it
    SetGWorld(before, device);
    DisposeGWorld(port);
}

}  // namespace
