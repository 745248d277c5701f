// The mixer runs the recursive stages of several channels at once (side by side, or in the lanes
// of the processor's vectors where it has them) and the flanger four values at a time: every
// channel must come out exactly as it does alone through the portable loops, values and state,
// from ordinary states to the extremes of every field.
#include "playback/mixer/channel_processing.h"
#include "playback/mixer/wide_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr long kN = 220;
constexpr int kCanaux = 9;  // two groups of four and one left over

struct Canaux {
    std::vector<std::unique_ptr<FXDigitPortee>> c;
    std::vector<std::vector<int32_t>> x;
};

int32_t Tire(std::mt19937& g, bool extreme)
{
    static constexpr int32_t bords[] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, -1};
    if (extreme && g() % 3 == 0) return bords[g() % 4];
    return extreme ? int32_t(g()) : int32_t(g() % 400001) - 200000;
}

// Channels with every field of the three recursive stages drawn at random.
Canaux Tirage(uint32_t graine, bool extreme)
{
    std::mt19937 g(graine);
    Canaux k;
    for (int i = 0; i < kCanaux; i++) {
        auto c = std::make_unique<FXDigitPortee>();
        std::memset(c.get(), 0, sizeof(FXDigitPortee));
        c->indexPortee = int16_t(i);
        c->resOn = 1;
        c->wahOn = uint8_t(i % 2);
        c->wahIndex = int16_t(g() % kPicsWah);
        c->resGain = int16_t(extreme ? int16_t(g()) : int16_t(g() % 100));
        c->resFreq = extreme ? Tire(g, true) : FXCoefFrequence(int32_t(100 + g() % 8000));
        c->resFreqPrec = extreme ? Tire(g, true) : FXCoefFrequence(int32_t(100 + g() % 8000));
        c->resQ = extreme ? Tire(g, true) : FXCoefResonance(int32_t(g() % 100));
        c->resQPrec = extreme ? Tire(g, true) : FXCoefResonance(int32_t(g() % 100));
        c->resX1 = Tire(g, extreme), c->resY = Tire(g, extreme), c->resD = Tire(g, extreme);
        c->distOn = 1, c->distRepli = uint8_t(g() % 2);
        c->distSeuil = extreme ? Tire(g, true) : int32_t(g() % 100000);
        c->distGain = int16_t(extreme ? int16_t(g()) : int16_t(g() % 1024));
        c->distTon = int16_t(extreme ? int16_t(g()) : int16_t(g() % 256));
        c->distZ = Tire(g, extreme);
        c->eqOn = 1;
        // One channel in three with its gain alone.
        const bool gainSeul = g() % 3 == 0;
        c->eqBasse = gainSeul ? 0 : Tire(g, extreme) % 512, c->eqBassePrec = gainSeul ? 0 : Tire(g, extreme) % 512;
        c->eqAigu = gainSeul ? 0 : Tire(g, extreme) % 512, c->eqAiguPrec = gainSeul ? 0 : Tire(g, extreme) % 512;
        c->eqGain = Tire(g, extreme) % 1024, c->eqGainPrec = Tire(g, extreme) % 1024;
        c->eqLimite = extreme ? Tire(g, true) : 524288;
        c->eqBasseZ = Tire(g, extreme), c->eqMoyenne = Tire(g, extreme), c->eqAiguZ = Tire(g, extreme);
        c->eqPrecedent = Tire(g, extreme);
        c->flaOn = 1;
        for (int32_t& v : c->flaLigne) v = Tire(g, extreme);
        c->flaIndex = int16_t(g() % kLigneFlanger);
        c->flaDelai = extreme ? Tire(g, true) : int32_t(g() % (700 << 16));
        c->flaDelaiPrec = extreme ? Tire(g, true) : int32_t(g() % (700 << 16));
        c->flaPuissance = int16_t(extreme ? int16_t(g()) : int16_t(g() % 256));
        std::vector<int32_t> x(kN);
        for (int32_t& v : x) v = Tire(g, extreme);
        k.c.push_back(std::move(c));
        k.x.push_back(std::move(x));
    }
    return k;
}

struct Etape {
    const char* nom;
    std::function<void(const VoieFX*, int, long)> ensemble;
    std::function<void(FXDigitPortee*, int32_t*, long)> seul;
};

}  // namespace

TEST(ChannelLanes, ChannelsProcessedTogetherComeOutAsEachAlone)
{
    const Etape etapes[] = {
        {"resonator", TraiteResonateurs, TraiteResonateur},
        {"distortion", TraiteDistorsions, TraiteDistorsion},
        {"equaliser", TraiteEqualiseurs, TraiteEqualiseur},
        {"flanger",
         [](const VoieFX* v, int nb, long n) {
             for (int k = 0; k < nb; k++) TraiteFlanger(v[k].canal, v[k].x, n);
         },
         TraiteFlanger},
    };
    for (const Etape& e : etapes)
        for (bool extreme : {false, true})
            for (uint32_t graine = 1; graine <= 20; graine++) {
                SCOPED_TRACE(testing::Message() << e.nom << (extreme ? " extreme" : "") << " seed " << graine);
                Canaux ensemble = Tirage(graine, extreme), seuls = Tirage(graine, extreme);
                std::vector<VoieFX> voies;
                for (int i = 0; i < kCanaux; i++) voies.push_back(VoieFX{ensemble.c[size_t(i)].get(), ensemble.x[size_t(i)].data()});
                // Two chunks: the second starts from the state the first left.
                for (int tranche = 0; tranche < 2; tranche++) {
                    e.ensemble(voies.data(), kCanaux, kN);
                    ZvAVX2Coupe = true;
                    for (int i = 0; i < kCanaux; i++) e.seul(seuls.c[size_t(i)].get(), seuls.x[size_t(i)].data(), kN);
                    ZvAVX2Coupe = false;
                }
                for (int i = 0; i < kCanaux; i++) {
                    EXPECT_EQ(seuls.x[size_t(i)], ensemble.x[size_t(i)]) << "channel " << i;
                    EXPECT_EQ(0, std::memcmp(seuls.c[size_t(i)].get(), ensemble.c[size_t(i)].get(), sizeof(FXDigitPortee)))
                        << "state of channel " << i;
                }
            }
}
