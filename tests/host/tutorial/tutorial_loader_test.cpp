// A tutorial download assembled from the browser's writes, and its frames decoded.
#include "host/tutorial/tutorial_tags.h"
#include "tests/host/tutorial/tutorial_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Passes an encoded tutorial in pieces to a LoadedTutorial and checks that project fields, frame
// records, objects and pixels come out as they went in. FiveFrames describes the tutorial, Encoded
// turns it into bytes, Write or Feed hands these over, and the frame calls then read from the
// resulting project. A frame can be read once it is counted in received. A picture stored as a
// difference also needs the frame it differs from, so some tests withhold or alter one frame and
// then look at its neighbours.
constexpr int kWidth = 21, kHeight = 7;

// Five frames: a full picture, differences from the previous frame and from a reference, plain
// and packed pixels, a cursor and objects.
ZvtProjectSource FiveFrames(bool packed)
{
    ZvtProjectSource s;
    s.width = kWidth;
    s.height = kHeight;
    s.packed = packed;
    s.creator = "Made for the tests";
    s.language = 1;
    for (int i = 0; i < 5; ++i) {
        ZvtFrameSource f;
        f.duration = 500 + 100 * i;
        f.pixels = TestPicture(kWidth, kHeight, i);
        f.rle = i != 2;
        // The modes make chains: 4 needs 3, 3 needs 1, 2 needs 1 and 1 needs 0. Frame 2 is the one
        // without rle, so both pixel forms occur among the differences. The reference is set on
        // each frame, but frame 3 alone has the mode that calls for it.
        f.mode = i == 0 ? kZvtPlain : i == 3 ? kZvtXorReference : kZvtXorPrevious;
        f.reference = 1;
        f.cursorStart = Rect{1, 2, 3, 4};
        f.cursorEnd = Rect{int16_t(5 + i), 6, 7, 8};
        f.click = uint8_t(i);
        s.frames.push_back(f);
    }
    s.frames[1].cursor = {0, 0xFF, 0x00};
    ZvtObjectSource bubble;
    bubble.rect = Rect{10, 20, 60, 200};
    bubble.first = Point{70, 30};
    bubble.second = Point{60, 40};
    bubble.data = "Press play";
    bubble.font = 22;
    bubble.textColour = RGBColor{0x1111, 0x2222, 0x3333};
    ZvtObjectSource music;
    music.kind = kZvtObjetMusique;
    // The length is passed because the data holds a zero byte: 11 characters of text plus \0 and
    // \1 make 13, where a plain C string would end at 11.
    music.data = std::string("score bytes\0\1", 13);
    s.frames[4].objects = {bubble, music};
    return s;
}

std::vector<uint8_t> Encoded(const ZvtProjectSource& s)
{
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT, which would need a function returning void.
    EXPECT_TRUE(ZvtEncodeTutorial(s, &bytes));
    return bytes;
}

TEST(TutorialLoader, HeaderSplitAcrossTwoWritesIsReadWhenTheSecondCompletesIt)
{
    LoadedTutorial t;
    ASSERT_TRUE(t.started());
    std::vector<uint8_t> bytes = Encoded(FiveFrames(false));
    // A block has 12 bytes in front of its payload, so this offset is the end of the header block
    // and the start of frame 0's block.
    const size_t header = 12 + ZvtEncodeHeader(FiveFrames(false)).size();
    ASSERT_EQ(t.Write(bytes.data(), header - 5), 1);
    // Five bytes short, the header has set nothing in the project yet, and waiting for the rest is
    // not an error: the write still gave 1.
    EXPECT_EQ(t.project().width, 0);
    ASSERT_EQ(t.Write(bytes.data() + header - 5, 5), 1);
    EXPECT_EQ(t.project().width, kWidth);
    EXPECT_EQ(t.project().height, kHeight);
    EXPECT_EQ(GetNbFrames(&t.project()), 5);
    // The frame count announced by the header is 5 at once, while received stays 0 because no byte
    // of a frame has been written.
    EXPECT_EQ(t.project().received, 0);
}

struct Summary {
    int16_t width, height, language, packed, frames, received;
    std::string creator;
    std::vector<int32_t> durations, flags;
    // Compares each member, vectors included, so one EXPECT_EQ covers a whole run.
    bool operator==(const Summary&) const = default;
};

