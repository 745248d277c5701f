// Style runs and the style table: run lookup at its edges, starting, removing and merging runs,
// moving them over edits, shared styles and their counts, line heights, and style ranges applied
// to records (split, restyle, merge, the typing style).
#include "tests/text/styled/text_edit_fixture.h"

namespace {

using RunList = std::vector<std::pair<int32_t, int16_t>>;

// Builds style handles run by run, so a test can state the exact runs and counts it starts from.
// Handles from MakeRuns go into owned and are disposed in TearDown before the base class tears
// down, so a test must not dispose one itself.
class StyleRunsTest : public TextEditTest {
protected:
    // A handle with `styles` distinct styles (Geneva at 10, 12, 14 ...) and the given runs, the
    // closing run at length + 1; counts as the runs use them.
    StyleHandle MakeRuns(const RunList& runs, int32_t length, int styles)
    {
        StyleHandle h = ExtendedNewStylHandle();
        for (int i = 0; i < styles; i++) {
            // ExtendedAddStyle returns the existing index for an equal style, so the sizes must
            // differ for index i to hold size 10 + 2 * i. Tests then recognise an entry by its
            // size after a renumbering.
            TextStyle s = TS(kFontIDGeneva, short(10 + 2 * i));
            ExtendedAddStyle(&s, h);
        }
        RetailleHandle(h, int32_t(sizeof(StyleHeader) + (runs.size() + 1) * sizeof(StyleRun)));
        for (size_t i = 0; i < runs.size(); i++) {
            StyleRuns(h)[i] = {runs[i].first, runs[i].second};
            // Adding a style leaves its count at 0, so the counts come from this loop alone: one
            // for each run that names the entry.
            ExtendedStyleEntry(h, runs[i].second)->count++;
        }
        // The closing run is stored but not counted in nRuns, which is why the handle was sized
        // for one run more. With length 10 it is {11, -1}.
        StyleRuns(h)[runs.size()] = {length + 1, -1};
        StyleHead(h)->nRuns = int16_t(runs.size());
        owned.push_back(h);
        return h;
    }
    std::vector<uint16_t> Counts(StyleHandle h)
    {
        std::vector<uint16_t> counts;
        for (int i = 0; i < StyleHead(h)->nStyles; i++) counts.push_back(ExtendedStyleEntry(h, i)->count);
        return counts;
    }
    void TearDown() override
    {
        for (StyleHandle h : owned) ExtendedDisposeStylHandle(h);
        TextEditTest::TearDown();
    }
    std::vector<StyleHandle> owned;
};

TEST_F(StyleRunsTest, RunLookupAtTheEdges)
{
    StyleHandle h = MakeRuns({{0, 0}, {5, 1}}, 10, 2);
    struct Case {
        int32_t offset, run;
    } cases[] = {{-3, 0}, {0, 0}, {4, 0}, {5, 1}, {10, 1}, {11, -1}, {40, -1}};
    // Offset 10, the end of the text, still belongs to the last run because the closing run starts
    // at 11; from 11 on there is no run. A negative offset falls to the first run.
    for (const Case& c : cases) EXPECT_EQ(Extended_NumRun(c.offset, h), c.run) << "offset " << c.offset;
    StyleHandle late = MakeRuns({{3, 0}, {6, 1}, {8, 0}}, 9, 2);
    EXPECT_EQ(Extended_NumRun(1, late), 0);  // before the first run's start
    EXPECT_EQ(Extended_NumRun(7, late), 1);
    EXPECT_EQ(Extended_NumRun(9, late), 2);
}

TEST_F(StyleRunsTest, NewRunReplacesAtAStartAndInsertsElsewhere)
{
    StyleHandle h = MakeRuns({{0, 0}, {5, 1}}, 10, 3);
    EXPECT_EQ(Extended_NewRun(5, 2, h), 1);
    EXPECT_EQ(Runs(h), (RunList{{0, 0}, {5, 2}, {11, -1}}));
    EXPECT_EQ(Counts(h), (std::vector<uint16_t>{1, 0, 1}));  // style 1 stays, unused
    // Offset 3 lies inside run 0, so a run is inserted there and the run at 5 moves up one index.
    // Had style 1 been removed at count 0, index 1 would now mean another style.
    EXPECT_EQ(Extended_NewRun(3, 1, h), 1);
    EXPECT_EQ(Runs(h), (RunList{{0, 0}, {3, 1}, {5, 2}, {11, -1}}));
    EXPECT_EQ(Extended_NewRun(11, 1, h), -1);
}

TEST_F(StyleRunsTest, DeletingTheLastUseOfAStyleRemovesItAndRenumbers)
{
    StyleHandle h = MakeRuns({{0, 0}, {3, 1}, {6, 2}}, 9, 3);
    // Run 1 holds the one use of style 1, so the entry goes too and style 2 becomes 1. The run at
    // 6 must follow, or it would name an index past the table.
    Extended_DelRun(1, h);
    EXPECT_EQ(StyleHead(h)->nStyles, 2);
    EXPECT_EQ(Runs(h), (RunList{{0, 0}, {6, 1}, {10, -1}}));
    EXPECT_EQ(ExtendedStyleEntry(h, 1)->size, 14);

    // An entry left at count 0 while a run still names it must neither wrap nor vanish under
    // the run.
    StyleHandle bad = MakeRuns({{0, 0}, {3, 1}, {6, 1}}, 9, 2);
    // The count is unsigned, so taking 1 from 0 would give 65535. After the deletion the run at 6
    // still names style 1, so the entry stays, with count 1 for that use.
    ExtendedStyleEntry(bad, 1)->count = 0;
    AlertCapture alerts;
    Extended_DelRun(1, bad);
    EXPECT_EQ(StyleHead(bad)->nStyles, 2);
    EXPECT_EQ(ExtendedStyleEntry(bad, 1)->count, 1);
    EXPECT_EQ(Runs(bad), (RunList{{0, 0}, {6, 1}, {10, -1}}));
}

TEST_F(StyleRunsTest, CleanRunKeepsTheLaterStyleAndTheEarlierStart)
{
    StyleHandle same = MakeRuns({{0, 0}, {4, 0}, {7, 1}}, 9, 2);
    Extended_CleanRun(same, 0, 2);
    EXPECT_EQ(Runs(same), (RunList{{0, 0}, {7, 1}, {10, -1}}));
    StyleHandle stacked = MakeRuns({{0, 0}, {4, 1}, {4, 2}}, 9, 3);
    // Two runs start at 4, so the earlier of them covers no text and the later one's style wins
    // there.
    Extended_CleanRun(stacked, 0, 2);
    EXPECT_EQ(Runs(stacked), (RunList{{0, 0}, {4, 1}, {10, -1}}));  // style 1 removed, 2 renumbered
    EXPECT_EQ(ExtendedStyleEntry(stacked, 1)->size, 14);
    StyleHandle tail = MakeRuns({{0, 0}, {9, 1}}, 9, 2);
    Extended_CleanRun(tail, 0, 1);
    EXPECT_EQ(Runs(tail), (RunList{{0, 0}, {10, -1}}));  // the empty last run goes
}

TEST_F(StyleRunsTest, RunAdjustCollapsesTheRunsOfADeletedRange)
{
    StyleHandle h = MakeRuns({{0, 0}, {5, 1}, {8, 2}}, 11, 3);
    // Bytes 3 to 8 are deleted. The starts 5 and 8 both land on 3, where the later style wins, and
    // the closing run goes from 12 to 7.
    ExtendedRunAdjust(3, -5, h);
    EXPECT_EQ(Runs(h), (RunList{{0, 0}, {3, 1}, {7, -1}}));  // B held only deleted bytes
    EXPECT_EQ(ExtendedStyleEntry(h, 1)->size, 14);
    StyleHandle grow = MakeRuns({{0, 0}, {4, 1}}, 10, 2);
    ExtendedRunAdjust(10, 3, grow);
    EXPECT_EQ(Runs(grow), (RunList{{0, 0}, {4, 1}, {14, -1}}));
}

TEST_F(StyleRunsTest, AddStyleSharesEqualStylesAndQuartersThePrintingMusicFont)
{
    StyleHandle h = MakeRuns({{0, 0}}, 4, 1);
    TextStyle again = TS(kFontIDGeneva, 10);
    EXPECT_EQ(ExtendedAddStyle(&again, h), 0);
    EXPECT_EQ(ExtendedStyleEntry(h, 0)->count, 1);
    TextStyle red = TS(kFontIDGeneva, 10, 0, {65535, 0, 0});
    EXPECT_EQ(ExtendedAddStyle(&red, h), 1);
    EXPECT_EQ(ExtendedStyleEntry(h, 1)->count, 0);

    TextFont(kFontIDTimes);
    TextSize(48);
    FontInfo info;
    GetFontInfo(&info);
    TextFont(kFontIDGeneva);
    TextSize(12);
    quintaraPrint = kFontIDTimes;
    TextStyle music = TS(kFontIDTimes, 48);
    STElement* e = ExtendedStyleEntry(h, ExtendedAddStyle(&music, h));
    EXPECT_EQ(e->ascent, info.ascent / 4);
    // Each part is divided on its own, so remainders are lost separately: with parts 43, 10 and 2
    // the height would be 10 + 2 + 0 = 12, not 55 / 4 = 13.
    EXPECT_EQ(e->height, info.ascent / 4 + info.descent / 4 + info.leading / 4);
}

TEST_F(StyleRunsTest, HeightsAddZoomedLinesTruncatingEachStep)
{
    ExtendedTEHandle te = Make(true, 100);
    SetText(te, "a\rb\rc\r");
    ASSERT_EQ((*te)->nLines, 3);
    LineHeightEntry* heights = reinterpret_cast<LineHeightEntry*>(*StyleHead((*te)->styles)->lhTab);
    heights[0].height = 15;
    heights[1].height = 15 | 0x8000;  // the top bit is not part of the height
    heights[2].height = 20;
    StyleHead((*te)->styles)->viewZoom = 1.5f;
    // Each line is zoomed and truncated before it is added: 15 * 1.5 gives 22 twice and 20 * 1.5
    // gives 30, so 74. Zooming the sum 50 would give 75. Both end lines are included, in either
    // order.
    EXPECT_EQ(ExtendedTEGetHeight(0, 2, te), 22 + 22 + 30);
    EXPECT_EQ(ExtendedTEGetHeight(2, 0, te), 74);

    ExtendedTEHandle plain = Make(false, 100);
    SetText(plain, "ab\rcd");
    short lh = (*plain)->lineHeight;
    EXPECT_EQ(ExtendedTEGetHeight((*plain)->nLines, 0, plain), 2 * lh);  // no final CR: no extra line
    SetText(plain, "ab\rcd\r");
    EXPECT_EQ(ExtendedTEGetHeight((*plain)->nLines, 0, plain), 3 * lh);
}

TEST_F(StyleRunsTest, NewRecordsStartWithTheirDefaults)
{
    ExtendedTEHandle plain = Make(false, 100);
    ExtendedTE* t = *plain;
    EXPECT_EQ(t->teLength, 0);
    EXPECT_EQ(t->nLines, 0);
    EXPECT_EQ(LineStarts(plain)[0], 0);
    EXPECT_EQ(t->encoding, kEncodingUTF8);
    EXPECT_EQ(t->backColor.red, 65535);
    EXPECT_EQ(t->eraseBackground, 1);
    EXPECT_EQ(t->noWrap, 0);
    EXPECT_EQ(t->just, 0);
    EXPECT_EQ(t->active, 0);
    EXPECT_EQ(t->selStart + t->selEnd, 0);
    EXPECT_GT(t->lineHeight, 0);
    ExtendedTEHandle styled = Make(true, 100);
    t = *styled;
    // A styled record keeps -1 here because height, ascent and size come from its style table,
    // which holds one run and one style even without text.
    EXPECT_EQ(t->lineHeight, -1);
    EXPECT_EQ(t->fontAscent, -1);
    EXPECT_EQ(t->txSize, -1);
    EXPECT_EQ(StyleHead(t->styles)->nRuns, 1);
    EXPECT_EQ(StyleHead(t->styles)->nStyles, 1);
    EXPECT_EQ(ExtendedStyleEntry(t->styles, 0)->count, 1);

    SetUnicodeApplication(0);
    EXPECT_EQ(ExtendedTESetRotation(styled, 30), 0);
    EXPECT_EQ((*styled)->rotation, 0);
    SetUnicodeApplication(1);
    EXPECT_EQ(ExtendedTESetRotation(styled, 30), 1);
    EXPECT_EQ((*styled)->rotation, 30);
}

TEST_F(StyleRunsTest, WordBreakIn8BitAndUTF8Records)
{
    ExtendedTEHandle te = Make(false, 100);
    SetText(te, "a \t\r-b\xC3\xA9x");
    ExtendedSetUnicodeMode(te, 0);
    std::vector<short> expected8 = {1, 0, 0, 0, 0, 1, 1, 1, 1};
    // 0 marks a byte that separates words. In 8-bit mode each byte is judged alone, so 0xC3 and
    // 0xA9 both count as part of a word.
    for (int32_t i = 0; i < 9; i++) EXPECT_EQ(vect_wordBreak(te, i), expected8[size_t(i)]) << i;
    ExtendedSetUnicodeMode(te, 1);
    SetText(te, " \xC3\xA9 ");
    EXPECT_EQ(vect_wordBreak(te, 0), 1);  // offset 0, even a space
    EXPECT_EQ(vect_wordBreak(te, 2), 1);  // inside the two-byte character
    EXPECT_EQ(vect_wordBreak(te, 3), 0);
}

TEST_F(StyleRunsTest, TextStateWithoutAPortUsesAScratchPort)
{
    SetGWorld(nullptr, nullptr);
    SetPort(nullptr);
    TextStateRec state;
    ExtendedGetTextState(&state);
    EXPECT_EQ(state.font, -1);
    EXPECT_EQ(state.size, -1);
    ASSERT_NE(state.scratch, nullptr);
    EXPECT_EQ(GetQDGlobalsThePort(), state.scratch);
    // Getting the state made the scratch port current; setting it back must leave no current port,
    // as before.
    ExtendedSetTextState(&state);
    EXPECT_EQ(GetQDGlobalsThePort(), nullptr);
    SetGWorld(world, nullptr);
}

// ---- Style ranges ----

TEST_F(StyleRunsTest, BoldInTheMiddleSplitsAPlainRun)
{
    ExtendedTEHandle te = Make(true, 300);
    SetText(te, "plain bold plain");
    StyleHandle h = (*te)->styles;
    EXPECT_EQ(Runs(h), (RunList{{0, 0}, {17, -1}})) << Text(te).size();
    Restyle(te, 0x02, TS(0, 0, kBold), 6, 10);
    EXPECT_EQ(Runs(h), (RunList{{0, 0}, {6, 1}, {10, 0}, {17, -1}}));
    // The two plain parts name the same entry, hence the counts 2 and 1.
    EXPECT_EQ(Counts(h), (std::vector<uint16_t>{2, 1}));
    EXPECT_EQ(ExtendedStyleEntry(h, 1)->face, kBold);

    // Toggling twice gives every run its first face back, and equal neighbours merge.
    Restyle(te, 0x20, TS(0, 0, kItalic), 3, 12);
    // The range 3 to 12 crosses both ends of the bold part, so the first toggle splits the plain
    // runs at 3 and 12 and leaves five runs. After the second the styles on both sides of these
    // splits are equal again, and the splits must go.
    Restyle(te, 0x20, TS(0, 0, kItalic), 3, 12);
    for (int32_t i = 0; i < StyleHead(h)->nRuns; i++) EXPECT_EQ(ExtendedStyleEntry(h, StyleRuns(h)[i].style)->face & kItalic, 0);
    EXPECT_EQ(Runs(h), (RunList{{0, 0}, {6, 1}, {10, 0}, {17, -1}}));

    // Plain again over the bold middle: one run.
    Restyle(te, 0x02, TS(0, 0, 0), 6, 10);
    EXPECT_EQ(Runs(h), (RunList{{0, 0}, {17, -1}}));
    EXPECT_EQ(StyleHead(h)->nStyles, 1);
}

TEST_F(StyleRunsTest, AddedSizesAreSharedAndRangeEndsMakeNoEmptyRuns)
{
    ExtendedTEHandle te = Make(true, 300);
    SetText(te, "abcdefgh");
    StyleHandle h = (*te)->styles;
    short base = ExtendedStyleEntry(h, 0)->size;
    Restyle(te, 0x04, TS(0, short(base + 2)), 4, 8);  // to the end of the text
    EXPECT_EQ(Runs(h), (RunList{{0, 0}, {4, 1}, {9, -1}}));
    // Adding 2 to base gives the size the second run already has, so both runs name one entry and
    // merge. The base style loses its last use and is removed, which leaves index 0 with count 1.
    Restyle(te, 0x10, TS(0, 2), 0, 4);  // same resulting style as the second run: shared
    EXPECT_EQ(Runs(h), (RunList{{0, 0}, {9, -1}}));
    EXPECT_EQ(StyleHead(h)->nStyles, 1);
    EXPECT_EQ(ExtendedStyleEntry(h, 0)->size, base + 2);
    EXPECT_EQ(ExtendedStyleEntry(h, 0)->count, 1);
}

TEST_F(StyleRunsTest, ACaretSetsOnlyTheTypingStyle)
{
    ExtendedTEHandle te = Make(true, 300);
    SetText(te, "abc");
    StyleHandle h = (*te)->styles;
    RunList before = Runs(h);
    TextStyle red = TS(kFontIDTimes, 18, kBold, {65535, 0, 0});
    // An empty range in a record with text returns 0 and touches no run: the style is put aside,
    // where ExtendedGetStyleNull reads it.
    EXPECT_EQ(ExtendedTESetStyleRange(15, &red, 2, 2, h), 0);
    EXPECT_EQ(Runs(h), before);
    STElement typing;
    ExtendedGetStyleNull(h, &typing);
    EXPECT_EQ(typing.font, kFontIDTimes);
    EXPECT_EQ(typing.size, 18);
    EXPECT_EQ(typing.colour.red, 65535);

    ExtendedTEHandle empty = Make(true, 300);
    StyleHandle e = (*empty)->styles;
    // With no text the record's one run takes the style itself, and the result is 1.
    EXPECT_EQ(ExtendedTESetStyleRange(15, &red, 0, 0, e), 1);
    EXPECT_EQ(ExtendedStyleEntry(e, StyleRuns(e)[0].style)->font, kFontIDTimes);
}

TEST_F(StyleRunsTest, UnstyledRecordsChangeTheirOwnFont)
{
    ExtendedTEHandle te = Make(false, 300);
    TextStyle big = TS(kFontIDTimes, 24);
    ExtendedTESetStyle(15, &big, 0, te);
    TextFont(kFontIDTimes);
    TextSize(24);
    FontInfo info;
    GetFontInfo(&info);
    EXPECT_EQ((*te)->txSize, 24);
    // The expected metrics are measured from the port, so the record must have taken its ascent
    // and line height from the new font as well as the size.
    EXPECT_EQ((*te)->fontAscent, info.ascent);
    EXPECT_EQ((*te)->lineHeight, info.ascent + info.descent + info.leading);
}

}  // namespace
