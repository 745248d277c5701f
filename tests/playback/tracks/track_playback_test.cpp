// A digital track's ring played chunk by chunk as the mixer plays it: where it starts, how the
// count-in, a muted staff, a stalled refill, a jump back, a repositioning that finds the stream
// busy, a volume change, the "Volu" curve, the three output rates and selection play act on what
// each chunk gets. The track's samples name their block and their place in it, so every value
// the mixer gets says where it came from.
#include "playback/mixer/effect_channels.h"
#include "playback/output/audio_queue.h"
#include "playback/performance/curves.h"
#include "playback/performance/metronome.h"
#include "playback/tracks/track_playback.h"
#include "platform/files/sample_streams.h"
#include "tests/playback/sequencer/playback_fixture.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kNoire = 40320;
constexpr int32_t kBlocsPiste = 2000;  // 10 s
constexpr int kCanal = 1;              // the channel of staff 0

// Block b, sample i of the track: 1000 × (b mod 30) + i.
int16_t Echantillon(int32_t b, int32_t i) { return int16_t(1000 * (b % 30) + i); }

// Holds the stream lock on another thread, as a drawing or the singer does, until released.
class VerrouTenu {
public:
    VerrouTenu()
    {
        fil_ = std::thread([this] {
            StartFluxCriticalSection();
            std::unique_lock<std::mutex> l(m_);
            tenu_ = true;
            cv_.notify_all();
            cv_.wait(l, [this] { return relache_; });
            EndFluxCriticalSection();
        });
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return tenu_; });
    }
    ~VerrouTenu()
    {
        {
            std::lock_guard<std::mutex> l(m_);
            relache_ = true;
        }
        cv_.notify_all();
        fil_.join();
    }

private:
    std::thread fil_;
    std::mutex m_;
    std::condition_variable cv_;
    bool tenu_ = false, relache_ = false;
};

class TrackPlaybackTest : public NativePlaybackTest {
protected:
    void SetUp() override
    {
        NativePlaybackTest::SetUp();
        score_ = NouvellePartition(8, 120);  // a measure 2 s, 400 blocks
        staff_ = NewPortee(score_, kPorteePisteNumerique);
        ASSERT_NE(nullptr, staff_);
        short flux = CreateFlux("FlxTest", kBlocsPiste * 220, 1);
        ASSERT_NE(0, flux);
        std::vector<int16_t> v(size_t(kBlocsPiste) * 220);
        for (int32_t b = 0; b < kBlocsPiste; b++)
            for (int32_t i = 0; i < 220; i++) v[size_t(b) * 220 + size_t(i)] = Echantillon(b, i);
        ASSERT_EQ(long(v.size()), WriteFlux(v.data(), long(v.size()), flux));
        (*staff_)->flux = flux;
        (*staff_)->volume = 16;  // (16 × sample) >> 4: the sample itself
        (*staff_)->jouee = 1;
        std::memset(canaux_, 0, sizeof canaux_);
        canaux_[kCanal].mono = buffer_;
        partitionEnCours = score_;
        Horloge(0);
    }
    void TearDown() override
    {
        LiberePistesCanaux();
        partitionEnCours = nullptr;
        FixeModeJeu(0);
        SetRealTimeMetronome(0);
        NativePlaybackTest::TearDown();
    }
    // The played time the clock is at.
    void Horloge(int32_t temps)
    {
        PosTempsJoueDebutMesure = temps;
        PosTickDebutMesure = 0;
        PosTick = 0.0;
    }
    // One chunk of n samples, m values each; the values, empty when the channel got no sound.
    std::vector<int32_t> Tranche(long n = 220, int m = 1)
    {
        canaux_[kCanal].contenu = 0;
        AjoutePistesTranche(canaux_, 2, n, m);
        if (canaux_[kCanal].contenu == 0) return {};
        return std::vector<int32_t>(buffer_, buffer_ + n * m);
    }
    // The block a chunk of 220 values played whole came from; -1 for silence, -2 for anything else.
    static int32_t Bloc(const std::vector<int32_t>& t)
    {
        if (std::all_of(t.begin(), t.end(), [](int32_t v) { return v == 0; })) return -1;
        const int32_t b = t[0] / 1000;
        for (size_t i = 0; i < t.size(); i++)
            if (t[i] != Echantillon(b, int32_t(i))) return -2;
        return b;
    }

public:
    PartitionHandle score_ = nullptr;
    PorteeHandle staff_ = nullptr;

protected:
    FXDigitPortee canaux_[2];
    int32_t buffer_[440];
};