Summary Summarise(Projet& p)
{
    // The members are filled by position: the values must stay in the order in which Summary
    // declares them.
    Summary s{p.width, p.height, p.language, p.packed, GetNbFrames(&p), p.received, p.creator, {}, {}};
    for (int16_t i = 0; i < p.received; ++i) {
        Frame f;
        EXPECT_EQ(GetFrameZvt(&p, i, &f, true), 1);
        s.durations.push_back(f.duration);
        s.flags.push_back(f.flags);
    }
    return s;
}

TEST(TutorialLoader, ChunkSizesGiveTheSameProjectAndFrames)
{
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        ZvtProjectSource source = FiveFrames(packed);
        std::vector<uint8_t> bytes = Encoded(source);
        std::vector<Summary> summaries;
        // Pieces of 1 and 7 bytes are shorter than the 12 bytes that open a block, so these are
        // cut as well as the payloads.
        for (size_t chunk : {size_t(1), size_t(7), size_t(0)}) {
            SCOPED_TRACE(chunk);
            LoadedTutorial t;
            ASSERT_EQ(t.Feed(bytes, chunk), 1);
            summaries.push_back(Summarise(t.project()));
            for (int16_t i = 0; i < 5; ++i) EXPECT_EQ(DifferingPixels(&t.project(), i, source.frames[size_t(i)].pixels), 0) << i;
        }
        EXPECT_EQ(summaries[0].received, 5);
        EXPECT_EQ(summaries[0].creator, "Made for the tests");
        EXPECT_EQ(summaries[0].durations, (std::vector<int32_t>{500, 600, 700, 800, 900}));
        // Bit 1 marks rle, 2 a difference from the previous frame and 4 a difference from the
        // reference. Frame 1 has rle and the previous frame, 1 + 2 = 3; frame 2 has no rle, so 2;
        // frame 3 has rle and the reference, 1 + 4 = 5.
        EXPECT_EQ(summaries[0].flags, (std::vector<int32_t>{1, 3, 2, 5, 3}));
        EXPECT_EQ(summaries[1], summaries[0]);
        EXPECT_EQ(summaries[2], summaries[0]);
    }
}

TEST(TutorialLoader, FrameRecordsAndObjectsAreRead)
{
    LoadedTutorial t;
    ASSERT_EQ(t.Feed(Encoded(FiveFrames(true))), 1);
    Frame f;
    ASSERT_EQ(GetFrameZvt(&t.project(), 1, &f, false), 1);
    EXPECT_EQ(f.loaded, 1);
    // FiveFrames gave Rect{5 + 1, 6, 7, 8}, in the order top, left, bottom, right, so top and left
    // are both 6 here.
    EXPECT_EQ(f.cursorEnd.top, 6);
    EXPECT_EQ(f.cursorEnd.left, 6);
    EXPECT_EQ(f.cursorEnd.bottom, 7);
    EXPECT_EQ(f.cursorEnd.right, 8);
    EXPECT_EQ(f.click, 1);
    ASSERT_NE(f.cursor, nullptr);
    EXPECT_EQ(GetTailleHandle(f.cursor), 3u);
    ASSERT_NE(f.pixels, nullptr);

    // Points at the project's own frame, while f is a separate Frame filled by the read. The
    // objects are looked up through this pointer after the read has loaded them.
    Frame* last = GetFramePtr(&t.project(), 4);
    ASSERT_EQ(GetFrameZvt(&t.project(), 4, &f, false), 1);
    ASSERT_EQ(GetNbObjets(last), 2);
    ObjetFrame* bubble = GetObjetPtr(last, 0);
    EXPECT_EQ(bubble->kind, kZvtObjetBulle);
    EXPECT_EQ(bubble->rect.top, 10);
    EXPECT_EQ(bubble->rect.left, 20);
    EXPECT_EQ(bubble->rect.right, 200);
    EXPECT_EQ(bubble->first.v, 70);
    EXPECT_EQ(bubble->first.h, 30);
    EXPECT_EQ(bubble->second.h, 40);
    EXPECT_EQ(bubble->font, 22);
    EXPECT_EQ(bubble->textColour.blue, 0x3333);
    ASSERT_NE(bubble->data, nullptr);
    // The text's length is that of the handle, so the string is built from pointer and size and
    // not from a terminator.
    EXPECT_EQ(std::string(*bubble->data, GetTailleHandle(bubble->data)), "Press play");
    EXPECT_EQ(GetIndexObjetMusicFrame(last), 1);
    EXPECT_EQ(GetTailleHandle(GetObjetPtr(last, 1)->data), 13u);

    // Read again after its data was freed, the frame has its objects once.
    DisposeDataFrame(&t.project(), 4);
    ASSERT_EQ(GetFrameZvt(&t.project(), 4, &f, false), 1);
    EXPECT_EQ(GetNbObjets(GetFramePtr(&t.project(), 4)), 2);
    // The valid indices are 0 to 4; one past either end gives 0.
    EXPECT_EQ(GetFrameZvt(&t.project(), 5, &f, false), 0);
    EXPECT_EQ(GetFrameZvt(&t.project(), -1, &f, false), 0);
}

