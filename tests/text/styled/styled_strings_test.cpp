// Styled strings: the stored form byte for byte, reading it back (inheritance, merging, scaling),
// loading and saving records, cutting, inserting and joining with the runs, run-preserving
// substitution, and stored forms from files that lie about their indices, counts and starts.
#include "tests/text/styled/text_edit_fixture.h"

#include <cstring>

namespace {

// Takes int values because a byte such as 0x85 does not fit a signed char and would be refused in
// a braced list of char.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s.push_back(char(v));
    return s;
}

// Copies by the size of the handle, so a terminating NUL kept in the handle shows up in the
// result. A null or empty handle gives "". The handle is disposed, so a call takes it over.
std::string HandleString(Handle h)
{
    std::string s = h != nullptr && GetTailleHandle(h) > 0 ? std::string(*h, GetTailleHandle(h)) : std::string();
    DisposeHandleMem(h);
    return s;
}

// Copies up to the first NUL and disposes the block, which must not be used after the call. A null
// block gives "<null>", which a test can tell from an empty string.
std::string Take(char* block)
{
    std::string s = block != nullptr ? std::string(block) : std::string("<null>");
    DisposePtrMem(block);
    return s;
}

std::string Hex(const std::string& s)
{
    std::string out;
    char b[4];
    // The loop variable is unsigned so that a byte above 0x7F prints as two digits; a signed 0x85
    // would widen to FFFFFF85 and not fit the four chars of b.
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

// Checks the stored form from both sides: Handle2 and Entry build a style table directly for the
// writers, ThreeRuns builds a string through the joining calls, and StylesOf reads the styles back
// byte by byte, so runs that are split differently but look alike compare equal.
class StyledStringsTest : public TextEditTest {
protected:
    std::string GenevaName()
    {
        Str255 name;
        GetFontName(kFontIDGeneva, name);
        return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
    }
    // A style handle with the entries and runs given, for the writers.
    StyleHandle Handle2(const std::vector<STElement>& entries, const std::vector<StyleRun>& runs)
    {
        StyleHandle h = ExtendedNewStylHandle();
        // The table is filled directly and not through ExtendedAddStyle, so equal entries are not
        // shared, and height and ascent stay as given instead of being measured.
        StyleHead(h)->styleTab = NewHandleMemClear(uint32_t(entries.size() * sizeof(STElement)), FourCC('t', 'e', 's', 't'));
        for (size_t i = 0; i < entries.size(); i++) reinterpret_cast<STElement*>(*StyleHead(h)->styleTab)[i] = entries[i];
        StyleHead(h)->nStyles = int16_t(entries.size());
        RetailleHandle(h, int32_t(sizeof(StyleHeader) + runs.size() * sizeof(StyleRun)));
        for (size_t i = 0; i < runs.size(); i++) StyleRuns(h)[i] = runs[i];
        // The caller's list ends with the closing run, which nRuns leaves out, so runs must hold
        // at least one element. The caller disposes the handle.
        StyleHead(h)->nRuns = int16_t(runs.size() - 1);
        return h;
    }
    STElement Entry(short font, short size, short height, short ascent, uint8_t face, RGBColor colour)
    {
        STElement e = {};
        e.count = 1;
        e.font = font;
        e.size = size;
        e.height = height;
        e.ascent = ascent;
        e.face = face;
        e.colour = colour;
        return e;
    }
    // "abc" in Geneva 12, "de" in bold red Times 18, "f" in Geneva 12 again.
    std::string ThreeRuns()
    {
        TextStyle plain = TS(kFontIDGeneva, 12), bold = TS(kFontIDTimes, 18, kBold, {65535, 0, 0});
        char* s = CreeChaineStyle("abc", &plain);
        s = ConcateneChaineAvecStyle("de", &bold, s);
        s = ConcateneChaineAvecStyle("f", &plain, s);
        return Take(s);
    }
    // The style at each byte of a styled string's plain text: font:size:face.
    std::string StylesOf(const std::string& s)
    {
        std::string out;
        int32_t n = GetStrlenBrutTexteStyle(s.c_str());
        for (int32_t i = 0; i < n; i++) {
            TextStyle style = {};
            // Offsets count bytes of the plain text, without the prefix. A byte for which no style
            // is found ends the list with "?", which none of the expected lists contains.
            if (!ExtraitStyleChaine(s.c_str(), i, &style)) return out + "?";
            out += std::to_string(style.tsFont) + ":" + std::to_string(style.tsSize) + ":" + std::to_string(style.tsFace) + " ";
        }
        return out;
    }
};

TEST_F(StyledStringsTest, PlainStringsPassThrough)
{
    EXPECT_FALSE(IsStyledString(nullptr));
    EXPECT_FALSE(IsStyledString(""));
    EXPECT_FALSE(IsStyledString("\x02" "abc"));
    EXPECT_EQ(GetTexteBrutTexteStyle(nullptr), nullptr);
    const char* plain = "just text";
    // The same pointer comes back, not a copy, so the result must not be disposed and lives as
    // long as its argument.
    EXPECT_EQ(GetTexteBrutTexteStyle(plain), plain);
    EXPECT_EQ(GetStringStyleSize(plain), 0);
    EXPECT_EQ(GetStrlenBrutTexteStyle(plain), 9);
    EXPECT_EQ(CvtTextDataToStyleHandle(plain), nullptr);
    EXPECT_EQ(Take(ExtraitSousChaineStyle(plain, 5, 9, nullptr)), "text");
    // The numbers are the piece's length, the offset and the target's length: 4 bytes put at 5 in
    // a text of 9.
    EXPECT_EQ(Take(InsereSousChaineStyle("big ", 4, plain, 5, 9)), "just big text");
    EXPECT_EQ(Take(SupprimeSousChaineStyle(plain, 0, 5, 9)), "text");
    EXPECT_EQ(HandleString(InjecteRunsDansChaine(plain, 9)), std::string("just text") + '\0');
    // The literals are split because a hex escape takes in all the hex digits that follow:
    // "\x01A3" would be read as one escape and not as 0x01, 'A', '3'.
    const char* unterminated = "\x01" "A3\x03";  // no 0x02: the whole string is prefix
    EXPECT_EQ(GetStringStyleSize(unterminated), 4);
    EXPECT_EQ(GetStrlenBrutTexteStyle(unterminated), 0);
    int32_t size = -1;
    // Of the 5 bytes the prefix takes 3, up to and including 0x02, so 2 are left as text.
    EXPECT_STREQ(GetTexteBrutTexteStyleAndSize("\x01" "A\x02" "xy", 5, &size), "xy");
    EXPECT_EQ(size, 2);
    EXPECT_EQ(HandleString(GetDataTextStyle("\x01" "A\x02" "xy", 5)), "xy");
}

TEST_F(StyledStringsTest, TheStoredFormByteForByte)
{
    // The example of the format with the name the font family has here in place of its own.
    std::string name = GenevaName();
    // The second entry differs from the first in face and colour alone, so its record holds these
    // and nothing of size or font. The font name is put between the two byte lists below because
    // it depends on the fonts of the machine.
    StyleHandle h = Handle2({Entry(kFontIDGeneva, 12, 15, 12, 0, {0, 0, 0}), Entry(kFontIDGeneva, 12, 15, 12, 1, {65535, 0, 0})},
                            {{0, 0}, {2, 1}, {5, -1}});
    std::string expected = Bytes({0x01, 0x41, 0x32, 0x03, 0x32, 0x03, 0x85, 0x31, 0x32, 0x03, 0x31, 0x35, 0x03, 0x31, 0x32,
                                  0x03}) + name +
                           Bytes({0x03, 0x8A, 0x31, 0x03, 0x36, 0x35, 0x35, 0x33, 0x35, 0x03, 0x30, 0x03, 0x30, 0x03, 0x30,
                                  0x03, 0x30, 0x03, 0x32, 0x03, 0x31, 0x03, 0x35, 0x03, 0x2D, 0x31, 0x03, 0x02});
    EXPECT_EQ(Hex(HandleString(CvtStyleHandleToTextData(h, nullptr))), Hex(expected));
    ExtendedDisposeStylHandle(h);

    StyleHandle one = Handle2({Entry(kFontIDGeneva, 12, 15, 12, 0, {0, 0, 0})}, {{0, 0}, {5, -1}});
    std::string single = Bytes({0x01, 0x41, 0x31, 0x03, 0x31, 0x03, 0x85, 0x31, 0x32, 0x03, 0x31, 0x35, 0x03, 0x31, 0x32, 0x03}) +
                         name + Bytes({0x03, 0x30, 0x03, 0x30, 0x03, 0x35, 0x03, 0x2D, 0x31, 0x03, 0x02});
    EXPECT_EQ(Hex(HandleString(CvtStyleHandleToTextData(one, nullptr))), Hex(single));
    // With an out style, one run is stored plain.
    TextStyle out = {};
    // The style goes to out, so the conversion gives back no bytes. The source handle can be
    // converted a second time here because the writer leaves it intact, and it still has to be
    // disposed.
    EXPECT_EQ(HandleString(CvtStyleHandleToTextData(one, &out)), "");
    EXPECT_EQ(out.tsFont, kFontIDGeneva);
    EXPECT_EQ(out.tsSize, 12);
    ExtendedDisposeStylHandle(one);

    // Only the changed fields are written: a font change writes the size group too (0x85); a
    // height change alone writes nothing (0x80).
    Handle output = NewHandleMem(0, FourCC('t', 'e', 's', 't'));
    STElement previous = Entry(kFontIDTimes, 12, 15, 12, 0, {0, 0, 0});
    STElement font = Entry(kFontIDGeneva, 12, 15, 12, 0, {0, 0, 0});
    // The call appends a record and also moves previous on to font. Without that the second call
    // would find the font changed again and end on other bytes than 0x80.
    AddSTElementStyleHandle(output, &font, &previous);
    STElement taller = font;
    taller.height = 40;
    AddSTElementStyleHandle(output, &taller, &previous);
    std::string records = HandleString(output);
    EXPECT_EQ(uint8_t(records[0]), 0x85);
    EXPECT_EQ(uint8_t(records.back()), 0x80);
}

TEST_F(StyledStringsTest, ReadingInheritsMergesAndScales)
{
    std::string example = Bytes({0x01, 0x41, 0x32, 0x03, 0x32, 0x03, 0x85, 0x31, 0x32, 0x03, 0x31, 0x35, 0x03, 0x31, 0x32,
                                 0x03, 0x47, 0x65, 0x6E, 0x65, 0x76, 0x61, 0x03, 0x8A, 0x31, 0x03, 0x36, 0x35, 0x35, 0x33,
                                 0x35, 0x03, 0x30, 0x03, 0x30, 0x03, 0x30, 0x03, 0x30, 0x03, 0x32, 0x03, 0x31, 0x03, 0x35,
                                 0x03, 0x2D, 0x31, 0x03, 0x02}) + "abcd";
    // Documents name fonts that this machine may not have; the equivalence table resolves them.
    FontEQProcessPreferenceFile(("Geneva," + GenevaName() + "\n").c_str());
    StyleHandle h = CvtTextDataToStyleHandle(example.c_str());
    // The table would stay in force after this read, so it is disposed at once. Its pointer and
    // count are cleared with it, or a later conversion could look names up in a freed block.
    DisposeHandleMem(tabFNEq);
    tabFNEq = nullptr;
    nbFNEq = 0;
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(StyleHead(h)->nStyles, 2);
    const STElement* s1 = ExtendedStyleEntry(h, 1);
    EXPECT_EQ(s1->font, kFontIDGeneva);  // inherited
    EXPECT_EQ(s1->size, 12);
    EXPECT_EQ(s1->height, 15);
    EXPECT_EQ(s1->face, 1);
    EXPECT_EQ(s1->colour.red, 65535);
    EXPECT_EQ(Runs(h), (std::vector<std::pair<int32_t, int16_t>>{{0, 0}, {2, 1}, {5, -1}}));
    // Written again, the same bytes but for the name of the font that stands in.
    std::string written = HandleString(CvtStyleHandleToTextData(h, nullptr));
    ExtendedDisposeStylHandle(h);
    std::string installed = example;
    installed.replace(installed.find("Geneva"), 6, GenevaName());
    // The writer produces the prefix without the text, so the 4 bytes of "abcd" are taken off
    // before comparing.
    EXPECT_EQ(Hex(written), Hex(installed.substr(0, installed.size() - 4)));
    h = CvtTextDataToStyleHandle(installed.c_str());
    EXPECT_EQ(Hex(HandleString(CvtStyleHandleToTextData(h, nullptr))), Hex(written));
    ExtendedDisposeStylHandle(h);

    // At 144 dpi sizes and heights are doubled.
    SetDpiDest(144);
    h = CvtTextDataToStyleHandle(example.c_str());
    // 12 * 144 / 72 is 24, and 15 becomes 30 in the same way. The destination resolution stays set
    // between calls, so it goes back to 72 below for the later conversions.
    EXPECT_EQ(ExtendedStyleEntry(h, 0)->size, 24);
    EXPECT_EQ(ExtendedStyleEntry(h, 0)->height, 30);
    ExtendedDisposeStylHandle(h);
    SetDpiDest(72);

    // No style and only the closing run.
    h = CvtTextDataToStyleHandle("\x01" "A0\x03" "0\x03" "1\x03-1\x03\x02");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(StyleHead(h)->nStyles, 0);
    EXPECT_EQ(Runs(h), (std::vector<std::pair<int32_t, int16_t>>{{1, -1}}));
    ExtendedDisposeStylHandle(h);

    // A first record 0x80 is the all-zero style with size 12; runs of one style merge and the
    // count follows.
    h = CvtTextDataToStyleHandle("\x01" "A2\x03" "3\x03\x80\x82" "1\x03" "0\x03" "0\x03" "3\x03" "0\x03" "5\x03" "1\x03" "7\x03-1\x03\x02" "abcdef");
    ASSERT_NE(h, nullptr);
    const STElement* s0 = ExtendedStyleEntry(h, 0);
    EXPECT_EQ(s0->font, 0);
    EXPECT_EQ(s0->size, 12);
    EXPECT_EQ(s0->height, 0);
    // The stored runs are 0 and 3 with style 0, 5 with style 1, and the closing 7. The first two
    // name one style, so the start 3 disappears and style 0 ends with count 1, not 2.
    EXPECT_EQ(Runs(h), (std::vector<std::pair<int32_t, int16_t>>{{0, 0}, {5, 1}, {7, -1}}));
    EXPECT_EQ(s0->count, 1);
    ExtendedDisposeStylHandle(h);
}

TEST_F(StyledStringsTest, StoredFormsFromFilesAreChecked)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool endError;
    } cases[] = {
        {"style index past the table", std::string("\x01" "A1\x03" "2\x03\x80" "0\x03" "7\x03" "2\x03" "-4\x03" "9\x03-1\x03\x02" "abcd"), false},
        {"huge counts", std::string("\x01" "A30000\x03" "30000\x03\x80" "0\x03" "0\x03\x02" "ab"), false},
        {"negative counts", std::string("\x01" "A-5\x03" "-9\x03\x02" "ab"), false},
        {"starts going back and past the text", std::string("\x01" "A2\x03" "3\x03\x80\x82" "1\x03" "3\x03" "1\x03" "1\x03" "0\x03" "99\x03" "1\x03" "5\x03-1\x03\x02" "abcd"), false},
        {"the marker and the end byte alone", std::string("\x01\x02"), false},
        {"the marker alone", std::string("\x01"), true},
        {"no end byte", std::string("\x01" "A1\x03" "1\x03\x80" "0\x03" "0\x03" "1\x03-1\x03"), true},
        {"fields of junk", std::string("\x01" "Azz\x03\xff\xfe\x03\x84\x03\x03\x03\x02" "text"), true},
        {"a field longer than 253 bytes", std::string("\x01" "A1\x03" "1\x03\x81") + std::string(600, 'G') + "\x03" "0\x03" "0\x03" "2\x03-1\x03\x02" "ab", true},
    };
    for (const Case& c : cases) {
        AlertCapture alerts;
        StyleHandle h = CvtTextDataToStyleHandle(c.bytes.c_str());
        ASSERT_NE(h, nullptr) << c.what;
        int32_t length = GetStrlenBrutTexteStyle(c.bytes.c_str());
        int32_t n = StyleHead(h)->nRuns;
        int32_t previous = 0;
        // Whatever the stored form says, the run list must end up usable: each style index
        // resolves, starts do not go back, and none passes the end of the text.
        for (int32_t i = 0; i < n; i++) {
            EXPECT_NE(ExtendedStyleEntry(h, StyleRuns(h)[i].style), nullptr) << c.what << " run " << i;
            EXPECT_GE(StyleRuns(h)[i].start, previous) << c.what;
            EXPECT_LE(StyleRuns(h)[i].start, length) << c.what;
            previous = StyleRuns(h)[i].start;
        }
        // The closing run follows the real text and not the stored number: for "abcd" the stored 9
        // must become 5.
        EXPECT_EQ(StyleRuns(h)[n].start, length + 1) << c.what;
        EXPECT_EQ(!alerts.messages().empty(), c.endError) << c.what;
        ExtendedDisposeStylHandle(h);
        // The sub-string operations survive the same input.
        Take(ExtraitSousChaineStyle(c.bytes.c_str(), 1, 3, nullptr));
        Take(InsereSousChaineStyle(c.bytes.c_str(), 2, c.bytes.c_str(), 1, 2));
        Take(SupprimeSousChaineStyle(c.bytes.c_str(), 0, 1, 40));
        HandleString(InjecteRunsDansChaine(c.bytes.c_str(), int32_t(c.bytes.size())));
    }
    // Every cut of a good string reads without fault.
    std::string good = ThreeRuns();
    for (size_t cut = 0; cut <= good.size(); cut++) {
        AlertCapture alerts;
        std::string part = good.substr(0, cut);
        // The cut at 0 gives an empty, unstyled string and so a null handle, which the dispose
        // call has to accept. Cuts inside the prefix lose its end byte, hence an AlertCapture for
        // each.
        ExtendedDisposeStylHandle(CvtTextDataToStyleHandle(part.c_str()));
    }
}

