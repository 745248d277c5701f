// The audio task's conversions while the main thread edits and rebuilds the per-measure table:
// every answer comes from one whole table, old or new, never from one being rebuilt or freed.
#include "score/measure_table.h"
#include "score/repeats/played_measures.h"
#include "score/conversions/time_conversions.h"
#include "tests/score/score_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
constexpr int32_t R = 161280;
constexpr int32_t T = 120960;

TEST_F(ScoreTest, TheAudioThreadReadsWholeTablesWhileTheMainThreadRebuilds)
{
    PartitionHandle score = NewPartition(nullptr);
    AddEltTabEltMesureRuban(score, 200);
    (*score)->nbMesures = 200;
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    (*(*score)->tabEltMesure)[0].divisionAffichee = 1;

    std::atomic<bool> fini{false};
    std::atomic<long> requetes{0};
    std::atomic<long> mauvaises{0};
    std::atomic<int> vus{0};  // bit 1: a 4/4 table seen, bit 2: a 3/4 one
    std::thread audio([&] {
        while (!fini.load()) {
            int32_t t = CvtMesureEnTemps(score, 100);
            short m = CvtTempsEnMesure(score, 100 * T);
            int32_t d = CvtMesureEnDureeMesure(score, 150);
            int32_t joue = CvtTempsEcritEnTempsJoue(score, 100 * T + 5, 0);
            int32_t ecrit = CvtTempsJoueEnTempsEcrit(score, 100 * T + 5);
            short temps = CvtMesureEnNbTemps(score, 10);
            if (t == 100 * R)
                vus.fetch_or(1);
            else if (t == 100 * T)
                vus.fetch_or(2);
            else
                mauvaises++;
            if (m != 75 && m != 100) mauvaises++;
            if (d != R && d != T) mauvaises++;
            if (joue != 100 * T + 5 || ecrit != 100 * T + 5) mauvaises++;
            if (temps != 4 && temps != 3) mauvaises++;
            requetes++;
        }
    });

    auto attendLecteur = [&] {
        long avant = requetes.load();
        auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (requetes.load() < avant + 2 && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
    };
    attendLecteur();
    for (int tour = 0; tour < 300; tour++) {
        DivisionTemporelle d;
        InitDivisionTemporelleStd(&d);
        if (tour % 2 == 0) d.numerateur = d.numerateurAffiche = 3;
        FixeDivisionMesurePartition(score, 0, &d, 1, 0, 0);
        if (tour % 50 == 25) AddEltTabEltMesureRuban(score, 50);  // the working table moves
        if (tour % 50 == 49) (*score)->nbMesures = (*score)->nbEltMesure;
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        // The main thread's own conversions read the working table meanwhile.
        EXPECT_EQ(tour % 2 == 0 ? 100 * T : 100 * R, CvtMesureEnTemps(score, 100));
        attendLecteur();
    }
    fini.store(true);
    audio.join();
    EXPECT_GT(requetes.load(), 300);
    EXPECT_EQ(0, mauvaises.load());
    EXPECT_EQ(3, vus.load());
    DisposePartition(score);
}

TEST_F(ScoreTest, OtherThreadsNeverRecomputeTheTable)
{
    PartitionHandle score = NewPartition(nullptr);
    AddEltTabEltMesureRuban(score, 4);
    (*score)->nbMesures = 4;
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    (*(*score)->tabEltMesure)[1].division.numerateur = 3;
    SetTabEltMesureModifie(score, kTabEltTemps);
    int32_t vu = -1;
    std::thread([&] {
        vu = CvtMesureEnTemps(score, 2);
        UpdateTabEltMesure(score, kTabEltTemps);
    }).join();
    EXPECT_EQ(2 * R, vu);                            // the published table, as it was
    EXPECT_EQ(kTabEltTemps, (*score)->tabEltModifie);  // still stale: only the main thread rebuilds
    EXPECT_EQ(R + T, CvtMesureEnTemps(score, 2));
    DisposePartition(score);
}

TEST_F(ScoreTest, APublishedCopyNeverPairsOldStartTimesWithNewDurations)
{
    // Measure 1 becomes 3/4 while recomputation is suspended (as inside an edit's preservation
    // bracket), and a typed order publishes the copy before the table is recomputed.
    PartitionHandle score = NewPartition(nullptr);
    AddEltTabEltMesureRuban(score, 4);
    (*score)->nbMesures = 4;
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    DivisionTemporelle d;
    InitDivisionTemporelleStd(&d);
    d.numerateur = d.numerateurAffiche = 3;
    DisableCalculTabElt(score);
    FixeDivisionMesurePartition(score, 1, &d, 1, 0, 0);
    ASSERT_EQ(1, CvtStringToTabMesures(score, "1-4", 3, nullptr));
    int32_t debut2 = -1, duree1 = -1, fin = -1;
    std::thread([&] {
        debut2 = CvtMesureEnTemps(score, 2);
        duree1 = CvtMesureEnDureeMesure(score, 1);
        fin = CvtTempsEcritEnTempsJoue(score, CvtMesureEnTemps(score, 3) + 5, 0);
    }).join();
    EXPECT_EQ(R + T, debut2);
    EXPECT_EQ(T, duree1);
    EXPECT_EQ(R + 2 * T + 5, fin);  // measures 1 to 3 are 3/4
    EnableCalculTabElt(score);
    DisposePartition(score);
}
}  // namespace
