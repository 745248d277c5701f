// The tag-text reader from a stream and from memory: the word rule and its two byte views, quoted
// strings, hexadecimal blocks, numbers, waits with handlers, and the end of the data.
#include "platform/files/tag_text.h"

#include "platform/core/memory.h"
#include "tests/support/scratch.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
enum class Source { File, Memory };

class TagTextTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        TagSetMemory(nullptr);
        TagCloseFile();
        TagSetFile(nullptr);
        for (Handle h : handles) DisposeHandleMem(h);
    }

    // Makes `text` the reader's source, as a file or as a memory handle.
    void Use(Source source, const std::string& text)
    {
        TagSetMemory(nullptr);
        TagCloseFile();
        if (source == Source::File) {
            FILE* f = std::fopen(scratch.write("tags.txt", text).c_str(), "rb");
            ASSERT_NE(f, nullptr);
            TagSetFile(f);
            return;
        }
        TagSetFile(nullptr);
        Handle h = NewHandleMem(uint32_t(text.size()), FourCC('t', 'e', 's', 't'));
        ASSERT_NE(h, nullptr);
        if (!text.empty()) std::memcpy(*h, text.data(), text.size());
        handles.push_back(h);
        TagSetMemory(h);
    }

    static std::string Word()
    {
        char word[kTagTailleMot] = "unchanged";
        if (TagReadMotScan(word, kTagMaxMot) == 0) return "<end>";
        return word;
    }

    // Every word left, "<end>" closing the list.
    static std::vector<std::string> Words()
    {
        std::vector<std::string> out;
        do out.push_back(Word());
        while (out.back() != "<end>" && out.size() < 100);
        return out;
    }

    ScratchFolder scratch;
    std::vector<Handle> handles;
};

const Source kSources[] = {Source::File, Source::Memory};
const char* Name(Source s) { return s == Source::File ? "file" : "memory"; }

TEST_F(TagTextTest, FieldsReadAsWordsNumbersAndQuotedStrings)
{
    for (Source s : kSources) {
        SCOPED_TRACE(Name(s));
        Use(s, "Idx 12\nNom \"Flute douce\"");
        EXPECT_EQ(Word(), "Idx");
        EXPECT_EQ(TagReadShort(), 12);
        EXPECT_EQ(Word(), "Nom");
        char name[64] = "";
        TagReadStringGuillemet(name, sizeof name);
        EXPECT_STREQ(name, "Flute douce");
        // A stream is at its end only once a fetch has met it: one more, empty, word.
        if (s == Source::File) {
            EXPECT_EQ(Word(), "");
        }
        EXPECT_EQ(Word(), "<end>");
    }
}