TEST_F(StyledStringsTest, CutInsertAndJoinKeepTheRuns)
{
    std::string s = ThreeRuns();
    ASSERT_EQ(std::string(GetTexteBrutTexteStyle(s.c_str())), "abcdef");
    std::string g = std::to_string(kFontIDGeneva) + ":12:0 ", t = std::to_string(kFontIDTimes) + ":18:1 ";
    EXPECT_EQ(StylesOf(s), g + g + g + t + t + g);

    struct Case {
        const char* what;
        std::string result;
        const char* text;
        std::string styles;
    } cases[] = {
        {"extract across runs", Take(ExtraitSousChaineStyle(s.c_str(), 2, 5, nullptr)), "cde", g + t + t},
        {"extract inside a run", Take(ExtraitSousChaineStyle(s.c_str(), 3, 5, nullptr)), "de", t + t},
        {"delete across runs", Take(SupprimeSousChaineStyle(s.c_str(), 2, 4, 6)), "abef", g + g + t + g},
        {"delete a whole run", Take(SupprimeSousChaineStyle(s.c_str(), 3, 5, 6)), "abcf", g + g + g + g},
        {"insert styled into styled", Take(InsereSousChaineStyle(s.c_str(), 6, s.c_str(), 1, 6)), "aabcdefbcdef",
         g + g + g + g + t + t + g + g + g + t + t + g},
        {"insert at the end", Take(InsereSousChaineStyle(s.c_str(), 2, s.c_str(), kInsereEnFin, 6)), "abcdefab",
         g + g + g + t + t + g + g + g},
        {"insert plain into styled", Take(InsereSousChaineStyle("XY", 2, s.c_str(), 4, 6)), "abcdXYef", g + g + g + t + t + t + t + g},
        {"join a range", Take(ConcateneSousChaineStyle(s.c_str(), 3, 5, DupPtr(s.c_str(), uint32_t(s.size() + 1)))), "abcdefde",
         g + g + g + t + t + g + t + t},
    };
    // Text and styles are compared separately, since the right text can come with runs that start
    // a byte off. "XY" put at 4 falls between "d" and "e" and takes their bold style; with "de"
    // deleted, the plain text on both sides leaves one style throughout.
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(GetTexteBrutTexteStyle(c.result.c_str())), c.text) << c.what;
        EXPECT_EQ(StylesOf(c.result), c.styles) << c.what;
    }
    EXPECT_EQ(Take(SupprimeSousChaineStyle(s.c_str(), 0, 6, 6)), "");  // nothing left: plain
    EXPECT_EQ(Take(InsereSousChaineStyle(s.c_str(), 0, s.c_str(), 2, 6)), s);
}

