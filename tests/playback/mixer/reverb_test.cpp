// The shared reverb units: size rounding, sharing, tails, ping-pong, an impulse's echo at its
// delay, and the end of the music waiting for the longest tail.
#include "playback/mixer/reverb.h"

#include "playback/mixer/channel_processing.h"
#include "playback/mixer/effect_channels.h"
#include "platform/core/memory.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

class ReverbTest : public ::testing::Test {
protected:
    void SetUp() override { ReverbInit(44100, 1); }
    void TearDown() override
    {
        ReverbDispose();
        StopAllocationFailure();
    }
    // Chunks of 220 stereo frames: `impulse` in the first chunk's left value, the mix of each chunk.
    std::vector<int32_t> Run(int32_t unite, int chunks, int32_t gauche, int32_t droite)
    {
        std::vector<int32_t> out;
        for (int c = 0; c < chunks; c++) {
            std::vector<int32_t> send(440, 0), mix(440, 0);
            if (c == 0) send[0] = gauche, send[1] = droite;
            ReverbAppliqueSamples(unite, send.data(), 256, 220);
            ReverbAddAll(mix.data(), 220);
            out.insert(out.end(), mix.begin(), mix.end());
        }
        return out;
    }
};

}  // namespace

TEST_F(ReverbTest, AReverbsTimeIsRounded)
{
    struct Cas {
        int32_t demande, fait;
    } cas[] = {{1234, 1000}, {60, 100}, {551, 500}, {0, 100}, {449, 400}, {1250, 1500}};
    for (const Cas& c : cas) {
        int32_t temps = 0;
        ASSERT_EQ(ReverbGetParams(ReverbGetID(kReverbReverb, c.demande, 40, 0), nullptr, &temps, nullptr, nullptr), 1);
        EXPECT_EQ(temps, c.fait) << c.demande << " ms";
    }
}

TEST_F(ReverbTest, UnitsAreSharedByKindAndSettings)
{
    struct Cas {
        int32_t sorte, temps, puissance;
        uint8_t pingPong;
        int attendu;  // the unit's index
    } cas[] = {
        {kReverbDelai, 400, 40, 0, 0},
        {kReverbDelai, 400, 90, 0, 0},          // a delay's power is the channel's input gain
        {kReverbDelaiMultiple, 400, 40, 0, 1},
        {kReverbDelaiMultiple, 400, 50, 0, 2},  // a multiple delay's power is its feedback
        {kReverbDelai, 400, 40, 1, 3},          // ping-pong is a unit of its own
        {kReverbReverb, 1234, 40, 0, 4},
        {kReverbReverb, 1100, 70, 0, 4},        // both round to 1000 ms
    };
    for (const Cas& c : cas) EXPECT_EQ(ReverbGetID(c.sorte, c.temps, c.puissance, c.pingPong), c.attendu);
    EXPECT_EQ(ReverbNbUnites(), 5);
    EXPECT_EQ(ReverbGetID(7, 400, 40, 0), -1) << "no such kind";
}

TEST_F(ReverbTest, TailsInChunks)
{
    struct Cas {
        int32_t sorte, temps, puissance, queue;
    } cas[] = {
        {kReverbDelai, 400, 40, 80},
        {kReverbReverb, 3000, 40, 600},
        {kReverbDelaiMultiple, 400, 0, 0},        // power 0 never sounds
        {kReverbDelaiMultiple, 500, 100, 32767},  // power 100 repeats on and on
        {kReverbDelaiMultiple, 500, 10, 201},     // down to 1 % in two repeats
    };
    for (const Cas& c : cas) EXPECT_EQ(ReverbGetTime(ReverbGetID(c.sorte, c.temps, c.puissance, 0)), c.queue) << c.sorte << "/" << c.puissance;
    EXPECT_EQ(ReverbGetTime(-1), 0);
    EXPECT_EQ(ReverbGetTime(99), 0);
}

TEST_F(ReverbTest, ADelayEchoesAtItsTimeAndPingPongChangesSides)
{
    // 10 ms at 44100 Hz: 441 frames later.
    const std::vector<int32_t> simple = Run(ReverbGetID(kReverbDelai, 10, 100, 0), 6, 1000, 0);
    const std::vector<int32_t> croise = Run(ReverbGetID(kReverbDelai, 10, 100, 1), 6, 1000, 0);
    for (size_t i = 0; i < simple.size(); i++) {
        EXPECT_EQ(simple[i], i == 2 * 441 ? 1000 : 0) << "value " << i;
        EXPECT_EQ(croise[i], i == 2 * 441 + 1 ? 1000 : 0) << "value " << i << ": the left input comes back on the right";
    }
}

TEST_F(ReverbTest, AMultipleDelayRepeatsAtItsPower)
{
    // 10 ms, half kept at each repeat: 1000, 500, 250 at 441, 882 and 1323 frames.
    const std::vector<int32_t> out = Run(ReverbGetID(kReverbDelaiMultiple, 10, 50, 0), 8, 1000, 0);
    EXPECT_EQ(out[2 * 441], 1000);
    EXPECT_EQ(out[2 * 882], 500);
    EXPECT_EQ(out[2 * 1323], 250);
}

TEST_F(ReverbTest, AUnitGoesQuietAfterItsTail)
{
    int32_t u = ReverbGetID(kReverbDelai, 10, 100, 0);  // a tail of 2 chunks
    std::vector<int32_t> send(440, 0), mix(440, 0);
    ReverbAppliqueSamples(u, send.data(), 256, 220);
    EXPECT_EQ(ReverbIsActive(u), 1);
    ReverbAddAll(mix.data(), 220);
    EXPECT_EQ(ReverbIsActive(u), 1);
    ReverbAddAll(mix.data(), 220);
    EXPECT_EQ(ReverbIsActive(u), 0);
}

TEST_F(ReverbTest, ALineThatCannotBeHadStaysSilent)
{
    FailAllocationsAfter(1);  // the unit, not its line
    int32_t u = ReverbGetID(kReverbDelai, 10, 100, 0);
    StopAllocationFailure();
    ASSERT_GE(u, 0);
    for (int32_t v : Run(u, 4, 1000, 1000)) ASSERT_EQ(v, 0);
}

TEST_F(ReverbTest, TheEndWaitsForTheLongestTail)
{
    // 5 ms per tail chunk, at most 5000 ms for a unit.
    struct Cas {
        int32_t queue, ms;
    } cas[] = {{0, 0}, {80, 400}, {600, 3000}, {32767, 5000}};
    for (const Cas& c : cas) {
        PublieDelaiMaxEffets(c.queue);
        EXPECT_EQ(FXGetDelaiMaxEffets(), c.ms) << c.queue << " chunks";
    }
    PublieDelaiMaxEffets(0);
}
