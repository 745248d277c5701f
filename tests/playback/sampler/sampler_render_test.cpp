// The sampler rendering a SoundFont made by the test, chunk by chunk as the audio task does:
// pitch by zero crossings, the loop keeping a short sample sounding, the release, voice
// stealing past the voice count, and an exclusive group cutting its earlier note.
#include "playback/sampler/sampler_device.h"

#include "platform/files/sample_streams.h"
#include "playback/mixer/chunk_mixer.h"
#include "playback/mixer/effect_channels.h"
#include "playback/sampler/instruments.h"
#include "playback/sampler/sound_templates.h"
#include "playback/sampler/velocity_filter.h"
#include "playback/sequencer/clock_control.h"
#include "playback/stubs/later_parts.h"
#include "score/partition.h"
#include "score/staff.h"
#include "score/views.h"
#include "tests/playback/sampler/sound_base_fixture.h"
#include "toolbox/clock.h"
#include "toolbox/sound/sound_manager.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// One looped sine (8 periods in 400 points at 44100 Hz: 882 Hz at key 60) on program 0, and a kit
// whose keys 42 and 46 share exclusive class 1.
std::string LoopedSineAndKit()
{
    using namespace sf2test;
    Writer w;
    Sample s{"sine", Sine(400, 8, 16000)};
    s.loopStart = 0, s.loopEnd = 400;
    w.samples = {s};
    w.instruments.push_back({"Piano", {{Value(54, 1), Value(53, 0)}}});
    w.instruments.push_back({"Kit", {{Range(43, 42, 42), Value(57, 1), Value(54, 1), Value(53, 0)},
                                     {Range(43, 46, 46), Value(57, 1), Value(54, 1), Value(53, 0)}}});
    w.presets.push_back({"Piano", 0, 0, 0, {}});
    w.presets.push_back({"Kit", 0, 128, 1, {}});
    return w.bytes();
}

class SamplerRender : public SoundBase {
protected:
    void SetUp() override
    {
        SoundBase::SetUp();
        RegisterInstrumentScoreHooks();  // the score frees its instruments' loaded sounds with it
        ToolboxUseVirtualClock(true, 0);
        ToolboxSetSoundBackEnd("null");
        InitDefautConfigSortieNumerique();
        SetParamDigitPreset(&GlobalDigitParam, 2);
        score = NewPartition(&document);
        ASSERT_EQ(CreeTableauInstrument(score, 2), 1);
        Install(LoopedSineAndKit());
        ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    }
    void TearDown() override
    {
        for (PorteeHandle staff : staves) TermineInstrumentPortee(score, staff);
        EndDblBuffer(1);
        SupprimePartition(&document, score);
        DisposeVuesDocument(&document);
        ToolboxSetSoundBackEnd(nullptr);
        ToolboxUseVirtualClock(false);
        SoundBase::TearDown();
    }
    // A staff playing sound `id` through the sampler, loaded.
    ZoneOrgane* Staff(short instrument, int id)
    {
        Instrument* ins = GetInstrument(score, instrument);
        ins->utilise = 1;
        ins->idBase = uint32_t(id);
        PorteeHandle staff = NewPortee(score, 0);
        (*staff)->instrument = instrument;
        staves.push_back(staff);
        ZoneOrgane* zone = &(*staff)->zoneOrgane;
        EXPECT_EQ(InitInstrumentPortee(score, staff), 1);
        EXPECT_EQ(zone->organe.nouveau(staff, zone, nullptr, 0), 1);
        return zone;
    }
    Signe* Note(int pitch, int velocity = 100)
    {
        notes.push_back(std::make_unique<Signe>());
        Signe* s = notes.back().get();
        s->hauteur = int8_t(pitch);
        s->velocite = uint8_t(velocity);
        s->duree = 40320;
        s->dureeJouee = 100;
        return s;
    }
    // `chunks` chunks of the left channel.
    std::vector<int> Render(int chunks)
    {
        std::vector<int> out;
        std::vector<int16_t> chunk(size_t(ConfigEnCours.echantillonsParTranche) * 2);
        for (int c = 0; c < chunks; c++) {
            CalculeTamponDigit(nullptr, reinterpret_cast<char*>(chunk.data()), long(chunk.size() * 2), &ConfigEnCours);
            for (size_t k = 0; k < chunk.size(); k += 2) out.push_back(chunk[k]);
        }
        return out;
    }
    static double Frequency(const std::vector<int>& s, size_t from, size_t to)
    {
        int crossings = 0;
        for (size_t i = from + 1; i < to; i++)
            if ((s[i - 1] < 0) != (s[i] < 0)) crossings++;
        return crossings / 2.0 * 44100.0 / double(to - from);
    }
    static int Peak(const std::vector<int>& s, size_t from, size_t to)
    {
        int p = 0;
        for (size_t i = from; i < to && i < s.size(); i++) p = std::max(p, std::abs(s[i]));
        return p;
    }
    int Sounding() const
    {
        int n = 0;
        for (int i = 0; i < VoixDigitCount(); i++) n += VoixDigitTable()[i].state != kVoixLibre;
        return n;
    }

