// Offsets and points at line ends and inside runs of different sizes, the selection and its
// region, clicks, shift-clicks, typing, deletion, caret movement by characters and words in 8-bit
// and UTF-8 text, the typing style, and the XOR caret.
#include "tests/text/styled/text_edit_fixture.h"

#include "text/charsets/unicode.h"

namespace {

class OffsetsTest : public TextEditTest {
protected:
    Point At(short h, short v) { return Point{v, h}; }
    BigPt PointOf(ExtendedTEHandle te, int32_t offset)
    {
        BigPt p;
        ExtendedTEGetPoint(offset, te, &p);
        return p;
    }
    // The operations a text field runs for the user's actions.
    void Click(ExtendedTEHandle te, short h, short v, bool shift = false)
    {
        int32_t offset = ExtendedTEGetOffset(At(h, v), te);
        ExtendedTESetSelect(shift ? (*te)->reqStart : offset, offset, te);
    }
    void Type(ExtendedTEHandle te, const std::string& bytes)
    {
        ExtendedTESetStartEnd(te, (*te)->teLength, (*te)->teLength);
        int32_t at = (*te)->teLength, from, to;
        ExtendedTEFastAddData(bytes.data(), int32_t(bytes.size()), te);
        ExtendedTERecalText(at, -1, int32_t(bytes.size()), te, &from, &to);
        ExtendedFixeSelect((*te)->teLength, (*te)->teLength, te);
    }
    int32_t NextChar(ExtendedTEHandle te, int32_t offset)
    {
        ExtendedTE* t = *te;
        if (t->encoding == kEncodingUTF8) return int32_t(UTFNextChar(*t->hText, offset, t->teLength));
        return std::min(offset + 1, t->teLength);
    }
    int32_t PrevChar(ExtendedTEHandle te, int32_t offset)
    {
        ExtendedTE* t = *te;
        if (t->encoding == kEncodingUTF8) return int32_t(UTFPrevChar(*t->hText, offset, t->teLength));
        return std::max(offset - 1, 0);
    }
    // The start of the next word: past the current word, then past the breaks after it.
    int32_t NextWord(ExtendedTEHandle te, int32_t offset)
    {
        ExtendedTE* t = *te;
        while (offset < t->teLength && t->wordBreak(te, offset) != 0) offset = NextChar(te, offset);
        while (offset < t->teLength && t->wordBreak(te, offset) == 0) offset = NextChar(te, offset);
        return offset;
    }
};

TEST_F(OffsetsTest, PointsToOffsets)
{
    ExtendedTEHandle te = Make(false, 300);
    EXPECT_EQ(ExtendedTEGetOffset(At(50, 15), te), 0);  // empty record
    SetText(te, "ab\rcd");
    short lh = (*te)->lineHeight;
    struct Case {
        short h, v;
        int32_t offset;
    } cases[] = {
        {50, 5, 0},                         // above the rectangle
        {50, short(10 + 3 * lh), 5},        // below the last line
        {0, short(10 + lh / 2), 0},         // left of the rectangle
        {200, short(10 + lh / 2), 2},       // right of a line that ends with CR: before the CR
        {14, short(10 + lh / 2), 0},
        {24, short(10 + lh / 2), 1},
        {25, short(10 + lh / 2), 2},        // halfway: the bisection's choice
        {26, short(10 + lh / 2), 2},
        {25, short(10 + lh + lh / 2), 4},   // second line
        {25, short(10 + lh), 2},            // on the boundary: the upper line
    };
    for (const Case& c : cases) EXPECT_EQ(ExtendedTEGetOffset(At(c.h, c.v), te), c.offset) << c.h << "," << c.v;

    // Right of a wrapped line: the next line's start once nearer the width with the space.
    ExtendedTEHandle wrapped = Make(true, 70);
    SetText(wrapped, "hello world");
    ASSERT_EQ(Starts(wrapped), (std::vector<int32_t>{0, 6, 11}));
    EXPECT_EQ(ExtendedTEGetOffset(At(10 + 65, 12), wrapped), 6);
    EXPECT_EQ(ExtendedTEGetOffset(At(10 + 54, 12), wrapped), 5);

    // A centred line: left of it gives its start.
    ExtendedTEHandle centred = Make(true, 100);
    ExtendedTESetJust(1, centred);
    SetText(centred, "abc");
    EXPECT_EQ(ExtendedTEGetOffset(At(30, 12), centred), 0);
    EXPECT_EQ(ExtendedTEGetOffset(At(10 + 35 + 12, 12), centred), 1);
}

TEST_F(OffsetsTest, UTF8OffsetsAreCharacterBoundaries)
{
    ExtendedTEHandle te = Make(true, 300);
    SetText(te, "a\xC3\xA9\xE2\x82\xAC" "b");  // a, é (2 bytes), € (3 bytes), b
    std::vector<int32_t> boundaries = {0, 1, 3, 6, 7};
    for (short h = 0; h < 80; h++) {
        int32_t offset = ExtendedTEGetOffset(At(h, 12), te);
        EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), offset), boundaries.end()) << "x " << h;
    }
    EXPECT_EQ(ExtendedTEGetOffset(At(10 + 21, 12), te), 3);
    EXPECT_EQ(PointOf(te, 6).h, 10 + 30);
}

