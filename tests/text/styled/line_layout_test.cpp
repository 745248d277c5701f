// Line layout and measuring: word wrap, cut words, paragraph marks, the line of an offset, the
// redraw range after an edit, line heights of runs of different sizes, justification, and the
// exact and estimated widths.
#include "tests/text/styled/text_edit_fixture.h"

namespace {

using StartList = std::vector<int32_t>;

class LineLayoutTest : public TextEditTest {};

TEST_F(LineLayoutTest, BreaksAtWordsAndMarks)
{
    struct Case {
        const char* text;
        int32_t width;
        bool noWrap;
        StartList starts;
    } cases[] = {
        {"a b c", 45, false, {0, 4, 5}},                // the second space ends the first line
        {"hello world foo", 70, false, {0, 6, 12, 15}},
        {"abcdefgh", 35, false, {0, 3, 6, 8}},          // a word wider than the line is cut
        {"a-b", 25, false, {0, 2, 3}},                  // a hyphen may end a line
        {"ab\r\ncd\n\ref", 300, false, {0, 4, 8, 10}},  // CR LF and LF CR are one mark each
        {"a\r\rb", 300, false, {0, 2, 3, 4}},
        {"a b c d e f", 25, true, {0, 11}},              // no wrap: one line
        {"", 300, false, {0}},
    };
    for (const Case& c : cases) {
        for (bool styled : {false, true}) {
            ExtendedTEHandle te = Make(styled, c.width);
            ExtendedTESetWrap(c.noWrap ? 0 : 1, te);
            SetText(te, c.text);
            EXPECT_EQ(Starts(te), c.starts) << '"' << c.text << "\" styled " << styled;
            EXPECT_EQ((*te)->nLines, int32_t(c.starts.size()) - 1);
        }
    }
}

TEST_F(LineLayoutTest, WrapTestSlotAndUTF8WordsKeepTheirCharacters)
{
    ExtendedTEHandle te = Make(false, 35);
    (*te)->wrapTest = [](ExtendedTEHandle, int32_t, int32_t) -> short { return 0; };
    SetText(te, "aaaa bbbb");
    EXPECT_EQ(Starts(te), (StartList{0, 9}));
    // Cut between characters, never inside one: each é is two bytes.
    ExtendedTEHandle utf = Make(false, 35);
    SetText(utf, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(Starts(utf), (StartList{0, 6, 10}));
}

TEST_F(LineLayoutTest, TheLineOfAnOffset)
{
    ExtendedTEHandle te = Make(false, 300);
    SetText(te, "ab\rcd\r");
    EXPECT_EQ((*te)->nLines, 2);
    EXPECT_EQ(ExtendedNumLigne(0, te), 0);
    EXPECT_EQ(ExtendedNumLigne(2, te), 0);
    EXPECT_EQ(ExtendedNumLigne(3, te), 1);
    EXPECT_EQ(ExtendedNumLigne(6, te), 2);  // after the final CR: the empty line
    SetText(te, "ab\rcd");
    EXPECT_EQ(ExtendedNumLigne(5, te), 1);
    EXPECT_EQ(ExtendedNumLigne(99, te), 1);
}

TEST_F(LineLayoutTest, EditsReflowOnlyWhatTheyTouchAndSayWhatToRedraw)
{
    ExtendedTEHandle te = Make(false, 70);
    SetText(te, "hello world foo");
    ASSERT_EQ(Starts(te), (StartList{0, 6, 12, 15}));
    int32_t from = -1, to = -1;
    // A style change in the first line that keeps the breaks: from the offset to that line's end.
    ExtendedTERecalText(2, 4, 0, te, &from, &to);
    EXPECT_EQ(from, 2);
    EXPECT_EQ(to, 5);
    EXPECT_EQ(Starts(te), (StartList{0, 6, 12, 15}));

    // Deleting a whole paragraph removes its lines; the redraw runs to the end of the text.
    ExtendedTEHandle par = Make(false, 300);
    SetText(par, "aa\rbb\rcc");
    ASSERT_EQ(Starts(par), (StartList{0, 3, 6, 8}));
    ExtendedTESetStartEnd(par, 3, 6);
    short oldHeight = short(ExtendedTEGetHeight((*par)->nLines, 0, par));
    ExtendedTEDelete(par);
    EXPECT_EQ(Text(par), "aa\rcc");
    EXPECT_EQ(Starts(par), (StartList{0, 3, 5}));
    EXPECT_GT(oldHeight, ExtendedTEGetHeight((*par)->nLines, 0, par));

    // Appending in pieces, then laying out once, gives the layout of the whole text.
    ExtendedTEHandle typed = Make(true, 70);
    for (const char* piece : {"hello ", "world ", "foo"}) ExtendedTEFastAddData(piece, int32_t(std::strlen(piece)), typed);
    ExtendedTECalText(typed);
    EXPECT_EQ(Starts(typed), (StartList{0, 6, 12, 15}));
    EXPECT_EQ(Runs((*typed)->styles), (std::vector<std::pair<int32_t, int16_t>>{{0, 0}, {16, -1}}));

    // Typing at the end of a record already laid out: the new word wraps to a new line.
    ExtendedTEFastAddData(" bar", 4, typed);
    ExtendedTERecalText(15, -1, 4, typed, &from, &to);
    EXPECT_EQ(Starts(typed), (StartList{0, 6, 12, 16, 19}));
    EXPECT_EQ(to, 18);
}

// The range each redraw was asked for, through the after-draw slot.
std::vector<std::pair<int32_t, int32_t>>& Redrawn()
{
    static std::vector<std::pair<int32_t, int32_t>> ranges;
    return ranges;
}
void NoteRedraw(ExtendedTEHandle, int32_t from, int32_t to, short, short) { Redrawn().push_back({from, to}); }

TEST_F(LineLayoutTest, EditsNextToParagraphMarksLayOutWhatTheyChange)
{
    // Each edit must leave the table a fresh layout gives, and redraw at least `redrawTo`.
    enum Kind { kDelete, kInsert, kBig };
    struct Case {
        const char* what;
        bool styled;
        int32_t width;
        const char* text;
        Kind kind;
        int32_t at, end;  // delete and restyle: the range; insert: the offset
        const char* bytes;
        StartList starts;
        int32_t redrawTo;
        int32_t bigFrom = 0, bigTo = 0;  // made big before the edit
    } cases[] = {
        {"delete before a CR LF", false, 300, "hello world\r\nsecond line\r\n", kDelete, 2, 5, "", {0, 10, 23}, 9},
        {"delete before an LF CR", true, 300, "hello world\n\rsecond line\n\r", kDelete, 0, 5, "", {0, 8, 21}, 7},
        {"a CR joins the LF after it", false, 300, "a\rX\nb", kDelete, 2, 3, "", {0, 3, 4}, 3},
        {"an LF joins the CR after it", true, 300, "a\nX\rb", kDelete, 2, 3, "", {0, 3, 4}, 3},
        {"typing splits a CR LF", false, 300, "a\r\nb", kInsert, 2, 0, "x", {0, 2, 4, 5}, 4},
        {"the marks after pair anew", false, 300, "a\n\r\nb", kInsert, 1, 0, "\r", {0, 3, 5, 6}, 4},
        {"a mark typed before a mark", true, 300, "ab\ncd", kInsert, 2, 0, "\r", {0, 4, 6}, 3},
        {"a line that begins at its mark", false, 90, "aaaa bbbb x\rz", kDelete, 10, 11, "", {0, 10, 11, 12}, 10},
        {"a restyle into the next paragraph", true, 70, "ab\rcd ef", kBig, 0, 5, "", {0, 3, 6, 8}, 7},
        {"a line grows and moves the rest", true, 300, "ab\rcd\ref", kBig, 3, 4, "", {0, 3, 6, 8}, 7},
        {"a line shrinks and moves the rest", true, 300, "ab\rcd\ref", kDelete, 3, 4, "", {0, 3, 5, 7}, 6, 3, 4},
    };
    for (const Case& c : cases) {
        ExtendedTEHandle te = Make(c.styled, c.width);
        SetText(te, c.text);
        if (c.bigTo > c.bigFrom) Restyle(te, 0x04, TS(0, 24), c.bigFrom, c.bigTo);
        (*te)->afterDraw = NoteRedraw;
        Redrawn().clear();
        if (c.kind == kInsert) {
            Insert(te, c.at, c.bytes);
        } else if (c.kind == kDelete) {
            ExtendedTESetStartEnd(te, c.at, c.end);
            ExtendedTEDelete(te);
        } else {
            ExtendedTESetStartEnd(te, c.at, c.end);
            TextStyle big = TS(0, 24);
            ExtendedTESetStyle(0x04, &big, 1, te);
        }
        EXPECT_EQ(Starts(te), c.starts) << c.what;
        ASSERT_FALSE(Redrawn().empty()) << c.what;
        EXPECT_LE(Redrawn().front().first, c.at) << c.what;
        EXPECT_GE(Redrawn().front().second, c.redrawTo) << c.what;
        StartList edited = Starts(te);
        ExtendedTECalText(te);
        EXPECT_EQ(edited, Starts(te)) << c.what << ": not a fresh layout";
    }
}

TEST_F(LineLayoutTest, AtTheWidestWrapALongWordStaysWhole)
{
    // 4000 characters of ten pixels are wider than the widest wrap: the word is not cut.
    ExtendedTEHandle te = Make(false, 100);
    (*te)->destRect.right = (*te)->destRect.left + 32000;
    SetText(te, std::string(4000, 'x') + "\ry");
    EXPECT_EQ(Starts(te), (StartList{0, 4001, 4002}));
    (*te)->destRect.right = (*te)->destRect.left + 31990;
    ExtendedTECalText(te);
    ASSERT_EQ((*te)->nLines, 3);  // narrower: cut where it fills the line
    EXPECT_LT(LineStarts(te)[1], 3200);
}

TEST_F(LineLayoutTest, MovedLineHeightsKeepFixedEntries)
{
    // A negative height is an entry its owner fixed: moved, it is worked out again from its new
    // line; a fixed destination keeps its value.
    ExtendedTEHandle te = Make(true, 300);
    SetText(te, "aa\rbb\rcc");
    ASSERT_EQ((*te)->nLines, 3);
    LineHeightEntry* h = reinterpret_cast<LineHeightEntry*>(*StyleHead((*te)->styles)->lhTab);
    int16_t normal = h[0].height;
    ASSERT_GT(normal, 0);
    h[1].height = -7;
    h[2].height = -9;
    Extended_DecaleTableauLigne(1, 1, te);
    h = reinterpret_cast<LineHeightEntry*>(*StyleHead((*te)->styles)->lhTab);
    ASSERT_EQ((*te)->nLines, 4);
    EXPECT_EQ(h[0].height, normal);
    EXPECT_EQ(h[2].height, -9);      // fixed: not written over
    EXPECT_EQ(h[3].height, normal);  // came from a fixed entry, worked out again
    EXPECT_EQ(h[4].height, h[3].height);
}

TEST_F(LineLayoutTest, LayoutSurvivesMemoryRunningOut)
{
    std::string text;
    for (int i = 0; i < 30; i++) text += "word word word\r\n";
    for (bool styled : {false, true}) {
        for (long n = 0; n < 40; n++) {
            ExtendedTEHandle te = Make(styled, 60);
            CvtTextDataToTEHandle(te, text.data(), int32_t(text.size()), nullptr);
            {
                AlertCapture alerts;
                FailAllocationsAfter(n);
                ExtendedTECalText(te);
                ExtendedTESetStartEnd(te, 3, 40);
                ExtendedTEDelete(te);
                StopAllocationFailure();
            }
            // Whatever was laid out is a table of ascending starts within the text.
            const int32_t lines = (*te)->nLines;
            ASSERT_GE(GetTailleHandle((*te)->lineStarts), uint32_t(lines + 1) * sizeof(int32_t));
            StartList starts = Starts(te);
            if (lines > 0) {
                EXPECT_EQ(starts.front(), 0) << n;
            }
            EXPECT_EQ(starts.back(), (*te)->teLength);
            EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end())) << n;
            if (styled) {
                EXPECT_GE(GetTailleHandle(StyleHead((*te)->styles)->lhTab), uint32_t(lines + 1) * sizeof(LineHeightEntry));
            }
            ExtendedTEDispose(te);
            Forget(te);
        }
    }
}

