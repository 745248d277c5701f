// The spectral synthesiser: additive partials from a spectrum, morphing, the frequency warp, the
// fragments' spectrum positions, the breath between phrases, and spectra whose sizes do not match
// the 256 bins it works on.
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"
#include "singing/synthesis/klatt.h"
#include "singing/synthesis/spectral.h"
#include "tests/support/audio_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr double kRate = kKlattFrequenceEchantillon;
constexpr double kHzParBin = 44100.0 / 512.0;

// A spectral fragment owning exactly the block it is given, so that a read past it is caught
// under the address sanitizer.
struct FragmentTest {
    Fragment f;
    std::unique_ptr<float[]> bloc;
    FragmentTest(int16_t nb, int16_t taille, int32_t type = 0, const char* id = "a")
    {
        std::memset(&f, 0, sizeof f);
        std::snprintf(f.ID, sizeof f.ID, "%s", id);
        f.TypeFrag = type;
        f.FragFormant = 0;
        f.Poids = 10;
        f.spectral.NbSpectre = nb;
        f.spectral.TailleSpectre = taille;
        f.spectral.StepLength = 256;
        f.spectral.PowerStart = f.spectral.PowerMax = 100.0f;
        f.spectral.BeginTrans = f.spectral.EndTrans = 5;
        bloc.reset(new float[size_t(nb) * size_t(taille)]());
        f.spectral.spectres = bloc.get();
        f.spectral.valeursAllouees = int32_t(nb) * taille;
    }
    float* Spectre(int i) { return bloc.get() + size_t(i) * size_t(f.spectral.TailleSpectre); }
};

// A spectral envelope with resonances at the given frequencies over a falling floor, at the level
// of a recorded voice's magnitude spectra.
void Enveloppe(float* s, int bins, std::initializer_list<double> formants)
{
    for (int i = 0; i < bins; ++i) {
        const double hz = i * kHzParBin;
        double v = 2e4 / (1.0 + hz / 1000.0);
        for (double f : formants) v += 4e5 / (1.0 + std::pow((hz - f) / 60.0, 2));
        s[i] = float(v);
    }
}

VoixParam Voix()
{
    VoixParam v = VoixParamDefaut();
    v.F1_Jitter_max = v.F2_Jitter_max = 0.0f;
    return v;
}

EtatTimbrex EtatNeuf()
{
    EtatTimbrex e;
    std::memset(&e, 0, sizeof e);
    return e;
}

std::vector<int16_t> RendSpectre(float pitch, const float* s, int bins, EtatTimbrex* e, const VoixParam& v, int frames)
{
    std::vector<int16_t> out(size_t(frames) * kKlattEchantillonsParFrame);
    for (int i = 0; i < frames; ++i)
        GenerateSamplesFromSpectre(pitch, 0.5f, 0.0f, &v, e, s, bins, out.data() + size_t(i) * kKlattEchantillonsParFrame,
                                   kKlattEchantillonsParFrame, 1);
    return out;
}

TEST(SpectralSynth, MorphingMixesTwoSpectraAtTheirPowers)
{
    const float a[3] = {1, 2, 3}, b[3] = {10, 20, 30};
    struct Cas { float gA, gB, t; float attendu0; } cas[] = {
        {100, 100, 0.0f, 1}, {100, 100, 1.0f, 10}, {100, 100, 0.5f, 5.5f}, {50, 200, 0.5f, 10.25f}, {0.5f, 100, 0.5f, 5},
    };
    for (const Cas& c : cas) {
        float out[3];
        MorpheSpectres(a, c.gA, b, c.gB, 3, out, c.t);
        EXPECT_FLOAT_EQ(out[0], c.attendu0) << c.gA << " " << c.gB << " " << c.t;
        EXPECT_FLOAT_EQ(out[2], 3 * c.attendu0);
    }
}

// A 200 Hz voice sums the partials up to 15000 Hz, sings its pitch and its spectrum's peaks.
TEST(SpectralSynth, PartialsFollowThePitchAndTheSpectrum)
{
    TimbrexSeedGenerateur(1);
    const VoixParam v = Voix();
    float s[256];
    Enveloppe(s, 256, {700, 1200});
    for (double f0 : {150.0, 200.0, 330.0}) {
        EtatTimbrex e = EtatNeuf();
        const std::vector<int16_t> rendu = RendSpectre(float(f0), s, 256, &e, v, 600);
        const int partiels = int(std::count_if(e.amplitude, e.amplitude + kTimbrexPartiels, [](float a) { return a != 0; }));
        // Those up to 15000 Hz, the last one in or out by its frequency jitter.
        EXPECT_NEAR(partiels, 15000 / f0, 1.0) << f0;
        const double mesure = PitchAutocorrelation(rendu, 4410, 8820, kRate, 80, f0 * 1.5);
        EXPECT_NEAR(Cents(mesure, f0), 0.0, 5.0) << f0 << " sang " << mesure;
        if (f0 > 200)
            continue;
        std::vector<double> a(1, 0.0);
        for (int h = 1; h * f0 < 3000; ++h) a.push_back(AmplitudeFrequence(rendu, 4410, 17640, h * f0, kRate));
        a.push_back(0.0);
        for (double formant : {700.0, 1200.0}) {
            double proche = 1e9;
            for (size_t h = 1; h + 1 < a.size(); ++h)
                if (a[h] > a[h - 1] && a[h] > a[h + 1]) proche = std::min(proche, std::fabs(double(h) * f0 - formant));
            EXPECT_LE(proche, f0) << f0 << ": no peak near " << formant;
        }
    }
}

