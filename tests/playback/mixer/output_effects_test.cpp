// The document's output effects on the master mix: the volume, the automatic gain's targets and
// its one chunk of look-ahead, the bass boost's cap, the echo's delay and the smoothing.
#include "playback/mixer/output_effects.h"

#include "platform/core/memory.h"
#include "playback/sequencer/clock_control.h"
#include "score/native/native_document.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

class OutputEffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        document.valeursFichier = reinterpret_cast<DocumentNatif*>(NewPtrMemClear(sizeof(DocumentNatif), 1));
        Config().niveau = 64;
        dialogPartitionEnCours = &document;
    }
    void TearDown() override
    {
        DisposeEffetsNumeriques();
        dialogPartitionEnCours = nullptr;
        DisposeDocumentNatif(&document);
    }
    ConfigDigit& Config() { return document.valeursFichier->configDigit; }
    void Init(bool stereo) { InitEffetsNumeriques(44100, stereo ? 1 : 0); }
    std::vector<int32_t> Apply(std::vector<int32_t> mix, bool stereo)
    {
        AppliqueEffetsNumeriques(&document, mix.data(), long(mix.size()), stereo, true);
        return mix;
    }

    DialogPartition document{};
};

}  // namespace

TEST_F(OutputEffectsTest, TheVolumeScalesEveryValue)
{
    struct Cas {
        int16_t volume;
        int32_t x, attendu;
    } cas[] = {{64, 1000, (127 * 1000) >> 8}, {64, -1000, (127 * -1000) >> 8}, {127, 256, 253}, {0, 5000, 0}, {1, 5000, 19},
               {64, 2000000000, 992187500}};
    Init(false);
    for (const Cas& c : cas) {
        Config().niveau = c.volume;
        EXPECT_EQ(Apply({c.x}, false)[0], c.attendu) << "volume " << c.volume << " on " << c.x;
    }
}

TEST_F(OutputEffectsTest, TheAutomaticGainAimsBelowFullScaleOneChunkLate)
{
    struct Cas {
        int32_t pic, cible;
    } cas[] = {{131072, 32767}, {262144, 16383}, {1000, 32767}};
    for (const Cas& c : cas) {
        Init(false);
        Config().niveau = 128;  // 255/256: the peak is what the gain sees
        Config().gain = 1, Config().gainTemps = 0;
        const int32_t x = int32_t(int64_t(c.pic) * 256 / 255) + 1;
        const int32_t apresVolume = int32_t((int64_t(255) * x) >> 8);  // the peak, or one above
        ASSERT_LE(apresVolume - c.pic, 1);
        EXPECT_EQ(Apply(std::vector<int32_t>(220, x), false), std::vector<int32_t>(220, 0))
            << "the first chunk out is the look-ahead's zeros";
        std::vector<int32_t> sortie = Apply(std::vector<int32_t>(220, 0), false);
        // The falling ramp takes 2 ms; after it the chunk is at the target.
        EXPECT_EQ(sortie.back(), EchelleFX(c.cible, apresVolume)) << "peak " << c.pic;
    }
}

TEST_F(OutputEffectsTest, TheStereoBassBoostIsHeldAt512000)
{
    Init(true);
    Config().basses = 1, Config().bassesTaux = 10, Config().bassesNiveau = 10000;
    ChangeParamsEffetsNumeriques(44100, 1);
    Config().niveau = 128;
    std::vector<int32_t> out = Apply(std::vector<int32_t>(440, 400000), true);
    // Before the volume (255/256) each value was at most 400000 + 512000, and the boost reached it.
    const int32_t plafond = int32_t((int64_t(255) * (400000 + 512000)) >> 8);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), plafond);
    for (size_t i = 0; i + 1 < out.size(); i += 2) EXPECT_EQ(out[i], out[i + 1]) << "both sides get the same boost";
}

TEST_F(OutputEffectsTest, TheEchoComesBackAtItsDelay)
{
    for (int ms : {10, 100}) {
        Init(false);
        Config().echo = 1, Config().echoDelai = int16_t(ms), Config().echoNiveau = 10000;
        ChangeParamsEffetsNumeriques(44100, 0);
        Config().niveau = 128;
        const int32_t delai = 44 * ms;  // values per millisecond: 44100 / 1000
        std::vector<int32_t> sortie;
        for (int c = 0; c * 220 < delai + 440; c++) {
            std::vector<int32_t> mix(220, 0);
            if (c == 0) mix[0] = 100000;
            std::vector<int32_t> out = Apply(mix, false);
            sortie.insert(sortie.end(), out.begin(), out.end());
        }
        const int32_t echo = int32_t((int64_t(255) * EchelleFX(16383, 100000)) >> 8);
        for (size_t i = 1; i < sortie.size(); i++) EXPECT_EQ(sortie[i], size_t(delai) == i ? echo : 0) << ms << " ms, value " << i;
    }
}

TEST_F(OutputEffectsTest, DelaysBeyondTheHistoryAreHeldInsideIt)
{
    Init(true);
    Config().echo = 1, Config().echoDelai = 30000, Config().echoNiveau = 20000;
    Config().surround = 1, Config().surroundDelai = 30000, Config().surroundNiveau = 10000;
    ChangeParamsEffetsNumeriques(44100, 1);
    for (int c = 0; c < 50; c++) Apply(std::vector<int32_t>(440, 70000 - 1000 * c), true);
    SUCCEED() << "no read outside the ring (the sanitizers watch)";
}

// The smoothing moves each value toward the mean of the smoothed value before it and the value
// after it, the first and last of a chunk kept; in stereo each side on its own: a side's impulse
// does not reach the other one.
TEST_F(OutputEffectsTest, TheSmoothingFollowsEachSideOnItsOwn)
{
    Config().reduction = 1;
    Config().reductionNiveau = 5000;
    const int32_t m = int32_t(5000) * 32767 / 10000;
    auto attendu = [m](std::vector<int32_t> cote) {
        for (size_t i = 1; i + 1 < cote.size(); i++) {
            const int64_t moyenne = (int64_t(cote[i - 1]) + cote[i + 1]) / 2;
            cote[i] += EchelleFX(m, int32_t(moyenne - cote[i]));
        }
        for (int32_t& v : cote) v = int32_t((int64_t(127) * v) >> 8);
        return cote;
    };
    const std::vector<int32_t> gauche = {0, 0, 0, 80000, 0, 0, -30000, 0, 0, 7};
    const std::vector<int32_t> droite = {-40000, 0, 0, 0, 0, 123456, 0, 0, 0, -9};
    Init(true);
    std::vector<int32_t> mix;
    for (size_t i = 0; i < gauche.size(); i++) mix.push_back(gauche[i]), mix.push_back(droite[i]);
    const std::vector<int32_t> sortie = Apply(mix, true);
    std::vector<int32_t> g, d;
    for (size_t i = 0; i < sortie.size(); i += 2) g.push_back(sortie[i]), d.push_back(sortie[i + 1]);
    EXPECT_EQ(g, attendu(gauche));
    EXPECT_EQ(d, attendu(droite));
    EXPECT_EQ(g[2], (int64_t(127) * 19998) >> 8) << "half-way toward the impulse after it";
    Init(false);
    EXPECT_EQ(Apply(gauche, false), attendu(gauche));
}