TEST_F(OffsetsTest, OffsetsToPointsAtLineEndsAndInRunsOfDifferentSizes)
{
    ExtendedTEHandle plain = Make(false, 70);
    SetText(plain, "hello world");
    short lh = (*plain)->lineHeight;
    // At a wrapped boundary an unstyled record answers the end of the upper line ...
    EXPECT_EQ(PointOf(plain, 6).h, 10 + 60);
    EXPECT_EQ(PointOf(plain, 6).v, 10 + lh);
    // ... a styled record the start of the lower one.
    ExtendedTEHandle styled = Make(true, 70);
    SetText(styled, "hello world");
    int32_t h0 = ExtendedTEGetHeight(0, 0, styled), h1 = ExtendedTEGetHeight(1, 1, styled);
    EXPECT_EQ(PointOf(styled, 6).h, 10);
    EXPECT_EQ(PointOf(styled, 6).v, 10 + h0 + h1);
    EXPECT_EQ(PointOf(styled, 11).h, 10 + 50);
    EXPECT_EQ(PointOf(styled, 0).v, 10 + h0);

    // The end of a text ending with CR lies on the empty line after it.
    SetText(styled, "ab\r");
    EXPECT_EQ(PointOf(styled, 3).h, 10);
    EXPECT_EQ(PointOf(styled, 3).v, 10 + 2 * h0);
    SetText(styled, "ab");
    EXPECT_EQ(PointOf(styled, 2).h, 10 + 20);
    EXPECT_EQ(PointOf(styled, 2).v, 10 + h0);

    // Inside a run of a larger size, and the line's height follows it.
    ExtendedTEHandle sizes = Make(true, 300);
    SetText(sizes, "ab CDE");
    Restyle(sizes, 0x04, TS(0, 24), 3, 6);
    ExtendedTECalText(sizes);
    EXPECT_EQ(PointOf(sizes, 5).h, 10 + 30 + 40);
    EXPECT_EQ(PointOf(sizes, 5).v, 10 + ExtendedTEGetHeight(0, 0, sizes));
    EXPECT_GT(ExtendedTEGetHeight(0, 0, sizes), h0);
    EXPECT_EQ(ExtendedTEGetOffset(At(10 + 30 + 45, 12), sizes), 5);
    // A position never lies right of the rectangle.
    SetText(styled, "abcdefghijkl");
    ExtendedTESetWrap(0, styled);
    ExtendedTECalText(styled);
    EXPECT_EQ(PointOf(styled, 12).h, 10 + 70);

    // Without lines, a far offset answers at once.
    ExtendedTEHandle empty = Make(true, 70);
    EXPECT_EQ(PointOf(empty, 5001).h, 32000);
    EXPECT_EQ(PointOf(empty, 5001).v, ExtendedTEGetHeight(0, 0, empty));
    EXPECT_EQ(PointOf(empty, 5000).h, 10);
}

