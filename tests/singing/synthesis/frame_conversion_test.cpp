// Spoken-to-sung frame conversion: the pitch under the master tune, the drift coefficients, the
// amplitude rule with the velocity range, the note envelope, vibrato measured from the pitch
// track, and jitter repeatable with a seed.
#include "playback/output/audio_output.h"
#include "singing/singer/singer_params.h"
#include "singing/synthesis/frame_conversion.h"
#include "singing/synthesis/klatt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class FrameConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        KlattConstruitTables();
        SetDefautVoixParam(&p);
        p.F0_Jitter_max = p.F1_Jitter_max = p.F2_Jitter_max = p.volume_Jitter_max = 0.0f;
        p.etatDrift = -1.0f;
        diapasonAvant = GlobalDigitParam.diapason;
        GlobalDigitParam.diapason = 4400;
        klatt_global.derniereFrequence = -1.0f;
        klatt_global.framesDepuisHauteur = 0;
        klatt_global.profondeurRoulement = 0.0f;
        SeedConversionChant(1);
    }
    void TearDown() override { GlobalDigitParam.diapason = diapasonAvant; }
    FrameKlatt Frame()
    {
        FrameKlatt f = def_pars;
        f.AV = f.AVp = 60;
        f.F2 = 1200;
        f.F3 = 2500;
        f.RL = 0.0f;
        f.gain = 55.0f;
        return f;
    }
    // The pitch track of n frames of one held note.
    std::vector<float> Piste(float hz, int n, const EffetNoteChant& vibrato = {})
    {
        std::vector<float> r;
        for (int i = 0; i < n; i++) {
            FrameKlatt f = Frame();
            FrameParleToChant(hz, 100.0f, nullptr, &p, &f, 0, vibrato, EffetNoteChant{});
            r.push_back(float(f.F0));
        }
        return r;
    }
    VoixParam p;
    int16_t diapasonAvant = 0;
};

TEST_F(FrameConversion, PitchUnderTheMasterTune)
{
    std::vector<float> t = Piste(440.0f, 1);
    EXPECT_EQ(t[0], 44000.0f);
    GlobalDigitParam.diapason = 4320;
    p.etatDrift = -1.0f;
    klatt_global.derniereFrequence = -1.0f;
    t = Piste(440.0f, 1);
    EXPECT_NEAR(t[0], 43200.0f, 1.0f);
}

TEST_F(FrameConversion, DriftCoefficients)
{
    p.F0_Drift_pourcentNoteStableMontee = 10.0f;
    p.F0_Drift_pourcentNoteStableDescente = 10.0f;
    p.F0_Drift_minDuree = 20.0f;
    p.F0_Drift_maxDuree = 80.0f;
    struct {
        int32_t ms;
        int32_t glisse;
        float frames;
        float residuel;
    } const kCas[] = {{1000, -1, 80.0f, 0.5f}, {100, -1, 20.0f, 0.5f}, {500, -1, 50.0f, 0.5f}, {1000, 10, 100.0f, 20.0f}};
    for (const auto& c : kCas) {
        p.dureeNoteCache = -1;
        CalculeParamDrift(&p, c.ms, c.glisse);
        const float attendu = 1.0f - float(std::exp(std::log(c.residuel / 100.0) / c.frames));
        EXPECT_NEAR(p.coeffDriftMontee, attendu, 1e-6f) << c.ms;
        EXPECT_NEAR(p.coeffDriftDescente, attendu, 1e-6f) << c.ms;
        // After that many frames only the residual share of the distance is left.
        EXPECT_NEAR(std::pow(1.0 - p.coeffDriftMontee, c.frames), c.residuel / 100.0, 1e-4) << c.ms;
    }
    // The glide from 220 Hz up to 440 Hz over the rise.
    p.dureeNoteCache = -1;
    CalculeParamDrift(&p, 1000, -1);
    p.etatDrift = 22000.0f;
    std::vector<float> t = Piste(440.0f, 81);
    EXPECT_GT(t[0], 22000.0f);
    EXPECT_LT(t[40], 44000.0f * 0.99f);
    EXPECT_GT(t[80], 44000.0f - 0.006f * 22000.0f);
}

