// The punctuation marks that end a sung group of words.
#include "singing/language/punctuation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SungSyllables, PunctuationMarks)
{
    for (char c : std::string("!$,.:;?")) EXPECT_EQ(IsPonctuation(uint16_t(uint8_t(c))), 1) << c;
    for (uint16_t c : {uint16_t('a'), uint16_t(' '), uint16_t('-'), uint16_t('\''), uint16_t(0xBF), uint16_t(0xA1),
                       uint16_t('"'), uint16_t(0), uint16_t(0x2026), uint16_t(0x0121)})
        EXPECT_EQ(IsPonctuation(c), 0) << c;
}

}  // namespace