    DialogPartition document{};
    PartitionHandle score = nullptr;
    std::vector<PorteeHandle> staves;
    std::vector<std::unique_ptr<Signe>> notes;
};

TEST_F(SamplerRender, PitchLoopAndRelease)
{
    ZoneOrgane* zone = Staff(0, 0);
    PorteeHandle staff = staves.back();
    struct Case {
        int pitch;
        double hz;
    } cases[] = {{60, 882.0}, {72, 1764.0}, {55, 882.0 * std::pow(2.0, -5 / 12.0)}};
    for (const Case& c : cases) {
        Signe* note = Note(c.pitch);
        zone->organe.envoieNotes(staff, zone, note, -1, -1, 0, 1000);
        std::vector<int> held = Render(200);  // one second, the 400-point sample looping
        EXPECT_NEAR(Frequency(held, 4410, held.size()), c.hz, c.hz * 0.01) << "key " << c.pitch;
        EXPECT_GT(Peak(held, held.size() - 4410, held.size()), 2000) << "still sounding at the end: the loop";
        EXPECT_LT(Peak(held, 0, held.size()), 32767) << "no clipping";
        zone->organe.arreteNotes(staff, zone, note, 0);
        std::vector<int> after = Render(400);
        EXPECT_EQ(Peak(after, after.size() - 4410, after.size()), 0) << "released to silence";
        EXPECT_EQ(Sounding(), 0);
    }
}

TEST_F(SamplerRender, EveryQualityPlaysAtPitch)
{
    // Quality 2 and up run the voices at twice the rate and decimate each channel back.
    int first = 0;
    for (int quality : {0, 1, 2, 3}) {
        GlobalDigitParam.qualite = uint8_t(quality);
        EndDblBuffer(1);
        ZoneOrgane* zone = Staff(0, 0);
        PorteeHandle staff = staves.back();
        ASSERT_EQ(ConfigEnCours.qualite, quality);
        Signe* note = Note(67);
        zone->organe.envoieNotes(staff, zone, note, -1, -1, 0, 1000);
        std::vector<int> held = Render(100);
        double hz = 882.0 * std::pow(2.0, 7 / 12.0);
        EXPECT_NEAR(Frequency(held, 4410, held.size()), hz, hz * 0.01) << "quality " << quality;
        int peak = Peak(held, 4410, held.size());
        if (quality == 0) first = peak;
        EXPECT_NEAR(peak, first, first * 0.05) << "the same level at quality " << quality;
        zone->organe.arreteNotes(staff, nullptr, note, 1);
        TermineInstrumentPortee(score, staff);
        staves.pop_back();
    }
}

