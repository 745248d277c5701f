// The mixer's building blocks: the output conversions and the 2× decimator.
#include "playback/mixer/chunk_mixer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

TEST(ChunkMixer, OutputConversionsHoldTheRange)
{
    struct Case {
        int32_t mix;
        int16_t sixteen;
        uint8_t eight;
    } cases[] = {{0, 0, 128},           {131072, 32767, 255},  {-131076, -32768, 0}, {200000, 32767, 255},
                 {-200000, -32768, 0},  {4000, 1000, 131},     {-1, -1, 127}};
    for (const Case& c : cases) {
        int16_t w = 0;
        uint8_t b = 0;
        AsmCopyTampon32To16(&c.mix, 1, &w);
        AsmCopyTampon32To8(&c.mix, 1, &b);
        EXPECT_EQ(w, c.sixteen) << c.mix;
        EXPECT_EQ(b, c.eight) << c.mix;
    }
    std::vector<int32_t> source = {100, -100, 1 << 20}, destination = {1, 1, 1};
    DoAjouteTampons(source.data(), destination.data(), 128, 3);
    EXPECT_EQ(destination, (std::vector<int32_t>{51, -49, (1 << 19) + 1}));
}

TEST(ChunkMixer, TheDecimatorPassesLowTonesAndRemovesWhatWouldAlias)
{
    const double rate = 88200;
    auto run = [&](double hz, double amplitude) {
        Decimateur d{};
        double peak = 0;
        for (int chunk = 0; chunk < 40; chunk++) {
            std::vector<int32_t> buffer(440);
            for (int i = 0; i < 440; i++)
                buffer[size_t(i)] = int32_t(amplitude * std::sin(2 * std::numbers::pi * hz * (chunk * 440 + i) / rate));
            DecimeParDeux(&d, buffer.data(), 440);
            if (chunk >= 10)
                for (int i = 0; i < 220; i++) peak = std::max(peak, std::fabs(double(buffer[size_t(i)])));
        }
        return peak / amplitude;
    };
    EXPECT_NEAR(run(1000, 40000), 1.0, 0.05) << "1 kHz passes";
    EXPECT_LT(run(34000, 40000), 0.1) << "34 kHz would fold to 10 kHz";

    Decimateur d{};
    std::vector<int32_t> constant(440, 8 * 1234);
    for (int chunk = 0; chunk < 10; chunk++) {
        std::fill(constant.begin(), constant.end(), 8 * 1234);
        DecimeParDeux(&d, constant.data(), 440);
    }
    for (int i = 0; i < 220; i++) ASSERT_EQ(constant[size_t(i)], 8 * 1234) << i;
}