TEST_F(StyledStringsTest, TheTextAfterAnInsertionKeepsItsStyle)
{
    // "ab" small, "cd" big; whatever the inserted piece's styles, "cd" stays big.
    TextStyle small = TS(kFontIDGeneva, 12), big = TS(kFontIDGeneva, 24);
    std::string target = Take(ConcateneChaineAvecStyle("cd", &big, CreeChaineStyle("ab", &small)));
    std::string s = std::to_string(kFontIDGeneva) + ":12:0 ", b = std::to_string(kFontIDGeneva) + ":24:0 ";
    ASSERT_EQ(StylesOf(target), s + s + b + b);
    std::string bigPiece = Take(CreeChaineStyle("xy", &big));
    std::string smallPiece = Take(CreeChaineStyle("xy", &small));
    std::string twoRuns = Take(ConcateneChaineAvecStyle("y", &small, CreeChaineStyle("x", &big)));
    struct Case {
        const char* what;
        const std::string& piece;
        int32_t offset;
        std::string styles;
    } cases[] = {
        {"ending in the style after the point", bigPiece, 2, s + s + b + b + b + b},
        {"in the style before the point", smallPiece, 2, s + s + s + s + b + b},
        {"ending in the style before the point", twoRuns, 2, s + s + b + s + b + b},
        {"inside the small run", bigPiece, 1, s + b + b + s + b + b},
        {"at the start", smallPiece, 0, s + s + s + s + b + b},
    };
    for (const Case& c : cases) {
        // At offset 2 the piece starts exactly where the run of "cd" starts, and a run placed
        // there would take its place. "cd" needs a run of its own at 4: with twoRuns the styles
        // change at 2, 3 and 4, so "y" is small and "cd" is big again.
        std::string result = Take(InsereSousChaineStyle(c.piece.c_str(), 2, target.c_str(), c.offset, 4));
        EXPECT_EQ(StylesOf(result), c.styles) << c.what;
    }
}

