// Character sets and encoded strings: the buffer pool, each set's reading and writing rules,
// characters beyond U+FFFF, HTML entities, the general converter with its line ends, round trips
// between every pair of sets, the in-place conversions, and running out of memory.
#include "text/charsets/charsets.h"

#include "platform/core/memory.h"
#include "tests/support/scratch.h"
#include "tests/text/text_helpers.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kTag = FourCC('t', 'e', 's', 't');

std::u16string DecodeUTF8(const std::string& bytes)
{
    long count = -1;
    UniChar* units = UTFTextToUnicode(bytes.data(), 0, long(bytes.size()), &count);
    return TakeUnits(units, count);
}

std::string EncodeUTF8(const std::u16string& units)
{
    long count = -1;
    char* bytes = UnicodeTextToUTF(reinterpret_cast<const UniChar*>(units.data()), 0, long(units.size()), &count);
    return TakeResult(bytes, count, kCharsetUTF8);
}

std::u16string DecodeHTML(const std::string& bytes)
{
    long count = -1;
    UniChar* units = HTMLTextToUnicode(bytes.data(), 0, long(bytes.size()), &count);
    return TakeUnits(units, count);
}

std::string EncodeHTML(const std::u16string& units)
{
    long count = -1;
    char* bytes = UnicodeTextToHTML(reinterpret_cast<const UniChar*>(units.data()), 0, long(units.size()), &count);
    return TakeResult(bytes, count, kCharsetHTML);
}

// The units of `bytes` read in `code`, through the general converter (big-endian UTF-16 out).
std::u16string Read(const std::string& bytes, long code)
{
    std::string be = Convert(bytes, code, kCharsetUTF16BE);
    std::u16string units;
    for (size_t i = 0; i + 1 < be.size(); i += 2) units.push_back(char16_t(uint8_t(be[i]) << 8 | uint8_t(be[i + 1])));
    return units;
}

std::string Write(const std::u16string& units, long code) { return Convert(BigEndianBytes(units), kCharsetUTF16BE, code); }

class CharsetsTest : public TextTest {
protected:
    void TearDown() override
    {
        SetHTMLDefault8BitEncoding(kCharsetWindows);
        TextTest::TearDown();
    }
};

// --- the pool ----------------------------------------------------------------------------------

TEST_F(CharsetsTest, PoolServesFourSmallBuffersThenTheHeap)
{
    EXPECT_EQ(nullptr, NewEncodedStr(0, kTag));
    long live = LiveBlockCount();
    char* busy[3];
    for (char*& block : busy) block = NewEncodedStr(1024, kTag);
    char* fourth = NewEncodedStr(5, kTag);
    EXPECT_EQ(live, LiveBlockCount()) << "the first four come from the pool";
    char* heap = NewEncodedStr(5, kTag);
    ASSERT_NE(nullptr, heap);
    EXPECT_EQ(live + 1, LiveBlockCount()) << "the fifth comes from the heap";
    DisposeEncodedStr(heap);
    EXPECT_EQ(live, LiveBlockCount());
    char* stillHeap = NewEncodedStr(5, kTag);
    EXPECT_EQ(live + 1, LiveBlockCount()) << "giving the heap block back freed no slot";
    DisposeEncodedStr(stillHeap);

    std::vector<char*> blocks = {busy[0], busy[1], busy[2], fourth};
    for (size_t i = 0; i < blocks.size(); i++)
        for (size_t j = i + 1; j < blocks.size(); j++) EXPECT_NE(blocks[i], blocks[j]);
    for (char* block : blocks) DisposeEncodedStr(block);

    char* large = NewEncodedStr(1025, kTag);
    EXPECT_EQ(live + 1, LiveBlockCount()) << "more than 1024 bytes come from the heap";
    DisposeEncodedStr(large);
    DisposeEncodedStr(nullptr);
}

TEST_F(CharsetsTest, PoolNeverHandsOutABusySlot)
{
    // Given back twice, or by a pointer into its middle: the slot's next user keeps it.
    char* a = NewEncodedStr(8, kTag);
    DisposeEncodedStr(a);
    DisposeEncodedStr(a);
    char* b = NewEncodedStr(8, kTag);
    DisposeEncodedStr(b + 1);
    long live = LiveBlockCount();
    char* others[3];
    for (char*& block : others) {
        block = NewEncodedStr(8, kTag);
        EXPECT_NE(b, block);
    }
    EXPECT_EQ(live, LiveBlockCount());
    char* fifth = NewEncodedStr(8, kTag);
    EXPECT_EQ(live + 1, LiveBlockCount()) << "b is still busy";
    DisposeEncodedStr(fifth);
    for (char* block : others) DisposeEncodedStr(block);
    DisposeEncodedStr(b);
}

