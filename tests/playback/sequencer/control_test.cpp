// The clock step, repositioning with its snap to bars, selections, loops, pause and resume, the
// pre-roll and the scores of a document played in turn.
#include "playback/sequencer/clock_control.h"
#include "playback/sequencer/heard_position.h"
#include "playback/sequencer/pre_roll.h"
#include "score/conversions/millisecond_tables.h"
#include "tests/playback/sequencer/playback_fixture.h"

#include <algorithm>
#include <set>

namespace {

constexpr int32_t R = 161280;
constexpr int32_t N = 40320;
constexpr double K = kTicksParTrancheParTempo;

class ControlTest : public PlaybackTest {
protected:
    // One staff of quarter notes over the measures, pitch 60 + the measure.
    PartitionHandle Noires(int mesures, int tempo = 120)
    {
        PartitionHandle s = NouvellePartition(mesures, tempo);
        std::vector<Signe> a;
        for (int i = 0; i < 4 * mesures; i++) a.push_back(Note(int8_t(60 + i / 4), N));
        AjoutePortee(s, a);
        return s;
    }

    static std::vector<int32_t> IndexDebuts(const std::vector<EvenementNote>& v, int portee = 0)
    {
        std::vector<int32_t> r;
        for (const EvenementNote& e : v)
            if (e.debut && e.portee == portee) r.push_back(e.index);
        return r;
    }