TEST(TutorialLoader, FramesStillDownloadingAreNotRead)
{
    ZvtProjectSource source = FiveFrames(false);
    std::vector<uint8_t> bytes = Encoded(source);
    LoadedTutorial t;
    // The last frame lacks 3 bytes. The feed succeeds all the same, since a stream may simply not
    // be finished, but only frames 0 to 3 count as received.
    ASSERT_EQ(t.Feed(std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)), 1);
    EXPECT_EQ(t.project().received, 4);
    Frame f;
    EXPECT_EQ(GetFrameZvt(&t.project(), 4, &f, true), 0);
    EXPECT_EQ(DoGetBackgroundOffscreen(&t.project(), 4), nullptr);
    EXPECT_EQ(DifferingPixels(&t.project(), 3, source.frames[3].pixels), 0);
    // The missing bytes complete frame 4 in the same project, after the earlier attempts to read
    // it were turned down.
    ASSERT_EQ(t.Write(bytes.data() + bytes.size() - 3, 3), 1);
    EXPECT_EQ(DifferingPixels(&t.project(), 4, source.frames[4].pixels), 0);
}

// Edits the encoded stream of a tutorial and tells what the assembly gives.
struct StreamCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*edit)(std::vector<uint8_t>&);
    short result;
    int16_t received;
};

// Overwrites four bytes in big-endian order, so 11 becomes 00 00 00 0B. The length of the stream
// does not change.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}

size_t FirstFrameBlock()
{
    // Measured on the packed tutorial, the one whose bytes the cases edit.
    return 12 + ZvtEncodeHeader(FiveFrames(true)).size();
}

TEST(TutorialLoader, MalformedStreamsStopTheAssembly)
{
    // Offsets from the start of a block: 0 is the magic, 4 a word that must be 4, 8 the payload
    // length, 12 the payload. In a packed frame the payload has the unpacked size at 8 and the
    // packed size at 12. Edits to the first frame's block leave received at 0, as no frame comes
    // before it.
    const StreamCase cases[] = {
        {"as written", [](std::vector<uint8_t>&) {}, 1, 5},
        {"header length 0", [](std::vector<uint8_t>& b) { PutU32(b, 8, 0); }, 0, 0},
        {"header length 11", [](std::vector<uint8_t>& b) { PutU32(b, 8, 11); }, 0, 0},
        {"frame length 0", [](std::vector<uint8_t>& b) { PutU32(b, FirstFrameBlock() + 8, 0); }, 0, 0},
        {"frame length past 2 GB", [](std::vector<uint8_t>& b) { PutU32(b, FirstFrameBlock() + 8, 0xFFFFFFF0); }, 0, 0},
        {"no magic", [](std::vector<uint8_t>& b) { b[FirstFrameBlock()] = 'x'; }, 0, 0},
        {"second word not 4", [](std::vector<uint8_t>& b) { PutU32(b, FirstFrameBlock() + 4, 5); }, 0, 0},
        {"packed size above the block's",
         [](std::vector<uint8_t>& b) { PutU32(b, FirstFrameBlock() + 12 + 12, 0x10000); }, 0, 0},
        {"packed size below the block's",
         [](std::vector<uint8_t>& b) { PutU32(b, FirstFrameBlock() + 12 + 12, 4); }, 0, 0},
        {"unpacked size above what the data gives",
         [](std::vector<uint8_t>& b) { PutU32(b, FirstFrameBlock() + 12 + 8, 0x100000); }, 0, 0},
        {"unpacked size out of proportion to the packed",
         [](std::vector<uint8_t>& b) { PutU32(b, FirstFrameBlock() + 12 + 8, 0x0FFFFFFF); }, 0, 0},
        {"more frames than announced",
         [](std::vector<uint8_t>& b) {
             // The header's "nbfr" (its last record before "entf") says 4.
             size_t nbfr = FirstFrameBlock() - 8 - 2;
             // Counting back from the first frame block, "entf" takes 8 bytes and the count 2.
             // Four frames are accepted and the fifth is refused.
             b[nbfr] = 0, b[nbfr + 1] = 4;
         },
         0, 4},
        {"picture width 0",
         [](std::vector<uint8_t>& b) {
             // "xize" follows "vers": 12 + 10 + 8.
             b[30] = 0, b[31] = 0;
         },
         0, 0},
        {"negative picture height", [](std::vector<uint8_t>& b) { b[40] = 0xFF; }, 0, 0},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = Encoded(FiveFrames(true));
        c.edit(bytes);
        // Each case is fed twice, as the outcome must not depend on where the stream is cut.
        for (size_t chunk : {size_t(0), size_t(13)}) {
            LoadedTutorial t;
            EXPECT_EQ(t.Feed(bytes, chunk), c.result);
            EXPECT_EQ(t.project().received, c.received);
        }
    }
}

