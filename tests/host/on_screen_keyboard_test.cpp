// The on-screen keyboard's settings and key geometry: the key count for the octave range, the
// range held from PARAMs and the document's comment, the keys' rectangles in the band.
#include "host/instances/instance.h"
#include "host/keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