TEST_F(StyledStringsTest, RecordsLoadAndSave)
{
    std::string s = ThreeRuns();
    ExtendedTEHandle te = Make(true, 300);
    CvtTextDataToTEHandle(te, s.c_str(), int32_t(s.size()), nullptr);
    EXPECT_EQ(Text(te), "abcdef");
    EXPECT_EQ(StyleHead((*te)->styles)->nRuns, 3);
    // A maxLength of -1 sets no limit, and neither does the 0 used below.
    EXPECT_EQ(Take(CvtExtendedTEHandleToTextData(te, -1, nullptr)), s);  // the round trip at 72 dpi

    // Too long for maxLength: plain, and cut to maxLength - 1.
    SetText(te, "0123456789ab");
    // One of the 10 bytes is for the terminating NUL, so 9 characters remain.
    EXPECT_EQ(Take(CvtExtendedTEHandleToTextData(te, 10, nullptr)), "012345678");
    // One style taken out: stored plain.
    TextStyle out = {};
    EXPECT_EQ(Take(CvtExtendedTEHandleToTextData(te, 0, &out)), "0123456789ab");
    EXPECT_EQ(out.tsFont, kFontIDGeneva);

    // Laying the runs of a styled string over a record's text from an offset.
    SetText(te, "xxxxxxxxxx");
    TextStyle base = TS(kFontIDGeneva, 12);
    // The runs of the string start at 0, 3 and 5, so from offset 2 they start at 2, 5 and 7. base
    // equals the style of "abc", so the two bytes before join the first run and three runs remain,
    // not four.
    AddStyleHandleRangeToText(te, s.c_str(), 2, &base);
    StyleHandle h = (*te)->styles;
    ASSERT_EQ(StyleHead(h)->nRuns, 3);
    EXPECT_EQ(StyleRuns(h)[1].start, 5);
    EXPECT_EQ(StyleRuns(h)[2].start, 7);
    EXPECT_EQ(ExtendedStyleEntry(h, StyleRuns(h)[1].style)->font, kFontIDTimes);

    // An empty load empties the record.
    CvtTextDataToTEHandle(te, nullptr, 0, &base);
    EXPECT_EQ((*te)->teLength, 0);

    // NUL bytes cannot be stored; the runs after them move back with the text.
    std::string withNuls("ab\0c\0\0def", 9);
    // The length is passed explicitly, since the text holds NUL bytes at 2, 4 and 5 and the first
    // would end a C string.
    CvtTextDataToTEHandle(te, withNuls.data(), int32_t(withNuls.size()), &base);
    Restyle(te, 0x02, TS(0, 0, kBold), 6, 9);  // "def"
    Restyle(te, 0x02, TS(0, 0, kBold), 4, 5);  // a run of nothing but a NUL
    std::string saved = Take(CvtExtendedTEHandleToTextData(te, 0, nullptr));
    EXPECT_EQ(std::string(GetTexteBrutTexteStyle(saved.c_str())), "abcdef");
    std::string g = std::to_string(kFontIDGeneva) + ":12:0 ", b = std::to_string(kFontIDGeneva) + ":12:1 ";
    // Three NULs stand before "def", so its run moves from 6 to 3. The bold run on the NUL at 4
    // becomes empty and must disappear without turning "c" bold.
    EXPECT_EQ(StylesOf(saved), g + g + g + b + b + b);
}

