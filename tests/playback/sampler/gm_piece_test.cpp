// A short two-staff piece played by the sequencer through the sampler with the General MIDI base
// the build made: the WAV file the output writes is checked for its level, clipping, duration,
// the onsets of the melody and the pitch of its first note, and drawn as a waveform picture.
#include "playback/performance/curves.h"
#include "playback/performance/dynamics.h"
#include "playback/sampler/instruments.h"
#include "playback/sampler/sound_base.h"
#include "score/editing/links.h"
#include "platform/files/paths.h"
#include "playback/platform_hooks.h"
#include "tests/playback/sequencer/playback_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/wav_reader.h"
#include "toolbox/files.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifndef ZV_BUNDLE_DIR
#define ZV_BUNDLE_DIR ""
#endif

namespace {

constexpr int32_t N = 40320;  // a quarter note
constexpr double kRate = 44100;

class GeneralMidiPiece : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        if (!std::filesystem::exists(std::string(ZV_BUNDLE_DIR) + "/GMDigit/Zarno.sdb"))
            GTEST_SKIP() << "no General MIDI base in the installation folder";
        RetireJournal();  // the real sampler and mixer
        RegisterInstrumentScoreHooks();
        ToolboxSetPreferencesRoot(scratch_.mkdir("config").c_str());
        setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
        IsUSB = 0xFFFF;
        RegisterPlaybackPlatformHooks();
        SetPathInstallation();
        InitChemins(nullptr);
        ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
        opened_ = true;
    }
    void TearDown() override
    {
        PlaybackTest::TearDown();
        if (opened_) {
            CloseFichiersRessourcesDigit();
            ToolboxSetPreferencesRoot(nullptr);
            unsetenv("ZELVANE_HOME");
        }
    }

    // Right hand: A4 alone for a measure, then a rising line of quarters; left hand from the
    // third measure: strings holding chords of half notes. 120 quarters a minute, velocity 100.
    PartitionHandle Piece()
    {
        PartitionHandle s = NouvellePartition(4, 120);
        EXPECT_EQ(CreeTableauInstrument(s, 2), 1);
        const int ids[2] = {0, 4800};  // the grand piano, the string ensemble
        for (short k = 0; k < 2; k++) {
            Instrument* ins = GetInstrument(s, k);
            ins->utilise = 1;
            ins->idBase = uint32_t(ids[k]);
        }
        std::vector<Signe> right = {Note(69, 4 * N)};
        for (int8_t p : {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79}) right.push_back(Note(p, N));
        std::vector<Signe> left = {Note(kSigneSilence, 4 * N), Note(kSigneSilence, 4 * N)};
        for (int8_t root : {48, 53, 55, 48}) {
            left.push_back(Note(root, 2 * N));
            left.push_back(Note(int8_t(root + 4), 2 * N, true));
            left.push_back(Note(int8_t(root + 7), 2 * N, true));
        }
        for (Signe& n : right) n.velocite = 100;
        for (Signe& n : left) n.velocite = 80;
        AjoutePortee(s, right);
        PorteeHandle strings = AjoutePortee(s, left);
        (*strings)->instrument = 1;
        return s;
    }

    // The frequency of the strongest period between 2 and 20 ms (autocorrelation).
    static double Pitch(const std::vector<double>& x, size_t from, size_t length)
    {
        double best = 0;
        size_t lag = 0;
        for (size_t l = size_t(kRate / 500); l < size_t(kRate / 50); l++) {
            double sum = 0;
            for (size_t i = from; i < from + length; i++) sum += x[i] * x[i + l];
            if (sum > best) best = sum, lag = l;
        }
        return lag == 0 ? 0 : kRate / double(lag);
    }

    // A score of `mesures` measures with one piano staff of quarter notes at velocity 100.
    PorteeHandle PianoStaff(int mesures, const std::vector<int8_t>& pitches)
    {
        PartitionHandle s = NouvellePartition(mesures, 120);
        EXPECT_EQ(CreeTableauInstrument(s, 1), 1);
        Instrument* ins = GetInstrument(s, 0);
        ins->utilise = 1;
        ins->idBase = 0;
        std::vector<Signe> notes;
        for (int8_t p : pitches) notes.push_back(Note(p, N));
        for (Signe& n : notes) n.velocite = 100;
        return AjoutePortee(s, notes);
    }
    // Plays the document into a WAV and returns its left channel from the first sound on.
    std::vector<double> PlayToWav(const char* name)
    {
        std::string wav = scratch_.file(name);
        ToolboxSetSoundFile(wav.c_str());
        ToolboxSetSoundBackEnd("wav");
        EXPECT_EQ(1, LanceMusique(&document_));
        JoueJusquALaFin(30);
        ArreteMusique(1);
        ToolboxCloseSoundFile();
        WavContents w = ReadWav(wav);
        EXPECT_TRUE(w.ok);
        std::vector<double> left;
        int clipped = 0;
        for (size_t f = 0; f < w.Frames(); f++) {
            if (left.empty() && w.At(f, 0) == 0) continue;
            left.push_back(w.At(f, 0));
            clipped += std::abs(w.At(f, 0)) >= 32767;
        }
        EXPECT_EQ(clipped, 0) << name;
        return left;
    }
    // The power at one frequency over a window (Goertzel).
    static double PowerAt(const std::vector<double>& x, size_t from, size_t length, double hz)
    {
        double k = 2 * std::cos(2 * M_PI * hz / kRate), s1 = 0, s2 = 0;
        for (size_t i = from; i < from + length && i < x.size(); i++) {
            double s0 = x[i] + k * s1 - s2;
            s2 = s1, s1 = s0;
        }
        return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(length * length);
    }

    bool opened_ = false;
};