TEST_F(TagTextTest, WordRuleAndTheEndOfTheData)
{
    struct Case {
        std::string text;
        std::vector<std::string> file;    // words read from a stream
        std::vector<std::string> memory;  // words read from memory
    };
    const std::vector<Case> cases = {
        // A word running up to the last byte keeps all its characters in both sources.
        {"abc", {"abc", "<end>"}, {"abc", "<end>"}},
        // The minus sign ends a word and is lost, but may lead one.
        {"12-3 -3", {"12", "3", "-3", "<end>"}, {"12", "3", "-3", "<end>"}},
        // Bytes 33 to 45 end a word; '.', '/', ':' and the rest from 46 continue it.
        {"a+b,c\"d a.b/c:d", {"a", "b", "c", "d", "a.b/c:d", "<end>"},
         {"a", "b", "c", "d", "a.b/c:d", "<end>"}},
        // Blanks at the end give one last empty word, once the first blank has ended a word.
        {"abc  ", {"abc", "", "<end>"}, {"abc", "", "<end>"}},
        {"abc ", {"abc", "", "<end>"}, {"abc", "<end>"}},
        {"", {"", "<end>"}, {"<end>"}},
        // A byte of 0x80 or more is a blank in memory and a word byte in a stream.
        {"caf\xE9s x", {"caf\xE9s", "x", "<end>"}, {"caf", "s", "x", "<end>"}},
        {"\xE9\xE9 x", {"\xE9\xE9", "x", "<end>"}, {"x", "<end>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        Use(Source::File, c.text);
        EXPECT_EQ(Words(), c.file);
        Use(Source::Memory, c.text);
        EXPECT_EQ(Words(), c.memory);
    }
}

TEST_F(TagTextTest, LongWordsAreSplitAtTheRoom)
{
    for (Source s : kSources) {
        SCOPED_TRACE(Name(s));
        Use(s, "abcdefgh");
        char word[8];
        ASSERT_EQ(TagReadMotScan(word, 4), 1);
        EXPECT_STREQ(word, "abcd");  // 'e' was fetched and dropped
        ASSERT_EQ(TagReadMotScan(word, 4), 1);
        EXPECT_STREQ(word, "fgh");

        Use(s, std::string(300, 'w') + " next");
        EXPECT_EQ(Word(), std::string(255, 'w'));
        EXPECT_EQ(Word(), std::string(44, 'w'));
        EXPECT_EQ(Word(), "next");
    }
}

TEST_F(TagTextTest, Numbers)
{
    for (Source s : kSources) {
        SCOPED_TRACE(Name(s));
        Use(s, "-3 abc 70000 2.5 -2147483648 99999999999 12abc 1e3 -");
        EXPECT_EQ(TagReadShort(), -3);
        EXPECT_EQ(TagReadShort(), 0);  // not a number
        EXPECT_EQ(TagReadShort(), short(70000 - 65536));
        EXPECT_FLOAT_EQ(TagReadFloat(), 2.5f);
        EXPECT_EQ(TagReadLong(), INT32_MIN);
        EXPECT_EQ(TagReadLong(), INT32_MAX);  // out of range saturates
        EXPECT_EQ(TagReadLong(), 12);
        EXPECT_FLOAT_EQ(TagReadFloat(), 1000.0f);
        EXPECT_EQ(TagReadLong(), 0);
        // At the end of the data every reader gives 0.
        EXPECT_EQ(TagReadShort(), 0);
        EXPECT_EQ(TagReadLong(), 0);
        EXPECT_EQ(TagReadFloat(), 0.0f);
    }
}

TEST_F(TagTextTest, QuotedStrings)
{
    for (Source s : kSources) {
        SCOPED_TRACE(Name(s));
        char buffer[4];
        // Cut to size - 1 bytes; the reader still stops after the closing quote.
        Use(s, "\"abcdefgh\" next \"\" \"open");
        TagReadStringGuillemet(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "abc");
        EXPECT_EQ(Word(), "next");
        std::strcpy(buffer, "xyz");
        TagReadStringGuillemet(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "");
        TagReadStringGuillemet(buffer, sizeof buffer);  // no closing quote: up to the end
        EXPECT_STREQ(buffer, "ope");

        // No quote left: an empty string. At the end of the data: the buffer keeps its content.
        Use(s, "no quote");
        std::strcpy(buffer, "xyz");
        TagReadStringGuillemet(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "");
        std::strcpy(buffer, "xyz");
        TagReadStringGuillemet(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "xyz");

        // A buffer without room for the terminator is refused and the string left unread.
        Use(s, "\"kept\"");
        std::strcpy(buffer, "xyz");
        TagReadStringGuillemet(buffer, 0);
        EXPECT_STREQ(buffer, "xyz");
        TagReadStringGuillemet(buffer, 1);
        EXPECT_STREQ(buffer, "");
        Use(s, "\"kept\"");
        TagReadStringGuillemet(buffer, 0);
        TagReadStringGuillemet(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "kep");
    }
}

TEST_F(TagTextTest, HexadecimalBlocks)
{
    struct Case {
        std::string text;
        long count;
        std::vector<uint8_t> bytes;
        std::string nextWord;
    };
    const std::vector<Case> cases = {
        {"<0A1B\n2C> x", 4, {0x0A, 0x1B, 0x2C, 0x00}, "x"},
        {"<0A1B\n2C> x", 2, {0x0A, 0x1B}, "2C>"},
        {"<0A1B> x", 2, {0x0A, 0x1B}, ">"},                   // the closing '>' stays
        {"skip <ff\r\n\t0\n0\n10>", 3, {0xFF, 0x00, 0x10}, ">"},  // control bytes anywhere
        {"<ZZ0AzZ1b>", 4, {0x00, 0x0A, 0x0A, 0x1B}, ">"},  // a bad pair repeats the last
        {"<0A1", 3, {0x0A, 0x00, 0x00}, "<end>"},             // truncated
        {"no block", 2, {0x00, 0x00}, "<end>"},
        // Spaces are not skipped: they take part in a pair as the hexadecimal conversion sees it.
        {"< A0B>", 2, {0x0A, 0x0B}, ">"},
        {"<0 A> x", 2, {0x00, 0x00}, "x"},
    };
    for (Source s : kSources) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << Name(s) << " \"" << c.text << "\" " << c.count);
            Use(s, c.text);
            std::vector<uint8_t> out(size_t(c.count) + 1, 0x77);
            TagReadBlock(out.data(), c.count);
            EXPECT_EQ(out.back(), 0x77);  // nothing past the count
            out.pop_back();
            EXPECT_EQ(out, c.bytes);
            EXPECT_EQ(Word(), c.nextWord);
        }
    }
}

