// String helpers: MacRoman folding and comparison, bounded copies, and the growable array.
#include "platform/core/string_utils.h"

#include "tests/support/scratch.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
// Small string helpers are run on literal inputs and their exact results compared, with the limits
// in view: the 255 characters of a length byte, buffers filled to their last place, null and empty
// strings. The conversion, folding and trimming helpers get writable arrays, since they change the
// text they are given. The last test follows a growable array through two growths, checking its
// count, capacity and contents at each step.
TEST(Strings, LengthPrefixedConversions)
{
    char text[300] = "hello";
    unsigned char* p = CtoPstr(text);
    EXPECT_EQ(5, p[0]);
    EXPECT_EQ(0, std::memcmp(p + 1, "hello", 5));
    EXPECT_STREQ("hello", reinterpret_cast<char*>(PtoCstr(p)));

    std::string longText(280, 'a');
    std::strcpy(text, longText.c_str());
    EXPECT_EQ(255, CtoPstr(text)[0]) << "a longer string is cut";
}

TEST(Strings, ShortToDecimal)
{
    struct Case {
        uint16_t value;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {100, "100"}, {65535, "65535"}};
    for (const Case& c : cases) {
        char buffer[8];
        char* last = CvtShortToStr(buffer, c.value);
        EXPECT_STREQ(c.text, buffer);
        // The pointer returned is to the last digit, not to the terminator: for "100" it is buffer
        // + 2.
        EXPECT_EQ(buffer + std::strlen(c.text) - 1, last);
    }
}

TEST(Strings, FoldingIgnoresCaseAndMacRomanAccents)
{
    // Folding covers some MacRoman accents, not all: 131 and 142 both become E, while 128 and 150
    // come back unchanged.
    EXPECT_EQ('A', upcase('a'));
    EXPECT_EQ('E', upcase(131));   // E acute
    EXPECT_EQ('E', upcase(142));   // e acute
    EXPECT_EQ('O', upcase(241));
    EXPECT_EQ(128, upcase(128));   // capital A with diaeresis stays
    EXPECT_EQ(150, upcase(150));   // small n with tilde stays
    EXPECT_EQ('1', upcase('1'));
    char text[] = "caf\x8e";
    EXPECT_STREQ("CAFE", strupr(text));

    // A prefix sorts before the longer string. A null on either side gives -1, so swapping the
    // arguments does not flip the sign there, and nulls do not belong in a sort using this order.
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"\x83te", "ETE", 0}, {"A", "B", -1}, {"B", "a", 1}, {"abc", "ABCD", -1}, {"", "", 0},
        {nullptr, "a", -1},   {"a", nullptr, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, stricmp(c.a, c.b)) << (c.a ? c.a : "null");
    EXPECT_EQ(0, StrnCaseCmp("abcX", "ABCy", 3));
    // Comparing zero characters gives -1 and not 0, even for equal strings.
    EXPECT_EQ(-1, StrnCaseCmp("abc", "abc", 0));

    const char* text2 = "Le Caf\x8e";
    EXPECT_EQ(text2 + 3, stristr(text2, "CAFE"));
    EXPECT_EQ(nullptr, stristr(text2, "thé"));
    // An empty search text is not found, unlike with strstr, which would return the start.
    EXPECT_EQ(nullptr, stristr(text2, ""));
}

TEST(Strings, PurgeSubstituteAndSpaces)
{
    char text[] = "\t\tLa Marseillaise\r\n";
    EXPECT_STREQ("La Marseillaise", strpurge(text));
    char blank[] = " \t\n ";
    EXPECT_STREQ("", strpurge(blank));

    char s[] = "abcab";
    // Characters are replaced one by one, by position in the two lists. When the second list is
    // shorter, b, which has no partner, also becomes X.
    SubstChars(s, "ab", "X");
    EXPECT_STREQ("XXcXX", s);
    char t[] = "a-b_c";
    SubstChars(t, "-_", "+=");
    EXPECT_STREQ("a+b=c", t);

    // An empty string counts as blank.
    EXPECT_TRUE(strspace(""));
    EXPECT_TRUE(strspace("   "));
    EXPECT_FALSE(strspace(" x "));
}

TEST(Strings, BoundedCopiesAlwaysTerminate)
{
    char d[8];
    // The size includes the terminator: 4 leaves room for three characters, and 1 for none.
    EXPECT_STREQ("abc", strnzcpy(d, "abcdef", 4));
    EXPECT_STREQ("abc", strnzcpy(d, "abc", 4));
    std::strcpy(d, "zz");
    EXPECT_STREQ("", strnzcpy(d, "abc", 1));

    char e[16] = "abc";
    // Here 6 bounds the whole result, terminator included, and not the number of characters added
    // as in strncat.
    EXPECT_STREQ("abcde", strnzcat(e, "defg", 6));
    EXPECT_STREQ("abcde", strnzcat(e, "x", 6)) << "already full";

    char f[12] = "n=";
    EXPECT_STREQ("n=42", sprintcat(f, sizeof f, "%d", 42));
    // Eleven characters and the terminator fill the 12 bytes exactly.
    EXPECT_STREQ("n=42 abcdef", sprintcat(f, sizeof f, " %s", "abcdefghijk")) << "cut to the buffer";
}

TEST(Strings, GrowableArray)
{
    AlertCapture alerts;
    // The last two values are the element size and the growth step.
    darray a = {nullptr, 0, 0, sizeof(int), 10};
    int* e = static_cast<int*>(Darray_find(&a, 5));
    ASSERT_NE(nullptr, e);
    // Asking for index 5 makes six elements count and reserves 5 + 10 places; index 20 later
    // reserves 20 + 10. Elements skipped over read as zero.
    EXPECT_EQ(15u, a.capacity);
    EXPECT_EQ(6u, a.count);
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(0, static_cast<int*>(a.data)[i]);
    *e = 7;
    static_cast<int*>(Darray_find(&a, 1))[0] = 3;
    EXPECT_EQ(6u, a.count);
    // Growth may move the data, so the earlier values are read through a.data and not through the
    // old pointer e.
    int* grown = static_cast<int*>(Darray_find(&a, 20));
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(30u, a.capacity);
    EXPECT_EQ(21u, a.count);
    EXPECT_EQ(3, static_cast<int*>(a.data)[1]);
    EXPECT_EQ(7, static_cast<int*>(a.data)[5]);
    EXPECT_EQ(0, static_cast<int*>(a.data)[12]);
    darray_free(&a);
    EXPECT_EQ(nullptr, a.data);
    EXPECT_EQ(0u, a.count);

    // An element size of zero is refused. A step of zero still makes room for the element asked
    // for.
    darray none = {nullptr, 0, 0, 0, 4};
    EXPECT_EQ(nullptr, Darray_find(&none, 0));
    darray stepless = {nullptr, 0, 0, 1, 0};
    EXPECT_NE(nullptr, Darray_find(&stepless, 0));
    EXPECT_EQ(1u, stepless.capacity);
    darray_free(&stepless);
}
}  // namespace
