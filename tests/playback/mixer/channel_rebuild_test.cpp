// The mixing channels rebuilt while the audio task runs: start, seek and stop in a loop on the
// `wav` back end with effects on every staff, and the channels rebuilt in between (run under the
// sanitizers and ThreadSanitizer); a build that runs out of memory frees everything and plays
// silence.
#include "playback/mixer/effect_channels.h"
#include "playback/mixer/effect_objects.h"
#include "playback/mixer/reverb.h"
#include "playback/output/audio_queue.h"
#include "platform/core/memory.h"
#include "platform/files/sample_streams.h"
#include "tests/playback/mixer/effects_fixture.h"
#include "tests/playback/sequencer/playback_fixture.h"
#include "score/conversions/sign_conversions.h"
#include "score/upcalls.h"
#include "tests/support/scratch.h"

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace {

constexpr int32_t R = 161280;
constexpr int32_t N = 40320;

class ChannelRebuild : public PlaybackTest {
protected:
    void Avance(int millisecondes)
    {
        const uint64_t pas = 1000000000ull / 60;
        const uint64_t fin = ToolboxClockNanoseconds() + uint64_t(millisecondes) * 1000000ull;
        while (ToolboxClockNanoseconds() < fin) ToolboxClockWait(pas);
    }
    ScratchFolder scratch;
};

// What a set of channels was built with: each channel's identity, buffers and commands, and the
// reverb units' settings (not what playing since has changed in them).
struct Instantane {
    std::vector<std::tuple<int, int, bool, bool>> canaux;
    std::vector<std::vector<std::tuple<int32_t, int16_t, int32_t, int16_t>>> commandes;
    std::vector<std::tuple<int32_t, int32_t, int32_t, uint8_t>> reverbs;
    bool master = false;
    bool operator==(const Instantane&) const = default;
};

// The set playing, read with no buffer being computed.
Instantane Photo()
{
    Instantane p;
    StartDblBuffCriticalSection();
    const GlobalFXMasterRecord& g = GlobalFXMaster;
    for (int k = 0; g.canaux != nullptr && k < g.nbCanaux; k++) {
        const FXDigitPortee& c = g.canaux[k];
        p.canaux.emplace_back(c.indexPortee, c.alias, c.mono != nullptr, c.stereo != nullptr);
        auto& liste = p.commandes.emplace_back();
        for (int32_t i = 0; i < c.nbCommandes; i++)
            liste.emplace_back(c.commandes[i].temps, c.commandes[i].champ, c.commandes[i].valeur, c.commandes[i].largeur);
    }
    for (int32_t u = 0; u < ReverbNbUnites(); u++) {
        int32_t sorte = 0, temps = 0, puissance = 0;
        uint8_t pingPong = 0;
        ReverbGetParams(u, &sorte, &temps, &puissance, &pingPong);
        p.reverbs.emplace_back(sorte, temps, puissance, pingPong);
    }
    p.master = g.master != nullptr;
    EndDblBuffCriticalSection();
    return p;
}

// One random edit of a staff's effect objects: new modes and settings, a new place, a new object
// or one deleted.
void EditeAuHasard(PorteeHandle staff, std::mt19937& hasard)
{
    auto au = [&](int n) { return int(hasard() % uint32_t(n)); };
    int16_t nb = 0;
    GetFXs(staff, &nb);
    int action = nb == 0 ? 2 : au(4);
    if (action == 3) {
        DeleteFX(staff, int16_t(au(nb)));
        return;
    }
    int16_t i = action == 2 ? NewFX(staff) : int16_t(au(nb));
    if (i < 0) return;
    FX& fx = GetFXs(staff, &nb)[i];
    if (action == 1 || action == 2) {
        fx.aire.left = au(6) * R + au(4) * N;
        fx.aire.right = fx.aire.left + (1 + au(6)) * N;
    }
    if (action == 0 || action == 2) {
        fx.param.modeReverb = int16_t(au(5));
        fx.param.reverbTemps = int16_t(100 + au(3000));
        fx.param.modeFlanger = int16_t(au(3));
        fx.param.modePanning = int16_t(au(4));
        fx.param.modeResonateur = int16_t(au(4));
        fx.param.modeEqualiseur = int16_t(au(3));
    }
}

}  // namespace

