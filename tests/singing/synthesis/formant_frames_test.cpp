// Phoneme elements to formant frames: the transitions between fragments, the tracks' ramps, the
// note cursor's pitch and velocity, the singing formant, the frames a call renders and the sound
// of a sung vowel element.
#include "singing/language/phoneme_elements.h"
#include "singing/language/syllables.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"
#include "singing/synthesis/frames.h"
#include "singing/synthesis/klatt.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/scratch.h"
#include "tests/support/wav_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kRate = kKlattFrequenceEchantillon;

// A formant fragment with steady values and the same ramp settings on every track.
Fragment FragmentFormant(const char* id, int32_t poids, std::initializer_list<float> valeurs)
{
    Fragment f;
    std::memset(&f, 0, sizeof f);
    std::snprintf(f.ID, sizeof f.ID, "%s", id);
    f.Poids = poids;
    f.FragFormant = 1;
    int k = 0;
    for (float v : valeurs) f.piste[k++].Val = v;
    for (PisteFragment& p : f.piste) {
        p.RaAv = 50;
        p.RaAp = 25;
        p.DurTAv = 1.0f;
        p.DutTDeb = 2.0f;
        p.DurTFi = 3.0f;
        p.DurTAp = 4.0f;
    }
    return f;
}

// F1..F6, B1..B6, A1..A6, AV, RL, ASP, AF.
Fragment VoyelleA()
{
    return FragmentFormant("a", 10, {730, 1090, 2440, 3300, 3750, 4900, 60, 90, 150, 200, 200, 500, 50, 45, 40, 30, 25, 20, 60, 0, 0, 0});
}
Fragment VoyelleI()
{
    return FragmentFormant("i", 5, {270, 2290, 3010, 3300, 3750, 4900, 60, 90, 150, 200, 200, 500, 50, 45, 40, 30, 25, 20, 60, 0, 0, 0});
}

NoteChanson Note(float hz, int32_t ms, int8_t v0, int8_t v1, int8_t v2)
{
    NoteChanson n;
    std::memset(&n, 0, sizeof n);
    n.nbVoix = 1;
    n.dureeMs = ms;
    n.frequence[0] = hz;
    n.velocite[0][0] = v0;
    n.velocite[0][1] = v1;
    n.velocite[0][2] = v2;
    return n;
}

ElementPhoneme Element(int16_t fragment, int32_t frames, int32_t groupe, NoteChanson* notes, int16_t nbNotes)
{
    ElementPhoneme e;
    std::memset(&e, 0, sizeof e);
    e.fragment = fragment;
    e.fragmentTransition = -1;
    e.demiPrecedent = -1;
    e.longueur = frames;
    e.groupe = groupe;
    e.notes = notes;
    e.nbNotes = nbNotes;
    e.etirement = 1.0f;
    return e;
}

TEST(FormantFrames, TransitionsTakeTheirModesLengthsAndValues)
{
    const Fragment a = VoyelleA(), b = VoyelleI();
    struct Cas { float ratio; int32_t surcharge; short mode; float longueur; float valeurF1; } cas[] = {
        // ratio 1 or more: 10 frames a unit; values drawn toward B by RaAv (start) or RaAp (end).
        {1.0f, 0, 0, 10.0f, 500.0f}, {2.0f, 0, 1, 20.0f, 500.0f}, {1.0f, 0, 2, 30.0f, 615.0f}, {1.0f, 0, 3, 40.0f, 615.0f},
        // ratio 0: 0.15 of the unit; an override replaces mode 0's length.
        {0.0f, 0, 1, 3.0f, 500.0f}, {0.5f, 7, 0, 7.0f, 500.0f},
    };
    for (const Cas& c : cas) {
        TransitionFrame t;
        std::memset(&t, 0, sizeof t);
        set_trans(c.ratio, c.surcharge, &a, &b, c.mode, &t);
        EXPECT_NEAR(t.longueur[PRM_F1], c.longueur, 1e-4f) << c.mode << " " << c.ratio;
        EXPECT_NEAR(t.valeur[PRM_F1], c.valeurF1, 1e-3f) << c.mode;
    }
    // A length of 0 keeps the fragment's own value; a spectral fragment gets no transition.
    Fragment z = a;
    for (PisteFragment& p : z.piste) p.DutTDeb = 0;
    TransitionFrame t;
    set_trans(1.0f, 0, &z, &b, 1, &t);
    EXPECT_EQ(t.valeur[PRM_F1], 730.0f);
    EXPECT_EQ(t.longueur[PRM_F1], 0.0f);
    Fragment s = b;
    s.FragFormant = 0;
    std::memset(&t, 0x55, sizeof t);
    const TransitionFrame avant = t;
    set_trans(1.0f, 0, &a, &s, 1, &t);
    EXPECT_EQ(std::memcmp(&t, &avant, sizeof t), 0);
}