TEST_F(StyledStringsTest, SubstitutionKeepsRunBoundaries)
{
    std::string s = ThreeRuns();
    std::string marked = HandleString(InjecteRunsDansChaine(s.c_str(), int32_t(s.size())));
    EXPECT_EQ(marked, std::string("abc\x03" "de\x03" "f\x03") + '\0');
    // RecupereRunsDansChaine takes the marks out of the text in place, so it gets a writable copy.
    // marked already includes the NUL that has to close the buffer.
    std::vector<char> buffer(marked.begin(), marked.end());
    std::string back = HandleString(RecupereRunsDansChaine(s.c_str(), 0, buffer.data()));
    EXPECT_EQ(std::string(back.c_str()), s);

    // The footer builder rewrites the text of each run; the runs follow the marks.
    std::string edited = std::string("page\x03" "12\x03" "!\x03");
    buffer.assign(edited.begin(), edited.end());
    buffer.push_back(0);
    // The styles come from s and the lengths from the marks: "page", "12" and "!" put the starts
    // at 0, 4 and 6.
    back = HandleString(RecupereRunsDansChaine(s.c_str(), 0, buffer.data()));
    EXPECT_STREQ(buffer.data(), "page12!");
    std::string g = std::to_string(kFontIDGeneva) + ":12:0 ", t = std::to_string(kFontIDTimes) + ":18:1 ";
    EXPECT_EQ(StylesOf(back.c_str()), g + g + g + g + t + t + g);

    // Text that held the mark byte itself gives extra marks: they are dropped.
    std::string extra = std::string("a\x03" "b\x03" "c\x03" "d\x03" "e\x03" "f\x03");
    buffer.assign(extra.begin(), extra.end());
    buffer.push_back(0);
    // Six marks meet three runs. The surplus ones are taken out of the text without making runs,
    // and the closing run lands at 6 + 1.
    back = HandleString(RecupereRunsDansChaine(s.c_str(), 0, buffer.data()));
    EXPECT_STREQ(GetTexteBrutTexteStyle(back.c_str()), "abcdef");
    StyleHandle h = CvtTextDataToStyleHandle(back.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(StyleRuns(h)[StyleHead(h)->nRuns].start, 7);
    ExtendedDisposeStylHandle(h);
}

TEST_F(StyledStringsTest, DrawingAStyledStringDrawsEachRunInItsStyle)
{
    std::string s = ThreeRuns();
    MoveTo(20, 50);
    QDStartRecording(world);
    // Draws 4 bytes from offset 1, "bcde", which crosses into the bold run and stops before "f",
    // so two text operations are recorded.
    short ascent = TraceChaineStyle(s.c_str(), 1, 4, 0);
    QDStopRecording(world);
    std::vector<std::pair<std::string, short>> drawn;
    for (const QDOpRecord& op : QDRecordedOps(world))
        if (op.kind == kQDOpText) drawn.push_back({op.text, op.size});
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], (std::pair<std::string, short>{"bc", 12}));
    EXPECT_EQ(drawn[1], (std::pair<std::string, short>{"de", 18}));
    EXPECT_EQ(GetPortTextSize(world), 18);  // the port keeps the last run's style
    TextFont(kFontIDTimes);
    TextSize(18);
    FontInfo info;
    GetFontInfo(&info);
    // The returned ascent covers both runs drawn, so it must be at least that of the larger size,
    // measured here separately.
    EXPECT_GE(ascent, info.ascent);
}