TEST_F(TagTextTest, BytesAboveTheAsciiRangeInsideABlock)
{
    // In memory they are negative, so skipped as control bytes; in a stream they make a bad pair.
    Use(Source::Memory, "<0\xE9" "A>");
    uint8_t out[1] = {0x77};
    TagReadBlock(out, 1);
    EXPECT_EQ(out[0], 0x0A);
    Use(Source::File, "<0\xE9" "A>");
    TagReadBlock(out, 1);
    EXPECT_EQ(out[0], 0x00);
}

struct Record {
    short idx = 0;
    char name[16] = "";
    std::vector<std::string> unknown;
    int calls = 0;
    int stopAfter = -1;
};

short ReadField(char* word, void* context)
{
    Record* r = static_cast<Record*>(context);
    if (++r->calls == r->stopAfter) return 0;
    if (std::strcmp(word, "Idx") == 0)
        r->idx = TagReadShort();
    else if (std::strcmp(word, "Nom") == 0)
        TagReadStringGuillemet(r->name, sizeof r->name);
    else
        r->unknown.push_back(word);
    return 1;
}

std::vector<std::string> gSeen;
short Collect(char* word)
{
    gSeen.push_back(word);
    return gSeen.size() < 3 ? 1 : 0;
}

TEST_F(TagTextTest, WaitsAndHandlers)
{
    const std::string text = "junk Debut Idx 7 Autre Nom \"Cor\" Fin Debut Idx 9 Fin";
    for (Source s : kSources) {
        SCOPED_TRACE(Name(s));
        Use(s, text);
        Record r;
        ASSERT_EQ(TagWait("Debut", nullptr), 1);
        ASSERT_EQ(TagWaitPtr("Fin", ReadField, &r), 1);
        EXPECT_EQ(r.idx, 7);
        EXPECT_STREQ(r.name, "Cor");
        EXPECT_EQ(r.unknown, std::vector<std::string>{"Autre"});
        ASSERT_EQ(TagWait("Debut", nullptr), 1);
        ASSERT_EQ(TagWaitPtr("Fin", ReadField, &r), 1);
        EXPECT_EQ(r.idx, 9);
        // An absent tag reads to the end; the tag is matched exactly.
        EXPECT_EQ(TagWait("Debut", nullptr), 0);
        EXPECT_EQ(Word(), "<end>");
        Use(s, "debut DEBUT Debut2");
        EXPECT_EQ(TagWait("Debut", nullptr), 0);

        // A handler's 0 stops the wait.
        Use(s, text);
        Record stopping;
        stopping.stopAfter = 2;
        EXPECT_EQ(TagWaitPtr("Fin", ReadField, &stopping), 0);  // at "Debut"
        EXPECT_EQ(Word(), "Idx");
        gSeen.clear();
        Use(s, "a b c d e Fin");
        EXPECT_EQ(TagWait("Fin", Collect), 0);
        EXPECT_EQ(gSeen, (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(Word(), "d");
    }
}

TEST_F(TagTextTest, RawBlocks)
{
    for (Source s : kSources) {
        SCOPED_TRACE(Name(s));
        Use(s, std::string("ab\0\xFFz", 5));
        uint8_t out[4] = {};
        ASSERT_EQ(TagReadRawBlock(out, 4), 1);
        EXPECT_EQ(out[2], 0x00);
        EXPECT_EQ(out[3], 0xFF);  // raw bytes come unchanged from memory too
        EXPECT_EQ(TagReadRawBlock(out, 2), 0);
        EXPECT_EQ(out[0], 'z');
    }
}

TEST_F(TagTextTest, SourcesNestAndMemoryTakesPrecedence)
{
    FILE* outer = std::fopen(scratch.write("outer.txt", "outer1 outer2").c_str(), "rb");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(TagSetFile(outer), nullptr);
    EXPECT_EQ(Word(), "outer1");

    Handle h = NewHandleMem(5, FourCC('t', 'e', 's', 't'));
    ASSERT_NE(h, nullptr);
    handles.push_back(h);
    std::memcpy(*h, "inner", 5);
    EXPECT_EQ(TagSetMemory(h), nullptr);
    EXPECT_EQ(Word(), "inner");
    EXPECT_EQ(Word(), "<end>");
    EXPECT_EQ(TagSetMemory(nullptr), h);
    EXPECT_EQ(Word(), "outer2");  // the stream goes on where it was

    FILE* inner = std::fopen(scratch.write("inner.txt", "nested").c_str(), "rb");
    ASSERT_NE(inner, nullptr);
    FILE* previous = TagSetFile(inner);
    EXPECT_EQ(previous, outer);
    EXPECT_EQ(Word(), "nested");
    TagCloseFile();
    EXPECT_EQ(Word(), "<end>");  // no source
    EXPECT_EQ(TagSetFile(previous), nullptr);
    // Setting the stream again cleared its end: a fresh fetch meets the end itself.
    EXPECT_EQ(Word(), "");
    EXPECT_EQ(Word(), "<end>");
}
}  // namespace