TEST(SpectralSynth, ZeroSpectrumIsSilenceAndLeavesAMixAlone)
{
    const VoixParam v = Voix();
    EtatTimbrex e = EtatNeuf();
    const float zero[256] = {};
    std::vector<int16_t> mix(kKlattEchantillonsParFrame, -777);
    GenerateSamplesFromSpectre(200.0f, 0.5f, 0.0f, &v, &e, zero, 256, mix.data(), kKlattEchantillonsParFrame, 0);
    for (int16_t x : mix) EXPECT_EQ(x, -777);
    GenerateSamplesFromSpectre(200.0f, 0.5f, 0.0f, &v, &e, zero, 256, mix.data(), kKlattEchantillonsParFrame, 1);
    for (int16_t x : mix) EXPECT_EQ(x, 0);
}

// The same seed sings the same samples; the jitter of the partials comes from the generator.
TEST(SpectralSynth, RenderIsRepeatableWithASeed)
{
    const VoixParam v = Voix();
    float s[256];
    Enveloppe(s, 256, {700, 1200});
    auto Rendu = [&](uint32_t graine) {
        TimbrexSeedGenerateur(graine);
        EtatTimbrex e = EtatNeuf();
        return RendSpectre(220.0f, s, 256, &e, v, 50);
    };
    EXPECT_EQ(Rendu(7), Rendu(7));
    EXPECT_NE(Rendu(7), Rendu(8));
}

// The warp moves the formant regions to the singer's scales: unit scales leave the spectrum as it
// is; F2 raised by 20 % moves a peak at 1500 Hz to 1800 Hz.
TEST(SpectralSynth, FrequencyWarpMovesFormantsToTheSingersScales)
{
    float s[256], out[256];
    Enveloppe(s, 256, {1500});
    VoixParam v = Voix();
    DeformeSpectre(1.0f, &v, s, out, 256);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(out[i], s[i], 1e-3f * s[i]) << i;
    struct Cas { float coeff; double attendu; } cas[] = {{1.2f, 1800}, {0.8f, 1200}};
    for (const Cas& c : cas) {
        v.coeffF2 = c.coeff;
        DeformeSpectre(1.0f, &v, s, out, 256);
        const int pic = int(std::max_element(out + 5, out + 40) - out);
        EXPECT_NEAR(pic * kHzParBin, c.attendu, kHzParBin) << c.coeff;
        EXPECT_FLOAT_EQ(out[255], s[255]) << "the top is not moved";
    }
    // Hostile scales (0, negative, huge) keep the points in order and the output finite.
    for (float c : {0.0f, -3.0f, 1e9f}) {
        v.coeffF1 = v.coeffF2 = v.coeffF3 = v.coeffF4 = v.coeffF5 = c;
        DeformeSpectre(1.0f, &v, s, out, 256);
        for (float x : out) ASSERT_TRUE(std::isfinite(x)) << c;
    }
}

