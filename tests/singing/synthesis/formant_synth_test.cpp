// The formant synthesiser: decibel table, choir set-up, pitch periods, the gain ramp between frames
// and silent frames.
#include "singing/synthesis/klatt.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/scratch.h"
#include "tests/support/wav_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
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

constexpr double kRate = kKlattFrequenceEchantillon;

// A vowel with its first three formants (Hz) and the default upper ones.
FrameKlatt Voyelle(int32_t f0Centiemes, int32_t F1, int32_t F2, int32_t F3)
{
    FrameKlatt f = Voyelle(f0Centiemes);
    f.F1 = F1;
    f.F2 = F2;
    f.F3 = F3;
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

TEST(FormantSynth, SungFrameTablesConvertCentsAndPercentages)
{
    KlattConstruitTables();
    struct Cas { const float* table; int index; float attendu; } cas[] = {
        {tabPourcentTodB, 0, -42.0f}, {tabPourcentTodB, 50, -6.0f}, {tabPourcentTodB, 100, 0.0f},
        {tabPourcentTodB, 200, 6.0f}, {powTab, 400, 1.0f}, {powTab, 0, 0.7937005f}, {powTab, 799, 1.2591935f},
    };
    for (const Cas& c : cas)
        EXPECT_NEAR(c.table[c.index], c.attendu, 1e-4f) << c.index;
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

// A choir whose pitch stops (a frame without pitch after voiced ones) finishes the period under way
// and falls silent: the period ending inside the frame used to leave a zero period to divide by.
TEST(FormantSynth, ChoirFallsSilentWhenThePitchStops)
{
    Init(3);
    FrameKlatt f = Voyelle(22000);
    std::vector<int16_t> out(kKlattEchantillonsParFrame);
    for (int i = 0; i < 20; ++i)
        parwave(&f, out.data(), 1);
    f.F0 = 0;
    for (int i = 0; i < 200; ++i)
        parwave(&f, out.data(), 1);
    EXPECT_EQ(klatt_global.T0, 0);
    for (int16_t s : out)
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

std::vector<int16_t> Rend(FrameKlatt f, int frames)
{
    std::vector<int16_t> s(size_t(frames) * kKlattEchantillonsParFrame);
    for (int i = 0; i < frames; ++i)
        parwave(&f, s.data() + size_t(i) * kKlattEchantillonsParFrame, 1);
    return s;
}

// A sung vowel written as a WAV file and read back: its pitch is the frame's within a few cents and
// the strongest harmonics near each of F1 and F2 lie within one harmonic spacing of them.
TEST(FormantSynth, SteadyVowelPeaksAtItsFormantsAndSingsItsPitch)
{
    struct Cas { const char* voyelle; double f0; int32_t F1, F2, F3; } cas[] = {
        {"a", 110.0, 730, 1090, 2440},
        {"i", 196.0, 270, 2290, 3010},
        {"u", 130.81, 300, 870, 2240},
        {"a", 261.63, 730, 1090, 2440},
        {"e", 440.0, 530, 1840, 2480},
        {"o", 659.26, 570, 840, 2410},
    };
    ScratchFolder dossier;
    for (const Cas& c : cas) {
        Init();
        const std::vector<int16_t> rendu = Rend(Voyelle(int32_t(std::lround(c.f0 * 100)), c.F1, c.F2, c.F3), 1000);
        const std::string chemin = dossier.file(std::string(c.voyelle) + ".wav");
        ASSERT_TRUE(EcritWavMono(chemin, rendu, kKlattFrequenceEchantillon));
        const WavContents wav = ReadWav(chemin);
        ASSERT_TRUE(wav.ok);
        std::vector<int16_t> s(wav.samples.begin(), wav.samples.end());
        EXPECT_GT(WavPeak(wav), 1000) << c.voyelle;
        EXPECT_LT(WavPeak(wav), 32767) << c.voyelle << ": a default vowel does not clip";

        const double f0 = PitchAutocorrelation(s, 4410, 8820, kRate, 80, 1000);
        EXPECT_NEAR(Cents(f0, c.f0), 0.0, 3.0) << c.voyelle << " sang " << f0 << " Hz";

        if (c.f0 > 200)
            continue;  // too few harmonics to place a formant within one spacing
        // The harmonics' amplitudes (index 0 is silence), and a local peak of them near each formant.
        std::vector<double> a(1, 0.0);
        for (int h = 1; h * c.f0 < 5000; ++h)
            a.push_back(AmplitudeFrequence(s, 4410, 22050, h * c.f0, kRate));
        a.push_back(0.0);
        for (int32_t formant : {c.F1, c.F2}) {
            double proche = 1e9;
            for (size_t h = 1; h + 1 < a.size(); ++h)
                if (a[h] > a[h - 1] && a[h] > a[h + 1])
                    proche = std::min(proche, std::fabs(double(h) * c.f0 - formant));
            EXPECT_LE(proche, c.f0) << c.voyelle << ": no spectral peak within one harmonic of " << formant;
        }
    }
}

// A choir sums detuned copies of the voice: its level follows the square root of the singers over
// the divider table (on average over the choir's random phases: eight seeds, within 1.5 dB), and
// each partial is spread over a band instead of one line.
TEST(FormantSynth, ChoirSpreadsThePartialsAtTheDividersLevel)
{
    const FrameKlatt f = Voyelle(20000, 730, 1090, 2440);
    Init(1);
    const std::vector<int16_t> solo = Rend(f, 1000);
    const double rmsSolo = [&] {
        double e = 0;
        for (int16_t v : solo) e += double(v) * v;
        return std::sqrt(e / double(solo.size()));
    }();
    // The part of the 5th harmonic's energy found on its exact line, against its +-20 Hz band.
    auto Concentration = [](const std::vector<int16_t>& s) {
        const double ligne = AmplitudeFrequence(s, 0, 44100, 1000.0, kRate);
        double bande = 0;
        for (double f = 980; f <= 1020; f += 1) bande += std::pow(AmplitudeFrequence(s, 0, 44100, f, kRate), 2);
        return ligne * ligne / bande;
    };
    const double concentrationSolo = Concentration(solo);
    for (int16_t taille : {4, 9, 19}) {
        double puissance = 0;
        double concentration = 0;
        for (uint32_t graine = 1; graine <= 8; ++graine) {
            Init(taille, 0);
            KlattSeedGenerateur(graine);
            parwave_init(taille, 0);
            const std::vector<int16_t> choeur = Rend(f, 1000);
            double e = 0;
            for (int16_t v : choeur) e += double(v) * v;
            puissance += e / double(choeur.size()) / 8;
            if (graine == 1)
                concentration = Concentration(choeur);
        }
        const double attendu = std::sqrt(double(taille)) / tabDiviseurChoir[taille];
        EXPECT_NEAR(10 * std::log10(puissance) - 20 * std::log10(rmsSolo), 20 * std::log10(attendu), 1.5) << taille;
        EXPECT_LT(concentration, 0.5 * concentrationSolo) << taille;
    }
}

// Silence after a loud vowel ends in exact zeros: the filters' memories are flushed instead of
// decaying through denormal numbers.
TEST(FormantSynth, SilenceAfterAVowelFlushesTheFiltersToZero)
{
    Init(3);
    FrameKlatt f = Voyelle(22000, 730, 1090, 2440);
    Rend(f, 50);
    f.AV = 0;
    const std::vector<int16_t> silence = Rend(f, 2000);
    for (size_t i = silence.size() - 4400; i < silence.size(); ++i)
        ASSERT_EQ(silence[i], 0) << i;
    // The cascade filters run on and hold exact zeros; the parallel ones, switched off once their
    // memory fell below audibility, keep it frozen. Nothing is left subnormal.
    for (int i = 0; i < 12; ++i) {
        const ResonateurKlatt& r = klatt_global.resonateurs[i];
        if (i >= 6) {
            EXPECT_EQ(r.p1, 0.0f) << i;
            EXPECT_EQ(r.p2, 0.0f) << i;
        } else {
            EXPECT_EQ(r.actif, 0) << i;
        }
        EXPECT_NE(std::fpclassify(r.p1), FP_SUBNORMAL) << i;
        EXPECT_NE(std::fpclassify(r.p2), FP_SUBNORMAL) << i;
    }
}

// A second voice adds into the first's samples, saturating at the 16-bit limits; a hostile frame
// (every level at its top) stays within them too.
TEST(FormantSynth, MixSaturatesAtSixteenBits)
{
    Init();
    FrameKlatt f = Voyelle(22000, 730, 1090, 2440);
    Rend(f, 20);
    const KlattGlobal avant = klatt_global;
    const std::vector<int16_t> solo = Rend(f, 10);
    klatt_global = avant;
    std::vector<int16_t> mix(solo.size(), 30000);
    for (size_t i = 0; i < 10; ++i)
        parwave(&f, mix.data() + i * kKlattEchantillonsParFrame, 0);
    bool sature = false;
    for (size_t i = 0; i < mix.size(); ++i) {
        EXPECT_EQ(mix[i], std::clamp(30000 + solo[i], -32768, 32767)) << i;
        sature |= mix[i] == 32767;
    }
    EXPECT_TRUE(sature);

    FrameKlatt fort = f;
    fort.AV = fort.AVp = fort.ASP = fort.AF = 87;
    fort.A1 = fort.A2 = fort.A3 = fort.A4 = fort.A5 = fort.A6 = 87;
    fort.gain = fort.gainPrecedent = 87.0f;
    fort.B1 = fort.B1p = 1;
    const std::vector<int16_t> crie = Rend(fort, 100);
    EXPECT_EQ(*std::max_element(crie.begin(), crie.end()), 32767);
    EXPECT_EQ(*std::min_element(crie.begin(), crie.end()), -32768);
}

}  // namespace
