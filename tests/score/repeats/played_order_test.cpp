// The played order of real forms written as measure lists (repeats, endings, D.C., D.S., codas,
// Fine, start markers), its bounds, the order set from a typed list, the played duration, and the
// audio thread reading the order while the main thread edits the repeats.
#include "platform/core/errors.h"
#include "score/measure_table.h"
#include "score/conversions/millisecond_tables.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"
#include "score/staff.h"
#include "score/conversions/time_conversions.h"
#include "tests/score/score_fixture.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr int32_t R = 161280;  // a 4/4 measure

// One record of a form: a predefined kind at a measure, with the volta passes (0-based) and a
// pass count when they differ from the kind's.
struct Signe_ {
    short sorte;
    short mesure;
    std::vector<int> passes = {};
    int nbPassages = -1;
};

class PlayedOrderTest : public ScoreTest {
protected:
    void TearDown() override
    {
        for (PartitionHandle s : scores_) DisposePartition(s);
        ScoreTest::TearDown();
    }

    PartitionHandle Score(int mesures)
    {
        PartitionHandle s = NewPartition(nullptr);
        scores_.push_back(s);
        AddEltTabEltMesureRuban(s, short(mesures));
        (*s)->nbMesures = short(mesures);
        UpdateTabEltMesure(s, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        return s;
    }

    // Places the kind exactly at the measure, as a file would give it.
    static void Pose(PartitionHandle s, const Signe_& x)
    {
        short i = NewRupture(s);
        ASSERT_GE(i, 0);
        Rupture r = TabPredefRupture[x.sorte];
        r.mesure = x.mesure;
        if (!x.passes.empty()) {
            std::memset(r.passagesVolta, 0, sizeof(r.passagesVolta));
            for (int p : x.passes) r.passagesVolta[p] = 1;
        }
        if (x.nbPassages >= 0) r.nbPassages = int16_t(x.nbPassages);
        if (r.action == kActionSegno || r.action == kActionCoda) {
            // Signs are numbered 0, 1, ... in the order they are placed.
            r.cible = 0;
            for (short j = 0; j < i; j++)
                if (GetRuptures(s)[j].action == r.action) r.cible++;
        }
        GetRuptures(s)[i] = r;
        RecalculeMesureMaxRuptures(s);
    }

    PartitionHandle Forme(int mesures, const std::vector<Signe_>& signes)
    {
        PartitionHandle s = Score(mesures);
        for (const Signe_& x : signes) Pose(s, x);
        RemetRupturesEnForme(s, 0);
        return s;
    }

    static std::vector<int> Ordre(PartitionHandle s)
    {
        std::vector<int> v;
        for (int32_t k = 0; k < (*s)->nbMesuresJouees; k++) v.push_back(CalculeIndexMesureSelonRupture(s, k));
        return v;
    }

    static std::vector<int> Suite(std::initializer_list<std::pair<int, int>> plages)
    {
        std::vector<int> v;
        for (auto [a, b] : plages)
            for (int m = a; m <= b; m++) v.push_back(m);
        return v;
    }

    std::vector<PartitionHandle> scores_;
};

// Predefined kinds used by the forms.
enum : short {
    kDebutReprise = 3, kFinReprise = 4, kVolta = 9, kFinVolta = 10, kSegno = 11, kCoda = 12, kFine = 13,
    kToCoda = 14, kDC = 15, kDS = 16, kDCalFine = 17, kDSalFine = 18, kDCalCoda = 19, kDSalCoda = 20,
    kDepart = 1, kFinMusique = 2,
};

struct CasForme {
    const char* nom;
    int mesures;
    std::vector<Signe_> signes;
    std::vector<int> attendu;
};

TEST_F(PlayedOrderTest, RealFormsPlayInTheirWrittenOrder)
{
    const std::vector<CasForme> cas = {
        {"simple repeat", 6, {{kDebutReprise, 1}, {kFinReprise, 3}}, {0, 1, 2, 3, 1, 2, 3, 4, 5}},
        {"repeat end without a start goes back to the beginning", 6, {{kFinReprise, 3}},
         {0, 1, 2, 3, 0, 1, 2, 3, 4, 5}},
        {"a repeat with pass count 2 plays three times", 4, {{kDebutReprise, 1}, {kFinReprise, 2, {}, 2}},
         {0, 1, 2, 1, 2, 1, 2, 3}},
        {"a negative pass count from a file plays the section twice", 4,
         {{kDebutReprise, 1}, {kFinReprise, 2, {}, -1}}, {0, 1, 2, 1, 2, 3}},
        {"first and second endings", 10,
         {{kDebutReprise, 2}, {kVolta, 5, {0}}, {kFinVolta, 5}, {kFinReprise, 5}, {kVolta, 6, {1}}, {kFinVolta, 6}},
         {0, 1, 2, 3, 4, 5, 2, 3, 4, 6, 7, 8, 9}},
        {"endings 1.2. and 3.", 8,
         {{kDebutReprise, 1}, {kVolta, 3, {0, 1}}, {kFinVolta, 3}, {kFinReprise, 3, {}, 2}, {kVolta, 4, {2}},
          {kFinVolta, 4}},
         {0, 1, 2, 3, 1, 2, 3, 1, 2, 4, 5, 6, 7}},
        {"three endings 1. 2. 3.", 7,
         {{kDebutReprise, 0}, {kVolta, 2, {0}}, {kFinVolta, 2}, {kFinReprise, 2, {}, 2}, {kVolta, 3, {1}},
          {kFinVolta, 3}, {kFinReprise, 3}, {kVolta, 4, {2}}, {kFinVolta, 4}},
         {0, 1, 2, 0, 1, 3, 0, 1, 4, 5, 6}},
        {"D.C.", 4, {{kDC, 3}}, {0, 1, 2, 3, 0, 1, 2, 3}},
        {"D.C. al Fine", 8, {{kFine, 3}, {kDCalFine, 7}}, Suite({{0, 7}, {0, 3}})},
        {"D.C. al Coda", 8, {{kToCoda, 2}, {kDCalCoda, 5}, {kCoda, 6}}, Suite({{0, 5}, {0, 2}, {6, 7}})},
        {"D.S. al Fine", 6, {{kSegno, 1}, {kFine, 2}, {kDSalFine, 4}}, {0, 1, 2, 3, 4, 1, 2}},
        {"D.S. al Coda with To Coda", 10, {{kSegno, 2}, {kToCoda, 4}, {kDSalCoda, 6}, {kCoda, 7}},
         Suite({{0, 6}, {2, 4}, {7, 9}})},
        {"a plain D.S. jumps once", 5, {{kSegno, 1}, {kDS, 3}}, {0, 1, 2, 3, 1, 2, 3, 4}},
        {"nested repeats", 8, {{kDebutReprise, 1}, {kDebutReprise, 2}, {kFinReprise, 3}, {kFinReprise, 4}},
         {0, 1, 2, 3, 2, 3, 4, 1, 2, 3, 2, 3, 4, 5, 6, 7}},
        {"a repeat inside a D.S. is taken again", 6,
         {{kSegno, 1}, {kDebutReprise, 2}, {kFinReprise, 3}, {kDS, 4}},
         {0, 1, 2, 3, 2, 3, 4, 1, 2, 3, 2, 3, 4, 5}},
        {"after a D.C. repeats are not taken and the last ending plays", 7,
         {{kDebutReprise, 1}, {kVolta, 3, {0}}, {kFinVolta, 3}, {kFinReprise, 3}, {kVolta, 4, {1}}, {kFinVolta, 4},
          {kDC, 5}},
         {0, 1, 2, 3, 1, 2, 4, 5, 0, 1, 2, 4, 5, 6}},
        {"a segno without a jump changes nothing", 4, {{kSegno, 2}}, {0, 1, 2, 3}},
        {"a D.S. without a segno does not jump", 4, {{kDS, 2}}, {0, 1, 2, 3}},
        {"a start marker starts there; the D.C. still goes to 0", 8, {{kDepart, 4}, {kDC, 6}},
         {4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"the end of music stops the walk", 6, {{kFinMusique, 2}}, {0, 1, 2}},
        // A coda sign no jump leads to is a sign only (an imported coda often stands alone).
        {"a coda without a To Coda is played through", 6, {{kCoda, 3}}, {0, 1, 2, 3, 4, 5}},
        {"a D.C. al Coda without a To Coda plays to the end", 6, {{kDCalCoda, 2}, {kCoda, 4}},
         {0, 1, 2, 0, 1, 2, 3, 4, 5}},
        {"a To Coda never enabled jumps the last time it was passed", 8, {{kToCoda, 2}, {kCoda, 5}},
         {0, 1, 2, 5, 6, 7}},
        {"the music ends at the last Fine even without al Fine", 6, {{kFine, 2}}, {0, 1, 2}},
    };
    for (const CasForme& c : cas) {
        PartitionHandle s = Forme(c.mesures, c.signes);
        EXPECT_EQ(c.attendu, Ordre(s)) << c.nom;
    }
}

TEST_F(PlayedOrderTest, AnEmptyArrayGivesTheWrittenOrder)
{
    PartitionHandle s = Score(4);
    (*s)->ruptures = NewHandleMem(0, FourCC('T', '0', '9', '8'));
    RemetRupturesEnForme(s, 0);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Ordre(s));
}

TEST_F(PlayedOrderTest, SignsWithoutANumberPairWithTheFirstJumpTarget)
{
    // Segno at 1, To Coda (sign 0) at the end of 2, D.S. al Coda (sign 0) at the end of 3, coda at
    // 4; the signs carry no number (-1), as some files give them: they are the first ones.
    PartitionHandle s = Forme(6, {{kSegno, 1}, {kToCoda, 2}, {kDSalCoda, 3}, {kCoda, 4}});
    Rupture* r = GetRuptures(s);
    for (int32_t i = 0; i < (*s)->nbRuptures; i++) {
        if (r[i].action == kActionSegno || r[i].action == kActionCoda) r[i].cible = -1;
        else r[i].cible = 0;
    }
    RemetRupturesEnForme(s, 0);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 1, 2, 4, 5}), Ordre(s));
}