// A vowel fragment's spectra are read in proportion to the frame; other kinds step StepLength
// samples a spectrum and run back and forth past the end (kind 3 holds the last); StepLength 0
// reads as 256 and is written back.
TEST(SpectralSynth, FragmentPositionFollowsItsKind)
{
    const VoixParam v = Voix();
    klatt_global.outputGain = 1.0f;
    struct Cas { int32_t type; int32_t frame, frames; int spectreAttendu; } cas[] = {
        {0, 0, 40, 0}, {0, 20, 40, 2}, {0, 39, 40, 3},
        {1, 0, 40, 0}, {1, 6, 40, 1}, {1, 24, 40, 3}, {1, 30, 40, 2}, {1, 47, 40, 1},
        {3, 30, 40, 3},
    };
    for (const Cas& c : cas) {
        // Spectrum i holds a single line at bin 10 + 5 i: where the output's energy lies says which
        // one was read.
        FragmentTest frag(4, 256, c.type);
        frag.f.spectral.StepLength = 0;
        for (int i = 0; i < 4; ++i) frag.Spectre(i)[10 + 5 * i] = 2e7f;
        EtatTimbrex e = EtatNeuf();
        std::vector<int16_t> out(44 * 40);
        for (int k = 0; k < 40; ++k)
            TimbrexGenerate(kHzParBin, 1.0f, nullptr, &v, &e, &frag.f, -1, nullptr, -1, c.frame, c.frames, 0, -1.0f,
                            out.data() + 44 * k, 44, 1);
        EXPECT_EQ(frag.f.spectral.StepLength, c.type == 0 ? 0 : 256);
        int meilleur = -1;
        double max = 0;
        for (int i = 0; i < 4; ++i) {
            const double a = AmplitudeFrequence(out, 880, 880, (10 + 5 * i) * kHzParBin, kRate);
            if (a > max) max = a, meilleur = i;
        }
        EXPECT_EQ(meilleur, c.spectreAttendu) << "kind " << c.type << " frame " << c.frame;
    }
}

// A rest shorter than half the breath is silence; up to one and a half breaths it is all breath;
// a longer one is silence, then one and a half breaths.
TEST(SpectralSynth, RestDividesIntoSilenceAndBreath)
{
    FragmentTest asp(11, 256, 1, "ASP");  // 11 x 256 / 44 = 64 frames
    FragmentTest a(2, 256, 0, "a");
    Fragment frags[2] = {a.f, asp.f};
    VoixChanteur voix{};
    voix.nbFragments = 2;
    voix.fragments = frags;
    struct Cas { int32_t frames, silence, souffle; } cas[] = {{20, 20, 0}, {32, 32, 0}, {33, 0, 33}, {96, 0, 96}, {200, 104, 96}};
    for (const Cas& c : cas) {
        const PartageSilence p = TimbrexPartageSilence(&voix, c.frames);
        EXPECT_EQ(p.framesSilence, c.silence) << c.frames;
        EXPECT_EQ(p.framesSouffle, c.souffle) << c.frames;
        EXPECT_EQ(p.fragmentSouffle, c.souffle ? 1 : -1);
    }
    voix.nbFragments = 1;
    EXPECT_EQ(TimbrexPartageSilence(&voix, 200).framesSouffle, 0) << "no breath without ASP";
}

TEST(SpectralSynth, SecondBreathWithinFiveSecondsIsQuieterByTheDistance)
{
    EtatTimbrex e = EtatNeuf();
    TimbrexNiveauSouffle(&e, 0);
    EXPECT_NEAR(TimbrexNiveauSouffle(&e, 110250), 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(TimbrexNiveauSouffle(&e, 110250 + 300000), 1.0f);
}

// Spectra whose sizes do not fit: one spectrum alone (no second to morph with), rows wider than
// 256 bins, rows restated past the block, a breath read at 512 bins. Nothing is read past a block
// (the address sanitizer checks), and the sound is what the block holds.
TEST(SpectralSynth, SpectraOfAnySizeAreReadWithinTheirBlock)
{
    const VoixParam v = Voix();
    klatt_global.outputGain = 1.7f;
    struct Cas { int16_t nb, taille; int16_t nbAnnonce; } cas[] = {{1, 256, 1}, {1, 40, 1}, {2, 300, 2}, {3, 512, 3}, {2, 256, 9}};
    for (const Cas& c : cas) {
        FragmentTest asp(c.nb, c.taille, 1, "ASP");
        for (int r = 0; r < c.nb; ++r) Enveloppe(asp.Spectre(r), c.taille, {500, 1500});
        asp.f.spectral.NbSpectre = c.nbAnnonce;
        Fragment frags[1] = {asp.f};
        VoixChanteur voix{};
        voix.nbFragments = 1;
        voix.fragments = frags;
        EtatTimbrex e = EtatNeuf();
        std::vector<int16_t> out(44 * 20);
        for (int i = 0; i < 20; ++i) TimbrexSouffleFrame(&voix, 0, &v, &e, 200.0f, 1.0f, i, 20, out.data() + 44 * i);
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 0) << c.nb << "x" << c.taille;
        for (int i = 0; i < 20; ++i)
            TimbrexGenerate(200.0f, 50.0f, &voix, &v, &e, &frags[0], 0, &frags[0], 0, i, 20, 0, -1.0f, out.data() + 44 * i, 44, 1);
        std::vector<int16_t> large(44);
        GenerateSamplesFromSpectre(200.0f, 256.0f, 5.0f, &v, &e, asp.Spectre(0), std::min<int>(c.taille, 512), large.data(), 44, 1);
    }
}

}  // namespace