// A file beside the test program, in the build folder, wherever the tests are run from.
std::string BesideTheTests(const char* name)
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// Writes the waveform (peak per pixel column of the left channel) with the onsets marked.
void WriteWaveform(const std::vector<double>& x, const std::vector<size_t>& onsets, const std::string& path)
{
    const int width = 1600, height = 300;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.8, 0.2, 0.2);
    cairo_set_line_width(cr, 1);
    for (size_t o : onsets) {
        double px = double(o) * width / double(x.size()) + 0.5;
        cairo_move_to(cr, px, 0);
        cairo_line_to(cr, px, height);
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.2, 0.5);
    size_t per = std::max<size_t>(x.size() / width, 1);
    for (int c = 0; c < width; c++) {
        double lo = 0, hi = 0;
        for (size_t i = size_t(c) * per; i < std::min(x.size(), size_t(c + 1) * per); i++)
            lo = std::min(lo, x[i]), hi = std::max(hi, x[i]);
        cairo_move_to(cr, c + 0.5, height / 2.0 - hi / 32768.0 * height / 2);
        cairo_line_to(cr, c + 0.5, height / 2.0 - lo / 32768.0 * height / 2 + 1);
    }
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

TEST_F(GeneralMidiPiece, SoundsAtLevelInTimeAndInTune)
{
    Piece();
    std::string wav = scratch_.file("gm_piece.wav");
    ToolboxSetSoundFile(wav.c_str());
    ToolboxSetSoundBackEnd("wav");
    ASSERT_EQ(1, LanceMusique(&document_));
    JoueJusquALaFin(30);
    ASSERT_TRUE(IsFinDeMusiqueEntendue());
    ArreteMusique(1);
    ToolboxCloseSoundFile();

    WavContents w = ReadWav(wav);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.channels, 2);
    std::vector<double> left(w.Frames());
    int peak = 0, clipped = 0;
    for (size_t f = 0; f < w.Frames(); f++) {
        left[f] = w.At(f, 0);
        for (int c = 0; c < 2; c++) {
            int v = std::abs(w.At(f, c));
            peak = std::max(peak, v);
            clipped += v >= 32767;
        }
    }
    EXPECT_GT(peak, 4000) << "heard at a fair level";
    EXPECT_EQ(clipped, 0);

    // Energy in 10 ms windows; an onset is a window well above the one 30 ms before it.
    const size_t win = 441;
    std::vector<double> energy(left.size() / win);
    for (size_t k = 0; k < energy.size(); k++)
        for (size_t i = 0; i < win; i++) energy[k] += left[k * win + i] * left[k * win + i];
    double loud = *std::max_element(energy.begin(), energy.end());
    std::vector<size_t> onsets;
    for (size_t k = 3; k < energy.size(); k++)
        if (energy[k] > loud * 0.01 && energy[k] > 4 * energy[k - 3] && (onsets.empty() || k * win > onsets.back() + 4410))
            onsets.push_back(k * win);
    WriteWaveform(left, onsets, BesideTheTests("gm_piece.png"));
    ASSERT_GE(onsets.size(), 6u);

    // The first sound is A4 alone for two seconds.
    size_t start = onsets.front();
    EXPECT_NEAR(Pitch(left, start + 4410, 8820), 440.0, 440.0 * 0.01);
    // Then a quarter note every half second, alone for a measure, then with the strings.
    for (size_t k = 1; k < 6; k++) {
        double at = double(onsets[k] - start) / kRate;
        EXPECT_NEAR(at, 2.0 + 0.5 * double(k - 1), 0.03) << "onset " << k;
    }
    // Three more measures of quarters after the first; the strings' release fades within a few
    // seconds of the end.
    size_t last = left.size();
    while (last > 0 && std::abs(left[last - 1]) < 30) last--;
    double heard = double(last - start) / kRate;
    EXPECT_GT(heard, 8.0);
    EXPECT_LT(heard, 11.0);
}

