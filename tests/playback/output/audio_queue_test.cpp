// The queues between the main side and the audio task: the ring alone with a producer and a
// consumer thread, commands pushed from a second thread while the running output drains them,
// answers read while the lock holder keeps answering, and the performance's values the audio task
// takes from the queue, the playing score, its document and the tempo. Built under ThreadSanitizer
// by `make tsan-test`.
#include "platform/files/sample_streams.h"
#include "playback/mixer/chunk_mixer.h"
#include "playback/output/audio_output.h"
#include "playback/output/audio_queue.h"
#include "playback/sequencer/clock_control.h"
#include "toolbox/clock.h"
#include "toolbox/sound/sound_manager.h"
#include "toolbox/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(FileSansVerrou, KeepsOrderAndRefusesWhenFull)
{
    FileSansVerrou<int32_t, 4> f;
    for (int32_t i = 0; i < 4; i++) EXPECT_TRUE(f.Pousse(i));
    EXPECT_FALSE(f.Pousse(4));
    EXPECT_EQ(f.Nombre(), 4u);
    int32_t v = -1;
    for (int32_t i = 0; i < 4; i++) {
        ASSERT_TRUE(f.Retire(&v));
        EXPECT_EQ(v, i);
    }
    EXPECT_FALSE(f.Retire(&v));
    // The indexes run on past the capacity many times over.
    for (int32_t i = 0; i < 1000; i++) {
        ASSERT_TRUE(f.Pousse(i));
        ASSERT_TRUE(f.Retire(&v));
        ASSERT_EQ(v, i);
    }
}

TEST(FileSansVerrou, OneProducerAndOneConsumerThread)
{
    static FileSansVerrou<CommandeAudio, 64> f;
    constexpr int32_t n = 200000;
    std::thread producteur([] {
        for (int32_t i = 0; i < n; i++)
            while (!f.Pousse({kCommandeFinDeMusique, uint32_t(i), i, 0, nullptr})) std::this_thread::yield();
    });
    int32_t attendu = 0;
    CommandeAudio c{};
    while (attendu < n) {
        if (!f.Retire(&c)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(c.valeur, attendu);
        ASSERT_EQ(c.epoque, uint32_t(attendu));
        attendu++;
    }
    producteur.join();
    EXPECT_FALSE(f.Retire(&c));
}

class AudioQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        ToolboxSetMainThread();
        ToolboxUseVirtualClock(false);
        ToolboxSetSoundBackEnd("null");
        InitDefautConfigSortieNumerique();
    }
    void TearDown() override
    {
        EndDblBuffer(1);
        FixeFinDeMusique(0);
        FixeMusiqueAutorisee(0);
        FixeModeJeu(0);
        ToolboxSetSoundBackEnd(nullptr);
    }
};