TEST_F(PlayedOrderTest, JumpsToAMeasureAndJumpsOutOfTheScore)
{
    // A jump instruction to measure 1 at the end of 2, fired once.
    PartitionHandle s = Score(5);
    Pose(s, {0, 2});
    Rupture* r = GetRuptures(s);
    r[0].position = kRuptureFin;
    r[0].action = kActionSautMesure;
    SetActionParamRupture(&r[0], 1);
    RemetRupturesEnForme(s, 0);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 1, 2, 3, 4}), Ordre(s));

    // A target past the score ends the music.
    GetRuptures(s)[0].cible = 40;
    RemetRupturesEnForme(s, 0);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Ordre(s));

    // A forward jump without a pass rule fires on every pass: inside a repeat it skips measure 3
    // both times. Only a jump back (to its own measure or before) is held to one firing.
    struct Cas {
        int16_t cible;
        std::vector<int> attendu;
    };
    for (const Cas& c : {Cas{4, {0, 1, 2, 4, 1, 2, 4, 5, 6}}, Cas{2, {0, 1, 2, 2, 3, 4, 1, 2, 3, 4, 5, 6}},
                      Cas{-1, {0, 1, 2, 2, 3, 4, 1, 2, 3, 4, 5, 6}}}) {
        PartitionHandle t = Score(7);
        Pose(t, {0, 2});
        Rupture* saut = GetRuptures(t);
        saut->position = kRuptureFin;
        saut->action = kActionSautMesure;
        saut->regle = kRegleToujours;
        SetActionParamRupture(saut, c.cible);
        Pose(t, {kDebutReprise, 1});
        Pose(t, {kFinReprise, 4});
        RemetRupturesEnForme(t, 0);
        EXPECT_EQ(c.attendu, Ordre(t)) << "jump to " << c.cible;
    }
}