TEST_F(StyledStringsTest, FailedAllocationsGiveUpCleanly)
{
    std::string s = ThreeRuns();
    const long before = LiveBlockCount();
    // The first, second, third ... allocation of the sequence fails in turn.
    for (long n = 0; n < 400; n++) {
        // n allocations succeed before one fails. When the sequence needs no more than n, it runs
        // through normally and must leave the block count level all the same.
        FailAllocationsAfter(n);
        Rect box = {0, 0, 200, 100};
        ExtendedTEHandle te = ExtendedTEStylNew(&box, &box);
        if (te != nullptr) {
            // The calls go on whatever became of the ones before them, so a record left half
            // filled by a failure must still take edits, be saved and be disposed.
            CvtTextDataToTEHandle(te, s.c_str(), int32_t(s.size()), nullptr);
            ExtendedTECalText(te);
            ExtendedTESetStartEnd(te, 1, 4);
            TextStyle bold = TS(0, 0, kBold);
            ExtendedTESetStyle(0x02, &bold, 1, te);
            ExtendedTEDelete(te);
            DisposePtrMem(CvtExtendedTEHandleToTextData(te, -1, nullptr));
            ExtendedTEDispose(te);
        }
        DisposePtrMem(InsereSousChaineStyle(s.c_str(), 3, s.c_str(), 2, 6));
        DisposePtrMem(SupprimeSousChaineStyle(s.c_str(), 1, 3, 6));
        // Failures are switched off before the check, so the comparison and its message run with
        // normal allocation.
        StopAllocationFailure();
        EXPECT_EQ(before, LiveBlockCount()) << "blocks left behind when allocation " << n << " fails";
    }
}

}  // namespace