    void Attends(double secondes) { ToolboxClockWait(uint64_t(secondes * 1e9)); }
};

TEST(Clock, StepsRescaleOnTheTempoGrid)
{
    // Constant tempo: exactly tempo × K per chunk.
    PosTickInstant = 1000.0;
    RealPosTickInstant = 1000.0;
    Tempo = LastTempo = 120.0;
    AugmentePosTickInstant();
    EXPECT_DOUBLE_EQ(double(PosTickInstant), 1000.0 + 120.0 * K);
    EXPECT_NEAR(120.0 * K, 402.29, 0.01);

    // A change on a cell boundary takes the new step from there.
    PosTickInstant = RealPosTickInstant = 10 * kCelluleTempo;
    LastTempo = 120.0;
    Tempo = 60.0;
    AugmentePosTickInstant();
    EXPECT_DOUBLE_EQ(double(PosTickInstant), 10 * kCelluleTempo + 60.0 * K);
    EXPECT_EQ(LastTempo, 60.0);

    // Inside a cell, the part of the last step inside the cell is counted again at the new tempo.
    PosTickInstant = RealPosTickInstant = 4 * kCelluleTempo + 100;
    LastTempo = 120.0;
    Tempo = 60.0;
    AugmentePosTickInstant();
    // Within the truncation of the previous position to whole ticks.
    EXPECT_NEAR(double(PosTickInstant), 4 * kCelluleTempo + 60.0 * K * (1.0 + 100.0 / (120.0 * K)), 0.5);

    // A rescale that lands behind the position: it creeps one tick per chunk until caught up.
    PosTickInstant = RealPosTickInstant = 5000.0;
    LastTempo = 120.0;
    Tempo = 60.0;
    AugmentePosTickInstant();
    EXPECT_LT(RealPosTickInstant, 5000.0);
    EXPECT_EQ(double(PosTickInstant), 5001.0);
    int pas = 1;
    while (RealPosTickInstant < double(PosTickInstant)) {
        double avant = PosTickInstant;
        AugmentePosTickInstant();
        pas++;
        if (RealPosTickInstant < avant) {
            EXPECT_EQ(double(PosTickInstant), avant + 1.0);
        }
        ASSERT_LT(pas, 100);
    }
    EXPECT_EQ(double(PosTickInstant), RealPosTickInstant);
    PosTickInstant = -1;
    PosTick = -1;
}

TEST_F(ControlTest, RepositioningSnapsToTheNearestBarLine)
{
    PartitionHandle s = Noires(4);
    ASSERT_EQ(1, LanceMusique(&document_));
    StopMusiqueHardware();
    PorteeHandle staff = (*s)->portees[0];
    const struct {
        int32_t tick;
        int32_t debutMesure;
        int16_t mesures;
        int32_t index;  // the staff's next sign
    } cas[] = {
        {R - 7, 0, 0, 4}, {R - 6, R, 1, 4}, {R - 1, R, 1, 4}, {R + 1, R, 1, 4},
        {R + 5, R, 1, 4}, {R + 6, R, 1, 5}, {0, 0, 0, 0},     {2 * R + 3, 2 * R, 2, 8},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(RecaleMusiqueSurTick(c.tick), c.tick);
        EXPECT_EQ(int32_t(PosTickDebutMesure), c.debutMesure) << c.tick;
        EXPECT_EQ(int32_t(PosTickDebutMesureSuivante), c.debutMesure + R) << c.tick;
        EXPECT_EQ(nbMesuresJouees, c.mesures) << c.tick;
        EXPECT_EQ(numMesureEcriteEnCours, c.mesures) << c.tick;
        EXPECT_EQ((*staff)->zoneOrgane.curseurIndex, c.index) << c.tick;
        EXPECT_EQ(GetPosTickMusique(), c.tick);
    }
    // Repositioned while paused: playing resumes from there.
    RecaleMusiqueSurTick(2 * R);
    JournalOrgane::Le().Reset();
    StartMusiqueHardware();
    JoueJusquALaFin();
    EXPECT_EQ(IndexDebuts(JournalOrgane::Le().Copie()), (std::vector<int32_t>{8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST_F(ControlTest, PauseAndResumeGoOnWhereThePlayingStopped)
{
    Noires(4);
    ASSERT_EQ(1, LanceMusique(&document_));
    Attends(3.7);  // past the middle of measure 2 at 120 (2 s a measure), the ring's delay included
    int32_t tick = GetPosTickMusique();
    ASSERT_GT(tick, R);
    ASSERT_LT(tick, 2 * R);
    std::vector<int32_t> avant = IndexDebuts(JournalOrgane::Le().Copie());
    document_.posTickPause = tick;
    ArreteMusique(1);
    EXPECT_EQ(PartitionHandle(partitionEnCours), nullptr);
    JournalOrgane::Le().Reset();
    ASSERT_EQ(1, ReLanceMusiqueApresPause(&document_));
    EXPECT_EQ(document_.posTickPause, 0);
    JoueJusquALaFin();
    std::vector<int32_t> apres = IndexDebuts(JournalOrgane::Le().Copie());
    ASSERT_FALSE(apres.empty());
    // Nothing already played starts again except the note the pause cut; the rest follows.
    EXPECT_EQ(apres.front(), avant.back() + 1);
    EXPECT_EQ(apres.back(), 15);
    EXPECT_EQ(apres.size(), size_t(15 - avant.back()));
}

TEST_F(ControlTest, ASelectionPlaysItsStavesAndMeasuresAndLoops)
{
    PartitionHandle s = Noires(4);
    std::vector<Signe> b(16, Note(40, N));
    AjoutePortee(s, b);
    // Measures 1 and 2 of the second staff.
    (*s)->modeJeu = 1;
    (*s)->premierePortee = (*s)->dernierePortee = 1;
    (*s)->debutSelection = R;
    (*s)->finSelection = 3 * R;
    ASSERT_EQ(1, LanceMusique(&document_));
    EXPECT_EQ(TempsEcritDepart, R);
    EXPECT_EQ(TempsEcritFin, 3 * R - 1);
    JoueJusquALaFin();
    std::vector<EvenementNote> j = JournalOrgane::Le().Copie();
    EXPECT_TRUE(IndexDebuts(j, 0).empty());
    EXPECT_EQ(IndexDebuts(j, 1), (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(j.front().tranche, 1);  // the selection starts at once
    ArreteMusique(1);

    // A selection of at most a sixteenth plays to the end of the score.
    JournalOrgane::Le().Reset();
    (*s)->finSelection = R + 10080;
    ASSERT_EQ(1, LanceMusique(&document_));
    EXPECT_EQ(TempsEcritFin, 4 * R - 1);
    JoueJusquALaFin();
    EXPECT_EQ(IndexDebuts(JournalOrgane::Le().Copie(), 1).size(), 12u);
    ArreteMusique(1);

    // With the loop the selection starts again at once, and the end never comes.
    JournalOrgane::Le().Reset();
    (*s)->finSelection = 2 * R;
    (*s)->fichier.boucle = 1;
    ASSERT_EQ(1, LanceMusique(&document_));
    Attends(9.0);
    EXPECT_FALSE(IsFinDeMusique());
    std::vector<int32_t> boucle = IndexDebuts(JournalOrgane::Le().Copie(), 1);
    ASSERT_GE(boucle.size(), 12u);
    for (size_t i = 0; i < boucle.size(); i++) EXPECT_EQ(boucle[i], int32_t(4 + i % 4)) << i;
}

TEST_F(ControlTest, TheHostsSelectionAppliesToTheRunningScore)
{
    PartitionHandle s = Noires(4);
    AjoutePortee(s, std::vector<Signe>(16, Note(40, N)));
    ASSERT_EQ(1, LanceMusique(&document_));
    Attends(1.0);
    // Staff 1, bars 1 to 2 (taken as measure indexes without an imported numbering).
    FixeJoueSelection(1, 1, 1, 2);
    EXPECT_EQ(pendingJoueSelection, 1);
    EXPECT_EQ((*s)->modeJeu, 1);
    EXPECT_EQ(TempsEcritDepart, R);
    EXPECT_EQ(TempsEcritFin, 3 * R - 1);
    JournalOrgane::Le().Reset();
    JoueJusquALaFin();
    std::vector<EvenementNote> j = JournalOrgane::Le().Copie();
    EXPECT_TRUE(IndexDebuts(j, 0).empty());
    EXPECT_EQ(IndexDebuts(j, 1), (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 10, 11}));

    // Clearing it restarts the whole score.
    JournalOrgane::Le().Reset();
    FixeJoueSelection(0, 0, -1, -1);
    EXPECT_EQ(pendingJoueSelection, 0);
    EXPECT_EQ((*s)->modeJeu, 0);
    EXPECT_EQ(PartitionHandle(partitionEnCours), s);
    JoueJusquALaFin();
    EXPECT_EQ(IndexDebuts(JournalOrgane::Le().Copie(), 0).size(), 16u);
}

TEST_F(ControlTest, TheWholeScoreLoopsToItsStart)
{
    PartitionHandle s = Noires(2);
    (*s)->fichier.boucle = 1;
    ASSERT_EQ(1, LanceMusique(&document_));
    Attends(10.0);
    std::vector<EvenementNote> j = JournalOrgane::Le().Copie();
    std::vector<int32_t> debuts = IndexDebuts(j);
    ASSERT_GE(debuts.size(), 16u);
    for (size_t i = 0; i < 16; i++) EXPECT_EQ(debuts[i], int32_t(i % 8)) << i;
    // The second pass keeps the pace: note 0 again one score length (8 beats) after note 0.
    std::vector<int64_t> tranches;
    for (const EvenementNote& e : j)
        if (e.debut && e.index == 0) tranches.push_back(e.tranche);
    ASSERT_GE(tranches.size(), 2u);
    EXPECT_NEAR(double(tranches[1] - tranches[0]), 2 * R / (120.0 * K), 1.0);
    EXPECT_FALSE(IsFinDeMusique());
}

TEST_F(ControlTest, EarlyNotesGetAPreRoll)
{
    PartitionHandle s = NouvellePartition(2, 120);
    std::vector<Signe> a(8, Note(60, N));
    a[4].decalageJeu = -128;  // an eighth early
    AjoutePortee(s, a);
    AjoutePortee(s, std::vector<Signe>(8, Note(48, N)));
    ASSERT_EQ(1, LanceMusique(&document_));
    EXPECT_EQ(GetRetardNegatifPartition200e(s), 50);  // 250 ms
    EXPECT_EQ(GetRetardNegatifPartitionTemps(s, 0, 0), 20160);
    EXPECT_EQ(GetRetardNegatifPartitionTemps(s, R, 1), 20160);
    Attends(0.5);
    EXPECT_EQ(GetTempsEcritJoue(), -1);  // the pre-roll is being heard
    JoueJusquALaFin();
    std::vector<EvenementNote> j = JournalOrgane::Le().Copie();
    auto tranche = [&](int portee, int index) {
        for (const EvenementNote& e : j)
            if (e.debut && e.portee == portee && e.index == index) return e.tranche;
        return int64_t(-1);
    };
    for (int i = 0; i < 8; i++) {
        EXPECT_NEAR(double(tranche(1, i)), (i * N + 20160) / (120.0 * K), 1.0) << i;
        int32_t avance = i == 4 ? 20160 : 0;
        EXPECT_NEAR(double(tranche(0, i)), (i * N + 20160 - avance) / (120.0 * K), 1.0) << i;
    }
    // The pre-roll without early notes from the start time on.
    EXPECT_EQ(CalculeRetardNegatifPartition200e(s, 5 * N), 0);
    ArreteMusique(1);

    // A note earlier than the pre-roll allows starts at its written time, never before.
    ZoneOrgane zone{};
    zone.curseurTemps = 3 * N;
    PosTickDebutMesure = R;
    Signe tot = Note(60, N);
    tot.decalageJeu = -256;
    AddDelayedNote((*s)->portees[0], &zone, 0, &tot, 20160, 1);
    ASSERT_EQ(zone.nbNotes, 1);
    EXPECT_EQ(zone.notes[0].debut, uint32_t(R + 3 * N));
    EXPECT_EQ(zone.notes[0].fin, uint32_t(R + 4 * N));
    PosTickDebutMesure = 0;
}

TEST_F(ControlTest, ThePreRollSpanFollowsTheTempo)
{
    PartitionHandle s = Noires(3, 60);
    // A tempo staff: 60 for the first measure, then 120.
    Signe lent = Note(60, R), vite = Note(60, 2 * R);
    InjecteTempoDansNote(&lent, 60.0f);
    InjecteTempoDansNote(&vite, 120.0f);
    AjoutePortee(s, {lent, vite}, kPorteeTempo);
    LibereTableauCvtSec(s);
    SetRetardNegatifPartition200e(s, 50);  // 250 ms
    const struct {
        int32_t t;
        short enAvant;
        int32_t span;
    } cas[] = {
        {0, 1, 10080},            // 250 ms at 60
        {R + N, 0, 20160},        // 250 ms at 120
        {R + 10080, 0, 15120},    // 125 ms at 120, then 125 ms at 60 before the bar line
        {R - 5040, 1, 15120},     // 125 ms at 60, then 125 ms at 120 after it
        {5000, 0, 10080},         // no farther back than the start
    };
    for (const auto& c : cas) EXPECT_EQ(GetRetardNegatifPartitionTemps(s, c.t, c.enAvant), c.span) << c.t;
    SetRetardNegatifPartition200e(s, 0);
    EXPECT_EQ(GetRetardNegatifPartitionTemps(s, R, 1), 0);
}

TEST_F(ControlTest, EveryScoreOfTheDocumentPlaysInTurn)
{
    PartitionHandle a = Noires(1);
    PartitionHandle b = Noires(2);
    (*a)->modeJeu = 2;
    document_.partitionEditee = a;
    ASSERT_EQ(1, LanceMusique(&document_));
    EXPECT_EQ(PartitionHandle(partitionEnCours), a);
    JoueJusquALaFin();
    std::vector<int32_t> debuts = IndexDebuts(JournalOrgane::Le().Copie());
    EXPECT_EQ(debuts, (std::vector<int32_t>{0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(PartitionHandle(partitionEnCours), b);
}

}  // namespace
