// A short two-staff piece played by the sequencer through the sampler with the General MIDI base
// the build made: the WAV file the output writes is checked for its level, clipping, duration,
// the onsets of the melody and the pitch of its first note, and drawn as a waveform picture.
#include "playback/sampler/instruments.h"
#include "playback/sampler/sound_base.h"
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

}  // namespace