// Eight C4 quarters, the first four under an 8va line: they sound as C5 (no energy left at C4, which
// a C5 has no partial at), the last four as written.
TEST_F(GeneralMidiPiece, AnOctaveLineSoundsItsNotesAnOctaveUp)
{
    PorteeHandle p = PianoStaff(2, std::vector<int8_t>(8, 60));
    int32_t i = NewDynamique(p);
    Dynamique* d = &reinterpret_cast<Dynamique*>(*(*p)->dynamiques)[i];
    SetDefaultDynamique(d, 18);
    d->tempsDebut = 0;
    d->tempsFin = 4 * N;
    std::vector<double> left = PlayToWav("octave_line.wav");
    ASSERT_GT(left.size(), size_t(4.5 * kRate));
    const double c4 = 261.63, c5 = 523.25;
    for (int k = 0; k < 8; k++) {
        size_t from = size_t((0.5 * k + 0.05) * kRate), length = size_t(0.3 * kRate);
        double low = PowerAt(left, from, length, c4), high = PowerAt(left, from, length, c5);
        if (k < 4)
            EXPECT_LT(low, high * 0.02) << "note " << k << " sounds at C5";
        else
            EXPECT_GT(low, high * 0.3) << "note " << k << " sounds at C4";
    }
}

// Eight C4 quarters under a "Volu" curve falling from 100 % to 0 over the two measures: each
// note's peak follows the curve at its start, and the level keeps falling while it sounds.
TEST_F(GeneralMidiPiece, AVolumeCurveShapesTheLevel)
{
    PorteeHandle p = PianoStaff(2, std::vector<int8_t>(8, 60));
    int32_t c = RechercheEtCreeCourbeDefaut(p, FourCC('V', 'o', 'l', 'u'));
    ASSERT_GE(c, 0);
    AddValeurCourbe(p, c, 0, 100, 0);
    AddValeurCourbe(p, c, 8 * N, 0, 0);
    std::vector<double> left = PlayToWav("volume_curve.wav");
    DisposeCourbes(p);
    ASSERT_GT(left.size(), size_t(4 * kRate));
    auto peak = [&](double from, double length) {
        double m = 0;
        for (size_t i = size_t(from * kRate); i < size_t((from + length) * kRate) && i < left.size(); i++)
            m = std::max(m, std::abs(left[i]));
        return m;
    };
    double first = peak(0, 0.1);
    ASSERT_GT(first, 1000);  // at the document's playback volume: 64 plays at 127/256
    for (int k = 1; k < 8; k++) {
        double expected = 1.0 - k / 8.0;
        EXPECT_NEAR(peak(0.5 * k, 0.1) / first, expected, 0.06) << "note " << k;
    }
    // Within the first note: the curve's fall adds to the piano's own decay.
    EXPECT_LT(peak(0.4, 0.1), peak(0, 0.1) * 0.9);
}