TEST_F(SamplerRender, LevelMetersAndPan)
{
    ZoneOrgane* zone = Staff(0, 0);
    PorteeHandle staff = staves.back();
    Instrument* ins = GetInstrument(score, 0);
    ins->paires[1].actif = 1, ins->paires[1].valeur = 0;  // hard left
    // The mixing channels of the score, as the start of a performance builds them.
    ASSERT_EQ(InitFX(score, &ConfigEnCours), 1);
    zone->organe.envoieNotes(staff, zone, Note(60), -1, -1, 0, 1000);
    std::vector<int16_t> chunk(size_t(ConfigEnCours.echantillonsParTranche) * 2);
    int left = 0, right = 0;
    for (int c = 0; c < 20; c++) {
        CalculeTamponDigit(nullptr, reinterpret_cast<char*>(chunk.data()), long(chunk.size() * 2), &ConfigEnCours);
        for (size_t k = 0; k < chunk.size(); k += 2)
            left = std::max(left, std::abs(int(chunk[k]))), right = std::max(right, std::abs(int(chunk[k + 1])));
    }
    EXPECT_GT(left, 10000);
    EXPECT_EQ(right, 0) << "panned hard left";
    short l = -1, r = -1;
    ASSERT_EQ(GetVolumeFXDigit(staff, &l, &r), 1);
    // The mix holds four times the output's values: a peak P reads about P / 128.
    EXPECT_NEAR(l, left / 128, 12);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(GetVolumeFXDigit(nullptr, &l, &r), 1) << "the master";
    EXPECT_NEAR(l, left / 128, 12);

    ins->organe = 1;  // another device: the caller falls back to the note levels
    EXPECT_EQ(GetVolumeFXDigit(staff, &l, &r), 0);
    ins->organe = 6;
    CptStopFX = 1;
    EXPECT_EQ(GetVolumeFXDigit(staff, &l, &r), 0) << "no levels while the channels are rebuilt";
    std::vector<uint8_t> eight(600, 7);
    ConfigSortieNumerique config = ConfigEnCours;
    config.bits = 8;
    CalculeTamponDigit(nullptr, reinterpret_cast<char*>(eight.data()), 500, &config);
    EXPECT_EQ(std::count(eight.begin(), eight.begin() + 440, 128), 440) << "silence is 128 at 8 bits";
    EXPECT_EQ(std::count(eight.begin() + 440, eight.end(), 7), 160) << "nothing past one chunk";
    CptStopFX = 0;
}

TEST_F(SamplerRender, VelocityScalesTheLevel)
{
    ZoneOrgane* zone = Staff(0, 0);
    PorteeHandle staff = staves.back();
    int peaks[2];
    int velocities[2] = {40, 120};
    for (int k = 0; k < 2; k++) {
        Signe* note = Note(60, velocities[k]);
        zone->organe.envoieNotes(staff, zone, note, -1, -1, 0, 1000);
        std::vector<int> held = Render(40);
        peaks[k] = Peak(held, 4410, held.size());
        zone->organe.arreteNotes(staff, nullptr, note, 1);
    }
    EXPECT_NEAR(double(peaks[1]) / peaks[0], 3.0, 0.1);

    // The staff's dynamics in force scale the velocity: a note of 120 under a third plays as 40.
    (*staff)->facteurVelocite = 1.0f / 3.0f;
    Signe* note = Note(60, 120);
    zone->organe.envoieNotes(staff, zone, note, -1, -1, 0, 1000);
    std::vector<int> held = Render(40);
    EXPECT_NEAR(double(Peak(held, 4410, held.size())) / peaks[0], 1.0, 0.05);
    zone->organe.arreteNotes(staff, nullptr, note, 1);
    (*staff)->facteurVelocite = 1.0f;
}

TEST_F(SamplerRender, VoicesAreStolenPastTheVoiceCount)
{
    ZoneOrgane* zone = Staff(0, 0);
    PorteeHandle staff = staves.back();
    int n = VoixDigitCount();
    ASSERT_EQ(n, 32);
    OverlowDigitalVoices = 0;
    for (int k = 0; k < n + 8; k++) {
        zone->organe.envoieNotes(staff, zone, Note(40 + k % 60), -1, -1, 0, 1000);
        Render(1);
    }
    EXPECT_EQ(Sounding(), n);
    EXPECT_EQ(OverlowDigitalVoices, 1);
    // Thirty-two loud voices overload the output: it is held at full scale rather than wrapping.
    std::vector<int> out = Render(10);
    EXPECT_LE(Peak(out, 0, out.size()), 32768);
    EXPECT_GT(Peak(out, 0, out.size()), 16000);
}