// The level: 50 % is 6 dB down, 0 % 42 dB down (never below 0); the velocity lowers the
// envelope's value within the singer's velocity range.
TEST_F(FrameConversion, AmplitudeAndVelocityRange)
{
    struct {
        float amplitude;
        int32_t av;
    } const kCas[] = {{100.0f, 60}, {50.0f, 54}, {25.0f, 48}, {200.0f, 66}, {0.0f, 18}};
    for (const auto& c : kCas) {
        FrameKlatt f = Frame();
        FrameParleToChant(440.0f, c.amplitude, nullptr, &p, &f, 0, {}, {});
        EXPECT_EQ(f.AV, c.av) << c.amplitude;
        EXPECT_EQ(f.AVp, c.av) << c.amplitude;
        EXPECT_EQ(f.gainSpectral, c.amplitude);
    }
    FrameKlatt f = Frame();
    f.AV = 30;
    FrameParleToChant(440.0f, 0.0f, nullptr, &p, &f, 0, {}, {});
    EXPECT_EQ(f.AV, 0);

    struct {
        float range;
        float velocite;
        float facteur;
    } const kVel[] = {{16.0f, 100.0f, 1.0f}, {16.0f, 50.0f, 0.92f}, {100.0f, 50.0f, 0.5f}, {0.0f, 10.0f, 1.0f},
                      {100.0f, 0.0f, 0.0f}};
    for (const auto& c : kVel) {
        p.RangeVelociteNotes = c.range;
        EnveloppeChant e;
        InitEnveloppeChant(&e, &p);
        e.framesGroupe = 1000;
        float a = 0, h = 0;
        GetChantAccentuation(c.velocite, &e, &p, 0, true, &a, &h);
        EXPECT_NEAR(a, e.valeur * c.facteur, 1e-4f) << c.range << " " << c.velocite;
        EXPECT_EQ(h, 1.0f);
    }
    EnveloppeChant e;
    InitEnveloppeChant(&e, &p);
    float a = 0, h = 0;
    p.PitchAttaque = -0.3f;
    GetChantAccentuation(100.0f, &e, &p, 0, false, &a, &h);
    EXPECT_NEAR(h, std::pow(2.0f, -0.3f / 12.0f), 1e-6f);
}

// A consonant then a vowel: the envelope climbs to the consonant level, restarts its attack
// toward the maximum when the vowel comes, decays to the sustain level and releases to the weak
// level over the group's last R frames.
TEST_F(FrameConversion, TheNoteEnvelope)
{
    EnveloppeChant e;
    InitEnveloppeChant(&e, &p);
    e.framesGroupe = 400;
    const int32_t R = int32_t((p.enveloppe_relache - 5.0f) * 0.0051282053f * 400.0f);
    float a = 0, h = 0;
    std::vector<float> v;
    for (int i = 0; i < 400; i++) {
        GetChantAccentuation(100.0f, &e, &p, i < 30 ? 1 : 0, true, &a, &h);
        v.push_back(e.valeur);
    }
    EXPECT_FLOAT_EQ(v[29], 2.0f * p.enveloppe_coeff_consonne);
    float haut = 0;
    for (int i = 30; i < 200; i++) haut = std::max(haut, v[size_t(i)]);
    EXPECT_FLOAT_EQ(haut, 2.0f * p.enveloppe_coeff_max);
    EXPECT_FLOAT_EQ(v[400 - R - 2], 2.0f * p.enveloppe_coeff_sustain);
    EXPECT_LT(v[399], v[400 - R - 2]);
    EXPECT_NEAR(v[399], 2.0f * p.enveloppe_coeff_weak, 1.0f);
}