TEST_F(PlayedOrderTest, APendingJumpToANegativeMeasureCutsTheOrder)
{
    // A conditional jump that never fired is taken at the end of the walk; its target is wrong.
    PartitionHandle s = Score(4);
    Pose(s, {0, 1});
    Rupture* r = GetRuptures(s);
    r[0].position = kRuptureFin;
    r[0].action = kActionSautMesure;
    r[0].regle = kRegleAl;
    r[0].cible = -3;
    IsPlugTrace = 1;
    AlertCapture alertes;
    RemetRupturesEnForme(s, 0);
    RemetRupturesEnForme(s, 0);  // within ten seconds: warned once
    IsPlugTrace = 0;
    EXPECT_EQ((std::vector<int>{0, 1}), Ordre(s));
    int avertissements = 0;
    for (const std::string& t : alertes.traces()) avertissements += t.find("renvoi") != std::string::npos;
    EXPECT_EQ(1, avertissements);
}

TEST_F(PlayedOrderTest, AnEndlessFormStopsAtTheTableBound)
{
    // A repeat end asking for more passes than the table holds.
    PartitionHandle s = Forme(1, {{kFinReprise, 0, {}, 30000}});
    EXPECT_GE((*s)->nbMesuresJouees, kMaxEntreesJouees);
    EXPECT_LT((*s)->nbMesuresJouees, kMaxEntreesJouees + 16);
    EXPECT_EQ(0, CalculeIndexMesureSelonRupture(s, (*s)->nbMesuresJouees - 1));
    EXPECT_EQ(-1, CalculeIndexMesureSelonRupture(s, (*s)->nbMesuresJouees));

    // A jump back that fires on every meeting, as a file may give it, still plays once.
    PartitionHandle t = Score(4);
    Pose(t, {kDC, 2});
    GetRuptures(t)[0].regle = kRegleToujours;
    RemetRupturesEnForme(t, 0);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0, 1, 2, 3}), Ordre(t));
}