TEST_F(TrackPlaybackTest, EachChunkTakesTheBlockTheMusicIsAt)
{
    // Every case starts at the start of measure 1 (block 400) and plays ten chunks, `avant` acting
    // before chunk k; `attendu(k)`: the block chunk k comes from (mod 30), -1 silence.
    struct Cas {
        const char* nom;
        std::function<void(TrackPlaybackTest&, int)> avant;
        std::function<int32_t(int)> attendu;
    } cas[] = {
        {"plain", [](TrackPlaybackTest&, int) {}, [](int k) { return (400 + k) % 30; }},
        // The count-in: silent, and the track waits for the music.
        {"count-in", [](TrackPlaybackTest&, int k) { SetRealTimeMetronome(k < 4 ? 2 : 0); },
         [](int k) { return k < 4 ? -1 : (400 + k - 4) % 30; }},
        // A muted staff's ring goes on at the music's pace.
        {"muted", [](TrackPlaybackTest& t, int k) { (*t.staff_)->muette = k >= 2 && k < 6; },
         [](int k) { return k >= 2 && k < 6 ? -1 : (400 + k) % 30; }},
        {"not played", [](TrackPlaybackTest& t, int) { (*t.staff_)->jouee = 0; }, [](int) { return -1; }},
        // A jump back: the ring is filled again from the new time (measure 0, beat 3: 1 s, block 200).
        {"backward jump",
         [](TrackPlaybackTest&, int k) {
             if (k == 5) ReinitPistesCanaux(2 * kNoire);
         },
         [](int k) { return k < 5 ? (400 + k) % 30 : (200 + k - 5) % 30; }},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        (*staff_)->jouee = 1;
        (*staff_)->muette = 0;
        PreparePistesCanaux(score_, 2, 4 * kNoire);
        for (int k = 0; k < 10; k++) {
            c.avant(*this, k);
            EXPECT_EQ(c.attendu(k), Bloc(Tranche()) % 30) << "chunk " << k;
        }
        SetRealTimeMetronome(0);
    }
}

// When the refill falls behind, each missed chunk is silence and the track moves on one block:
// once refilled it plays where the music is. A jump that finds the stream held plays silence until
// it can be made, then starts at the time then played.
TEST_F(TrackPlaybackTest, StallsAndBusyStreamsKeepTime)
{
    PreparePistesCanaux(score_, 2, 0);
    {
        VerrouTenu verrou;
        // The ring was filled with 100 blocks; then nothing refills.
        for (int k = 0; k < 100; k++) ASSERT_EQ(k % 30, Bloc(Tranche())) << k;
        for (int k = 100; k < 120; k++) ASSERT_EQ(-1, Bloc(Tranche())) << k;
        // A jump back now: the stream is busy.
        ReinitPistesCanaux(0);
        Horloge(kNoire);  // the music goes on meanwhile
        for (int k = 0; k < 3; k++) EXPECT_EQ(-1, Bloc(Tranche()));
    }
    // Made at the next chunk, at the time now played: a quarter, 500 ms, block 100.
    EXPECT_EQ(100 % 30, Bloc(Tranche()));
    EXPECT_EQ(101 % 30, Bloc(Tranche()));

    // The same stall without a jump: the missed chunks are counted.
    PreparePistesCanaux(score_, 2, 0);
    {
        VerrouTenu verrou;
        for (int k = 0; k < 120; k++) Tranche();
    }
    IdlePlayPisteNumerique();
    EXPECT_EQ(120 % 30, Bloc(Tranche()));
}

TEST_F(TrackPlaybackTest, VolumeRatesAndCurve)
{
    PreparePistesCanaux(score_, 2, 0);
    // 16 to 0 over one chunk at 44100 Hz, then silence.
    (*staff_)->volume = 0;
    std::vector<int32_t> t = Tranche();
    ASSERT_EQ(220u, t.size());
    for (int i = 0; i < 220; i++) ASSERT_EQ(((16 - 16 * i / 220) * Echantillon(0, i)) >> 4, t[size_t(i)]) << i;
    t = Tranche();
    for (int32_t v : t) ASSERT_EQ(0, v);

    // The "Volu" curve at 50 % halves the staff's volume.
    (*staff_)->volume = 16;
    Tranche();  // the ramp back up
    (*staff_)->valeursCourbesPresentes = 1;
    for (int16_t& v : (*staff_)->valeursCourbes) v = kSansValeurCourbe;
    (*staff_)->valeursCourbes[CvtTypeCourbeEnSlot(FourCC('V', 'o', 'l', 'u'))] = 50;
    Tranche();  // the ramp down to 8
    t = Tranche();
    for (int i = 0; i < 220; i++) ASSERT_EQ(Echantillon(4, i) / 2, t[size_t(i)]) << i;
    (*staff_)->valeursCourbesPresentes = 0;
    Tranche();

    // The output rates: each of a block's samples twice when oversampling at 44100 Hz; at the
    // lower rates the whole block with oversampling, else every second or fourth sample.
    struct Rate {
        long n;
        int m;
        int pas;  // block samples per value, in quarters
    } rates[] = {{220, 2, 2}, {110, 2, 4}, {110, 1, 8}, {55, 2, 8}, {55, 1, 16}};
    int32_t bloc = 6;
    for (const Rate& r : rates) {
        t = Tranche(r.n, r.m);
        ASSERT_EQ(size_t(r.n * r.m), t.size());
        for (size_t j = 0; j < t.size(); j++)
            ASSERT_EQ(Echantillon(bloc, int32_t(j) * r.pas / 4), t[j]) << r.n << "x" << r.m << " at " << j;
        bloc++;
    }
}

// Selection play: the clock counts written time; the track plays from the selection's start to
// its end, then silence.
TEST_F(TrackPlaybackTest, SelectionPlaysItsStretchThenSilence)
{
    FixeModeJeu(1);
    (*score_)->debutSelection = 4 * kNoire;
    (*score_)->finSelection = 5 * kNoire;  // a quarter: 100 blocks
    PreparePistesCanaux(score_, 2, 4 * kNoire);
    // The selection's end, 2500 ms, is block 501 (the time's milliseconds are rounded).
    for (int k = 0; k < 102; k++) {
        ASSERT_EQ((400 + k) % 30, Bloc(Tranche())) << k;
        IdlePlayPisteNumerique();
    }
    for (int k = 102; k < 200; k++) ASSERT_EQ(-1, Bloc(Tranche())) << k;
}

}  // namespace