// The singer's vibrato: none before its delay, full depth once risen; its rate and depth measured
// from the pitch track. A note's own vibrato record takes its place.
TEST_F(FrameConversion, VibratoFromThePitchTrack)
{
    p.F0_Vibrato_delaiAvantVibrato = 300.0f;
    p.F0_Vibrato_dureeMonteeVibrato = 200.0f;
    p.F0_Vibrato_freqMinVibrato = 6.0f;
    p.F0_Vibrato_ratioVibratoFrequence = 0.0f;
    p.F0_Vibrato_puissanceVibrato = 50.0f;
    p.F0_Vibrato_ratioPuissanceFrequenceVibrato = 0.0f;
    std::vector<float> t = Piste(440.0f, 2000);
    for (int i = 0; i <= 300; i++) ASSERT_EQ(t[size_t(i)], 44000.0f) << i;
    float maxCents = 0;
    int croisements = 0;
    for (size_t i = 500; i < t.size(); i++) {
        maxCents = std::max(maxCents, float(1200.0 * std::log2(t[i] / 44000.0)));
        if (i > 500 && t[i - 1] < 44000.0f && t[i] >= 44000.0f) croisements++;
    }
    // depth: 2^(50 x 0.02 / 12) - 1 is one semitone up at the peak.
    EXPECT_NEAR(maxCents, 100.0f, 1.0f);
    // rate: 6 x 0.0062831854 radians a frame, a cycle every 166.7 frames.
    EXPECT_NEAR(float(croisements), 1500.0f / (2.0f * 3.14159265f / (6.0f * 0.0062831854f)), 1.0f);
    float avantMontee = 0;
    for (int i = 301; i < 400; i++)
        avantMontee = std::max(avantMontee, float(1200.0 * std::log2(t[size_t(i)] / 44000.0)));
    EXPECT_LT(avantMontee, maxCents * 0.55f);

    // A note's vibrato: delay 30 (300 frames), rise 20 (200), period 100 (a cycle in 100 / 100 x
    // 2 pi / 0.0062831854 frames), depth 200 cents peak to peak.
    klatt_global.derniereFrequence = -1.0f;
    p.etatDrift = -1.0f;
    EffetNoteChant note = {30, 20, 100, 200};
    t = Piste(440.0f, 2000, note);
    for (int i = 0; i <= 300; i++) ASSERT_EQ(t[size_t(i)], 44000.0f) << i;
    maxCents = 0;
    for (size_t i = 500; i < t.size(); i++) maxCents = std::max(maxCents, float(1200.0 * std::log2(t[i] / 44000.0)));
    // half of 2^(200 / 1200) - 1 up at the peak
    EXPECT_NEAR(maxCents, 1200.0 * std::log2(1.0 + 0.5 * (std::pow(2.0, 200.0 / 1200.0) - 1.0)), 1.0);
}

// Jitter: a seeded generator, the same track for the same seed, another for another; within the
// singer's maximum.
TEST_F(FrameConversion, JitterRepeatableWithASeed)
{
    p.F0_Jitter_max = 20.0f;
    p.F0_Jitter_vitesse = 10.0f;
    p.F1_Jitter_max = 30.0f;
    p.F1_Jitter_vitesse = 10.0f;
    auto Trace = [&](uint32_t graine) {
        SeedConversionChant(graine);
        p.etatJitterF0 = p.etatJitterF1 = 0.0f;
        p.etatDrift = -1.0f;
        klatt_global.derniereFrequence = -1.0f;
        std::vector<int32_t> r;
        for (int i = 0; i < 200; i++) {
            FrameKlatt f = Frame();
            FrameParleToChant(220.0f, 100.0f, nullptr, &p, &f, 0, {}, {});
            r.push_back(f.F0);
            r.push_back(f.F2);
        }
        return r;
    };
    const std::vector<int32_t> a = Trace(7), b = Trace(7), c = Trace(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    for (size_t i = 0; i < a.size(); i += 2) {
        EXPECT_LE(std::fabs(1200.0 * std::log2(a[i] / 22000.0)), 21.0);
        EXPECT_LE(std::fabs(1200.0 * std::log2(a[i + 1] / 1200.0)), 31.0);
    }
}

}  // namespace
