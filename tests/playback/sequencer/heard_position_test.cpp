// The heard histories: stamps combined within a tick, skipped ticks filled, the delayed read one
// latency back; the note-based levels; the heard position of a playing score following what is
// heard rather than what is computed.
#include "playback/output/audio_output.h"
#include "playback/output/audio_queue.h"
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/heard_position.h"
#include "tests/playback/sequencer/playback_fixture.h"

namespace {

constexpr int32_t N = 40320;
constexpr uint64_t kTick = 1000000000ull / 60;

class HeardPositionTest : public PlaybackTest {
protected:
    void TearDown() override
    {
        FixeValeurJeu(kValeurDelaiDigit, 0);
        PlaybackTest::TearDown();
    }
    // A history of the positions at a latency of 1200 ms and no double buffers: 16 × 72 entries.
    TabCirc* Positions()
    {
        FixeValeurJeu(kValeurDelaiDigit, 1);
        GlobalDigitParam.latence = 1200;
        GlobalDigitParam.tailleTampon = 0;
        CreeTabCircTick();
        return GetTabCircTickPourTest();
    }
};

TEST_F(HeardPositionTest, TheHeardEntryIsOneLatencyOld)
{
    TabCirc* tab = Positions();
    ASSERT_EQ(tab->taille, 1152);
    for (uint32_t t = 1; t <= 300; t++) EmpileValeursTabCirc(tab, t, int32_t(t * 10), int32_t(t));
    ToolboxClockWaitUntil(300 * 1000000000ull / 60);
    ASSERT_EQ(TickCount(), 300u);
    int16_t i = GetDelayedElt(tab);
    ASSERT_GE(i, 0);
    EXPECT_EQ(tab->elts[i].temps, 300u - 73u);
    EXPECT_EQ(tab->elts[i].a, int32_t(227 * 10));
}

TEST_F(HeardPositionTest, StampsCombineWithinATickAndFillSkippedTicks)
{
    TabCirc* tab = Positions();
    EmpileValeursTabCirc(tab, 10, 500, 50);
    EmpileValeursTabCirc(tab, 10, 400, 40);  // positions keep the smaller within a tick
    EmpileValeursTabCirc(tab, 10, 450, 45);
    EXPECT_EQ(tab->elts[tab->dernier].a, 400);
    EXPECT_EQ(tab->elts[tab->dernier].b, 40);
    // Ten seconds without a stamp: the position holds still over them, then jumps.
    EmpileValeursTabCirc(tab, 610, 9000, 900);
    EXPECT_EQ(tab->elts[tab->dernier].temps, 610u);
    int16_t avant = int16_t((tab->dernier + tab->taille - 1) % tab->taille);
    EXPECT_EQ(tab->elts[avant].temps, 609u);
    EXPECT_EQ(tab->elts[avant].a, 400);
    EXPECT_EQ(tab->elts[avant].b, 40);

    // Levels keep the larger within a tick.
    TabCirc niveaux{kCircNiveaux, 4, 0, nullptr};
    EltCirc elts[4] = {{-1, -1, 0xFFFFFFFF}, {-1, -1, 0xFFFFFFFF}, {-1, -1, 0xFFFFFFFF}, {-1, -1, 0xFFFFFFFF}};
    niveaux.elts = elts;
    EmpileValeursTabCirc(&niveaux, 5, 10, 200);
    EmpileValeursTabCirc(&niveaux, 5, 30, 100);
    EXPECT_EQ(elts[0].a, 30);
    EXPECT_EQ(elts[0].b, 200);
}

TEST_F(HeardPositionTest, NoteLevelsFallOverTheNoteAndFollowVolumeAndPan)
{
    PartitionHandle s = NouvellePartition(1, 120);
    Signe x = Note(60, N);
    x.velocite = 100;
    PorteeHandle staff = AjoutePortee(s, {x});
    ZoneOrgane* zone = &(*staff)->zoneOrgane;
    AjouteEntreeNote(zone, 0, 0, -1, -1, 0, N);
    PosTick = N / 2;  // half the note remains
    Instrument* ins = reinterpret_cast<Instrument*>(*(*s)->instruments);
    const struct {
        bool volume;
        bool pan;
        int16_t panValeur;
        short gauche, droite;
    } cas[] = {
        {false, false, 64, 100, 100},
        {true, false, 64, 198, 198},   // 50 × 127 / 32
        {true, true, 32, 198, 99},     // left of centre
        {true, true, 96, 99, 198},
    };
    for (const auto& c : cas) {
        ins->paires[0] = {uint8_t(c.volume), 127};
        ins->paires[1] = {uint8_t(c.pan), c.panValeur};
        short g = -1, d = -1;
        GetVolumePorteeMidi(staff, &g, &d);
        EXPECT_EQ(g, c.gauche) << c.volume << c.pan << c.panValeur;
        EXPECT_EQ(d, c.droite) << c.volume << c.pan << c.panValeur;
    }
    PosTick = -1;
    // No current score: the heard position is 0.
    EXPECT_EQ(GetPosTickMusiqueEntendue(), 0);
}

TEST_F(HeardPositionTest, ThePositionHeardIsTheOneBeingWritten)
{
    // Preset 2: a ring of 2 buffers of 125 ms; the first is computed at the end of the first double
    // buffer and heard 375 ms later (the sound starts at 500 ms): the heard position follows it.
    PartitionHandle s = NouvellePartition(8, 120);
    AjoutePortee(s, std::vector<Signe>(32, Note(60, N)));
    ASSERT_EQ(1, LanceMusique(&document_));
    EXPECT_EQ(GetValeurJeu(kValeurDelaiDigit), 1);
    EXPECT_EQ(TailleTabCircTick(), 16 * 23);  // 375 ms (22.5 ticks, rounded) rather than the configured 333
    for (int k = 0; k < 20; k++) {
        ToolboxClockWait(237 * 1000000ull);
        double secondes = double(ToolboxClockNanoseconds()) / 1e9;
        int32_t entendu = GetPosTickMusiqueEntendue();
        if (secondes < 0.6) continue;
        // 2 quarters a second at 120; within two system ticks of the sound being written.
        double attendu = (secondes - 0.5) * 2.0 * N;
        EXPECT_NEAR(double(entendu), attendu, 2.0 * 2.0 * N / 60.0 + 402.0) << secondes;
    }
    EXPECT_GE(GetTempsEcritJoue(), 0);
}

}  // namespace
