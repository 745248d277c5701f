// The tutorial tool: descriptions read, tutorials written that the loader reads back.
#include "tests/host/tutorial/tutorial_fixture.h"
#include "tools/zv_make_tutorial/tutorial_maker.h"
#include "toolbox/graphics/images.h"
#include "toolbox/graphics/ports.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Writes a PNG of width x height 8-bit-a-channel pixels with colours that 5 bits cannot hold
// exactly; returns the pixels it holds as 0xRRGGBB.
std::vector<uint32_t> WritePng(const std::string& path, int width, int height, int seed)
{
    GWorldPtr world = QorbCreatePortOffscreen(short(width), short(height), 24);
    EXPECT_NE(world, nullptr);
    long rowBytes = 0;
    // Rows are reached through rowBytes, which may be larger than width * 4.
    auto* base = reinterpret_cast<uint8_t*>(QorbGetInfoOffscreen(world, nullptr, &rowBytes, nullptr));
    std::vector<uint32_t> colours;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At x = 1, y = 0, seed 0 red is 37 and the others 0. Five bits keep 37 >> 3 = 4,
            // which stands for 32, so the low bits are lost.
            uint32_t c = uint32_t((x * 37 + seed) & 255) << 16 | uint32_t((y * 53 + seed * 7) & 255) << 8 |
                         uint32_t(((x / 4) * 90 + y) & 255);
            // In a 40 x 24 picture this covers x 21 to 39 and y 13 to 23. Blue is 0x56 for seed 0
            // and 0x57 for seed 1, both 10 at five bits, so a difference between those two
            // pictures is zero throughout the area.
            if (x > width / 2 && y > height / 2) c = 0x123456 + uint32_t(seed);  // a flat area
            // The top byte is set in the pixel only; the returned colours leave it out.
            reinterpret_cast<uint32_t*>(base + y * rowBytes)[x] = 0xFF000000 | c;
            colours.push_back(c);
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_EQ(QDEncodeImage(kQDImagePNG, GetGWorldPixMap(world), 0, f), noErr);
    // Closing flushes the file, which must be complete before the tool opens it.
    std::fclose(f);
    QorbClosePortOffscreen(world);
    return colours;
}

std::vector<uint16_t> FiveBits(const std::vector<uint32_t>& colours)
{
    std::vector<uint16_t> p;
    // Drops the low three bits of each channel without rounding and packs red, green and blue from
    // the top: 0x123456 gives 2, 6 and 10, so 2 << 10 | 6 << 5 | 10 = 0x08CA. The top bit stays 0.
    for (uint32_t c : colours) p.push_back(uint16_t((c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31)));
    return p;
}

TEST(TutorialTool, TutorialsDecodePixelForPixelAtFiveBitsAChannel)
{
    // Filled in the order of the loop: sizes[0] is the tutorial with packed off and sizes[1] the
    // one with packed on, which the comparison at the end relies on.
    std::vector<size_t> sizes;
    for (const char* packed : {"off", "on"}) {
        SCOPED_TRACE(packed);
        ScratchFolder folder;
        std::vector<std::vector<uint16_t>> sources;
        for (int i = 0; i < 4; ++i) sources.push_back(FiveBits(WritePng(folder.file("p" + std::to_string(i) + ".png"), 40, 24, i)));
        // A picture larger than the tutorial is cut at the top-left.
        std::vector<uint32_t> large = WritePng(folder.file("large.png"), 50, 30, 9);
        std::vector<uint32_t> cut;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x) cut.push_back(large[size_t(y * 50 + x)]);
        sources.push_back(FiveBits(cut));
        folder.write("score.mus", "score bytes");
        // The frames form a tree rather than a line: 1 differs from 0, 2 from 0, 3 from 2 and 4
        // from 2. Decoding frame 4 therefore goes through 2 and 0 and skips 1 and 3.
        folder.write("t.txt", std::string("# a test tutorial\nsize 40 24\ncreator Test\npacked ") + packed + "\n"
                     "frame 500\nbackground p0.png\ncursor 1 1 17 17 30 10 46 26\nclick 2\n"
                     "bubble 4 4 36 20 30 30 20 20 Helvetica 12 1 Hello\\nthere\n"
                     "frame 700\nbackground p1.png\nstore previous\nrle off\n"
                     "frame 900\nbackground p2.png\nstore reference 0\nmusic score.mus\n"
                     "frame 1100\nbackground p3.png\nstore previous\nmagnifier 2 2 6 6 20 10\n"
                     "frame 1300\nbackground large.png\nstore reference 2\n");
        std::string error;
        ASSERT_TRUE(ZvtMakeTutorial(folder.file("t.txt"), folder.file("t.zvt"), &error)) << error;
        // A successful run leaves no working file beside the finished tutorial.
        EXPECT_FALSE(ScratchFolder::exists(folder.file("t.zvt.partial")));
        std::string bytes = ScratchFolder::read(folder.file("t.zvt"));
        sizes.push_back(bytes.size());
        LoadedTutorial t;
        ASSERT_EQ(t.Feed(std::vector<uint8_t>(bytes.begin(), bytes.end()), 7), 1);
        ASSERT_EQ(t.project().received, 5);
        EXPECT_EQ(std::string(t.project().creator), "Test");
        // Compared with the five-bit form of the PNGs and not their full colours, because that is
        // all a frame keeps.
        for (int16_t i = 0; i < 5; ++i) EXPECT_EQ(DifferingPixels(&t.project(), i, sources[size_t(i)]), 0) << i;
        // Out of order too: the chains are followed whatever was decoded before.
        for (int16_t i : {4, 1, 3, 0, 2}) EXPECT_EQ(DifferingPixels(&t.project(), i, sources[size_t(i)]), 0) << i;

        Frame f;
        ASSERT_EQ(GetFrameZvt(&t.project(), 0, &f, false), 1);
        EXPECT_EQ(f.duration, 500);
        EXPECT_EQ(f.click, 2);
        // Descriptions give x before y: the second rectangle, 30 10 46 26, is left, top, right,
        // bottom. A Rect in code starts with top instead.
        EXPECT_EQ(f.cursorEnd.left, 30);
        EXPECT_EQ(f.cursorEnd.bottom, 26);
        ObjetFrame* bubble = GetObjetPtr(GetFramePtr(&t.project(), 0), 0);
        ASSERT_NE(bubble, nullptr);
        // The description holds a backslash and an n as two characters; the tool turns them into
        // one carriage return.
        EXPECT_EQ(std::string(*bubble->data, GetTailleHandle(bubble->data)), "Hello\rthere");
        EXPECT_EQ(bubble->first.h, 30);
        // Reading the frame loads its objects into the project, which is why the checks on music
        // and magnifier each follow a read of their own frame.
        ASSERT_EQ(GetFrameZvt(&t.project(), 2, &f, false), 1);
        EXPECT_TRUE(IsMusicRelatedToFrame(GetFramePtr(&t.project(), 2)));
        ASSERT_EQ(GetFrameZvt(&t.project(), 3, &f, false), 1);
        EXPECT_EQ(GetObjetPtr(GetFramePtr(&t.project(), 3), 0)->kind, kZvtObjetLoupe);
    }
    // Packed frames are LZH-coded, not only stored.
    EXPECT_LT(sizes[1], sizes[0] * 3 / 4);
}