TEST_F(OffsetsTest, LFAndPairedMarksEndLinesLikeCR)
{
    for (bool styled : {false, true}) {
        for (const char* mark : {"\r", "\n", "\r\n", "\n\r"}) {
            std::string m = mark, what = std::string(styled ? "styled " : "plain ") + (m.size() == 2 ? "pair " : "") +
                                         (m[0] == '\r' ? "CR" : "LF");
            ExtendedTEHandle te = Make(styled, 300);
            SetText(te, "abc" + m + "de" + m);
            int32_t next = 3 + int32_t(m.size()), end = next + 2 + int32_t(m.size());
            int32_t h0 = ExtendedTEGetHeight(0, 0, te);
            // A click right of a paragraph lands before its mark, not between CR and LF.
            EXPECT_EQ(ExtendedTEGetOffset(At(250, 15), te), 3) << what;
            EXPECT_EQ(ExtendedTEGetOffset(At(250, short(10 + h0 + 5)), te), next + 2) << what;
            // The offset after a mark lies at the start of the next line; after the last one, on
            // the empty line that ends the text.
            EXPECT_EQ(PointOf(te, next).h, 10) << what;
            EXPECT_EQ(PointOf(te, next).v, 10 + 2 * h0) << what;
            EXPECT_EQ(ExtendedNumLigne(end, te), 2) << what;
            EXPECT_EQ(PointOf(te, end).h, 10) << what;
            EXPECT_EQ(PointOf(te, end).v, 10 + 3 * h0) << what;
            EXPECT_EQ(ExtendedTEGetHeight(0, (*te)->nLines, te), 3 * h0) << what;
        }
    }
}

TEST_F(OffsetsTest, AnOverWideJustifiedLineIsDrawnAndHitWhereItStarts)
{
    for (short just : {short(-1), short(1)}) {
        ExtendedTEHandle te = Make(false, 50);
        ExtendedTESetJust(just, te);
        ExtendedTESetWrap(0, te);
        SetText(te, "abcdefgh");  // 80 pixels in 50
        int32_t length = 0, indent = -1;
        Extended_calc_param_ligne(te, 0, &length, &indent);
        EXPECT_EQ(indent, 0) << just;
        for (int32_t o = 1; o < 5; o++) {
            BigPt p = PointOf(te, o);
            EXPECT_EQ(p.h, 10 + 10 * o) << just;
            EXPECT_EQ(ExtendedTEGetOffset(At(short(p.h), short(p.v - 1)), te), o) << just;
        }
    }
}

TEST_F(OffsetsTest, SelectionEndsAndDeletion)
{
    ExtendedTEHandle te = Make(true, 300);
    SetText(te, "abcde");
    ExtendedTESetStartEnd(te, 9, -3);
    EXPECT_EQ((*te)->selStart, 0);
    EXPECT_EQ((*te)->selEnd, 5);
    EXPECT_EQ((*te)->reqStart, 0);
    EXPECT_EQ((*te)->reqEnd, 5);
    SetText(te, "abcdefghijklmnopqrst");
    ExtendedFixeSelect(7, 3, te);
    EXPECT_EQ((*te)->selStart, 3);
    EXPECT_EQ((*te)->selEnd, 7);
    EXPECT_EQ((*te)->reqStart, 7);
    EXPECT_EQ((*te)->reqEnd, 3);
    ExtendedFixeSelect(5, 900, te);
    EXPECT_EQ((*te)->selEnd, 20);

    SetText(te, "abcdef");
    Restyle(te, 0x02, TS(0, 0, kBold), 2, 4);
    ExtendedTESetStartEnd(te, 2, 4);
    ExtendedTEDelete(te);
    EXPECT_EQ(Text(te), "abef");
    EXPECT_EQ((*te)->selStart, 2);
    EXPECT_EQ((*te)->selEnd, 2);
    STElement typing;
    ExtendedGetStyleNull((*te)->styles, &typing);
    EXPECT_EQ(typing.face, kBold);  // typing continues in the style of the deleted text
    EXPECT_EQ(StyleHead((*te)->styles)->nRuns, 1);

    // An empty selection deletes and draws nothing.
    QDStartRecording(world);
    ExtendedTEDelete(te);
    EXPECT_TRUE(QDRecordedOps(world).empty());
    QDStopRecording(world);
    EXPECT_EQ(Text(te), "abef");
}