TEST(TutorialLoader, ReferencesToTheFrameItselfOrALaterOneAreRefused)
{
    // Frame 3 gets itself, the frame after it and a negative index. With 4 the chain would go
    // round without end, because frame 4 is itself a difference from frame 3.
    for (int16_t reference : {int16_t(3), int16_t(4), int16_t(-1)}) {
        SCOPED_TRACE(reference);
        ZvtProjectSource source = FiveFrames(false);
        std::vector<uint8_t> bytes = Encoded(source);
        // Frame 3 refers to frame 1; its "frrf" record follows "cptt" in its stream.
        LoadedTutorial t;
        ASSERT_EQ(t.Feed(bytes), 1);
        Frame* frame = GetFramePtr(&t.project(), 3);
        Frame header;
        ASSERT_EQ(GetFrameZvt(&t.project(), 3, &header, true), 1);
        EXPECT_EQ(header.reference, 1);
        // Changed in the project's frame, after the read has put 1 there; header is a local Frame
        // and changing it would not reach the decoder.
        frame->reference = reference;
        EXPECT_EQ(DoGetBackgroundOffscreen(&t.project(), 3), nullptr);
        // Frame 4 fails along with frame 3, which it builds on. Frame 2 goes back through 1 to 0
        // and is untouched.
        EXPECT_EQ(DoGetBackgroundOffscreen(&t.project(), 4), nullptr);
        EXPECT_EQ(DifferingPixels(&t.project(), 2, source.frames[2].pixels), 0);
    }
}

TEST(TutorialLoader, BackgroundOfFrameZeroWithADifferenceFlagIsAFullPicture)
{
    ZvtProjectSource source = FiveFrames(false);
    source.frames.resize(1);
    std::vector<uint8_t> bytes = Encoded(source);
    LoadedTutorial t;
    ASSERT_EQ(t.Feed(bytes), 1);
    Frame header;
    ASSERT_EQ(GetFrameZvt(&t.project(), 0, &header, true), 1);
    // Set after the read, so that the flags claim an earlier picture that frame 0 cannot have.
    GetFramePtr(&t.project(), 0)->flags |= kZvtFlagXorPrevious | kZvtFlagXorReference;
    EXPECT_EQ(DifferingPixels(&t.project(), 0, source.frames[0].pixels), 0);
    EXPECT_EQ(DoGetBackgroundOffscreen(&t.project(), 1), nullptr);
}

TEST(TutorialLoader, TheTutorialFileGoesWithTheProject)
{
    std::string name;
    {
        LoadedTutorial t;
        ASSERT_EQ(t.Feed(Encoded(FiveFrames(false))), 1);
        name = t.tutorialFile();
        EXPECT_TRUE(ScratchFolder::exists(name));
        // Called while t still exists, so the file's disappearance is due to this call and not to
        // the end of the scope.
        ZvtEndProject(&t.project());
        EXPECT_FALSE(ScratchFolder::exists(name));
    }
}

}  // namespace
