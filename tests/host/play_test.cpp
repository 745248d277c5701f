// The play request and the transport commands over the sequencer, on the virtual clock with the
// sound thrown away: AUTOPLAY, one instance playing at a time, pause and resume a little before
// the pause, stop, the end of the music, and the output each QUALITY asks for. Until the sampler
// exists a silent stand-in device opens the output for every staff, as the sampled device does.
#include "host/commands/play.h"
#include "host/events/events.h"
#include "host/loading/document_loading.h"
#include "playback/output/audio_output.h"
#include "playback/sequencer/clock_control.h"
#include "playback/stubs/later_parts.h"
#include "score/native/native_score_records.h"
#include "tests/host/host_fixture.h"
#include "toolbox/clock.h"
#include "toolbox/sound/sound_manager.h"

#include <cstdlib>
#include <filesystem>
#include <cstring>

namespace {

short OpensTheOutput(PorteeHandle, ZoneOrgane*, Signe*, int32_t) { return InitDblBuffer(partitionEnCours, &GlobalDigitParam); }
void Sends(PorteeHandle, ZoneOrgane*, Signe*, int8_t, int8_t, short, int32_t) {}
void Stops(PorteeHandle, ZoneOrgane*, Signe*, short) {}
short Done(PorteeHandle, ZoneOrgane*) { return 1; }
short Installs(PorteeHandle, ZoneOrgane* zone)
{
    std::memset(&zone->organe, 0, sizeof zone->organe);
    zone->organe.nouveau = OpensTheOutput;
    zone->organe.envoieNotes = Sends;
    zone->organe.arreteNotes = Stops;
    zone->organe.acquitement = Done;
    zone->organe.detruit = Done;
    return 1;
}

class PlayTest : public HostTest {
protected:
    void SetUp() override
    {
        ToolboxUseVirtualClock(true, 0);
        ToolboxSetSoundBackEnd("null");
        RegisterOrganeEchantillons(Installs);
        // The sound base is installed into the user's folder: a scratch one here.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        savedConfig_ = config != nullptr ? config : "";
        hadConfig_ = config != nullptr;
        setenv("XDG_CONFIG_HOME", scratch_.mkdir("config").c_str(), 1);
        HostTest::SetUp();
        score_ = NativeScore();
    }
    void TearDown() override
    {
        HostTest::TearDown();
        if (hadConfig_) setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        RegisterOrganeEchantillons(nullptr);
        ToolboxSetSoundBackEnd(nullptr);
        ToolboxUseVirtualClock(false);
    }
    std::unique_ptr<BrowserInstance> Loaded(std::vector<std::pair<std::string, std::string>> arguments = {})
    {
        arguments.insert(arguments.begin(), {"SRC", "rich.mus"});
        auto instance = New(arguments, 400, 300);
        Stream(instance.get(), "rich.mus", score_, 4096);
        return instance;
    }
    static void Wait(double seconds) { ToolboxClockWait(uint64_t(seconds * 1e9)); }
    std::string score_;
    std::string savedConfig_;
    bool hadConfig_ = false;
};

TEST_F(PlayTest, AutoplayPlaysAndTheClockMovesThePerformance)
{
    auto instance = Loaded({{"AUTOPLAY", "on"}});
    PlugInInstance* p = instance->record();
    ASSERT_EQ(p, plugInInstancePlay);
    ASSERT_NE(nullptr, p->document) << "the playing document stays loaded";
    EXPECT_EQ(&p->document->partition, GetDialogMusiqueEnCours());
    // The installation's sound base, when the build could make one: the sampled device, else none.
    bool base = std::filesystem::exists(std::string(ZV_BUNDLE_DIR) + "/GMDigit");
    EXPECT_EQ(base ? 1 : 0, PlugInSoundBaseInstalled);
    PartitionHandle score = GetPartitionDocument(p->document);
    ASSERT_GT((*score)->nbInstruments, 0);
    EXPECT_EQ(base ? 6 : 7, reinterpret_cast<Instrument*>(*(*score)->instruments)[0].organe);
    int32_t before = GetPosTickMusique();
    Wait(2.0);
    EXPECT_GT(GetPosTickMusique(), before + 40320) << "two seconds play more than a quarter note";
    Destroy(instance);
    EXPECT_EQ(nullptr, plugInInstancePlay);
    EXPECT_EQ(nullptr, GetDialogMusiqueEnCours());
}

TEST_F(PlayTest, PauseKeepsThePlaceAndResumesALittleBeforeIt)
{
    auto instance = Loaded();
    PlugInInstance* p = instance->record();
    EXPECT_EQ(nullptr, p->document) << "a document that does not play is released";
    ASSERT_EQ(1, PlugInJoueMusique(p));
    Wait(3.0);
    int32_t heard = GetPosTickMusique();
    PlugInPauseMusique(p);
    EXPECT_EQ(nullptr, plugInInstancePlay);
    EXPECT_EQ(heard, p->pausePosition);
    ASSERT_GT(heard, 35000);
    PlugInPauseMusique(p);  // the pause command again resumes
    EXPECT_EQ(p, plugInInstancePlay);
    EXPECT_EQ(0, p->pausePosition);
    EXPECT_NEAR(heard - 35000, GetPosTickMusique(), 6) << "a bar line within 6 units takes the start";

    // Paused at the very start: the resume starts at 0.
    PlugInArreteMusique(p, 1);
    ASSERT_EQ(1, PlugInJoueMusique(p));
    Wait(0.1);
    PlugInPauseMusique(p);
    ASSERT_GT(p->pausePosition, 0);
    ASSERT_LT(p->pausePosition, 35000);
    PlugInJoueMusique(p);
    EXPECT_EQ(0, GetPosTickMusique());

    EXPECT_EQ(1, PlugInArreteMusique(p, 1));
    EXPECT_EQ(nullptr, plugInInstancePlay);
    EXPECT_EQ(0, p->pausePosition);
    EXPECT_EQ(nullptr, p->document);
    EXPECT_EQ(0, PlugInArreteMusique(p, 1)) << "nothing to stop";
    Destroy(instance);
}

TEST_F(PlayTest, OneInstancePlaysAtATime)
{
    auto first = Loaded();
    auto second = Loaded();
    auto silent = Loaded({{"PLAY", "off"}});
    ASSERT_EQ(1, PlugInJoueMusique(first->record()));
    ASSERT_EQ(1, PlugInJoueMusique(second->record()));
    EXPECT_EQ(second->record(), plugInInstancePlay);
    EXPECT_EQ(first->record(), redrawInstance) << "the silenced instance is redrawn at the next idle";
    EXPECT_EQ(&second->record()->document->partition, GetDialogMusiqueEnCours());
    EXPECT_EQ(0, PlugInJoueMusique(silent->record())) << "PLAY off";
    EXPECT_EQ(second->record(), plugInInstancePlay);
    redrawInstance = nullptr;
    Destroy(silent);
    Destroy(second);
    Destroy(first);
}

TEST_F(PlayTest, TheEndOfTheMusicStopsTheInstance)
{
    auto instance = Loaded({{"AUTOPLAY", "on"}});
    PlugInInstance* p = instance->record();
    ASSERT_EQ(p, plugInInstancePlay);
    int32_t duration = p->totalDuration;
    ASSERT_GT(duration, 0);
    Wait(duration / 1000.0 / 2);
    PlugInIdle(p);
    EXPECT_EQ(p, plugInInstancePlay) << "half-way it plays on";
    Wait(duration / 1000.0 / 2 + 3.0);  // the output's delay heard too
    PlugInIdle(p);
    EXPECT_EQ(nullptr, plugInInstancePlay);
    EXPECT_EQ(nullptr, p->document);
    Destroy(instance);
}

TEST_F(PlayTest, TheTempoParamSetsTheSpeed)
{
    int32_t played[2] = {0, 0};
    const char* tempi[2] = {"60", "120"};
    for (int i = 0; i < 2; i++) {
        auto instance = Loaded({{"SETTEMPO", tempi[i]}});
        ASSERT_EQ(1, PlugInJoueMusique(instance->record()));
        int32_t start = GetPosTickMusique();
        Wait(2.0);
        played[i] = GetPosTickMusique() - start;
        Destroy(instance);
    }
    ASSERT_GT(played[0], 0);
    EXPECT_NEAR(2.0, double(played[1]) / played[0], 0.05);
    EXPECT_NEAR(2 * 40320, played[0], 40320 / 10) << "60 quarter notes a minute: two in two seconds";
}

TEST_F(PlayTest, QualityChoosesTheOutput)
{
    struct Case {
        const char* quality;
        uint32_t rate;
        uint8_t stereo;
        int16_t voices;
    };
    const Case cases[] = {
        {"LOW", kFrequence11127, 0, 32}, {"MEDIUM", kFrequence22254, 0, 64}, {"HIGH", kFrequence44100, 1, 512}};
    for (const Case& c : cases) {
        auto instance = New({{"QUALITY", c.quality}}, 200, 100);
        PlugInConfigureSortie(instance->record());
        EXPECT_EQ(c.rate, GlobalDigitParam.frequence) << c.quality;
        EXPECT_EQ(c.stereo, GlobalDigitParam.stereo) << c.quality;
        EXPECT_EQ(c.voices, GlobalDigitParam.nbVoix) << c.quality;
        EXPECT_EQ(16, GlobalDigitParam.bits);
        EXPECT_EQ(4400, GlobalDigitParam.diapason);
        Destroy(instance);
    }
    auto instance = New({{"QUALITY", "MEDIUM"}}, 200, 100);
    PlugInConfigureSortie(instance->record());
    instance->record()->quality = 7;
    PlugInConfigureSortie(instance->record());
    EXPECT_EQ(kFrequence22254, GlobalDigitParam.frequence) << "another value keeps the settings";
    Destroy(instance);
}

}  // namespace