TEST(FormantFrames, TracksRampInAndOutAndCrossWhenTheRampsOverlap)
{
    struct Cas { float ti, to; int32_t j, n; float attendu; } cas[] = {
        {10, 10, 0, 100, 0.0f}, {10, 10, 5, 100, 50.0f}, {10, 10, 50, 100, 100.0f}, {10, 10, 95, 100, 150.0f},
        {10, 10, 99, 100, 190.0f},
        // Overlapping: entry slope 10/frame from 0, exit slope 10/frame to 200: equal slopes, a
        // straight line from 0 to 200.
        {10, 10, 5, 10, 100.0f},
        // Entry 0 frames: the exit ramp from its start.
        {0, 20, 0, 10, 150.0f},
    };
    for (const Cas& c : cas)
        EXPECT_NEAR(ValeurPisteFrame(100.0f, 0.0f, c.ti, 200.0f, c.to, c.j, c.n), c.attendu, 1e-3f)
            << c.ti << " " << c.to << " " << c.j << "/" << c.n;
}

// The velocity moves from the start value to the middle one over the first half of the note and
// on to the end value; notes follow one another by their durations.
TEST(FormantFrames, NoteCursorGivesPitchAndVelocityCurve)
{
    NoteChanson notes[2] = {Note(220.0f, 1000, 20, 100, 20), Note(330.0f, 500, 0, 0, 0)};
    notes[1].transition = 40;
    klatt_global.notes = notes;
    klatt_global.nbNotes = 2;
    klatt_global.indexNote = 0;
    klatt_global.finNoteMs = -1;
    struct Cas { int32_t ms; float frequence; float velocite; int16_t glisse; } cas[] = {
        {0, 220, 20, 0}, {250, 220, 60, 0}, {500, 220, 100, 0}, {750, 220, 60, 0}, {1200, 330, 0, 40},
    };
    for (const Cas& c : cas) {
        klatt_global.framesGroupe = int32_t(CvtMsToDureeChant(float(c.ms)));
        float f, v;
        uint32_t vib[2], trem[2];
        int16_t g;
        const int32_t duree = GetFrequenceEtVelociteFrame(&f, &v, vib, trem, &g);
        EXPECT_EQ(f, c.frequence) << c.ms;
        EXPECT_NEAR(v, c.velocite, 2.0f) << c.ms;
        EXPECT_EQ(g, c.glisse) << c.ms;
        EXPECT_EQ(duree, c.frequence == 220 ? 1000 : 500);
    }
    klatt_global.notes = nullptr;
    klatt_global.nbNotes = 0;
    float f, v;
    uint32_t vib[2], trem[2];
    int16_t g;
    EXPECT_EQ(GetFrequenceEtVelociteFrame(&f, &v, vib, trem, &g), 0);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(g, -1);
}

// Formants between 2000 and 4000 Hz are sharpened; the power draws their level toward 60 dB plus a
// quarter of it, halfway at full fade.
TEST(FormantFrames, SingingFormantSharpensAndLevelsTheFormantsNearThreeKilohertz)
{
    VoixParam p = VoixParamDefaut();
    p.SingingFormantSharpness = 10;
    p.SingingFormantPower = 40;
    FrameKlatt f = def_pars;
    f.F2 = 1500, f.B2 = 90, f.A2 = 40;
    f.F3 = 2500, f.B3 = 150, f.A3 = 40;
    AppliqueFormantChantant(&f, &p, 1.0f);
    EXPECT_EQ(f.B2, 90);
    EXPECT_EQ(f.A2, 40);
    EXPECT_EQ(f.B3, 107);  // 150 / 1.4
    EXPECT_EQ(f.A3, 55);   // 70 + (40 - 70) / 2
    p.SingingFormantSharpness = -10;
    p.SingingFormantPower = 0;
    f.B3 = 150;
    AppliqueFormantChantant(&f, &p, 0.5f);
    EXPECT_EQ(f.B3, 210);  // 150 x (1 + 0.4)
    EXPECT_EQ(f.A3, 55);
}

