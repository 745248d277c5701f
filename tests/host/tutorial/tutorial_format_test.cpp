// The tag records of a tutorial and the pixels and cursor images of its frames.
#include "host/tutorial/tutorial_tags.h"
#include "platform/graphics/fonts.h"
#include "tests/host/tutorial/tutorial_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A file holding the bytes, positioned at its start.
class TagFile {
public:
    explicit TagFile(const std::vector<uint8_t>& bytes)
    {
        file_ = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::rewind(file_);
        previous_ = ZvtTagSetFile(file_, int32_t(bytes.size()));
    }
    ~TagFile()
    {
        ZvtTagSetFile(previous_);
        std::fclose(file_);
    }

private:
    FILE* file_ = nullptr;
    FILE* previous_ = nullptr;
};

constexpr uint32_t kEntf = kZvtTag('e', 'n', 't', 'f');

short ReadHeader(const ZvtTagWriter& w, Projet* project)
{
    TagFile file(w.bytes);
    return ZvtTagWaitPtr(kEntf, VectChargeEnteteProjet, project);
}

struct RunCase {
    const char* name;
    std::vector<uint8_t> block;  // after the size head
    int32_t count;
    bool ok;
    std::vector<uint16_t> pixels;
};

std::vector<uint8_t> WithHead(const std::vector<uint8_t>& data, uint32_t pixels)
{
    ZvtTagWriter w;
    w.U32(pixels * 2);
    w.Raw(data.data(), data.size());
    return w.bytes;
}

TEST(TutorialFormat, RunCodeCases)
{
    const RunCase cases[] = {
        {"run of four blue", {0x80, 0x00, 3, 0x00, 0x1F}, 4, true, {0x1F, 0x1F, 0x1F, 0x1F}},
        {"run code alone is one pixel 0x8000", {0x80, 0x00, 0}, 1, true, {0x8000}},
        {"literals around a run", {0x12, 0x34, 0x80, 0x00, 1, 0x7F, 0xFF, 0x00, 0x01}, 4, true,
         {0x1234, 0x7FFF, 0x7FFF, 0x0001}},
        {"run past the picture", {0x80, 0x00, 4, 0x00, 0x1F}, 4, false, {}},
        {"run cut before its pixel", {0x80, 0x00, 3, 0x00}, 4, false, {}},
        {"run cut before its count", {0x00, 0x01, 0x80, 0x00}, 2, false, {}},
        {"too few pixels", {0x00, 0x01}, 2, false, {}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> block = WithHead(c.block, uint32_t(c.count));
        std::vector<uint16_t> out(size_t(c.count), 0xEEEE);
        ASSERT_EQ(ZvtUnpackPixels(block.data(), uint32_t(block.size()), kZvtFlagRle, c.count, out.data()), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.pixels);
        }
    }
}

TEST(TutorialFormat, PixelBlocksAreCheckedAgainstThePicture)
{
    std::vector<uint16_t> out(4);
    // The packed block announces the size of another picture.
    std::vector<uint8_t> wrongHead = WithHead({0x80, 0x00, 3, 0x00, 0x1F}, 5);
    EXPECT_FALSE(ZvtUnpackPixels(wrongHead.data(), uint32_t(wrongHead.size()), kZvtFlagRle, 4, out.data()));
    // A plain block shorter than width x height pixels.
    const uint8_t plain[] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04};
    EXPECT_FALSE(ZvtUnpackPixels(plain, 7, 0, 4, out.data()));
    ASSERT_TRUE(ZvtUnpackPixels(plain, 8, 0, 4, out.data()));
    EXPECT_EQ(out, (std::vector<uint16_t>{1, 2, 3, 4}));
    // The writer's packing reads back as it was.
    std::vector<uint16_t> picture = TestPicture(33, 9, 2);
    std::vector<uint8_t> packed = ZvtPackPixels(picture.data(), picture.size());
    std::vector<uint16_t> back(picture.size());
    ASSERT_TRUE(ZvtUnpackPixels(packed.data(), uint32_t(packed.size()), kZvtFlagRle, int32_t(back.size()), back.data()));
    EXPECT_EQ(back, picture);
    EXPECT_LT(packed.size(), picture.size() * 2);
}