// --- UTF-8 ---------------------------------------------------------------------------------------

TEST_F(CharsetsTest, UTF8Reading)
{
    struct Case {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"\xC3" "A", u"\uFFFD" "A"},              // not a continuation: one byte, then read on
        {"\xA9", u"\u00A9"},                      // a lone continuation byte stands for itself
        {"\xF0\x9F\x98\x80", u"\U0001F600"},      // beyond U+FFFF: a surrogate pair
        {"\xF0\x9D\x84\x9E", u"\U0001D11E"},      // the G clef
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xE2\x82", u"\uFFFD\u0082"},            // cut short
        {"\xF0\x9F\x98", u"\uFFFD\u009F\u0098"},
        {"\xC1\x81", u"A"},                       // overlong forms are accepted
        {std::string("\xC0\x80", 2), std::u16string(1, u'\0')},
        {"\xF0\x80\x81\x81", u"A"},
        {"\xFE\xFF", u"\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80" "a", u"\uFFFD" "a"},  // above U+10FFFF: the whole sequence
        {"\xF8\x88\x80\x80\x80" "a", u"\uFFFD" "a"},      // five bytes
        {"\xFC\x84\x80\x80\x80\x80" "a", u"\uFFFD" "a"},  // six bytes
        {"\xED\xA0\x80", u"\xD800"},              // a surrogate's own form keeps its unit
        {"\xEF\xBF\xBD", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(c.units, DecodeUTF8(c.bytes));
    }
}

