// Helpers of the text tests: conversions whose pool buffer is copied into a string and given
// back at once, so that a test never holds a slot, and a check that every slot is free.
#pragma once

#include "platform/core/memory.h"
#include "text/charsets/charsets.h"

#include <gtest/gtest.h>
#include <string>

// The bytes of a result (16-bit units count twice for the UTF-16 codes), the buffer given back.
// The count is read by reference, after the conversion that is the other argument has set it.
inline std::string TakeResult(char* result, const long& count, long targetCode)
{
    if (result == nullptr) return std::string();
    long set = targetCode & kCharsetMask;
    std::string bytes(result, size_t(set >= kCharsetUTF16BE ? count * 2 : count));
    DisposeEncodedStr(result);
    return bytes;
}

inline std::u16string TakeUnits(UniChar* result, const long& count)
{
    if (result == nullptr) return std::u16string();
    std::u16string units(reinterpret_cast<const char16_t*>(result), size_t(count));
    DisposeEncodedStr(result);
    return units;
}

// The whole of `bytes` from one charset code to another.
inline std::string Convert(const std::string& bytes, long from, long to)
{
    long units = (from & kCharsetMask) >= kCharsetUTF16BE ? long(bytes.size() / 2) : long(bytes.size());
    long count = -1;
    char* result = ChangeTextEncoding(bytes.data(), 0, units, from, to, &count);
    return TakeResult(result, count, to);
}

inline std::string BigEndianBytes(const std::u16string& units)
{
    std::string bytes;
    for (char16_t u : units) {
        bytes.push_back(char(u >> 8));
        bytes.push_back(char(u & 0xFF));
    }
    return bytes;
}

// True when all four slots of the pool are free: four small requests take no heap block.
inline bool PoolIsFree()
{
    long live = LiveBlockCount();
    char* held[4];
    for (char*& block : held) block = NewEncodedStr(16, FourCC('t', 'e', 's', 't'));
    bool free = LiveBlockCount() == live;
    for (char* block : held) DisposeEncodedStr(block);
    return free;
}

// Checks after every test that no pool buffer nor heap block was left behind.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore = LiveBlockCount(); }
    void TearDown() override
    {
        StopAllocationFailure();
        EXPECT_TRUE(PoolIsFree()) << "a pool buffer was not given back";
        EXPECT_EQ(liveBefore, LiveBlockCount()) << "a heap block was not given back";
    }

    long liveBefore = 0;
};
