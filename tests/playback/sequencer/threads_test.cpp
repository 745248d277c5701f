// The performance on the real clock with the null back end: the device thread and the deferred
// task run as they would with a sound card while the main thread plays, follows the heard
// position and levels, pauses, repositions, resumes and stops. Built under ThreadSanitizer by
// `make tsan-test`.
#include "playback/output/audio_output.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/heard_position.h"
#include "tests/playback/sequencer/playback_fixture.h"
#include "toolbox/threads.h"

#include <chrono>
#include <thread>

namespace {

constexpr int32_t R = 161280;
constexpr int32_t N = 40320;

class PlaybackThreads : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        ToolboxSetMainThread();
        ToolboxUseVirtualClock(false);
    }

    // The host's idle work for a while: it follows what is heard.
    void Suit(int millisecondes)
    {
        auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(millisecondes);
        while (std::chrono::steady_clock::now() < fin) {
            short g = 0, d = 0;
            GetPosTickMusiqueEntendue();
            GetTempsEcritJoue();
            GetVolumePorteeEntendu(partitions_[0] != nullptr ? (*partitions_[0])->portees[0] : nullptr, &g, &d);
            GetVolumePorteeEntendu(nullptr, &g, &d);
            IsFinDeMusiqueEntendue();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
};

TEST_F(PlaybackThreads, PlayPauseSeekAndStop)
{
    PartitionHandle s = NouvellePartition(8, 240);
    std::vector<Signe> a;
    for (int i = 0; i < 32; i++) a.push_back(Note(int8_t(60 + i % 12), N));
    AjoutePortee(s, a);
    AjoutePortee(s, std::vector<Signe>(64, Note(48, N / 2)));
    for (int cycle = 0; cycle < 2; cycle++) {
        JournalOrgane::Le().Reset();
        ASSERT_EQ(1, LanceMusique(&document_));
        EXPECT_STREQ(ToolboxSoundBackEndInUse(), "null");
        Suit(400);
        StopMusiqueHardware();
        RecaleMusiqueSurTick(5 * R);
        size_t avant = JournalOrgane::Le().Copie().size();
        StartMusiqueHardware();
        Suit(300);
        std::vector<EvenementNote> j = JournalOrgane::Le().Copie();
        ArreteMusique(1);
        EXPECT_EQ(IsDblBufferEnCours(), 0);
        ASSERT_GT(avant, 0u);
        ASSERT_GT(j.size(), avant);
        // After the seek the notes come from measure 5 on.
        for (size_t i = avant; i < j.size(); i++) {
            if (j[i].debut && j[i].portee == 0) {
                EXPECT_GE(j[i].index, 20) << i;
            }
        }
    }
}

}  // namespace
