// The digital output configuration: its defaults, the buffer presets, and the preference fields
// it resets when the preference defaults run.
#include "playback/output/audio_output.h"

#include "platform/files/preferences.h"
#include "platform/core/upcalls.h"
#include "playback/platform_hooks.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {
TEST(AudioOutput, BufferPresets)
{
    const struct {
        short preset;
        int16_t buffers, ms;
        int32_t latency;
    } cases[] = {{0, 6, 1200, 1200}, {1, 3, 600, 700}, {2, 2, 250, 333}};
    for (const auto& c : cases) {
        // A fresh zeroed configuration for each case, so a field the preset failed to write would
        // read 0 and not the previous case's value.
        ConfigSortieNumerique config = {};
        SetParamDigitPreset(&config, c.preset);
        EXPECT_EQ(config.nbTampons, c.buffers) << c.preset;
        EXPECT_EQ(config.tailleTampon, c.ms) << c.preset;
        EXPECT_EQ(config.latence, c.latency) << c.preset;
    }
    ConfigSortieNumerique config = {};
    // 4 is a count that no preset in the table gives (6, 3 and 2), so it survives only if presets
    // just outside 0 to 2 leave the configuration alone; the latency likewise stays at its initial
    // 0.
    config.nbTampons = 4;
    for (short preset : {-1, 3}) SetParamDigitPreset(&config, preset);
    EXPECT_EQ(config.nbTampons, 4);
    EXPECT_EQ(config.latence, 0);
}

TEST(AudioOutput, DefaultsAndThePreferenceFields)
{
    // Every byte starts as 0x5A, so the fields expected to be 0 below pass only if the defaults
    // really write them.
    std::memset(&GlobalDigitParam, 0x5A, sizeof GlobalDigitParam);
    pref.tailleBlocFichierTemp = 262144;  // as a play request leaves it
    pref.autoriseMemoireTemp = 0;
    pref.reserveSortieNumerique = 0;
    InitDefautConfigSortieNumerique();
    const ConfigSortieNumerique& c = GlobalDigitParam;
    EXPECT_EQ(c.frequence, kFrequence44100);
    EXPECT_EQ(c.bits, 16);
    EXPECT_EQ(c.stereo, 1);
    EXPECT_EQ(c.nbVoix, 32);
    EXPECT_EQ(c.qualite, 1);
    EXPECT_EQ(c.effetsNumeriques, 1);
    EXPECT_EQ(c.diapason, 4400);
    EXPECT_EQ(c.reserve, 0);
    // The default buffers are those of preset 0: 6 buffers, 1200 ms, latency 1200.
    EXPECT_EQ(c.nbTampons, 6);
    EXPECT_EQ(c.tailleTampon, 1200);
    EXPECT_EQ(c.latence, 1200);
    EXPECT_EQ(c.octetsParTampon, 0);  // derived only when the output opens
    EXPECT_EQ(pref.reserveSortieNumerique, -1);
    EXPECT_EQ(pref.tailleBlocFichierTemp, 1048576u);
    EXPECT_EQ(pref.optionSortieNumerique0, 0);
    EXPECT_EQ(pref.autoriseMemoireTemp, 1);
    EXPECT_EQ(pref.optionSortieNumerique1, 1);
    EXPECT_EQ(pref.optionSortieNumerique2, 1);
}

TEST(AudioOutput, ThePreferenceDefaultsResetTheOutput)
{
    // The hooks table is global; the copy is put back at the end so that the registration does not
    // reach other tests.
    PlatformUpcalls saved = gPlatformUpcalls;
    RegisterPlaybackPlatformHooks();
    // Any value but the default 32 would do: it shows that the preference defaults reached the
    // output configuration through the registered hooks.
    GlobalDigitParam.nbVoix = 512;
    FixePrefStd();
    EXPECT_EQ(GlobalDigitParam.nbVoix, 32);
    EXPECT_EQ(pref.tailleBlocFichierTemp, 1048576u);
    gPlatformUpcalls = saved;
}
}  // namespace
