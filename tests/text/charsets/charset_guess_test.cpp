// Guessing a text's character set: byte-order marks, UTF-16 by its zero bytes, the vote on real
// text in each set, and the line-end bit.
#include "text/charsets/charsets.h"

#include "tests/text/text_helpers.h"

#include <gtest/gtest.h>
#include <string>

namespace {
struct Guess {
    long code;
    long mark;
};

Guess GuessOf(const std::string& bytes)
{
    Guess g{-99, -99};
    g.code = EvalueCharsetBuffer(bytes.data(), long(bytes.size()), &g.mark);
    return g;
}

// A few lines of prose, with the line ends asked for.
std::string Lines(std::initializer_list<const char*> lines, const char* end)
{
    std::string text;
    for (const char* line : lines) text += std::string(line) + end;
    return text;
}

const std::initializer_list<const char*> kFrench = {
    "Le c\xC5\x93ur de l'\xC3\xA9t\xC3\xA9 : la for\xC3\xAAt r\xC3\xA9p\xC3\xA8te ses chansons \xC3\xA0 mi-voix.",
    "No\xC3\xABl approche d\xC3\xA9j\xC3\xA0 ; gar\xC3\xA7on, apportez-nous des cr\xC3\xAApes et un caf\xC3\xA9.",
    "O\xC3\xB9 est l'h\xC3\xB4tel ? Il est ferm\xC3\xA9 le lundi, m\xC3\xAAme en \xC3\xA9t\xC3\xA9.",
};
const std::initializer_list<const char*> kGerman = {
    "F\xC3\xBCnf gro\xC3\x9F" "e B\xC3\xA4ren \xC3\xBC" "bten Fl\xC3\xB6tenspiel im Garten.",
    "Die Stra\xC3\x9F" "e war sch\xC3\xB6n und ruhig, w\xC3\xA4hrend der V\xC3\xB6gel Gesang s\xC3\xBC\xC3\x9F klang.",
    "M\xC3\xBCller h\xC3\xB6rt \xC3\xB6" "fter Musik als seine Kollegin aus M\xC3\xBCnchen.",
};
const std::initializer_list<const char*> kSpanish = {
    "El peque\xC3\xB1o ni\xC3\xB1o comi\xC3\xB3 una manzana en el jard\xC3\xADn.",
    "\xC2\xBF" "D\xC3\xB3nde est\xC3\xA1 la estaci\xC3\xB3n? Ma\xC3\xB1" "ana habr\xC3\xA1 sol.",
};
const std::initializer_list<const char*> kJapanese = {
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\xAD\x8C\xE8\xA9\x9E\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82",
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAF\xE6\x99\xB4\xE3\x82\x8C\xE3\x80\x81\xE6\xB0\x97\xE6\xB8\xA9\xE3\x81\xAF"
    "\xE4\xBA\x8C\xE5\x8D\x81\xE5\xBA\xA6\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82",
    "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\xE3\x81\xA8\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA"
    "\xE3\x81\xA8\xE6\xBC\xA2\xE5\xAD\x97\xE3\x80\x82 Tokyo 2024",
};

TEST(CharsetGuess, ByteOrderMarks)
{
    struct Case {
        std::string bytes;
        long code, mark;
    } cases[] = {
        {"\xEF\xBB\xBF" "a", kCharsetUTF8, 3},
        {"\xEF\xBB\xBF", kCharsetUTF8, 3},
        {"\xFE\xFF", kCharsetUTF16BE, 2},
        {"\xFF\xFE", kCharsetUTF16LE, 2},
        {std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10), kCharsetUTF16LE | kCharsetCRLF, 2},
        {std::string("\xFE\xFF\0a\0\r\0\n\0b", 10), kCharsetUTF16BE | kCharsetCRLF, 2},
        {"\xEF\xBB\xBF" "a\r\nb\r\n", kCharsetUTF8 | kCharsetCRLF, 3},
        {"\xEF\xBB", kCharsetWindows, 0},  // too short for a mark: the statistics decide
        {"\xFE", kCharsetWindows, 0},
        {"", kCharsetMacRoman, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Guess g = GuessOf(c.bytes);
        EXPECT_EQ(c.code, g.code);
        EXPECT_EQ(c.mark, g.mark);
    }
    EXPECT_EQ(kCharsetMacRoman, EvalueCharsetBuffer(nullptr, 0, nullptr));
}

TEST(CharsetGuess, UTF16WithoutAMark)
{
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        long code;
    } cases[] = {
        {"\0a\0b"s, kCharsetUTF16BE},
        {"a\0b\0"s, kCharsetUTF16LE},
        {"\0a\0\r\0\n\0b"s, kCharsetUTF16BE | kCharsetCRLF},
        {"a\0\r\0\n\0b\0"s, kCharsetUTF16LE | kCharsetCRLF},
        {"a\0"s, kCharsetUTF16LE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(c.code, GuessOf(c.bytes).code);
    }

    // Real text of each byte order, Latin and Japanese.
    for (const auto& lines : {kFrench, kJapanese}) {
        std::string utf8 = Lines(lines, "\r\n");
        EXPECT_EQ(kCharsetUTF16BE | kCharsetCRLF, GuessOf(Convert(utf8, kCharsetUTF8, kCharsetUTF16BE)).code);
        EXPECT_EQ(kCharsetUTF16LE | kCharsetCRLF, GuessOf(Convert(utf8, kCharsetUTF8, kCharsetUTF16LE)).code);
        std::string cr = Convert(Lines(lines, "\r"), kCharsetUTF8, kCharsetUTF16LE);
        EXPECT_EQ(kCharsetUTF16LE, GuessOf(cr).code);
    }
    // A little-endian text holding a character whose low byte is zero is still little-endian.
    std::string le = Convert("\xC4\x80 " + Lines(kFrench, "\r"), kCharsetUTF8, kCharsetUTF16LE);
    EXPECT_EQ(kCharsetUTF16LE, GuessOf(le).code);
}

TEST(CharsetGuess, AFewZeroBytesDoNotMakeAnEightBitTextUTF16)
{
    std::string mac = Convert(Lines(kFrench, "\r"), kCharsetUTF8, kCharsetMacRoman);
    std::string stray = mac;
    stray.insert(40, 1, '\0');
    EXPECT_EQ(kCharsetMacRoman, GuessOf(stray).code);
    std::string padded = mac + std::string(64, '\0');
    EXPECT_EQ(kCharsetMacRoman, GuessOf(padded).code);
}

TEST(CharsetGuess, PlainASCII)
{
    EXPECT_EQ(kCharsetMacRoman, GuessOf("one\rtwo\rthree\r").code);
    EXPECT_EQ(kCharsetWindows | kCharsetCRLF, GuessOf("one\r\ntwo\r\nthree\r\n").code);
    EXPECT_EQ(kCharsetMacRoman, GuessOf("one\ntwo\n").code);
    EXPECT_EQ(kCharsetMacRoman, GuessOf("\r").code) << "one byte gets no line-end bit";
}

TEST(CharsetGuess, RealTextInEachEightBitSet)
{
    const struct {
        const char* language;
        std::initializer_list<const char*> lines;
    } samples[] = {{"French", kFrench}, {"German", kGerman}, {"Spanish", kSpanish}};
    for (const auto& sample : samples) {
        for (long code : {kCharsetMacRoman, kCharsetWindows, kCharsetDOS, kCharsetUTF8}) {
            std::initializer_list<const char*> lines = sample.lines;
            std::string utf8 = Lines(lines, "\r\n");
            if (code == kCharsetDOS) {
                // Code page 437 has no oe ligature.
                std::string::size_type at;
                while ((at = utf8.find("\xC5\x93")) != std::string::npos) utf8.replace(at, 2, "oe");
            }
            for (const char* end : {"\r\n", "\r"}) {
                std::string text = utf8;
                if (std::string(end) == "\r")
                    for (std::string::size_type at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at + 1, 1);
                std::string bytes = Convert(text, kCharsetUTF8, code);
                long expected = code | (std::string(end) == "\r\n" ? kCharsetCRLF : 0);
                EXPECT_EQ(expected, GuessOf(bytes).code) << sample.language << " in " << code << " ending "
                                                         << testing::PrintToString(std::string(end));
            }
        }
    }
}

TEST(CharsetGuess, GermanSharpSCountsForCodePage437)
{
    // "Groesse, suess, Fuesse" with the umlauts and the sharp s of code page 437 (0x94, 0x81,
    // 0xE1): counted against the set, the three sharp s would hand the vote to MacRoman.
    EXPECT_EQ(kCharsetDOS, GuessOf("Gr\x94\xE1" "e, s\x81\xE1, F\x81\xE1" "e\r").code);
    EXPECT_EQ(kCharsetDOS | kCharsetCRLF, GuessOf("Gr\x94\xE1" "e, s\x81\xE1, F\x81\xE1" "e\r\n").code);
}

TEST(CharsetGuess, Japanese)
{
    std::string utf8 = Lines(kJapanese, "\r\n");
    std::string sjis = Convert(utf8, kCharsetUTF8, kCharsetShiftJIS);
    EXPECT_EQ(kCharsetShiftJIS | kCharsetCRLF, GuessOf(sjis).code);
    EXPECT_EQ(kCharsetShiftJIS, GuessOf(Convert(Lines(kJapanese, "\r"), kCharsetUTF8, kCharsetShiftJIS)).code);
    // Half-width katakana and a kanji whose trail byte is also a lead byte (U+65E5, 93 FA).
    EXPECT_EQ(kCharsetShiftJIS, GuessOf("\xB6\xC0\xB6\xC5 \x93\xFA\x96\x7B\x8C\xEA\x82\xA0").code);
    EXPECT_EQ(kCharsetUTF8 | kCharsetCRLF, GuessOf(utf8).code);
}

TEST(CharsetGuess, UTF8NeedsWellFormedSequences)
{
    std::string french = Lines(kFrench, "\r");
    EXPECT_EQ(kCharsetUTF8, GuessOf(french).code);
    EXPECT_EQ(kCharsetUTF8, GuessOf(french + "\xEF\xBF\xBD").code) << "an encoded U+FFFD is well formed";
    EXPECT_EQ(kCharsetUTF8, GuessOf("Clef \xF0\x9D\x84\x9E en sol").code);
    // Lone continuation bytes are MacRoman letters, not UTF-8.
    EXPECT_EQ(kCharsetMacRoman, GuessOf("M\x9F" "ller \x9A" "fter \x8A\x8A \xA7").code);
    // A cut or five-byte sequence rules UTF-8 out even when the other sets score badly.
    EXPECT_NE(kCharsetUTF8, GuessOf(french + "\xC3").code & kCharsetMask);
    EXPECT_NE(kCharsetUTF8, GuessOf("\xF8\x88\x80\x80\x80 \xD7\xD7\xD7").code & kCharsetMask);
}
}  // namespace