// An element of 100 frames takes three calls of 46, 46 and 8 frames; a sung /a/ on a 220 Hz note
// sings 220 Hz with its first formant's peak.
TEST(FormantFrames, LongElementIsRenderedOverSeveralCallsAndSingsItsNote)
{
    Fragment frags[2] = {VoyelleA(), VoyelleI()};
    VoixChanteur voix{};
    voix.nbFragments = 2;
    voix.fragments = frags;
    VoixParam p = VoixParamDefaut();
    p.SingingFormantSharpness = p.SingingFormantPower = 0;
    NoteChanson note = Note(220.0f, 3000, 100, 100, 100);
    std::vector<ElementPhoneme> els = {Element(0, 100, 1, &note, 1), Element(0, 30, 1, &note, 1)};
    els[0].debutPhrase = 1;
    els[1].finPhrase = 1;
    TableauElementsPhoneme tableau{els.data(), int32_t(els.size()), int32_t(els.size())};

    KlattSeedGenerateur(1);
    klatt_global.outputGain = 0.85f;
    parwave_init(1, 0);
    VoixFrames v;
    InitVoixFrames(&v);
    std::vector<int16_t> son(44 * 130);
    int16_t* o = son.data();
    std::vector<int32_t> appels;
    for (int i = 0; i < 3; ++i) {
        const int32_t n = DefferedElementsPhonemesToSamples(&voix, &p, &v, &tableau, 0, 1, o);
        appels.push_back(n);
        o += n;
    }
    EXPECT_EQ(appels, (std::vector<int32_t>{46 * 44, 46 * 44, 8 * 44}));
    EXPECT_EQ(v.elementEnCours, 0);
    EXPECT_EQ(v.groupeFrames, 130);
    EXPECT_EQ(DefferedElementsPhonemesToSamples(&voix, &p, &v, &tableau, 1, 1, o), 30 * 44);
    EXPECT_EQ(v.echantillonsRendus, 130 * 44);

    int pic = 0;
    for (int16_t x : son) pic = std::max(pic, std::abs(int(x)));
    EXPECT_GT(pic, 1000);
    EXPECT_LT(pic, 32767);
    const double f0 = PitchAutocorrelation(son, 880, 2205, kRate, 100, 400);
    EXPECT_NEAR(Cents(f0, 220.0), 0.0, 5.0) << f0;
    double meilleure = 0, frequence = 0;
    for (int h = 1; h <= 8; ++h) {
        const double a = AmplitudeFrequence(son, 880, 3528, 220.0 * h, kRate);
        if (a > meilleure) meilleure = a, frequence = 220.0 * h;
    }
    EXPECT_NEAR(frequence, 730.0, 220.0) << "pitch " << f0 << " peak " << pic;

    // A second chord voice adds into the first's samples.
    std::vector<int16_t> mix(son.begin(), son.begin() + 44 * 30);
    InitVoixFrames(&v);
    parwave_init(1, 0);
    EXPECT_EQ(DefferedElementsPhonemesToSamples(&voix, &p, &v, &tableau, 1, 0, mix.data()), 30 * 44);
    bool different = false;
    for (size_t i = 0; i < mix.size(); ++i) different |= mix[i] != son[i];
    EXPECT_TRUE(different);
}