TEST_F(LineLayoutTest, LineHeightsFollowTheLargestRunOfEachLine)
{
    ExtendedTEHandle te = Make(true, 300);
    SetText(te, "small BIG\rsmall");
    Restyle(te, 0x04, TS(0, 24), 6, 9);
    ExtendedTECalText(te);
    StyleHandle h = (*te)->styles;
    const STElement* small = ExtendedStyleEntry(h, StyleRuns(h)[0].style);
    const STElement* big = ExtendedStyleEntry(h, StyleRuns(h)[1].style);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    ASSERT_GT(big->height, small->height);
    const LineHeightEntry* lines = reinterpret_cast<const LineHeightEntry*>(*StyleHead(h)->lhTab);
    EXPECT_EQ(lines[0].height, big->height);
    EXPECT_EQ(lines[0].ascent, big->ascent);
    EXPECT_EQ(lines[1].height, small->height);
    EXPECT_EQ(ExtendedTEGetHeight(0, 1, te), big->height + small->height);
    // The big run measures twenty a character.
    EXPECT_EQ(ExtendedTailleTexte(te, 0, 0, 9, 1), 60 + 60);
}

TEST_F(LineLayoutTest, JustificationOffsets)
{
    struct Case {
        short just;
        const char* text;
        int32_t offset;
    } cases[] = {{0, "abc", 0}, {-2, "abc", 0}, {1, "abc", 35}, {-1, "abc", 70}, {1, "abcd", 30}, {-1, "abc\r", 70}};
    for (const Case& c : cases) {
        ExtendedTEHandle te = Make(true, 100);
        ExtendedTESetJust(c.just, te);
        SetText(te, c.text);
        EXPECT_EQ(ExtendedJustOffset(te, 0), c.offset) << c.just << " " << c.text;
        ExtendedTEHandle plain = Make(false, 100);
        ExtendedTESetJust(c.just, plain);
        SetText(plain, c.text);
        int32_t length = -1, indent = -1;
        Extended_calc_param_ligne(plain, 0, &length, &indent);
        EXPECT_EQ(indent, c.offset) << c.just << " " << c.text;
        EXPECT_EQ(length, int32_t(std::strlen(c.text)));
    }
    ExtendedTEHandle wide = Make(true, 100);
    ExtendedTESetJust(-1, wide);
    ExtendedTESetWrap(0, wide);
    SetText(wide, "abcdefghijkl");
    EXPECT_EQ(ExtendedJustOffset(wide, 0), 0);  // wider than the rectangle: never shifted
}