TEST(TutorialFormat, StringLongerThanItsBufferKeepsWhatFitsAndSkipsTheRest)
{
    ZvtTagWriter w;
    w.String(kZvtTag('c', 'r', 'e', 'a'), std::string(255, 'a') + std::string(45, 'b'));
    w.Short(kZvtTag('x', 'i', 'z', 'e'), 640);
    w.End(kEntf);
    Projet project{};
    ASSERT_EQ(ReadHeader(w, &project), 1);
    EXPECT_EQ(std::strlen(project.creator), 255u);
    EXPECT_EQ(std::string(project.creator), std::string(255, 'a'));
    EXPECT_EQ(project.width, 640);  // the 45 bytes were skipped, not read as the next record
    DisposeProjet(&project);
}

TEST(TutorialFormat, EachRecordEndsWhereItsLengthSays)
{
    ZvtTagWriter w;
    // "xize" with two bytes more than a short, "yize" with a length shorter than a short: the
    // first has its rest skipped, the second reads zeros rather than the next record.
    const uint8_t wide[] = {0x01, 0x00, 0xAA, 0xBB};
    w.Tag(kZvtTag('x', 'i', 'z', 'e'), wide, sizeof wide);
    const uint8_t narrow[] = {0x02};
    w.Tag(kZvtTag('y', 'i', 'z', 'e'), narrow, sizeof narrow);
    w.Tag(kZvtTag('w', 'h', 'a', 't'), "unknown", 7);
    w.Short(kZvtTag('l', 'a', 'n', 'g'), 2);
    w.End(kEntf);
    Projet project{};
    ASSERT_EQ(ReadHeader(w, &project), 1);
    EXPECT_EQ(project.width, 256);
    EXPECT_EQ(project.height, 0x0200);
    EXPECT_EQ(project.language, 2);
    DisposeProjet(&project);
}

TEST(TutorialFormat, HeaderWithoutItsEndTagFails)
{
    ZvtTagWriter w;
    w.Short(kZvtTag('x', 'i', 'z', 'e'), 10);
    // A record whose length runs past the file.
    w.U32(kZvtTag('c', 'r', 'e', 'a'));
    w.U32(0x7FFFFFF0);
    w.U16(3);
    Projet project{};
    EXPECT_EQ(ReadHeader(w, &project), 0);
    EXPECT_EQ(project.width, 10);
}

TEST(TutorialFormat, FrameCountsAndTooRecentVersion)
{
    {
        ZvtTagWriter w;
        w.Short(kZvtTag('n', 'b', 'f', 'r'), 0);
        w.End(kEntf);
        Projet project{};
        ASSERT_EQ(ReadHeader(w, &project), 1);
        EXPECT_EQ(GetNbFrames(&project), 0);
        EXPECT_EQ(project.frames, nullptr);
    }
    {
        ZvtTagWriter w;
        w.Short(kZvtTag('n', 'b', 'f', 'r'), 3);
        w.Short(kZvtTag('n', 'b', 'f', 'r'), 2);
        w.End(kEntf);
        Projet project{};
        ASSERT_EQ(ReadHeader(w, &project), 1);
        ASSERT_EQ(GetNbFrames(&project), 5);
        EXPECT_EQ(GetFramePtr(&project, 4)->duration, 1000);
        EXPECT_EQ(GetFramePtr(&project, 4)->flags, 1);
        DisposeProjet(&project);
    }
    {
        AlertCapture alerts;
        ZvtTagWriter w;
        w.Short(kZvtTag('v', 'e', 'r', 's'), 3);
        w.Short(kZvtTag('x', 'i', 'z', 'e'), 10);
        w.End(kEntf);
        Projet project{};
        EXPECT_EQ(ReadHeader(w, &project), 0);
        EXPECT_EQ(alerts.messages(), std::vector<std::string>{kZvtTooRecent});
        EXPECT_EQ(project.width, 0);
    }
    {
        ZvtTagWriter w;
        w.Short(kZvtTag('v', 'e', 'r', 's'), 2);
        w.End(kEntf);
        Projet project{};
        EXPECT_EQ(ReadHeader(w, &project), 1);
    }
}

TEST(TutorialFormat, FontsByNumberOrByName)
{
    short installed = 0;
    const bool timesFound = CarboniseGetIDFontFromName("Times", &installed) != 0;
    struct Case {
        int16_t number;
        const char* name;
        int16_t expected;
    } cases[] = {
        {22, "No Such Font", 22},
        {0, "", 0},
        {3, "Times", 3},
        {5, "No Such Font", GetStdFont()},
        {5, "", GetStdFont()},
        {99, "Times", timesFound ? installed : GetStdFont()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.number));
        ZvtTagWriter w;
        w.Font(kZvtTag('o', 'f', 'n', 't'), c.number, c.name);
        w.Short(kZvtTag('o', 's', 'z', 'e'), 9);
        w.End(kZvtTag('e', 'n', 'd', 'o'));
        ObjetFrame object;
        DefaultTextObject(&object);
        TagFile file(w.bytes);
        ASSERT_EQ(ZvtTagWaitPtr(kZvtTag('e', 'n', 'd', 'o'), VectChargeObjet, &object), 1);
        EXPECT_EQ(object.font, c.expected);
        EXPECT_EQ(object.size, 9);
    }
}