TEST_F(PlayedOrderTest, RecordsWithAnyValuesGiveABoundedOrder)
{
    // Records as a damaged file may give them: any measure, action, rule, target and passes.
    std::mt19937 alea(1234);
    auto de = [&](int a, int b) { return int(std::uniform_int_distribution<int>(a, b)(alea)); };
    for (int essai = 0; essai < 300; essai++) {
        const int M = de(1, 30);
        PartitionHandle s = Score(M);
        int n = de(1, 25);
        for (int k = 0; k < n; k++) {
            short i = NewRupture(s);
            Rupture& r = GetRuptures(s)[i];
            r.mesure = int16_t(de(-3, M + 3));
            r.position = de(-1, 4);
            r.barre = de(-1, 9);
            r.action = de(-2, 16);
            r.cible = int16_t(de(-3, M + 3));
            r.al = de(0, 3);
            r.regle = de(-1, 5);
            r.nbPassages = int16_t(de(-2, 4));
            for (uint8_t& p : r.passagesVolta) p = uint8_t(de(0, 3) == 0);
        }
        RecalculeMesureMaxRuptures(s);
        RemetRupturesEnForme(s, 0);
        ASSERT_LE((*s)->nbMesuresJouees, kMaxEntreesJouees + 16) << essai;
        for (int v : Ordre(s)) ASSERT_TRUE(v >= 0 && v < M) << essai << ": " << v;
        DisposePartition(s);
        scores_.pop_back();
    }
}