// A second thread sends more commands than the queue holds while the output's task computes
// buffers and takes them; the main thread meanwhile reads its own copy. Every command applies, in
// order: once synchronised, the audio task's copy is the last one sent.
TEST_F(AudioQueue, CommandsFromASecondThreadWhileTheOutputDrains)
{
    ConfigSortieNumerique config = GlobalDigitParam;
    ASSERT_EQ(1, InitDblBuffer(nullptr, &config));
    StartDblBufferHardware();
    ASSERT_EQ(IsDblBufferDemarre(), 1);
    std::atomic<bool> fini{false};
    std::thread envoi([&] {
        for (int i = 0; i < 3000; i++) {
            FixeFinDeMusique(uint8_t(i & 1));
            if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FixeFinDeMusique(1);
        fini.store(true);
    });
    while (!fini.load()) {
        IsFinDeMusique();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    envoi.join();
    EXPECT_EQ(IsFinDeMusique(), 1);
    SynchroniseCommandesAudio();
    StartDblBuffCriticalSection();
    EXPECT_EQ(uint8_t(FinDeMusique), 1);
    EndDblBuffCriticalSection();
    FixeFinDeMusique(0);
    SynchroniseCommandesAudio();
    StartDblBuffCriticalSection();
    EXPECT_EQ(uint8_t(FinDeMusique), 0);
    EndDblBuffCriticalSection();
    StopDblBufferHardware();
}

// The lock holder answers a growing tail far faster than the main side reads: the main side sees
// the values in order, never one that was not answered, and in the end the last one, even though
// the queue filled up in between.
TEST_F(AudioQueue, AnswersReadWhileTheLockHolderAnswers)
{
    constexpr int32_t n = 5000;
    std::atomic<bool> fini{false};
    std::thread audio([&] {
        for (int32_t i = 1; i <= n; i++) {
            StartDblBuffCriticalSection();
            RenvoieReponsesAudio();
            RepondDelaiEffets(i);
            EndDblBuffCriticalSection();
        }
        fini.store(true);
    });
    int32_t vu = 0;
    while (!fini.load()) {
        int32_t v = LitDelaiEffets();
        ASSERT_GE(v, vu);
        ASSERT_LE(v, n);
        vu = v;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    audio.join();
    // What found the queue full goes at the holder's next turn once the main side made room.
    LitDelaiEffets();
    StartDblBuffCriticalSection();
    RenvoieReponsesAudio();
    EndDblBuffCriticalSection();
    EXPECT_EQ(LitDelaiEffets(), n);
    StartDblBuffCriticalSection();
    RepondDelaiEffets(0);
    EndDblBuffCriticalSection();
    EXPECT_EQ(LitDelaiEffets(), 0);
}

// What the audio task's chunks saw of the performance's values, and how many chunks it mixed.
std::atomic<int32_t> gVuAudio[kNbValeursJeu];
std::atomic<int64_t> gTranchesAudio{0};

// Waits (five seconds at most) until the audio task has mixed n more chunks.
bool AttendsTranches(int64_t n)
{
    int64_t depuis = gTranchesAudio.load();
    for (int i = 0; i < 5000 && gTranchesAudio.load() < depuis + n; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return gTranchesAudio.load() >= depuis + n;
}

void NoteValeursJeu(char*, long, const ConfigSortieNumerique*)
{
    for (int k = 0; k < kNbValeursJeu; k++) gVuAudio[k].store(GetValeurJeu(ValeurJeu(k)));
    gTranchesAudio.fetch_add(1);
}

// The performance's values reach the running audio task through the queue, sent from a thread
// other than the one that set up the output, while the task keeps computing buffers: a value set
// before the output starts is the first chunk's, and once synchronised the next chunk sees the
// new values.
TEST_F(AudioQueue, TheAudioTaskKeepsItsOwnCopyOfThePerformanceValues)
{
    RegisterMixeurTranche(NoteValeursJeu);
    FixeModeJeu(2);
    FixeValeurJeu(kValeurDelaiDigit, 1);
    ConfigSortieNumerique config = GlobalDigitParam;
    ASSERT_EQ(1, InitDblBuffer(nullptr, &config));
    StartDblBufferHardware();
    ASSERT_EQ(IsDblBufferDemarre(), 1);
    ASSERT_TRUE(AttendsTranches(1));
    EXPECT_EQ(gVuAudio[kValeurModeJeu].load(), 2);
    EXPECT_EQ(gVuAudio[kValeurDelaiDigit].load(), 1);
    std::thread autre([&] {
        for (int32_t i = 0; i < 6; i++) {
            const int32_t valeurs[kNbValeursJeu] = {i % 3, i % 2, i};
            for (int k = 0; k < kNbValeursJeu; k++) FixeValeurJeu(ValeurJeu(k), valeurs[k]);
            for (int k = 0; k < kNbValeursJeu; k++) EXPECT_EQ(GetValeurJeu(ValeurJeu(k)), valeurs[k]);
            SynchroniseCommandesAudio();
            // A chunk begun before the synchronisation may still end on the old values: two chunks.
            ASSERT_TRUE(AttendsTranches(2));
            for (int k = 0; k < kNbValeursJeu; k++) EXPECT_EQ(gVuAudio[k].load(), valeurs[k]) << i << " " << k;
        }
    });
    autre.join();
    StopDblBufferHardware();
    RegisterMixeurTranche(nullptr);
    FixeValeurJeu(kValeurDelaiDigit, 0);
    FixeValeurJeu(kValeurCptPause, 0);
}

// What the audio task's chunks saw of the playing score, its document and the tempo; at a chunk
// asked for, the task changes the tempo itself (as a tempo change of the score would).
std::atomic<PartitionHandle> gPartitionVue{nullptr};
std::atomic<DialogPartition*> gDocumentVu{nullptr};
std::atomic<double> gTempoVu{0.0};
std::atomic<double> gTempoAudio{0.0};

std::atomic<bool> gAttendMain{false}, gDansTranche{false};

void NoteObjetsJeu(char*, long, const ConfigSortieNumerique*)
{
    if (gAttendMain.load()) {
        gDansTranche.store(true);
        while (gAttendMain.load()) std::this_thread::yield();
        gTempoAudio.store(200.0);
    }
    gPartitionVue.store(partitionEnCours);
    gDocumentVu.store(dialogPartitionEnCours);
    if (double t = gTempoAudio.exchange(0.0); t != 0.0) Tempo = t;
    gTempoVu.store(Tempo);
    gTranchesAudio.fetch_add(1);
}

// The playing score, its document and the tempo are each side's own copy: set from a thread other
// than the one that started the output while the task computes buffers, they are the next chunks'
// values; the task's own change of the tempo comes back to the main side, but not over a value the
// main side set after it.
TEST_F(AudioQueue, ThePlayingScoreAndTempoReachTheAudioTaskThroughTheQueue)
{
    // Empty scores (no staves), never played: only what the buffers read of them.
    static Partition scores[6] = {};
    static Partition* partitions[6] = {};
    for (int i = 0; i < 6; i++) partitions[i] = &scores[i];
    static DialogPartition documents[6] = {};
    RegisterMixeurTranche(NoteObjetsJeu);
    partitionEnCours = &partitions[0];
    dialogPartitionEnCours = &documents[0];
    Tempo = 60.0;
    ConfigSortieNumerique config = GlobalDigitParam;
    ASSERT_EQ(1, InitDblBuffer(nullptr, &config));
    StartDblBufferHardware();
    ASSERT_EQ(IsDblBufferDemarre(), 1);
    ASSERT_TRUE(AttendsTranches(1));
    EXPECT_EQ(gPartitionVue.load(), &partitions[0]);
    EXPECT_EQ(gDocumentVu.load(), &documents[0]);
    EXPECT_EQ(gTempoVu.load(), 60.0);
    std::thread autre([&] {
        for (int i = 1; i < 6; i++) {
            partitionEnCours = &partitions[i];
            dialogPartitionEnCours = &documents[i];
            Tempo = 60.0 + i;
            EXPECT_EQ(PartitionHandle(partitionEnCours), &partitions[i]);
            EXPECT_EQ(double(Tempo), 60.0 + i);
            SynchroniseCommandesAudio();
            ASSERT_TRUE(AttendsTranches(2));
            EXPECT_EQ(gPartitionVue.load(), &partitions[i]) << i;
            EXPECT_EQ(gDocumentVu.load(), &documents[i]) << i;
            EXPECT_EQ(gTempoVu.load(), 60.0 + i) << i;
            // The task's change is answered: the main side's copy follows once it reads it.
            gTempoAudio.store(100.0 + i);
            ASSERT_TRUE(AttendsTranches(2));
            SynchroniseCommandesAudio();
            EXPECT_EQ(double(Tempo), 100.0 + i) << i;
            EXPECT_EQ(PartitionHandle(partitionEnCours), &partitions[i]) << "the score did not change";
        }
    });
    autre.join();
    // The task changes the tempo inside a buffer begun before the main side set a newer one: its
    // answer is stale and dropped, and the next buffer takes the main side's value.
    gDansTranche.store(false);
    gAttendMain.store(true);
    for (int i = 0; i < 5000 && !gDansTranche.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(gDansTranche.load());
    Tempo = 70.0;
    gAttendMain.store(false);
    // The rest of that buffer runs on the task's value; the next takes the main side's.
    ASSERT_TRUE(AttendsTranches(ConfigEnCours.tranchesParTampon + 2));
    EXPECT_EQ(double(Tempo), 70.0);
    EXPECT_EQ(gTempoVu.load(), 70.0);
    StopDblBufferHardware();
    RegisterMixeurTranche(nullptr);
    EndDblBuffer(1);
    partitionEnCours = nullptr;
    dialogPartitionEnCours = nullptr;
    Tempo = 0.0;
}

}  // namespace
