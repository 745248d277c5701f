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