TEST_F(PlayedOrderTest, WithoutRecordsThereIsNoTable)
{
    PartitionHandle s = Score(3);
    RemetRupturesEnForme(s, 0);
    EXPECT_EQ(nullptr, (*s)->tabMesuresJouees);
    EXPECT_EQ(7, CalculeIndexMesureSelonRupture(s, 7));
    EXPECT_EQ(1, CvtPosMesureEnNbPassages(s, 2));
    EXPECT_EQ(3 * R - 1, DureeTotaleMusique(s));
    EXPECT_EQ(-1, CalculeIndexMesureSelonRupture(nullptr, 0));

    // The last record deleted: the table goes with the array.
    Pose(s, {kFinReprise, 1});
    RemetRupturesEnForme(s, 0);
    EXPECT_EQ(2, CvtPosMesureEnNbPassages(s, 1));
    EXPECT_EQ(5 * R - 1, DureeTotaleMusique(s));
    DeleteRupture(s, 0, 0);
    RemetRupturesEnForme(s, 0);
    EXPECT_EQ(nullptr, (*s)->tabMesuresJouees);
    EXPECT_EQ(0, (*s)->nbMesuresJouees);
}

TEST_F(PlayedOrderTest, SungStavesGetALineForEveryPass)
{
    OpenStaffNames();
    PartitionHandle s = Score(4);
    PorteeHandle chant = NewPortee(s, kPorteeSolfege);
    PorteeHandle muette = NewPortee(s, kPorteeSolfege);
    ASSERT_NE(nullptr, chant);
    ASSERT_NE(nullptr, muette);
    (*chant)->fichier.ligneParolesAffichee = 1;
    RemetRupturesEnForme(s, 0);
    EXPECT_EQ(1, (*chant)->nbLignesKaraoke);
    // Measure 1 played three times: its third pass shows on the third line.
    Pose(s, {kFinReprise, 1, {}, 2});
    RemetRupturesEnForme(s, 0);
    EXPECT_EQ(3, (*chant)->nbLignesKaraoke);
    EXPECT_EQ(0, (*muette)->nbLignesKaraoke);
}

TEST_F(PlayedOrderTest, AUserListSetsTheOrderUntilAnotherReplacesIt)
{
    PartitionHandle s = Score(9);
    const std::string liste = "1-4,2,7-9";
    ASSERT_EQ(1, CvtStringToTabMesures(s, liste.c_str(), int32_t(liste.size()), nullptr));
    (*s)->mesuresJoueesParListe = 1;
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 1, 6, 7, 8}), Ordre(s));
    EXPECT_EQ(2, CvtPosMesureEnNbPassages(s, 1));
    EXPECT_EQ(0, CvtPosMesureEnNbPassages(s, 4));

    // Repeats edited later do not replace a list.
    Pose(s, {kFinReprise, 2});
    RemetRupturesEnForme(s, 0);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 1, 6, 7, 8}), Ordre(s));

    struct Cas {
        const char* texte;
        short resultat;
        std::vector<int> ordre;
    };
    const std::vector<Cas> cas = {
        {"3, 5-7 1", 1, {2, 4, 5, 6, 0}},
        {"8-", 1, {7, 8}},
        {"8-40", 1, {7, 8}},
        {"\t2\n", 1, {1}},
        {"0", 0, {1}},
        {"10", 0, {1}},
        {"x", 0, {1}},
        {"5-2", 0, {1}},
        {"2-x", 0, {1}},
        {"-3", 0, {1}},
        {"1-2-3", 0, {1}},
        {"99999999999999999999", 0, {1}},
        {"", 1, {}},
    };
    for (const Cas& c : cas) {
        // Each case starts from the order "2".
        ASSERT_EQ(1, CvtStringToTabMesures(s, "2", 1, nullptr));
        EXPECT_EQ(c.resultat, CvtStringToTabMesures(s, c.texte, int32_t(std::strlen(c.texte)), nullptr)) << c.texte;
        EXPECT_EQ(c.ordre, Ordre(s)) << c.texte;
    }

    // A refused item beeps.
    static int bips = 0;
    bips = 0;
    gScoreUpcalls.sysBeep = [](short) { bips++; };
    EXPECT_EQ(0, CvtStringToTabMesures(s, "1,0", 3, nullptr));
    EXPECT_EQ(1, bips);

    // A text longer than the bound, or a list longer than the played table, is refused whole
    // (with a beep) rather than cut where it happened to end: "..., 12345" read as "..., 12".
    ASSERT_EQ(1, CvtStringToTabMesures(s, "4", 1, nullptr));
    std::string longue(kMaxTexteListeMesures - 2, ',');
    longue += "1,2";
    bips = 0;
    EXPECT_EQ(0, CvtStringToTabMesures(s, longue.c_str(), int32_t(longue.size()), nullptr));
    EXPECT_EQ(1, bips);
    EXPECT_EQ((std::vector<int>{3}), Ordre(s));
    longue.resize(kMaxTexteListeMesures);  // at the bound: taken
    EXPECT_EQ(1, CvtStringToTabMesures(s, longue.c_str(), int32_t(longue.size()), nullptr));
    EXPECT_EQ((std::vector<int>{0}), Ordre(s));
    PartitionHandle cent = Score(100);
    ASSERT_EQ(1, CvtStringToTabMesures(cent, "4", 1, nullptr));
    std::string trop;
    for (int k = 0; k < kMaxEntreesJouees / 100; k++) trop += "1-100,";
    EXPECT_EQ(1, CvtStringToTabMesures(cent, trop.c_str(), int32_t(trop.size()), nullptr));
    EXPECT_EQ(kMaxEntreesJouees, (*cent)->nbMesuresJouees);
    trop += "7";
    EXPECT_EQ(0, CvtStringToTabMesures(cent, trop.c_str(), int32_t(trop.size()), nullptr));
    EXPECT_EQ(kMaxEntreesJouees, (*cent)->nbMesuresJouees);
}