TEST_F(CharsetsTest, UTF8Writing)
{
    struct Case {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"\u007F", "\x7F"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\xD800", "?"},
        {u"\xDC00" "a", "?a"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\U0001D11E", "\xF0\x9D\x84\x9E"},
        {u"\xDE00\xD83D", "??"},  // the wrong order is two lone surrogates
        {u"\xD83D\xD83D\xDE00", "?\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(c.bytes, EncodeUTF8(c.units));
    }
    // A pair cut by the end of the range is a lone surrogate.
    const UniChar pair[] = {0xD834, 0xDD1E};
    long count = -1;
    EXPECT_EQ("?", TakeResult(UnicodeTextToUTF(pair, 0, 1, &count), count, kCharsetUTF8));
}

TEST_F(CharsetsTest, CharactersBeyondU_FFFFSurviveEveryUnicodeForm)
{
    const std::string text = "Clef \xF0\x9D\x84\x9E, smile \xF0\x9F\x98\x80, end";
    EXPECT_EQ(text, EncodeUTF8(DecodeUTF8(text)));
    for (long code : {kCharsetUTF16BE, kCharsetUTF16LE, kCharsetHTML, 9L}) {
        SCOPED_TRACE(code);
        std::string there = Convert(text, kCharsetUTF8, code);
        EXPECT_EQ(text, Convert(there, code, kCharsetUTF8));
    }
    EXPECT_EQ(std::string("\xD8\x34\xDD\x1E", 4), Convert("\xF0\x9D\x84\x9E", kCharsetUTF8, kCharsetUTF16BE));
    EXPECT_EQ(std::string("\x34\xD8\x1E\xDD", 4), Convert("\xF0\x9D\x84\x9E", kCharsetUTF8, kCharsetUTF16LE));
    // The 8-bit sets and Shift-JIS have no such character: one '?' for it.
    for (long code : {kCharsetDOS, kCharsetWindows, kCharsetMacRoman, kCharsetShiftJIS})
        EXPECT_EQ("a?b", Convert("a\xF0\x9F\x98\x80" "b", kCharsetUTF8, code)) << code;
}

TEST_F(CharsetsTest, OneCharacterDecoding)
{
    struct Case {
        std::string bytes;
        long available;
        long taken;
        UniChar unit;
    } cases[] = {
        {"\xC3\xA9", 2, 2, 0x00E9}, {"a", 1, 1, 'a'},       {"\xC3\xA9", 1, 1, 0xFFFD}, {"\xC3\xA9", 0, 0, 0},
        {"\xA9", 1, 1, 0x00A9},     {"\xE4\xB8\x80", 3, 3, 0x4E00},
        {"\xF0\x9F\x98\x80", 4, 4, 0xFFFD},  // needs two units: replaced, its whole sequence taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " " + std::to_string(c.available));
        UniChar unit = 0x1234;
        EXPECT_EQ(c.taken, UTFCharToUnicode(reinterpret_cast<const unsigned char*>(c.bytes.data()), &unit, c.available));
        EXPECT_EQ(c.unit, unit);
    }
}

// --- 8-bit sets ----------------------------------------------------------------------------------

TEST_F(CharsetsTest, EightBitSetsReadAndWrite)
{
    struct Case {
        long code;
        std::string bytes;
        std::u16string units;
    } reads[] = {
        {kCharsetWindows, "\x80", u"\u20AC"}, {kCharsetWindows, "\x81\x8D\x8F\x90\x9D", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {kCharsetWindows, "\x7F", u"\uFFFD"}, {kCharsetWindows, "\xE9\xFF", u"\u00E9\u00FF"},
        {kCharsetMacRoman, "\x8E\xF0\xDB", u"\u00E9\uF8FF\u20AC"}, {kCharsetMacRoman, "\x7F", u"\u007F"},
        {kCharsetDOS, "\x82\xE1\xDB", u"\u00E9\u00DF\u2588"},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(c.units, Read(c.bytes, c.code));
    }
    Case writes[] = {
        {kCharsetWindows, "\x80", u"\u20AC"}, {kCharsetWindows, "\xFF", u"\u00FF"}, {kCharsetWindows, "?", u"\u0100"},
        {kCharsetWindows, "\x7F", u"\uFFFD"}, {kCharsetWindows, "?", u"\u007F"},    {kCharsetWindows, "a~", u"a~"},
        {kCharsetMacRoman, "\x8E\xF0", u"\u00E9\uF8FF"}, {kCharsetMacRoman, "?", u"\u4E00"},
        {kCharsetDOS, "\x82\xDB?", u"\u00E9\u2588\u20AC"},
    };
    for (const Case& c : writes) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(c.bytes, Write(c.units, c.code));
    }
}

TEST_F(CharsetsTest, DirectEightBitToUTF8MatchesTheTwoStepConversion)
{
    // Every byte, in runs long enough for the word-at-a-time paths and past the pool's size.
    std::string text;
    for (int round = 0; round < 12; round++)
        for (int b = 0; b < 256; b++) {
            text.push_back(char(b));
            if (b % 7 == 0) text += "plain ascii run";
        }
    for (long code : {kCharsetDOS, kCharsetWindows, kCharsetMacRoman}) {
        for (size_t length : {size_t(1), size_t(7), size_t(9), size_t(300), text.size()}) {
            SCOPED_TRACE(std::to_string(code) + " " + std::to_string(length));
            std::string part = text.substr(0, length);
            std::string direct = Convert(part, code, kCharsetUTF8);
            EXPECT_EQ(EncodeUTF8(Read(part, code)), direct);
            if (code == kCharsetMacRoman) {
                long count = -1;
                EXPECT_EQ(direct, TakeResult(MacRomanTextToUTF(part.data(), 0, long(length), &count), count,
                                             kCharsetUTF8));
            }
        }
    }
    long count = -1;
    EXPECT_EQ("\xC3\xA9t\xC3\xA9", TakeResult(WindowsTextToUTF("x\xE9t\xE9", 1, 3, &count), count, kCharsetUTF8));
}

// --- Shift-JIS -----------------------------------------------------------------------------------

TEST_F(CharsetsTest, ShiftJisReading)
{
    struct Case {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"\x82\xA0", u"\u3042"},
        {"\x88\xEA", u"\u4E00"},
        {"a\x82", u"a\uFFFD"},  // a lead byte at the end
        {"\x5C\x7E\x80\xA0", u"\u00A5~\\\u00A0"},
        {"\xA1\xDF", u"\uFF61\uFF9F"},
        {"\xFD\xFE\xFF\x7F", u"\u00A9\u2122\uFFFD\uFFFD"},
        {"\x81\x5C", u"\u2014"},
        {"\x85\x40\x85\x53\x87\x40", u"\u2460\u2473\u2460"},
        {"\x1F\x0D", u"\x1F\r"},
        {std::string("\x82\x00", 2), std::u16string(u"\uFFFD") + u'\0'},  // a terminator is never a trail byte
        {"\x82\x0D" "a", u"\uFFFD\r" "a"},
        {"\xEB\x40", u"\uFFFD"},  // a code the table lacks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(c.units, Read(c.bytes, kCharsetShiftJIS));
    }
    long count = -1;
    EXPECT_EQ("\xE3\x81\x82\xC2\xA5", TakeResult(ShiftJisTextToUTF("\x82\xA0\x5C", 0, 3, &count), count, kCharsetUTF8));
}

TEST_F(CharsetsTest, ShiftJisWriting)
{
    struct Case {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"\u4E00", "\x88\xEA"}, {u"\u3042", "\x82\xA0"}, {u"\u00E9", "?"},     {u"\\\u00A5", "\x80\x5C"},
        {u"\u2460", "\x85\x40"}, {u"\u2014", "\x81\x5C"}, {u"\r\n\x01", "\r\n\x01"}, {u"\uFF61", "\xA1"},
        {u"\uFFFD", "\xFF"},     {u"\u007F", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        long count = -1;
        std::string bytes = TakeResult(UnicodeTextToShiftJis(reinterpret_cast<const UniChar*>(c.units.data()), 0,
                                                             long(c.units.size()), &count),
                                       count, kCharsetShiftJIS);
        EXPECT_EQ(c.bytes, bytes);
    }
}

// --- HTML text -----------------------------------------------------------------------------------

TEST_F(CharsetsTest, HTMLReading)
{
    struct Case {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"a&lt;b", u"a<b"},
        {"&#233;", u"\u00E9"},
        {"&unknown;", u"&unknown;"},
        {"x&amp", u"x&amp"},  // the name reaches the end: no entity
        {"&amp;&quot;&apos;&gt;", u"&\"'>"},
        {"&Agrave;&agrave;&AGRAVE;", u"\u00C0\u00E0&AGRAVE;"},
        {"&sum;&loz;&lsquor;", u"\u03A3\u25CA\u201A"},
        {"&eacutex;", u"&eacutex;"},  // a name is at most 7 bytes
        {"&;", u"&;"},
        {"&", u"&"},
        {"&#0;", u"&#0;"},
        {"&#65;x", u"Ax"},
        {"&#128512;", u"\U0001F600"},  // a number beyond U+FFFF names a character there
        {"&#55357;&#56832;", u"\U0001F600"},
        {"<BR><bR>", u"\r\r"},
        {"<br", u"<br"},
        {"l1\nl2\x01", u"l1\nl2\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(c.units, DecodeHTML(c.bytes));
    }
}

TEST_F(CharsetsTest, HTMLBytesAboveTheASCIIRangeFollowTheDefaultEncoding)
{
    struct Case {
        long encoding;
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {kCharsetWindows, "\xE9\x80\x7F", u"\u00E9\u20AC\uFFFD"},
        {kCharsetMacRoman, "\x8E\x7F", u"\u00E9\u007F"},
        {kCharsetUTF8, "\xC3\xA9\xA9\xC3" "a\xF0\x9F\x98\x80", u"\u00E9\u00A9\uFFFD" "a\U0001F600"},
        {0, "\xE9\x80", u"\u00E9\u0080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        SetHTMLDefault8BitEncoding(c.encoding);
        EXPECT_EQ(c.encoding, Default8BitHTMLEncoding);
        EXPECT_EQ(c.units, DecodeHTML(c.bytes));
    }
}

TEST_F(CharsetsTest, HTMLWriting)
{
    struct Case {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"\u00E9", "&eacute;"},
        {u"\u4E00", "&#19968;"},
        {u"a\rb", "a<br>b"},
        {u"<\"&>'", "&lt;&quot;&amp;&gt;'"},
        {u"\n\x01~", "\n\x01~"},
        {u"\u007F\u00A0", "&#127;&nbsp;"},
        {u"\U0001D11E", "&#119070;"},
        {u"\xD800", "&#55296;"},
        {u"\U0010FFFD", "&#56319;&#57341;"},  // too long for a 7-byte name: its two units
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(c.bytes, EncodeHTML(c.units));
    }
    // A result grows by 3 bytes for each CR, 8 for each escaped unit: all of them at once.
    std::u16string crs(400, u'\r'), escaped(120, u'\uFFFF');
    EXPECT_EQ(1600u, EncodeHTML(crs).size());
    EXPECT_EQ(960u, EncodeHTML(escaped).size());
}

TEST_F(CharsetsTest, HTMLWritingReadsBackExactly)
{
    std::u16string units;
    for (char32_t c : {U'a', U'\r', U'\n', U'&', U'<', U'>', U'"', U'\0', U'\x7F', U'\xE9', U'\u2211', U'\uFFFD',
                       U'\U0001D11E', U'\U000F4240', U'\U0010FFFF'}) {
        if (c >= 0x10000) {
            units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(char16_t(c));
        }
    }
    units.push_back(u'\xDBFF');  // lone surrogates too
    units.push_back(u'x');
    for (long encoding : {kCharsetWindows, kCharsetMacRoman, kCharsetUTF8}) {
        SetHTMLDefault8BitEncoding(encoding);
        EXPECT_EQ(units, DecodeHTML(EncodeHTML(units))) << encoding;
    }
}

// --- the general converter -----------------------------------------------------------------------

TEST_F(CharsetsTest, LineEnds)
{
    struct Case {
        std::string text;
        long from;
        long to;
        std::string result;
    } cases[] = {
        {"a\rb\r", kCharsetMacRoman | kCharsetLineEnds, kCharsetUTF8 | kCharsetCRLF, "a\r\nb\r\n"},
        {"a\rb\r", kCharsetMacRoman | kCharsetLineEnds, kCharsetUTF8 | kCharsetLineEnds, "a\rb\r"},
        {"a\r\nb\r\n", kCharsetWindows | kCharsetLineEnds, kCharsetMacRoman, "a\rb\r"},
        {"a\r\nb\r\n", kCharsetUTF8 | kCharsetCRLF, kCharsetUTF8, "a\rb\r"},
        {"a\r\nb", kCharsetUTF8, kCharsetUTF8 | kCharsetCRLF, "a\r\n\nb"},  // told CR: each CR gains a LF
        {"a\rb", kCharsetUTF8, kCharsetUTF8, "a\rb"},
        {"\xE9\r", kCharsetMacRoman, kCharsetWindows | kCharsetCRLF, "\xC8\r\n"},  // MacRoman 0xE9 is U+00C8
        {"\r", kCharsetShiftJIS, kCharsetHTML | kCharsetCRLF, "<br>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " " + std::to_string(c.from) + " " + std::to_string(c.to));
        EXPECT_EQ(c.result, Convert(c.text, c.from, c.to));
    }
}

TEST_F(CharsetsTest, ConverterRangesCountsAndByteOrders)
{
    long count = -1;
    EXPECT_EQ(nullptr, ChangeTextEncoding("abc", 0, 0, kCharsetUTF8, kCharsetMacRoman, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, ChangeTextEncoding(nullptr, 0, 3, kCharsetUTF8, kCharsetMacRoman, &count));

    // `start` and `count` in source units; the out count in 16-bit units for the UTF-16 codes.
    char* result = ChangeTextEncoding("xx\xC3\xA9y", 2, 3, kCharsetUTF8, kCharsetUTF16LE, &count);
    EXPECT_EQ(2, count);
    EXPECT_EQ(std::string("\xE9\x00y\x00", 4), TakeResult(result, count, kCharsetUTF16LE));
    const char be[] = {0, 'a', 0, 'b', 0x4E, 0x00};
    result = ChangeTextEncoding(be, 1, 2, kCharsetUTF16BE, kCharsetUTF8, &count);
    EXPECT_EQ(4, count);
    EXPECT_EQ("b\xE4\xB8\x80", TakeResult(result, count, kCharsetUTF8));
    for (long code : {8L, 40L, 63L}) EXPECT_EQ("b\xE4\xB8\x80", Convert(std::string(be + 2, 4), code, kCharsetUTF8));
    EXPECT_EQ(std::string("\x00\xE9", 2), Convert("\xE9", kCharsetWindows, 12));

    // No out count is fine; a result carries exactly the units converted, a NUL only if counted.
    result = ChangeTextEncoding("ab", 0, 3, kCharsetUTF8, kCharsetMacRoman, nullptr);
    ASSERT_NE(nullptr, result);
    EXPECT_STREQ("ab", result);
    DisposeEncodedStr(result);

    result = UTFToStr("a\r\nb", kCharsetMacRoman, &count);
    EXPECT_EQ(4, count);
    EXPECT_EQ(std::string("a\rb\0", 4), TakeResult(result, count, kCharsetMacRoman));
    result = UTFToStr("a\rb", kCharsetMacRoman | kCharsetCRLF, &count);
    EXPECT_EQ(std::string("a\r\nb\0", 5), TakeResult(result, count, kCharsetMacRoman));
}

// Each text in Unicode, with the sets that hold every one of its characters.
struct RoundTripText {
    const char* name;
    std::u16string units;
    std::vector<long> sets;
};

TEST_F(CharsetsTest, RoundTripsBetweenEveryPairOfSetsThatHoldTheText)
{
    const std::vector<long> all = {kCharsetDOS,    kCharsetWindows,  kCharsetMacRoman, kCharsetHTML,
                                   kCharsetUTF8,   kCharsetShiftJIS, kCharsetUTF16BE,  kCharsetUTF16LE};
    const RoundTripText texts[] = {
        {"ascii", u"Plain text: 1 + 2 = 3, <tags> & \"quotes\" ~ 'x' [y] {z}\r\nline\ttab\x01", all},
        {"french", u"O\u00F9 l'\u00E9t\u00E9, la for\u00EAt fran\u00E7aise ; No\u00EBl \u00E0 Paris, d\u00E9j\u00E0 !",
         {kCharsetDOS, kCharsetWindows, kCharsetMacRoman, kCharsetHTML, kCharsetUTF8, kCharsetUTF16BE, kCharsetUTF16LE}},
        {"german", u"F\u00FCnf gro\u00DFe B\u00E4ren \u00FCben Fl\u00F6te. \u00C4pfel, \u00D6l, \u00DCbermut.",
         {kCharsetDOS, kCharsetWindows, kCharsetMacRoman, kCharsetHTML, kCharsetUTF8, kCharsetUTF16BE, kCharsetUTF16LE}},
        {"windows and mac", u"\u0152uvre \u20AC 5 \u2026 \u201Cdit\u201D \u2014 \u2122 \u0153",
         {kCharsetWindows, kCharsetMacRoman, kCharsetHTML, kCharsetUTF8, kCharsetUTF16BE, kCharsetUTF16LE}},
        {"box drawing", u"\u2554\u2550\u2557 \u2591\u2592\u2593 \u221E\u2261",
         {kCharsetDOS, kCharsetHTML, kCharsetUTF8, kCharsetUTF16BE, kCharsetUTF16LE}},
        {"japanese", u"\u65E5\u672C\u8A9E\u306E\u6B4C\u8A5E\u3067\u3059\u3002\u30AB\u30BF\u30AB\u30CA\uFF76\uFF85 \u00A5100",
         {kCharsetHTML, kCharsetUTF8, kCharsetShiftJIS, kCharsetUTF16BE, kCharsetUTF16LE}},
        {"beyond U+FFFF", u"\U0001D11E\U0001D122 \U0001F3B5 \U00020BB7",
         {kCharsetHTML, kCharsetUTF8, kCharsetUTF16BE, kCharsetUTF16LE}},
    };
    for (const RoundTripText& text : texts) {
        for (long a : text.sets) {
            std::string inA = Write(text.units, a);
            EXPECT_EQ(std::string::npos, (a == kCharsetHTML ? std::string() : inA).find('?')) << text.name << " in " << a;
            for (long b : text.sets) {
                SCOPED_TRACE(std::string(text.name) + ": " + std::to_string(a) + " -> " + std::to_string(b));
                std::string inB = Convert(inA, a, b);
                EXPECT_EQ(text.units, Read(inB, b));
                EXPECT_EQ(inA, Convert(inB, b, a));
            }
        }
    }
}

// --- in-place conversions ------------------------------------------------------------------------

TEST_F(CharsetsTest, InPlaceStringConversions)
{
    char text[64] = "Caf\x8E \xA5 \xF0";  // MacRoman: é, bullet, the apple sign
    EXPECT_EQ(text, MacRomanToUTF(text));
    EXPECT_STREQ("Caf\xC3\xA9 \xE2\x80\xA2 \xEF\xA3\xBF", text);
    EXPECT_EQ(text, UTFToMacRoman(text));
    EXPECT_STREQ("Caf\x8E \xA5 \xF0", text);

    // With the buffer's size the result is cut at a character, NUL included.
    char small[6] = "caf\x8E";
    MacRomanToUTF(small, 5);
    EXPECT_STREQ("caf", small);
    char exact[6] = "caf\x8E";
    MacRomanToUTF(exact, 6);
    EXPECT_STREQ("caf\xC3\xA9", exact);

    struct Case {
        const char* utf8;
        const char* roman;
    } cases[] = {
        {"a\xF0\x9F\x98\x80" "b", "a?b"},
        {"a\xED\xA0\xBD\xED\xB8\x80" "b", "a?b"},  // a pair in two three-byte forms
        {"\xC3" "A\xA9\xFF", "?A\xA9?"},           // 0xA9 reads U+00A9, MacRoman 0xA9
        {"\xE4\xB8\x80", "?"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::strcpy(buffer, c.utf8);
        EXPECT_STREQ(c.roman, UTFToMacRoman(buffer)) << c.utf8;
    }
    EXPECT_EQ(nullptr, MacRomanToUTF(nullptr));
    EXPECT_EQ(nullptr, UTFToMacRoman(nullptr));
}

// --- faults --------------------------------------------------------------------------------------

TEST_F(CharsetsTest, OutOfMemoryGivesNullAndLeavesNothingBehind)
{
    AlertCapture alerts;
    std::string large(3000, 'a');
    for (size_t i = 0; i < large.size(); i += 10) large[i] = '\r';
    struct Case {
        long from, to, failAfter;
    } cases[] = {
        {kCharsetMacRoman, kCharsetUTF8, 0},                                 // the direct path
        {kCharsetUTF8, kCharsetMacRoman, 0},                                 // the UTF-16 buffer
        {kCharsetUTF8, kCharsetMacRoman, 1},                                 // the result
        {kCharsetUTF8, kCharsetHTML, 1},
        {kCharsetMacRoman | kCharsetLineEnds, kCharsetUTF8 | kCharsetCRLF, 1},  // the line ends
        {kCharsetMacRoman | kCharsetLineEnds, kCharsetUTF8 | kCharsetCRLF, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " after " + std::to_string(c.failAfter));
        FailAllocationsAfter(c.failAfter);
        long count = -1;
        EXPECT_EQ(nullptr, ChangeTextEncoding(large.data(), 0, long(large.size()), c.from, c.to, &count));
        EXPECT_EQ(0, count);
        StopAllocationFailure();
    }
    EXPECT_FALSE(alerts.messages().empty()) << "the user is told";

    // With every slot busy a small conversion needs the heap too.
    char* held[4];
    for (char*& block : held) block = NewEncodedStr(10, kTag);
    FailAllocationsAfter(0);
    long count = -1;
    EXPECT_EQ(nullptr, MacRomanTextToUTF("abc", 0, 3, &count));
    EXPECT_EQ(nullptr, UTFTextToUnicode("abc", 0, 3, &count));
    EXPECT_EQ(0, count);
    StopAllocationFailure();
    for (char* block : held) DisposeEncodedStr(block);
}

TEST_F(CharsetsTest, CutAndCorruptedInputStaysInsideItsRange)
{
    // Every prefix of texts with multi-byte characters, read from a copy of exactly that size
    // (the sanitizers see a read past it), gives at most one unit per byte; the guess reads it
    // safely too.
    const std::string texts[] = {
        "\xC3\xA9t\xC3\xA9 \xE4\xB8\x80 \xF0\x9D\x84\x9E \xFC\x84\x80\x80\x80\x80 &eacute;&#233;&#128512;<br>",
        "\x93\xFA\x96\x7B\x8C\xEA\x82\xA0\x85\x40\x82",
    };
    for (long encoding : {kCharsetWindows, kCharsetUTF8}) {
        SetHTMLDefault8BitEncoding(encoding);
        for (const std::string& text : texts) {
            for (size_t length = 1; length <= text.size(); length++) {
                std::vector<char> copy(text.begin(), text.begin() + long(length));
                long mark = -1;
                EvalueCharsetBuffer(copy.data(), long(length), &mark);
                EXPECT_LE(mark, long(length));
                for (long code : {kCharsetUTF8, kCharsetShiftJIS, kCharsetHTML, kCharsetUTF16LE}) {
                    long units = code == kCharsetUTF16LE ? long(length / 2) : long(length);
                    if (units == 0) continue;
                    long count = -1;
                    char* result = ChangeTextEncoding(copy.data(), 0, units, code, kCharsetUTF16BE, &count);
                    ASSERT_NE(nullptr, result);
                    EXPECT_LE(count, units);
                    EXPECT_GE(count, 1);
                    DisposeEncodedStr(result);
                }
            }
        }
    }
}
}  // namespace