// A 10 x 4 picture of grey 0x404040 and a 3 x 2 cursor whose rectangle starts at (8, 3), so
// that only its top-left 2 x 1 pixels fall inside.
struct CursorCase {
    const char* name;
    std::vector<uint8_t> image;
    bool drawn;
    uint32_t at83, at93;  // the pixels (8, 3) and (9, 3) afterwards
};

TEST(TutorialFormat, CursorImagesAreMaskedAndClipped)
{
    const uint32_t grey = 0x404040;
    const CursorCase cases[] = {
        // AND mask 1 0 1 / 1 1 1: (9, 3) blackened; XOR mask 1 0 0: (8, 3) inverted.
        {"monochrome", {0, 0xA0, 0xE0, 0x80, 0x00}, true, 0xBFBFBF, 0x000000},
        // Colour: AND mask all ones keeps the pixels, which are XORed with pure red and blue.
        {"colour", {1, 0xE0, 0xE0, 0x7C, 0x00, 0x00, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0}, true, 0xB84040, 0x4040B8},
        {"masks cut short", {0, 0xA0, 0xE0, 0x80}, false, grey, grey},
        {"colour pixels cut short", {1, 0xE0, 0xE0, 0x7C, 0x00}, false, grey, grey},
    };
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 10, height = 4;
        std::vector<uint32_t> pixels(size_t(width * height), 0xFF000000 | grey);
        const Rect rect{3, 8, 5, 11};  // top, left, bottom, right
        EXPECT_EQ(ZvtDrawCursor(pixels.data(), width * 4, width, height, c.image.data(), uint32_t(c.image.size()), rect),
                  c.drawn);
        auto at = [&](int x, int y) {
            uint32_t p = pixels[size_t(y * width + x)];
            EXPECT_EQ(p >> 24, 0xFFu);  // the alpha stays opaque
            return p & 0xFFFFFF;
        };
        EXPECT_EQ(at(8, 3), c.at83);
        EXPECT_EQ(at(9, 3), c.at93);
        EXPECT_EQ(at(7, 3), grey);
        EXPECT_EQ(at(8, 2), grey);
    }
}

TEST(TutorialFormat, FrameTableAndObjects)
{
    Projet project{};
    EXPECT_EQ(AddFrame(&project, 9999), 0);
    EXPECT_EQ(AddFrame(&project, 9999), 1);
    GetFramePtr(&project, 0)->duration = 11;
    GetFramePtr(&project, 1)->duration = 22;
    EXPECT_EQ(AddFrame(&project, 1), 1);
    EXPECT_EQ(GetFramePtr(&project, 0)->duration, 11);
    EXPECT_EQ(GetFramePtr(&project, 1)->duration, 1000);
    EXPECT_EQ(GetFramePtr(&project, 2)->duration, 22);
    EXPECT_EQ(GetFramePtr(&project, 3), nullptr);

    Frame* frame = GetFramePtr(&project, 2);
    EXPECT_FALSE(IsMusicRelatedToFrame(frame));
    EXPECT_EQ(AddObjectFrame(frame), 0);
    EXPECT_EQ(AddObjectFrame(frame), 1);
    ObjetFrame* object = GetObjetPtr(frame, 0);
    EXPECT_EQ(object->font, 20);
    EXPECT_EQ(object->size, 14);
    EXPECT_EQ(object->face, 1);
    EXPECT_EQ(object->alignment, 1);
    EXPECT_EQ(object->backColour.green, 0xF96D);
    GetObjetPtr(frame, 1)->kind = kZvtObjetMusique;
    GetObjetPtr(frame, 1)->data = NewHandleMem(10, kZvtTag('t', 'e', 's', 't'));
    EXPECT_TRUE(IsMusicRelatedToFrame(frame));
    EXPECT_EQ(GetIndexObjetMusicFrame(frame), 1);
    DisposeProjet(&project);
    EXPECT_EQ(GetNbFrames(&project), 0);
}

}  // namespace