TEST_F(PlayedOrderTest, DeletingMeasuresAdjustsAUserList)
{
    DialogPartition doc{};
    PartitionHandle s = Score(8);
    doc.partitionEditee = s;
    ASSERT_EQ(1, CvtStringToTabMesures(s, "1-8,2", 5, nullptr));
    AjusteTabMesuresJoueesQuandDeleteMesures(&doc, 2, 3);  // not set from a list: untouched
    EXPECT_EQ(9, (*s)->nbMesuresJouees);
    (*s)->mesuresJoueesParListe = 1;
    AjusteTabMesuresJoueesQuandDeleteMesures(&doc, 2, 3);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 1}), Ordre(s));
}

TEST_F(PlayedOrderTest, LogicalMeasureNumbersBecomeWrittenMeasures)
{
    // Measures numbered 1, 2, (none), 3, 4: the unnumbered one follows measure 2.
    PartitionHandle s = Score(5);
    const int16_t numeros[5] = {1, 2, 0, 3, 4};
    for (int i = 0; i < 5; i++) (*(*s)->tabEltMesure)[i].numero = numeros[i];
    Handle liste = NewHandleMem(4 * sizeof(int16_t), FourCC('t', 'e', 's', 't'));
    const int16_t valeurs[4] = {1, 0, 3, 9};  // displayed numbers 2, 1, 4 and one that does not exist
    std::memcpy(*liste, valeurs, sizeof(valeurs));
    Handle ecrites = ConvertTabMesureLogiqueEnPhysique(s, liste);
    ASSERT_NE(nullptr, ecrites);
    std::vector<int> v;
    for (uint32_t i = 0; i < GetTailleHandle(ecrites) / sizeof(int16_t); i++)
        v.push_back(reinterpret_cast<int16_t*>(*ecrites)[i]);
    EXPECT_EQ((std::vector<int>{1, 2, 0, 4}), v);
    DisposeHandleMem(ecrites);
    DisposeHandleMem(liste);
}