// The installation's voice sings "ma" on a 220 Hz note: the held vowel at the note's pitch within a
// few cents, its spectrum peaking within one harmonic of the vowel's F1 and F2, the closing silence
// far under it. Written as a WAV file and read back.
TEST(FormantFrames, InstalledVoiceSingsASyllableAtItsPitchAndFormants)
{
    const std::string chemin = std::string(ZV_BUNDLE_DIR) + "/Cantoril/Data/" + kFichierVoixDefaut;
    const std::string texte = ScratchFolder::read(chemin);
    ASSERT_FALSE(texte.empty()) << chemin;
    VoixChanteur voix;
    InitVoixChanteur(&voix);
    ASSERT_TRUE(ChargeVoixChanteurTexte(&voix, nullptr, texte.data(), uint32_t(texte.size())));
    const int16_t m = RechercheIndexFragmentVoix(&voix, "m"), a = RechercheIndexFragmentVoix(&voix, "a"),
                  q = RechercheIndexFragmentVoix(&voix, "Q");
    ASSERT_GE(m, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(q, 0);

    VoixParam p = VoixParamDefaut();
    NoteChanson note = Note(220.0f, 2300, 100, 100, 100);
    std::vector<ElementPhoneme> els = {Element(m, 8, 1, &note, 1), Element(a, 200, 1, &note, 1), Element(q, 20, 1, &note, 1)};
    els[0].debutPhrase = 1;
    els[1].noyau = 1;
    els[2].finPhrase = 1;
    TableauElementsPhoneme tableau{els.data(), int32_t(els.size()), int32_t(els.size())};
    KlattSeedGenerateur(1);
    klatt_global.outputGain = p.amplificationVoix * 0.85f;
    klatt_global.openRatio = p.open_ratio;
    parwave_init(1, 0);
    VoixFrames v;
    InitVoixFrames(&v);
    std::vector<int16_t> son(44 * 228);
    size_t position = 0;
    for (int32_t i = 0; i < tableau.nb; ++i) {
        do position += size_t(DefferedElementsPhonemesToSamples(&voix, &p, &v, &tableau, i, 1, son.data() + position));
        while (v.elementEnCours);
    }
    ASSERT_EQ(position, son.size());
    ScratchFolder dossier;
    ASSERT_TRUE(EcritWavMono(dossier.file("ma.wav"), son, kKlattFrequenceEchantillon));
    const WavContents wav = ReadWav(dossier.file("ma.wav"));
    ASSERT_TRUE(wav.ok);
    const std::vector<int16_t> lu16(wav.samples.begin(), wav.samples.end());

    const size_t voyelle = 44 * 60;  // well inside the held vowel
    const double f0 = PitchAutocorrelation(lu16, voyelle, 4410, kRate, 100, 400);
    EXPECT_NEAR(Cents(f0, 220.0), 0.0, 5.0) << f0;
    std::vector<double> amp(1, 0.0);
    for (int h = 1; h * 220.0 < 4000; ++h) amp.push_back(AmplitudeFrequence(lu16, voyelle, 4410, h * 220.0, kRate));
    amp.push_back(0.0);
    for (int piste : {PRM_F1, PRM_F2}) {
        const double formant = voix.fragments[a].piste[piste].Val;
        double proche = 1e9;
        for (size_t h = 1; h + 1 < amp.size(); ++h)
            if (amp[h] > amp[h - 1] && amp[h] > amp[h + 1]) proche = std::min(proche, std::fabs(double(h) * 220.0 - formant));
        EXPECT_LE(proche, 220.0) << "no peak near " << formant;
    }
    EXPECT_GT(WavRms(wav, 0, voyelle, 4410), 500.0);
    // The silence ramps the voicing down from the vowel (and, at the phrase end, toward the voice's
    // first fragment): 20 dB under the vowel in its middle.
    EXPECT_LT(WavRms(wav, 0, 44 * 212, 44 * 8), WavRms(wav, 0, voyelle, 4410) / 10) << "the closing silence";
    DisposeVoixChanteur(&voix);
}

TEST(FormantFrames, SpectralFragmentsTakeTheFormantsOfTheirFormantNamesake)
{
    Fragment ref[1] = {VoyelleA()};
    VoixChanteur reference{};
    reference.nbFragments = 1;
    reference.fragments = ref;
    Fragment frags[3];
    std::memset(frags, 0, sizeof frags);
    std::strcpy(frags[0].ID, "a");
    std::strcpy(frags[1].ID, "a");
    frags[1].TypeFrag = 1;
    std::strcpy(frags[2].ID, "o");
    VoixChanteur voix{};
    voix.nbFragments = 3;
    voix.fragments = frags;
    ReadFormantsFreqDepuis(&voix, &reference);
    EXPECT_EQ(frags[0].spectral.formants[0], 730.0f);
    EXPECT_EQ(frags[0].spectral.formants[5], 4900.0f);
    EXPECT_EQ(frags[1].spectral.formants[0], -1.0f) << "a consonant kind has none";
    EXPECT_EQ(frags[2].spectral.formants[0], -1.0f) << "no namesake";
    EXPECT_EQ(frags[2].spectral.formants[1], 0.0f);
}

}  // namespace