TEST_F(OffsetsTest, AppendingExtendsTheLastRun)
{
    ExtendedTEHandle te = Make(true, 300);
    SetText(te, "0123456789");
    Restyle(te, 0x02, TS(0, 0, kBold), 4, 10);
    ExtendedTESetStartEnd(te, 1, 1);  // a careless caller: the bytes still go at the end
    ExtendedTEFastAddData("abc", 3, te);
    EXPECT_EQ(Runs((*te)->styles), (std::vector<std::pair<int32_t, int16_t>>{{0, 0}, {4, 1}, {14, -1}}));
    EXPECT_EQ(Text(te), "0123456789abc");
    EXPECT_EQ((*te)->selStart, 13);
}

TEST_F(OffsetsTest, ClicksShiftClicksTypingAndCaretMovement)
{
    for (int32_t encoding : {kEncodingText8Bit, kEncodingUTF8}) {
        ExtendedTEHandle te = Make(true, 300);
        ExtendedSetUnicodeMode(te, encoding == kEncodingUTF8);
        // In UTF-8 the second word holds a two-byte character; in 8-bit text that byte pair is two
        // characters.
        SetText(te, "one \xC3\xA9t\xC3\xA9 three");
        ExtendedTEActivate(te);
        Click(te, 10 + 12, 12);
        EXPECT_EQ((*te)->selStart, 1);
        Click(te, 10 + 200, 12, true);
        EXPECT_EQ((*te)->selStart, 1);
        EXPECT_EQ((*te)->selEnd, (*te)->teLength);
        Click(te, 10 + 43, 12);  // in the first half of the fifth character
        int32_t caret = (*te)->selStart;
        EXPECT_EQ(caret, 4);
        EXPECT_EQ((*te)->caretH, 10 + 40);
        int32_t next = NextChar(te, caret);
        EXPECT_EQ(next, encoding == kEncodingUTF8 ? 6 : 5);  // never inside the é
        ExtendedFixeSelect(next, next, te);
        EXPECT_EQ((*te)->caretH, 10 + 50);
        EXPECT_EQ(PrevChar(te, next), 4);
        EXPECT_EQ(NextWord(te, 0), 4);
        EXPECT_EQ(NextWord(te, 4), 10);
        Type(te, "!\xC3\xA9");
        EXPECT_EQ(Text(te), "one \xC3\xA9t\xC3\xA9 three!\xC3\xA9");
        EXPECT_EQ((*te)->selStart, (*te)->teLength);
        EXPECT_EQ((*te)->caretH, 10 + (encoding == kEncodingUTF8 ? 15 : 18) * 10);
        // Deleting the last character as a backspace does: one whole character.
        ExtendedTESetStartEnd(te, PrevChar(te, (*te)->teLength), (*te)->teLength);
        ExtendedTEDelete(te);
        EXPECT_EQ(Text(te), encoding == kEncodingUTF8 ? "one \xC3\xA9t\xC3\xA9 three!" : "one \xC3\xA9t\xC3\xA9 three!\xC3");
    }
}