TEST(TutorialTool, BadDescriptionsFailWithAMessageAndWriteNothing)
{
    struct Case {
        const char* description;
        // A part of the expected message. Where it starts with t.txt and a number, that number is
        // the line of the description, counted from 1; a frame without a background is named by
        // its index instead.
        const char* message;
    } cases[] = {
        {"frame 100\n", "t.txt:1: size comes before the first frame"},
        {"size 8 8\nframe 100\nbackground missing.png\n", "cannot read"},
        {"size 8 8\nframe 100\nbackground t.txt\n", "is not a picture"},
        {"size 8 8\nframe 100\nstore previous\n", "t.txt:3: the first frame has no previous frame"},
        {"size 8 8\nframe 100\nbackground p.png\nframe 100\nstore reference 1\n", "t.txt:5: store reference N"},
        {"size 8 8\nframe 100\nwobble\n", "t.txt:3: unknown command 'wobble'"},
        {"size 8 8\nframe 100\n", "frame 0 has no background"},
        {"size 0 8\n", "t.txt:1: size W H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ScratchFolder folder;
        // Made for each case, so that a description using p.png fails for the reason under test
        // and not for want of the picture.
        WritePng(folder.file("p.png"), 8, 8, 1);
        folder.write("t.txt", c.description);
        std::string error;
        EXPECT_FALSE(ZvtMakeTutorial(folder.file("t.txt"), folder.file("out.zvt"), &error));
        // Searched for within the message, so wording around it may differ.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(ScratchFolder::exists(folder.file("out.zvt")));
    }
}

TEST(TutorialTool, TruncatedOrCorruptTutorialsFailAndLeaveNoFileBehind)
{
    ScratchFolder folder;
    WritePng(folder.file("p.png"), 16, 8, 3);
    // Both frames show the same picture, so the second, stored as a difference from the first, has
    // nothing but zero differences to encode.
    folder.write("t.txt", "size 16 8\npacked on\nframe 100\nbackground p.png\nframe 100\nbackground p.png\nstore previous\n");
    std::string error;
    ASSERT_TRUE(ZvtMakeTutorial(folder.file("t.txt"), folder.file("t.zvt"), &error)) << error;
    std::string bytes = ScratchFolder::read(folder.file("t.zvt"));
    std::vector<uint8_t> whole(bytes.begin(), bytes.end());
    // Cut short: the last frame never arrives; corrupt: a block's magic overwritten.
    std::vector<uint8_t> cut(whole.begin(), whole.end() - 10);
    std::vector<uint8_t> corrupt = whole;
    // Searched from the end to hit the last frame's block; the first frame must stay intact to be
    // received.
    size_t last = bytes.rfind("blks");
    // Stops here if nothing is found, as npos would index far outside the vector.
    ASSERT_NE(last, std::string::npos);
    corrupt[last] = 'x';
    std::string name;
    {
        LoadedTutorial t;
        // A shortened stream is still a valid beginning, so the result is 1, while the overwritten
        // magic below gives 0. In both cases frame 0 is received and frame 1 has no background.
        ASSERT_EQ(t.Feed(cut), 1);
        EXPECT_EQ(t.project().received, 1);
        EXPECT_EQ(DoGetBackgroundOffscreen(&t.project(), 1), nullptr);
        // Copied before t is destroyed at the end of the block; the file is looked for after that,
        // without an explicit end of the project.
        name = t.tutorialFile();
    }
    EXPECT_FALSE(ScratchFolder::exists(name));
    {
        LoadedTutorial t;
        EXPECT_EQ(t.Feed(corrupt), 0);
        EXPECT_EQ(t.project().received, 1);
        EXPECT_EQ(DoGetBackgroundOffscreen(&t.project(), 1), nullptr);
        name = t.tutorialFile();
    }
    EXPECT_FALSE(ScratchFolder::exists(name));
}

}  // namespace