TEST_F(SamplerRender, TheStolenVoiceIsTheOldest)
{
    ZoneOrgane* zone = Staff(0, 0);
    PorteeHandle staff = staves.back();
    int n = VoixDigitCount();
    std::vector<Signe*> held;
    for (int k = 0; k < n; k++) {
        PosTickInstant = 10.0 + k;
        held.push_back(Note(40 + k));
        zone->organe.envoieNotes(staff, zone, held.back(), -1, -1, 0, 1000);
    }
    VoixDigit* table = VoixDigitTable();
    auto voiceOf = [&](Signe* note) {
        for (int i = 0; i < n; i++)
            if (table[i].state != kVoixLibre && table[i].signe == note) return i;
        return -1;
    };
    ASSERT_EQ(voiceOf(held[0]), 0);
    // Two notes released, the later-started one first: the earlier release is the older voice.
    PosTickInstant = 200.0;
    zone->organe.arreteNotes(staff, zone, held[9], 0);
    PosTickInstant = 210.0;
    zone->organe.arreteNotes(staff, zone, held[5], 0);
    struct Case {
        int stolen;
        const char* why;
    } cases[] = {{9, "the oldest releasing voice"}, {5, "the other releasing voice"}, {0, "the oldest sounding voice"},
                 {1, "the next oldest"}};
    for (const Case& c : cases) {
        PosTickInstant = PosTickInstant + 1.0;
        Signe* note = Note(90);
        zone->organe.envoieNotes(staff, zone, note, -1, -1, 0, 1000);
        EXPECT_EQ(voiceOf(note), c.stolen) << c.why;
    }
}

TEST_F(SamplerRender, VelocityCrossFadesWithTheFilteredCopies)
{
    ZoneOrgane* zone = Staff(0, 0);
    PorteeHandle staff = staves.back();
    Instrument* ins = GetInstrument(score, 0);
    SonsInstrument* s = GetSonsInstrument(ins, false);
    s->tmpl.velFilter = 1;
    s->tmpl.velMid = 64, s->tmpl.velLo = 0, s->tmpl.velHi = 127;
    SetReglageFiltre(s->tmpl.filterSettings, false, 0, {0, 100, 2, 0});
    SetReglageFiltre(s->tmpl.filterSettings, true, 0, {1, 100, 2, 0});
    ASSERT_EQ(CalculeVelociteSampleCacheInstrument(ins, 1), 1);
    ASSERT_NE(s->doux[0], nullptr);
    struct Case {
        int velocity;
        Handle second;
        int crossFade;
    } cases[] = {{32, s->doux[0], 128}, {96, s->fort[0], 256 - 32 * 256 / 63}, {127, s->fort[0], 0}, {64, s->fort[0], 256}};
    for (const Case& c : cases) {
        Signe* note = Note(60, c.velocity);
        zone->organe.envoieNotes(staff, zone, note, -1, -1, 0, 1000);
        const VoixDigit& v = VoixDigitTable()[0];
        EXPECT_EQ(v.secondSample, c.second) << c.velocity;
        EXPECT_EQ(v.crossFade, c.crossFade) << c.velocity;
        std::vector<int> out = Render(20);
        EXPECT_GT(Peak(out, 0, out.size()), 1000) << c.velocity;
        zone->organe.arreteNotes(staff, nullptr, note, 1);
    }
}