TEST_F(LineLayoutTest, ExactWidths)
{
    ExtendedTEHandle te = Make(true, 300);
    std::string longText(40000, 'x');
    SetText(te, "ab\r\ncd");
    struct Case {
        int32_t start, count, width;
    } cases[] = {{0, 2, 20}, {0, 4, 20}, {2, 2, 0}, {0, 6, 60}, {6, 3, 0}, {3, 0, 0}, {0, 32001, 32000}, {0, 32000, 60}};
    for (const Case& c : cases) EXPECT_EQ(ExtendedTailleTexte(te, 0, c.start, c.count, 1), c.width) << c.start << "+" << c.count;

    // A CR that ends a run is dropped from that run's piece only; inside a piece it is measured
    // as the callback measures it (here as a character).
    SetText(te, "a\rb\rcd");
    Restyle(te, 0x02, TS(0, 0, kBold), 2, 6);
    EXPECT_EQ(ExtendedTailleTexte(te, 0, 0, 6, 1), 10 + 40);

    SetText(te, "");
    ExtendedTEFastAddData(longText.data(), int32_t(longText.size()), te);  // measuring needs no lines
    EXPECT_EQ(ExtendedTailleTexte(te, 0, 0, 32000, 1), 320000);
}

TEST_F(LineLayoutTest, EstimatesAndTheStateLeftInThePort)
{
    ExtendedTEHandle te = Make(true, 300);
    SetText(te, "0123456789");
    Restyle(te, 0x04, TS(0, 12), 0, 10);
    StyleHead((*te)->styles)->viewZoom = 1.5f;
    EXPECT_EQ(ExtendedTailleMaxTexte(te, 0, 0, 10, 1), 180);
    StyleHead((*te)->styles)->viewZoom = 0.7f;
    EXPECT_EQ(ExtendedTailleMaxTexte(te, 0, 0, 10, 1), 80);
    StyleHead((*te)->styles)->viewZoom = 1.0f;

    ExtendedTEHandle plain = Make(false, 300);
    SetText(plain, "abc");
    FontInfo info;
    GetFontInfo(&info);
    EXPECT_EQ(ExtendedTailleMaxTexte(plain, 0, 0, 50, 1), info.widMax * 50);

    // keepState 0 leaves the last piece's font in the port; 1 leaves the port as it was.
    Restyle(te, 0x01 | 0x04, TS(kFontIDTimes, 18), 5, 10);
    TextFont(kFontIDGeneva);
    TextSize(12);
    ExtendedTailleTexte(te, 0, 0, 10, 1);
    EXPECT_EQ(GetPortTextFont(world), kFontIDGeneva);
    EXPECT_EQ(GetPortTextSize(world), 12);
    ExtendedTailleTexte(te, 0, 0, 10, 0);
    EXPECT_EQ(GetPortTextFont(world), kFontIDTimes);
    EXPECT_EQ(GetPortTextSize(world), 18);
}

}  // namespace