// Channels rebuilt after random edits while the audio task plays the score are the ones a fresh
// set-up makes with no buffer being computed: the exchange hands the whole new set over, the sets
// given up are freed once the task has answered (nothing of a play that rebuilt its channels eight
// times outlives it), and
// under the sanitizers and ThreadSanitizer nothing is read while the other side writes it.
TEST_F(ChannelRebuild, ChannelsRebuiltWhileTheAudioTaskPlaysAreAFreshSetUp)
{
    PartitionHandle s = NouvellePartition(8, 240);
    std::vector<Signe> a;
    for (int i = 0; i < 32; i++) a.push_back(Note(int8_t(60 + i % 12), N));
    std::vector<PorteeHandle> staves;
    for (int k = 0; k < 4; k++) staves.push_back(AjoutePortee(s, a));
    std::mt19937 hasard(40);
    for (PorteeHandle staff : staves)
        for (int j = 0; j < 2; j++) EditeAuHasard(staff, hasard);
    ToolboxSetSoundFile(scratch.file("rebuilt.wav").c_str());
    ToolboxSetSoundBackEnd("wav");
    long blocs = 0;
    for (int play = 0; play < 2; play++) {
        ASSERT_EQ(1, LanceMusique(&document_));
        for (int tour = 0; tour < 8; tour++) {
            // The second play only rebuilds, so that its blocks can be counted.
            if (play == 0) EditeAuHasard(staves[hasard() % staves.size()], hasard);
            PrepareFXsPartition(s);
            Avance(20);
            SynchroniseCommandesAudio();
            const Instantane joue = Photo();
            StopMusiqueHardware();
            InitFX(s, &ConfigEnCours);
            const Instantane frais = Photo();
            StartMusiqueHardware();
            EXPECT_EQ(joue.canaux.size(), staves.size() + 1) << play << "/" << tour;
            EXPECT_TRUE(joue == frais) << play << "/" << tour;
        }
        ArreteMusique(1);
        EXPECT_EQ(GlobalFXMaster.canaux, nullptr);
        if (play == 1) {
            EXPECT_EQ(LiveBlockCount(), blocs) << "nothing of the play outlives it";
        }
        blocs = LiveBlockCount();
    }
    ToolboxCloseSoundFile();
}

TEST_F(ChannelRebuild, StartSeekAndStopInALoopWithEffects)
{
    PartitionHandle s = NouvellePartition(8, 240);
    std::vector<Signe> a;
    for (int i = 0; i < 32; i++) a.push_back(Note(int8_t(60 + i % 12), N));
    for (int k = 0; k < 3; k++) {
        PorteeHandle staff = AjoutePortee(s, a);
        for (int32_t t : {0, 3 * R}) {
            int16_t i = NewFX(staff);
            ASSERT_GE(i, 0);
            FX& fx = reinterpret_cast<FX*>(*(*staff)->fxs)[i];
            fx.aire.left = t + k * N, fx.aire.right = t + R;
            fx.param.modeFlanger = 2;
            fx.param.modePanning = 3;
            fx.param.modeReverb = int16_t(2 + (t / R + k) % 3);
            fx.param.modeResonateur = 3;
            fx.param.modeEqualiseur = 2;
        }
    }
    const std::string wav = scratch.file("loop.wav");
    ToolboxSetSoundFile(wav.c_str());
    ToolboxSetSoundBackEnd("wav");
    for (int cycle = 0; cycle < 4; cycle++) {
        ASSERT_EQ(1, LanceMusique(&document_));
        Avance(150);
        // The score prepared again while it plays rebuilds the channels beside the audio task,
        // which takes them at its next buffer.
        PrepareFXsPartition(s);
        SynchroniseCommandesAudio();
        StartDblBuffCriticalSection();
        EXPECT_GT(GlobalFXMaster.nbCanaux, 3);
        EndDblBuffCriticalSection();
        Avance(100);
        StopMusiqueHardware();
        RecaleMusiqueSurTick((cycle % 3) * R);
        StartMusiqueHardware();
        Avance(150);
        FXGetDelaiMaxEffets();
        ArreteMusique(1);
    }
    ToolboxCloseSoundFile();
    EXPECT_EQ(GlobalFXMaster.canaux, nullptr) << "the channels go with the output";
}