TEST_F(OffsetsTest, TheCaretTakesTheStyleBeforeIt)
{
    ExtendedTEHandle te = Make(true, 300);
    SetText(te, "abcdef");
    Restyle(te, 0x02, TS(0, 0, kBold), 0, 3);
    ExtendedFixeSelect(3, 3, te);
    STElement typing;
    ExtendedGetStyleNull((*te)->styles, &typing);
    EXPECT_EQ(typing.face, kBold);
    ExtendedFixeSelect(4, 4, te);
    ExtendedGetStyleNull((*te)->styles, &typing);
    EXPECT_EQ(typing.face, 0);
    ExtendedFixeSelect(0, 0, te);
    ExtendedGetStyleNull((*te)->styles, &typing);
    EXPECT_EQ(typing.face, kBold);  // at 0, the first character's
}

TEST_F(OffsetsTest, SelectionRegions)
{
    ExtendedTEHandle te = Make(false, 100, 200);
    SetText(te, "aaaaaaa\rbbbbbbb\rccccccc\rddd");
    short lh = (*te)->lineHeight;
    auto rects = [&](int32_t a, int32_t b) {
        RgnHandle region = CalculeRegionDeSelection(a, b, te);
        Rect list[8];
        long n = QDGetRegionRects(region, list, 8);
        std::vector<std::vector<short>> out;
        for (long i = 0; i < n; i++) out.push_back({list[i].left, list[i].top, list[i].right, list[i].bottom});
        DisposeRgn(region);
        return out;
    };
    EXPECT_TRUE(rects(3, 3).empty());
    using Rects = std::vector<std::vector<short>>;
    EXPECT_EQ(rects(2, 5), (Rects{{30, 10, 60, short(10 + lh)}}));
    // Over three lines: the first line's end, the middle block, the last line's start.
    EXPECT_EQ(rects(2, 19), (Rects{{30, 10, 110, short(10 + lh)}, {10, short(10 + lh), 110, short(10 + 2 * lh)},
                                  {10, short(10 + 2 * lh), 40, short(10 + 3 * lh)}}));
    // To the end of the text: the last line reaches the view's right edge.
    EXPECT_EQ(rects(25, 27), (Rects{{20, short(10 + 3 * lh), 110, short(10 + 4 * lh)}}));
}

TEST_F(OffsetsTest, TheCaretIsDrawnByXOROnceAndBlinksOnlyWhenActive)
{
    ExtendedTEHandle te = Make(true, 300);
    SetText(te, "abc");
    ExtendedTESetStartEnd(te, 1, 1);
    ExtendedFixeSelect(1, 1, te);
    auto lines = [&] {
        int n = 0;
        for (const QDOpRecord& op : QDRecordedOps(world))
            if (op.kind == kQDOpLine) n++;
        return n;
    };
    QDStartRecording(world);
    ExtendedTEIdle(te);  // inactive: nothing
    EXPECT_EQ(lines(), 0);
    ExtendedAfficheCurseur(te, 1);
    ExtendedAfficheCurseur(te, 1);
    EXPECT_EQ(lines(), 1);
    const QDOpRecord& caret = QDRecordedOps(world).back();
    EXPECT_EQ(caret.mode, patXor);
    EXPECT_EQ(caret.from.h, 10 + 10);
    EXPECT_EQ(caret.from.v, (*te)->caretV - 1);
    ExtendedAfficheCurseur(te, 0);
    EXPECT_EQ(lines(), 2);
    ExtendedTESetStartEnd(te, 0, 2);
    (*te)->active = 1;
    (*te)->nextBlink = 0;
    ExtendedTEIdle(te);  // a range: no caret
    EXPECT_EQ(lines(), 2);
    QDStopRecording(world);
}

TEST_F(OffsetsTest, AutoViewOffNeverScrolls)
{
    ExtendedTEHandle te = Make(true, 100, 20);
    SetText(te, "a\rb\rc\rd\re\rf");
    BigRect before = (*te)->destRect;
    ExtendedTESetSelect(11, 11, te);
    EXPECT_EQ((*te)->destRect.top, before.top);
    ExtendedTEAutoView(1, te);
    ExtendedTESetSelect(11, 11, te);
    EXPECT_LT((*te)->destRect.top, before.top);
    BigPt p = PointOf(te, 11);
    EXPECT_LE(p.v, (*te)->viewRect.bottom);
}

}  // namespace