// Eight C4 quarters, a "Freq" curve of +1200 cents from the second measure: the last four sound at C5.
TEST_F(GeneralMidiPiece, AFrequencyCurveMovesThePitch)
{
    PorteeHandle p = PianoStaff(2, std::vector<int8_t>(8, 60));
    int32_t c = RechercheEtCreeCourbeDefaut(p, FourCC('F', 'r', 'e', 'q'));
    ASSERT_GE(c, 0);
    AddValeurCourbe(p, c, 0, 0, 0);
    AddValeurCourbe(p, c, 4 * N - 200, 0, 0);
    AddValeurCourbe(p, c, 4 * N - 100, 1200, 0);
    AddValeurCourbe(p, c, 9 * N, 1200, 0);
    std::vector<double> left = PlayToWav("frequency_curve.wav");
    DisposeCourbes(p);
    ASSERT_GT(left.size(), size_t(4.5 * kRate));
    for (int k = 0; k < 8; k++) {
        size_t from = size_t((0.5 * k + 0.05) * kRate), length = size_t(0.3 * kRate);
        double low = PowerAt(left, from, length, 261.63), high = PowerAt(left, from, length, 523.25);
        if (k >= 4)
            EXPECT_LT(low, high * 0.02) << "note " << k << " sounds at C5";
        else
            EXPECT_GT(low, high * 0.3) << "note " << k << " sounds at C4";
    }
}

// A half-note C4 gliding into a half-note E4 (a link of the glide kind): the pitch leaves C4, is
// near D4 half-way and reaches E4, which then goes on in the same voice, without a new attack.
TEST_F(GeneralMidiPiece, AGlideSlidesIntoTheLinkedNote)
{
    PartitionHandle s = NouvellePartition(2, 120);
    EXPECT_EQ(CreeTableauInstrument(s, 1), 1);
    Instrument* ins = GetInstrument(s, 0);
    ins->utilise = 1;
    ins->idBase = 0;
    std::vector<Signe> notes = {Note(60, 2 * N), Note(64, 2 * N), Note(kSigneSilence, 4 * N)};
    for (Signe& n : notes) n.velocite = 100;
    PorteeHandle p = AjoutePortee(s, notes);
    ASSERT_EQ(SetLiaison(p, 0, p, 1, 0), 1);
    GetParamEffetIndexNote(p, 0)->liaison.mode = 2;
    std::vector<double> left = PlayToWav("glide.wav");
    ASSERT_GT(left.size(), size_t(2 * kRate));
    const double c4 = 261.63, d4 = 293.66, e4 = 329.63;
    auto nearest = [&](double from) {
        size_t a = size_t(from * kRate), n = size_t(0.1 * kRate);
        double pc = PowerAt(left, a, n, c4), pd = PowerAt(left, a, n, d4), pe = PowerAt(left, a, n, e4);
        return pc > pd && pc > pe ? 'C' : pd > pe ? 'D' : 'E';
    };
    EXPECT_EQ(nearest(0.02), 'C');
    EXPECT_EQ(nearest(0.45), 'D');
    EXPECT_EQ(nearest(1.1), 'E');
    EXPECT_EQ(nearest(1.5), 'E');
    // No new attack where the second note starts: the level goes on falling.
    auto energy = [&](double from) {
        double sum = 0;
        for (size_t i = size_t(from * kRate); i < size_t((from + 0.04) * kRate); i++) sum += left[i] * left[i];
        return sum;
    };
    EXPECT_LT(energy(1.0), energy(0.95) * 1.5);
}

// A note's own vibrato (the vibrato mark: 50 cents, a half period of 20 chunks) bends its pitch
// up and down by about 3 %, where the same note without it holds its pitch.
TEST_F(GeneralMidiPiece, ANotesVibratoBendsItsPitch)
{
    PorteeHandle p = PianoStaff(2, {57, 57, 57, 57, 57, 57, 57, 57});
    for (int32_t i = 0; i < 8; i++) (*(*p)->signes)[i].duree = N;
    ASSERT_GE(AddMarkNote(p, 4, 13, 0, 0, 0), 0);
    std::vector<double> left = PlayToWav("vibrato.wav");
    ASSERT_GT(left.size(), size_t(3 * kRate));
    auto spread = [&](double from) {
        double lo = 1e9, hi = 0;
        for (int k = 0; k < 8; k++) {
            double hz = Pitch(left, size_t((from + 0.05 * k) * kRate), size_t(0.03 * kRate));
            lo = std::min(lo, hz), hi = std::max(hi, hz);
        }
        return (hi - lo) / lo;
    };
    EXPECT_LT(spread(0.1), 0.012) << "a plain note";
    EXPECT_GT(spread(2.1), 0.03) << "the note with its vibrato";
    EXPECT_LT(spread(2.1), 0.08);
}

}  // namespace