TEST_F(EffectsTest, ABuildThatRunsOutOfMemoryPlaysSilence)
{
    PorteeHandle staff = Staff(0, 0);
    Effet(staff, [](FXParam& p) { p.modeReverb = 4, p.modeFlanger = 2; });
    Build();
    Play(staff, 60);
    Rendu avant = Render(10);
    ASSERT_GT(*std::max_element(avant.gauche.begin(), avant.gauche.end()), 1000);
    for (long reste : {0L, 1L, 2L, 3L, 5L}) {
        const long blocs = LiveBlockCount();
        FailAllocationsAfter(reste);
        EXPECT_EQ(InitFX(score, &ConfigEnCours), 0) << reste << " blocks left";
        StopAllocationFailure();
        EXPECT_EQ(GlobalFXMaster.canaux, nullptr);
        EXPECT_EQ(GlobalFXMaster.nbCanaux, 0);
        EXPECT_LE(LiveBlockCount(), blocs) << "everything is freed";
        Rendu r = Render(5);
        EXPECT_EQ(*std::max_element(r.gauche.begin(), r.gauche.end()), 0);
        EXPECT_EQ(*std::min_element(r.droite.begin(), r.droite.end()), 0);
    }
    Build();
    Rendu apres = Render(10);
    EXPECT_GT(*std::max_element(apres.gauche.begin(), apres.gauche.end()), 1000) << "a later build plays again";
}

TEST_F(ChannelRebuild, EffectObjectsStayWithTheirNoteAcrossAnEdit)
{
    PartitionHandle s = NouvellePartition(4, 120);
    std::vector<Signe> a;
    for (int i = 0; i < 8; i++) a.push_back(Note(int8_t(60 + i), N));
    PorteeHandle staff = AjoutePortee(s, a);
    for (int32_t k = 0; k < (*staff)->nbSignes; k++) (*(*staff)->signes)[k].idSigne = 100 + k;
    int16_t i = NewFX(staff);
    ASSERT_GE(i, 0);
    reinterpret_cast<FX*>(*(*staff)->fxs)[i].aire = BigRect{5 * N + 100, 6 * N, -42, -10};
    PreservePositionFXs(s, 1);
    // The first note doubles: every later note starts a quarter later.
    (*(*staff)->signes)[0].duree = 2 * N;
    ClrTurboCvtTempsEnIndexNote(staff, 0);
    // The note is found by its identifier with no layer above answering.
    ASSERT_EQ(gScoreUpcalls.getPosTempsFromNoteID, nullptr);
    RestaurePositionFXs(s, 1);
    const FX& fx = reinterpret_cast<FX*>(*(*staff)->fxs)[i];
    EXPECT_EQ(fx.aire.left, 6 * N + 100) << "on the sixth note, 100 units after its start";
    EXPECT_EQ(fx.aire.right, 7 * N) << "its length kept";
}

// The preparation makes the channels before any output opens; a play whose output never opened
// (a score of a text staff alone: nothing sounds) gives them back when it stops.
TEST_F(ChannelRebuild, APlayWhoseOutputNeverOpenedKeepsNothing)
{
    PartitionHandle s = NouvellePartition(8, 240);
    PorteeHandle staff = AjoutePortee(s, {}, kPorteeParole);
    int16_t i = NewFX(staff);
    ASSERT_GE(i, 0);
    reinterpret_cast<FX*>(*(*staff)->fxs)[i].param.modeReverb = 2;
    ToolboxSetSoundBackEnd("null");
    long blocs = 0;
    for (int play = 0; play < 2; play++) {
        ASSERT_EQ(1, LanceMusique(&document_));
        Avance(100);
        ArreteMusique(1);
        EXPECT_EQ(GlobalFXMaster.canaux, nullptr) << "play " << play;
        // The first play may leave what the process keeps (instruments loaded); a second, nothing.
        if (play == 1) {
            EXPECT_EQ(LiveBlockCount(), blocs) << "nothing of the play outlives it";
        }
        blocs = LiveBlockCount();
    }
}
