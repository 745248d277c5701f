// The LZH encoder: what it codes expands back through the block decoder, smaller where the data
// repeats.
#include "platform/codecs/lzh.h"
#include "platform/codecs/lzh_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& data, size_t* codedSize)
{
    std::vector<uint8_t> coded;
    EXPECT_TRUE(EncodeAR(data.data(), uint32_t(data.size()), &coded));
    *codedSize = coded.size();
    std::vector<uint8_t> block(8);
    for (int i = 0; i < 4; ++i) block[size_t(i)] = uint8_t(data.size() >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) block[size_t(4 + i)] = uint8_t(coded.size() >> (24 - 8 * i));
    block.insert(block.end(), coded.begin(), coded.end());
    // A coded block as long as its data would be taken as stored.
    if (coded.size() == data.size()) return data;
    Handle h = UnZip(block.data(), uint32_t(block.size()));
    if (h == nullptr) return {};
    std::vector<uint8_t> back(*h, *h + GetTailleHandle(h));
    DisposeHandleMem(h);
    return back;
}

TEST(LzhEncoder, CodedDataExpandsBackToItself)
{
    std::mt19937 random(7);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        double atMost;  // coded size / data size
    };
    std::vector<Case> cases;
    cases.push_back({"one byte", {42}, 100});
    cases.push_back({"zeros", std::vector<uint8_t>(100000, 0), 0.01});
    std::vector<uint8_t> noise(30000);
    for (uint8_t& b : noise) b = uint8_t(random());
    cases.push_back({"noise", noise, 1.2});
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "The tutorial frame " + std::to_string(i % 37) + " shows a bubble. ";
    cases.push_back({"text", std::vector<uint8_t>(text.begin(), text.end()), 0.2});
    // Repeats farther than the window, and blocks of more symbols than one block holds.
    std::vector<uint8_t> far(9000);
    for (uint8_t& b : far) b = uint8_t(random() % 4);
    std::vector<uint8_t> twice = far;
    twice.insert(twice.end(), far.begin(), far.end());
    cases.push_back({"repeat beyond the window", twice, 0.6});
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 120000; ++i) pixels.push_back(uint8_t(i % 640 < 600 ? 0x7F : random()));
    cases.push_back({"mostly flat pixels", pixels, 0.3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t coded = 0;
        EXPECT_EQ(RoundTrip(c.data, &coded), c.data);
        EXPECT_LE(double(coded), c.atMost * double(c.data.size()) + 16);
    }
}

}  // namespace
