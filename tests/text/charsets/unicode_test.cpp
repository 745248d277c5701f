// UTF-16 strings and their MacRoman counterparts, case mapping, the right-to-left class, and
// stepping through UTF-8 text.
#include "text/charsets/unicode.h"

#include "text/charsets/charset_tables.h"

#include <gtest/gtest.h>
#include <string>

namespace {
// Reinterprets the literal's char16_t units as UniChar without converting or copying them. The
// result points into the literal itself, so it stays valid for the whole run but must only be
// read.
const UniChar* U(const char16_t* s) { return reinterpret_cast<const UniChar*>(s); }

TEST(UnicodeStrings, LengthCompareCopyAppend)
{
    EXPECT_EQ(0, UnicodeStrLen(U(u"")));
    EXPECT_EQ(3, UnicodeStrLen(U(u"ab\u00E9")));
    // The shorter and the longer string both give 1 as first argument, so the result tells equal
    // from different and cannot be used to sort.
    EXPECT_EQ(1, UnicodeStrCmp(U(u"ab"), U(u"abc")));
    EXPECT_EQ(1, UnicodeStrCmp(U(u"abc"), U(u"ab")));
    EXPECT_EQ(0, UnicodeStrCmp(U(u""), U(u"")));
    EXPECT_EQ(0, UnicodeStrCmp(U(u"\u4E00x"), U(u"\u4E00x")));

    // The 0x7777 units are a sentinel. After the copy and the append, the text takes units 0 to 2
    // and its terminator unit 3, so unit 4 is the first that must still hold the filler.
    UniChar buffer[16] = {0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777};
    EXPECT_EQ(buffer, UnicodeStrCpy(buffer, U(u"ab")));
    EXPECT_EQ(0, UnicodeStrCmp(buffer, U(u"ab")));
    EXPECT_EQ(buffer, UnicodeStrCat(buffer, U(u"\u00E9")));
    EXPECT_EQ(0, UnicodeStrCmp(buffer, U(u"ab\u00E9")));
    EXPECT_EQ(0x7777, buffer[4]) << "nothing past the terminator";
}

TEST(UnicodeStrings, AgainstMacRoman)
{
    EXPECT_EQ(0, UnicodeStrCmpRoman(U(u"\u00E9"), "\x8E"));
    // The Roman side is matched through the MacRoman mapping, not by number: byte 0x8E equals
    // U+00E9, and byte 0xF0 equals the private-use unit U+F8FF.
    EXPECT_EQ(0, UnicodeStrCmpRoman(U(u"caf\u00E9 \uF8FF"), "caf\x8E \xF0"));
    EXPECT_EQ(1, UnicodeStrCmpRoman(U(u"caf"), "caf\x8E"));
    EXPECT_EQ(1, UnicodeStrCmpRoman(U(u"caf\u00E9"), "caf"));
    EXPECT_EQ(0, UnicodeStrCmpRoman(U(u""), ""));

    UniChar buffer[16];
    UnicodeStrCpyRoman(buffer, "Cr\x8Ame");
    EXPECT_EQ(0, UnicodeStrCmp(buffer, U(u"Cr\u00E4me")));
    UnicodeStrCatRoman(buffer, " \xA5");
    EXPECT_EQ(0, UnicodeStrCmp(buffer, U(u"Cr\u00E4me \u2022")));

    // The literal is split because a hex escape takes every hex digit that follows, so an unsplit
    // "\x8Ec" would read the c as part of the escape.
    const char text[] = "ab\x8E" "c";
    // The value sought is matched as the raw byte 0x8E, not as the U+00E9 which that byte stands
    // for in MacRoman.
    EXPECT_EQ(text + 2, RomanStrChrUnicode(text, 0x8E));
    EXPECT_EQ(nullptr, RomanStrChrUnicode(text, 'z'));
    // Searching for 0 finds nothing, unlike strchr, which would return the address of the
    // terminator.
    EXPECT_EQ(nullptr, RomanStrChrUnicode(text, 0));
}

TEST(UnicodeCase, UpperCase)
{
    // The digraphs go to their titlecase form, not the full capital: 0x01C6 gives 0x01C5, and even
    // the capital 0x01C4 gives 0x01C5. 0x00DF stays as it is, since its usual uppercase is two
    // letters and the result is a single unit.
    struct Case {
        UniChar lower, upper;
    } cases[] = {
        {0x00E9, 0x00C9}, {0x0041, 0x0041}, {0x0061, 0x0041}, {0x00FF, 0x0178}, {0x00B5, 0x039C}, {0x0131, 0x0049},
        {0x017F, 0x0053}, {0x0345, 0x0399}, {0x01C4, 0x01C5}, {0x01C5, 0x01C5}, {0x01C6, 0x01C5}, {0x01F3, 0x01F2},
        {0x1F80, 0x1F88}, {0x03C2, 0x03A3}, {0x03C3, 0x03A3}, {0x0451, 0x0401}, {0x0561, 0x0531}, {0x2170, 0x2160},
        {0x24D0, 0x24B6}, {0x2C30, 0x2C00}, {0x2D00, 0x10A0}, {0xFF41, 0xFF21}, {0xFF5A, 0xFF3A}, {0x00DF, 0x00DF},
        {0x4E00, 0x4E00}, {0x0000, 0x0000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.upper, UnicodeCharMajuscule(c.lower)) << std::hex << c.lower;
}

TEST(UnicodeCase, LowerCaseIsTheLettersOwn)
{
    // This is no inverse of the uppercase mapping. 0x00B5 goes up to 0x039C, which comes down to
    // 0x03BC, and 0x1E9E comes down to 0x00DF although 0x00DF does not go up.
    struct Case {
        UniChar upper, lower;
    } cases[] = {
        {0x0178, 0x00FF}, {0x00C9, 0x00E9}, {0x0041, 0x0061}, {0x0061, 0x0061}, {0x039C, 0x03BC}, {0x0399, 0x03B9},
        {0x03A3, 0x03C3}, {0x01C5, 0x01C6}, {0x01C4, 0x01C6}, {0x1F88, 0x1F80}, {0x0130, 0x0069}, {0x1E9E, 0x00DF},
        {0x0401, 0x0451}, {0x10A0, 0x2D00}, {0xFF21, 0xFF41}, {0x4E00, 0x4E00},
    };
    for (const Case& c : cases) EXPECT_EQ(c.lower, UnicodeCharMinuscule(c.upper)) << std::hex << c.upper;

    UniChar text[] = {'A', 0x00C9, 0x039C, 0x03A3, 'B', 0};
    // Units 1 to 3 change. The capitals A and B on either side must stay, which shows that the
    // conversion keeps to its range.
    UnicodeTextToMinuscule(text, 1, 3);
    const UniChar expected[] = {'A', 0x00E9, 0x03BC, 0x03C3, 'B', 0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(expected[i], text[i]) << i;
}

TEST(UnicodeCase, TablesAreSortedAndEndWithTheirEndPair)
{
    using Table = std::pair<const CharsetPair*, long>;
    const Table tables[] = {{UnicodeMinToMaj, kUnicodeMinToMajCount}, {UnicodeMajToMin, kUnicodeMajToMinCount},
                            {Jis2UnicodeTab, kJis2UnicodeCount},      {Unicode2JisTab, kUnicode2JisCount},
                            {MacRomanFromUnicodeTable, kMacRomanFromUnicodeCount}};
    for (auto [table, count] : tables) {
        // Strictly rising keys rule out duplicates as well as disorder. The loop stops before
        // index count because the end pair there need not sort last: in UnicodeMinToMaj its key is
        // 0.
        for (long i = 1; i < count; i++) ASSERT_LT(table[i - 1].key, table[i].key) << i;
    }
    // The counts leave out the end pair, so each of these arrays must hold one more entry than its
    // count says. The end key differs by table: 0 here, 0xFFFF in Jis2UnicodeTab.
    EXPECT_EQ(0, UnicodeMinToMaj[kUnicodeMinToMajCount].key);
    EXPECT_EQ(0xFFFF, Jis2UnicodeTab[kJis2UnicodeCount].key);
    EXPECT_EQ(0x0061, UnicodeMinToMaj[0].key);
    EXPECT_EQ(0xFF5A, UnicodeMinToMaj[kUnicodeMinToMajCount - 1].key);
}

// What the Shift-JIS table holds, as its note says: a change of the generator that adds or drops
// rows shows here first.
TEST(ShiftJisTable, HoldsTheRowsItsNoteNames)
{
    long oneByte = 0, replacements = 0;
    long perLead[256] = {};
    for (long i = 0; i < kJis2UnicodeCount; i++) {
        uint16_t code = Jis2UnicodeTab[i].key;
        if (code < 256) {
            oneByte++;
        } else {
            // Two-byte codes are tallied by their high byte, the lead, so 0x8940 would count under
            // 0x89.
            perLead[code >> 8]++;
        }
        if (Jis2UnicodeTab[i].value == 0xFFFD) replacements++;
    }
    EXPECT_EQ(7145, kJis2UnicodeCount);
    EXPECT_EQ(163, oneByte);
    EXPECT_EQ(1, replacements) << "only 0xFF; the two-byte codes that give U+FFFD are left out";
    EXPECT_EQ(20, perLead[0x85]) << "the circled numbers";
    EXPECT_GT(perLead[0x87], 0) << "the NEC row";
    for (int lead : {0x86, 0xEB, 0xEC, 0xED}) EXPECT_EQ(0, perLead[lead]) << std::hex << lead;
    // 188 is a full Shift-JIS row: trail bytes 0x40 to 0x7E give 63 and 0x80 to 0xFC give 125,
    // with 0x7F skipped.
    for (int lead = 0x89; lead <= 0x97; lead++) EXPECT_EQ(188, perLead[lead]) << std::hex << lead;
}

TEST(UnicodeDirection, RightToLeftClass)
{
    // The class goes by ranges, so most cases sit on an edge: 0x074F is still 1 while 0x0750 is 0.
    // Unassigned units such as 0x0590 and 0x05FF take the class of their block, here 2.
    struct Case {
        UniChar unit;
        short type;
    } cases[] = {
        {0x0531, 0}, {0x05D0, 2}, {0x0590, 2}, {0x05FF, 2}, {0x0627, 1}, {0x0700, 1}, {0x074F, 1}, {0x0750, 0},
        {0x0780, 1}, {0x07BF, 1}, {0x07C0, 0}, {0xFB50, 1}, {0xFDFF, 1}, {0xFE50, 0}, {0xFE70, 1}, {0xFEFC, 1},
        {0xFF00, 0}, {0x0500, 0}, {'a', 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.type, UniCharRLType(c.unit)) << std::hex << c.unit;
}

TEST(UTF8Stepping, ForwardAndBack)
{
    const char text[] = "a\xC3\xA9" "b";
    // The two-byte character fills offsets 1 and 2, so a step from 2, inside it, ends at 3 just as
    // one from 1 does. An offset past the length, such as 9, comes back as the length, 4.
    struct Case {
        long offset, next;
    } nexts[] = {{0, 1}, {1, 3}, {2, 3}, {3, 4}, {4, 4}, {9, 4}};
    for (const Case& c : nexts) EXPECT_EQ(c.next, UTFNextChar(text, c.offset, 4)) << c.offset;
    // Stepping back from 2, inside the character, lands on its lead at 1. Offset 0 stays at 0.
    struct Back {
        long offset, previous;
    } backs[] = {{0, 0}, {1, 0}, {3, 1}, {4, 3}, {2, 1}};
    for (const Back& c : backs) EXPECT_EQ(c.previous, UTFPrevChar(text, c.offset, 4)) << c.offset;

    // A lead whose sequence would pass the length moves by one byte.
    EXPECT_EQ(2, UTFNextChar("a\xE4\xB8", 1, 3));
    EXPECT_EQ(4, UTFNextChar("a\xE4\xB8\x80", 1, 4));
    EXPECT_EQ(2, UTFNextChar("a\xFE", 1, 2));

    // Four-byte characters, and from inside one.
    const char clef[] = "x\xF0\x9D\x84\x9Ey";
    // The character fills offsets 1 to 4, so both its lead and a continuation byte inside it must
    // step to 5.
    EXPECT_EQ(5, UTFNextChar(clef, 1, 6));
    EXPECT_EQ(5, UTFNextChar(clef, 2, 6));
    EXPECT_EQ(1, UTFPrevChar(clef, 5, 6));
    EXPECT_EQ(5, UTFPrevChar(clef, 6, 6));

    // Runs of continuation bytes longer than any character: step by one byte.
    const char run[] = "a\x80\x80\x80\x80\x80\x80\x80\x80";
    EXPECT_EQ(7, UTFNextChar(run, 6, 9));
    EXPECT_EQ(7, UTFPrevChar(run, 8, 9));
    EXPECT_EQ(4, UTFPrevChar(run, 5, 9));  // the text's first byte is no lead
}

TEST(UTF8Stepping, EveryStepStaysInsideTheText)
{
    // Walking forward from 0 and back from the end never leaves [0, length] and always moves.
    const std::string texts[] = {
        "a\xC3\xA9\xE4\xB8\x80\xF0\x9D\x84\x9E\xFC\x84\x80\x80\x80\x80 \x80\xBF\xFE\xFF\xC3",
        "\x80\x80\x80", "\xF0", "",
    };
    for (const std::string& text : texts) {
        long length = long(text.size());
        // Every offset is tried, not just those a walk from 0 would reach, so steps also start
        // inside characters and on stray bytes. The strict comparison is what guarantees that a
        // caller's loop ends.
        for (long offset = 0; offset < length; offset++) {
            long next = UTFNextChar(text.data(), offset, length);
            EXPECT_GT(next, offset);
            EXPECT_LE(next, length);
        }
        // Starts at 1 because offset 0 has nothing before it and could not pass the strict check,
        // and includes length because a backward walk begins there. For the empty text neither
        // loop runs.
        for (long offset = 1; offset <= length; offset++) {
            long previous = UTFPrevChar(text.data(), offset, length);
            EXPECT_LT(previous, offset);
            EXPECT_GE(previous, 0);
        }
    }
}
}  // namespace