TEST_F(PlayedOrderTest, TotalDurationInMillisecondsWithATempoChange)
{
    // 60 a minute in measures 0 and 1, 120 from measure 2; the repeat plays 1 and 2 again.
    PartitionHandle s = Forme(4, {{kDebutReprise, 1}, {kFinReprise, 2}});
    (*s)->tempo = 60;
    gScoreUpcalls.cvtTempsEnTempo = [](PartitionHandle, int32_t t) { return t < 2 * R ? 60.0f : 120.0f; };
    LibereTableauCvtSec(s);
    ASSERT_EQ((std::vector<int>{0, 1, 2, 1, 2, 3}), Ordre(s));
    int32_t duree = DureeTotaleMusique(s);
    EXPECT_EQ(6 * R - 1, duree);
    EXPECT_EQ(4000 + 4000 + 2000 + 4000 + 2000 + 2000, CvtTempsJoueEnMs(s, duree + 1, 1));
    EXPECT_EQ(4 * 4000 - 4000, CvtTempsJoueEnMs(s, 4 * R, 0));  // written order: 4000 + 4000 + 2000 + 2000

    // Editing the repeats replaces the milliseconds table too.
    DeleteRupture(s, 1, 0);
    RemetRupturesEnForme(s, 0);
    EXPECT_EQ(4000 + 4000 + 2000 + 2000, CvtTempsJoueEnMs(s, DureeTotaleMusique(s) + 1, 1));
    LibereTableauCvtSec(s);
}

TEST_F(PlayedOrderTest, MemoryFailureKeepsTheOldTable)
{
    PartitionHandle s = Forme(4, {{kFinReprise, 1}});
    ASSERT_EQ((std::vector<int>{0, 1, 0, 1, 2, 3}), Ordre(s));
    GetRuptures(s)[0].nbPassages = 2;
    AlertCapture alertes;
    FailAllocationsAfter(0);
    CalculeTabCvtMesure(s);
    StopAllocationFailure();
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 2, 3}), Ordre(s));
    // Any later failure point gives a whole table, never a crash.
    for (long n = 1; n < 6; n++) {
        FailAllocationsAfter(n);
        CalculeTabCvtMesure(s);
        StopAllocationFailure();
        for (int v : Ordre(s)) EXPECT_TRUE(v >= 0 && v < 4);
    }
}

TEST_F(PlayedOrderTest, TheAudioThreadReadsWholeOrdersWhileTheMainThreadEditsRepeats)
{
    // Two forms in turn: without the D.C. the order is 0..9 (10 entries); with it, 0..9 twice.
    PartitionHandle s = Forme(10, {{kDebutReprise, 0}});
    std::atomic<bool> fini{false};
    std::atomic<long> lectures{0}, mauvaises{0};
    std::atomic<int> vus{0};
    std::thread audio([&] {
        while (!fini.load()) {
            bool bon = true;
            int32_t n = 0;
            {
                // One hold on the published copy: the whole order as it was at one moment.
                LectureTableTemps copie(s);
                const TableTempsMesures* t = copie.table();
                bon = t != nullptr && t->aTableJouee != 0;
                if (bon) {
                    n = t->nbMesuresJouees;
                    bon = n == 10 || n == 20;
                    for (int32_t k = 0; k < n && bon; k++) bon = t->mesuresJouees[k] == k % 10;
                }
            }
            // The lookup the sequencer calls reads the same copy.
            short v = CalculeIndexMesureSelonRupture(s, 15);
            if (v != -1 && v != 5) bon = false;
            if (!bon) mauvaises++;
            vus.fetch_or(n == 10 ? 1 : n == 20 ? 2 : 0);
            lectures++;
        }
    });
    for (int i = 0; i < 400; i++) {
        if (i % 2 == 0) {
            AjouteRuptureEnMesure(s, kDC, 9, 0);
        } else {
            short k = GetIndexTypeRupturePresent(s, 3, 9);
            ASSERT_GE(k, 0);
            DeleteRupture(s, k, 0);
        }
        RemetRupturesEnForme(s, 0);
    }
    while (lectures.load() < 1000) std::this_thread::yield();
    fini = true;
    audio.join();
    EXPECT_EQ(0, mauvaises.load());
    EXPECT_NE(0, vus.load());  // the reader saw at least one of the two orders
}
}  // namespace
