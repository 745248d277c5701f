// The formant synthesiser: decibel table, choir set-up, pitch periods, the gain ramp between frames
// and silent frames.
#include "singing/synthesis/klatt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

FrameKlatt Voyelle(int32_t f0Centiemes)
{
    FrameKlatt f = def_pars;
    f.F0 = f0Centiemes;
    f.gainPrecedent = f.gain;
    return f;
}

void Init(int16_t choeur = 1, int16_t detune = 0)
{
    KlattSeedGenerateur(1);
    klatt_global.outputGain = 0.85f;
    klatt_global.openRatio = 60.0f;
    klatt_global.clipping = 0.0f;
    parwave_init(choeur, detune);
}

TEST(FormantSynth, DecibelsConvertSixPerDoublingAndOutOfRangeIsSilence)
{
    struct Cas { float db; float attendu; } cas[] = {
        {0.0f, 0.0f}, {-3.0f, 0.0f}, {87.5f, 0.0f}, {60.0f, 1.2901198f}, {66.0f, 2.5802396f}, {87.0f, 29.192f},
    };
    for (const Cas& c : cas)
        EXPECT_NEAR(KlattDbToLin(c.db), c.attendu, c.attendu * 0.01f + 1e-6f) << c.db;
}

TEST(FormantSynth, ChoirSizeIsClampedAndTheFirstTwoVoicesDetuneSymmetrically)
{
    Init(0);
    EXPECT_EQ(klatt_global.choirSize, 1);
    parwaveChangeChoirSize(25);
    EXPECT_EQ(klatt_global.choirSize, 19);
    Init(2, 100);
    const float f = 100 * 2e-06f + 1e-05f;
    EXPECT_FLOAT_EQ(klatt_global.choirStep[0], -f / 2);
    EXPECT_FLOAT_EQ(klatt_global.choirStep[1], f / 2);
    Init(19, 0);
    for (int i = 2; i < 19; ++i) {
        EXPECT_LE(std::fabs(klatt_global.choirStep[i]), 1e-05f + 1e-9f) << i;
        EXPECT_GE(klatt_global.choirPhase[i], 0.0f);
        EXPECT_LE(klatt_global.choirPhase[i], 1.0f);
    }
}

TEST(FormantSynth, PeriodIsLimitedToTenHertz)
{
    struct Cas { int32_t f0; int32_t T0; } cas[] = {{1000, 4410}, {500, 4410}, {10000, 441}, {44000, 100}};
    for (const Cas& c : cas) {
        Init();
        FrameKlatt f = Voyelle(c.f0);
        pitch_synch_par_reset(&f);
        EXPECT_EQ(klatt_global.T0, c.T0) << c.f0;
        EXPECT_LE(klatt_global.phaseStep, 0x10000) << c.f0;
    }
}

TEST(FormantSynth, ZeroPitchIsASilentFrameThatLeavesAMixAlone)
{
    Init();
    FrameKlatt f = Voyelle(0);
    std::vector<int16_t> mix(kKlattEchantillonsParFrame, 1234);
    parwave(&f, mix.data(), 0);
    for (int16_t s : mix)
        EXPECT_EQ(s, 1234);
    parwave(&f, mix.data(), 1);
    for (int16_t s : mix)
        EXPECT_EQ(s, 0);
}

// The gain moves over the frame from the previous frame's level to this frame's: from silence, the
// i-th sample is i / 44 of what a steady level gives.
TEST(FormantSynth, GainRampsFromThePreviousFrameLevel)
{
    Init();
    FrameKlatt f = Voyelle(20000);
    std::vector<int16_t> out(kKlattEchantillonsParFrame);
    for (int i = 0; i < 20; ++i)
        parwave(&f, out.data(), 1);
    const KlattGlobal avant = klatt_global;
    std::vector<int16_t> stable(kKlattEchantillonsParFrame);
    parwave(&f, stable.data(), 1);
    klatt_global = avant;
    f.gainPrecedent = 0.0f;
    parwave(&f, out.data(), 1);
    for (int i = 0; i < kKlattEchantillonsParFrame; ++i)
        EXPECT_NEAR(out[i], stable[i] * (i / 44.0), 1.5) << i;
}

}  // namespace