TEST_F(SamplerRender, TheTableGrowsWhileTheAudioTaskPlays)
{
    ZoneOrgane* zone = Staff(0, 0);
    PorteeHandle staff = staves.back();
    ASSERT_EQ((*score)->document, &document);
    partitionEnCours = score;  // the score is the one playing
    dialogPartitionEnCours = &document;
    Signe* note = Note(60);
    std::atomic<bool> stop{false};
    std::atomic<int> chunks{0};
    // The audio task: note starts through the staff's instrument and chunks, under the lock.
    std::thread audio([&] {
        std::vector<int16_t> chunk(size_t(ConfigEnCours.echantillonsParTranche) * 2);
        for (int k = 0; !stop.load() || k < 50; k++) {
            StartDblBuffCriticalSection();
            if (k % 3 == 0) zone->organe.envoieNotes(staff, zone, note, -1, -1, 0, 100);
            CalculeTamponDigit(nullptr, reinterpret_cast<char*>(chunk.data()), long(chunk.size() * 2), &ConfigEnCours);
            EndDblBuffCriticalSection();
            chunks++;
        }
    });
    for (int k = 0; k < 100; k++) {
        ASSERT_GE(AjouteInstrument(score), 0);
        std::this_thread::yield();
    }
    stop = true;
    audio.join();
    partitionEnCours = nullptr;
    dialogPartitionEnCours = nullptr;
    EXPECT_GE((*score)->nbInstruments, 101);
    EXPECT_EQ(zone->instrument, GetInstrument(score, 0)) << "the staff points into the new table";
    int sounding = 0;
    for (int i = 0; i < VoixDigitCount(); i++) {
        const VoixDigit& v = VoixDigitTable()[i];
        if (v.state == kVoixLibre) continue;
        sounding++;
        EXPECT_EQ(v.instrument, GetInstrument(score, 0)) << "voice " << i;
    }
    EXPECT_GT(sounding, 0);
}

TEST_F(SamplerRender, ASecondInstrumentOfTheSameSoundBorrowsTheLoadedOne)
{
    Staff(0, 0);
    SonsInstrument* first = GetSonsInstrument(GetInstrument(score, 0), false);
    ASSERT_NE(first, nullptr);
    first->tmpl.volume = 500;  // a mark the base's template does not carry
    ZoneOrgane* zone = Staff(1, 0);
    PorteeHandle staff = staves.back();
    SonsInstrument* second = GetSonsInstrument(GetInstrument(score, 1), false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->tmpl.volume, 500) << "the template copied, not read again";
    ASSERT_NE(second->jouable[0], nullptr);
    EXPECT_NE(second->jouable[0], first->jouable[0]) << "its own copies";
    ASSERT_EQ(GetTailleHandle(second->jouable[0]), GetTailleHandle(first->jouable[0]));
    EXPECT_EQ(std::memcmp(*second->jouable[0], *first->jouable[0], GetTailleHandle(first->jouable[0])), 0);

    // The lender unloaded, the borrower still plays.
    TermineInstrumentPortee(score, staves.front());
    staves.erase(staves.begin());
    zone->organe.envoieNotes(staff, zone, Note(60), -1, -1, 0, 1000);
    std::vector<int> out = Render(20);
    EXPECT_GT(Peak(out, 0, out.size()), 1000);

    GetInstrument(score, 0)->option = 0;  // not shareable: the second loads from the base
    TermineInstrumentPortee(score, staff);
    staves.clear();
    Staff(0, 0);
    GetSonsInstrument(GetInstrument(score, 0), false)->tmpl.volume = 500;
    Staff(1, 0);
    EXPECT_NE(GetSonsInstrument(GetInstrument(score, 1), false)->tmpl.volume, 500);
}

TEST_F(SamplerRender, AnExclusiveGroupCutsTheEarlierNote)
{
    ZoneOrgane* zone = Staff(0, 20042);
    PorteeHandle staff = staves.back();
    SonsInstrument* s = GetSonsInstrument(GetInstrument(score, 0), false);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->tmpl.exclusiveGroup, 0);
    zone->organe.envoieNotes(staff, zone, Note(42), -1, -1, 0, 1000);
    Render(2);
    zone->organe.envoieNotes(staff, zone, Note(42), -1, -1, 0, 1000);
    Render(2);
    EXPECT_EQ(Sounding(), 1) << "the second note took the first one's voice";
}

}  // namespace
