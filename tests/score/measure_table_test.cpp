// The per-measure table: lazy recomputation from the stale bits, the suspension bracket, entries
// and their defaults, numbering, time signatures and beat masks, start times, pixel layout,
// margins and scales, and the measure count.
#include "score/measure_table.h"
#include "score/conversions/time_conversions.h"
#include "tests/score/score_fixture.h"

#include <iterator>
#include <random>
#include <vector>

namespace {
constexpr uint16_t kTous = kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps;

DivisionTemporelle Division(int16_t num, int16_t den, int16_t ajoute = 0)
{
    DivisionTemporelle d;
    InitDivisionTemporelleStd(&d);
    d.numerateur = num;
    d.denominateur = den;
    d.numerateurAffiche = short(num - ajoute);
    d.numerateurAjoute = ajoute;
    d.denominateurAffiche = den;
    return d;
}

class MeasureTableTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        score = NewPartition(nullptr);
    }
    void TearDown() override
    {
        DisposePartition(score);
        ScoreTest::TearDown();
    }
    EltMesure& E(int m)
    {
        // A wrong index is a failed test, not a write outside the table.
        static EltMesure hors;
        EXPECT_TRUE(m >= 0 && m < (*score)->nbEltMesure) << m;
        return m >= 0 && m < (*score)->nbEltMesure ? (*(*score)->tabEltMesure)[m] : hors;
    }
    // Appends entries as a reader does: the measure count follows.
    void Mesures(short n)
    {
        ASSERT_EQ(1, AddEltTabEltMesureRuban(score, n));
        (*score)->nbMesures = (*score)->nbEltMesure;
    }
    std::vector<int> Numerators()
    {
        std::vector<int> v;
        for (int m = 0; m < (*score)->nbEltMesure; m++) v.push_back(E(m).division.numerateur);
        return v;
    }

    // A shown time signature at a measure.
    void Fixe(short m, int16_t num, int16_t den, short recompte)
    {
        DivisionTemporelle d = Division(num, den);
        FixeDivisionMesurePartition(score, m, &d, 1, recompte, 0);
    }

    PartitionHandle score = nullptr;
};

TEST_F(MeasureTableTest, AnEmptyScoresFirstUpdateMakesOneMeasureOfFourFour)
{
    SetTabEltMesureModifie(score, kTous);
    UpdateTabEltMesure(score, kTous);
    ASSERT_EQ(1, (*score)->nbEltMesure);
    EXPECT_EQ(1, (*score)->nbMesures);
    EltMesure& e = E(0);
    EXPECT_EQ(1000, e.echelleOrig);
    EXPECT_EQ(16, e.margeGauche);
    EXPECT_EQ(0, e.margeDroite);
    EXPECT_EQ(0u, e.tempsDebut);
    EXPECT_EQ(1, e.numero);
    EXPECT_EQ(1000, e.valeur);
    EXPECT_EQ(4, e.division.numerateur);
    EXPECT_EQ(4, e.division.denominateurAffiche);
    EXPECT_EQ(0x0007, e.division.masqueAccroche[0]);
    EXPECT_EQ(1, e.division.groupeParQuatre);
    // At the score's zoom of 72: 16 points of margin, 160 pixels of notes (40 to the quarter).
    EXPECT_EQ(0, e.pixelDebut);
    EXPECT_EQ(16, e.partieGauche);
    EXPECT_EQ(160, e.largeurNotes);
    EXPECT_EQ(176, e.largeur);
    EXPECT_NEAR(999.999f, e.echelleEcran, 0.0001f);
    EXPECT_EQ(0, (*score)->tabEltModifie);
}

TEST_F(MeasureTableTest, TheSuspensionBracketDropsStaleMarks)
{
    Mesures(4);
    UpdateTabEltMesure(score, kTous);
    ASSERT_EQ(0, (*score)->tabEltModifie);

    DisableCalculTabElt(score);
    DisableCalculTabElt(score);
    SetTabEltMesureModifie(score, kTabEltTemps);
    EXPECT_EQ(0, (*score)->tabEltModifie);
    EnableCalculTabElt(score);
    SetTabEltMesureModifie(score, kTabEltPixels);  // still locked once
    EnableCalculTabElt(score);
    EnableCalculTabElt(score);  // stops at 0
    EXPECT_EQ(0, (*score)->verrouCalculTabElt);
    EXPECT_EQ(0, (*score)->tabEltModifie);  // dropped, not kept for later

    // Edits made under the lock are not recomputed until someone marks them.
    DisableCalculTabElt(score);
    E(1).division = Division(3, 4);
    SetTabEltMesureModifie(score, kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltTemps);
    EXPECT_EQ(2u * 161280, E(2).tempsDebut);
    EnableCalculTabElt(score);
    UpdateTabEltMesure(score, kTous);
    EXPECT_EQ(2u * 161280, E(2).tempsDebut);
    SetTabEltMesureModifie(score, kTabEltTemps);
    UpdateTabEltMesure(score, 0);  // no bits: nothing
    EXPECT_EQ(kTabEltTemps, (*score)->tabEltModifie);
    UpdateTabEltMesure(score, kTabEltTemps);
    EXPECT_EQ(161280u + 120960, E(2).tempsDebut);
    EXPECT_EQ(0, (*score)->tabEltModifie);
}

TEST_F(MeasureTableTest, UpdatingRecomputesOnlyWhatIsAskedAndStale)
{
    Mesures(3);
    UpdateTabEltMesure(score, kTous);
    E(0).margeGauche = 40;
    E(0).division = Division(2, 4);
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltTemps);  // times only; the pixel bit stays
    EXPECT_EQ(80640u, E(1).tempsDebut);
    EXPECT_EQ(176, E(1).pixelDebut);
    EXPECT_EQ(kTabEltPixels, (*score)->tabEltModifie);
    UpdateTabEltMesure(score, kTabEltPixels);
    EXPECT_EQ(40 + 80, E(1).pixelDebut);
}

TEST_F(MeasureTableTest, NewEntriesCopyTheLastOne)
{
    Mesures(2);
    E(1).division = Division(6, 8);
    E(1).margeGauche = 30;
    E(1).margeDroite = 5;
    E(1).echelleOrig = 1500;
    E(1).numeroCache = 1;
    ASSERT_EQ(1, AddEltTabEltMesureRuban(score, 2));
    EXPECT_EQ(0, AddEltTabEltMesureRuban(score, 0));
    ASSERT_EQ(4, (*score)->nbEltMesure);
    for (int m = 2; m < 4; m++) {
        EXPECT_EQ(6, E(m).division.numerateur);
        EXPECT_EQ(30, E(m).margeGauche);
        EXPECT_EQ(5, E(m).margeDroite);
        EXPECT_EQ(1500, E(m).echelleOrig);
        EXPECT_EQ(0, E(m).numeroCache);
    }
    // The first new measure starts where the last one ends.
    EXPECT_EQ(161280u + 120960, E(2).tempsDebut);
    EXPECT_EQ(161280u + 2 * 120960, E(3).tempsDebut);
    EXPECT_EQ(kTous, (*score)->tabEltModifie);

    // Memory: the table and the count are left as they were.
    FailAllocationsAfter(0);
    {
        AlertCapture alerts;
        EXPECT_EQ(0, AddEltTabEltMesureRuban(score, 10));
        EXPECT_EQ(1u, alerts.messages().size());
    }
    StopAllocationFailure();
    EXPECT_EQ(4, (*score)->nbEltMesure);
    EXPECT_EQ(6, E(3).division.numerateur);
}

TEST_F(MeasureTableTest, Numbering)
{
    AddEltTabEltMesureRuban(score, 5);
    E(1).nonCompte = 1;
    E(3).numeroRedemarre = 10;
    RecalculeNumeroMesures(score);
    EXPECT_EQ((std::vector<int>{1, 0, 2, 10, 11}),
              (std::vector<int>{E(0).numero, E(1).numero, E(2).numero, E(3).numero, E(4).numero}));
    // Not counted but numbered anyway: the number of the next counted measure; hidden: none.
    E(1).numeroteQuandMeme = 1;
    E(4).numeroCache = 1;
    FixeEtatComptageMesurePartition(score, 2, 1);
    EXPECT_EQ((std::vector<int>{1, 2, 0, 10, 0}),
              (std::vector<int>{E(0).numero, E(1).numero, E(2).numero, E(3).numero, E(4).numero}));
    // Past the table: entries are appended and the measure count follows.
    FixeEtatComptageMesurePartition(score, 7, 1);
    EXPECT_EQ(8, (*score)->nbEltMesure);
    EXPECT_EQ(8, (*score)->nbMesures);
    EXPECT_EQ(1, E(7).nonCompte);
    FixeEtatDecoupeNoteMesurePartition(score, 6, 1);
    EXPECT_EQ(1, E(6).decoupe);
}

TEST_F(MeasureTableTest, ATimeSignatureRunsUntilTheNextOneShown)
{
    AddEltTabEltMesureRuban(score, 8);
    (*score)->nbMesures = 8;
    Fixe(2, 3, 4, 0);
    EXPECT_EQ((std::vector<int>{4, 4, 3, 3, 3, 3, 3, 3}), Numerators());
    Fixe(5, 3, 4, 0);
    Fixe(2, 2, 4, 0);
    EXPECT_EQ((std::vector<int>{4, 4, 2, 2, 2, 3, 3, 3}), Numerators());
    EXPECT_EQ(1, E(5).divisionAffichee);
    EXPECT_EQ(0, E(3).divisionAffichee);
    // The start times follow the new durations.
    EXPECT_EQ(2 * 161280 + 3 * 80640, CvtMesureEnTemps(score, 5));
    EXPECT_EQ(2, CvtMesureEnNbTemps(score, 3));
    // Past the table (capped at the largest measure count).
    Fixe(11, 5, 8, 1);
    EXPECT_EQ(12, (*score)->nbMesures);
    EXPECT_EQ(5, E(11).division.numerateur);
    Fixe(kMaxMesures, 5, 8, 1);
    EXPECT_EQ(12, (*score)->nbEltMesure);
}

TEST_F(MeasureTableTest, StartTimesOfEveryKindOfSignature)
{
    struct Cas {
        DivisionTemporelle division;
        int32_t duree;
    };
    const Cas cas[] = {
        {Division(4, 4), 161280}, {Division(3, 4), 120960}, {Division(6, 8), 120960},
        {Division(7, 8), 141120}, {Division(5, 4), 201600}, {Division(5, 8, 2), 100800},  // 3+2/8
        {Division(0, 4), 161280}, {Division(4, 0), 161280}, {Division(-3, 4), 161280},
        {Division(12, 16), 120960}, {Division(32767, 1), int32_t(32767 * 161280LL > INT32_MAX ? INT32_MAX : 0)},
    };
    AddEltTabEltMesureRuban(score, short(std::size(cas) + 1));
    (*score)->nbMesures = (*score)->nbEltMesure;
    for (size_t i = 0; i < std::size(cas); i++) E(int(i)).division = cas[i].division;
    SetTabEltMesureModifie(score, kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltTemps);
    int64_t t = 0;
    for (size_t i = 0; i < std::size(cas); i++) {
        EXPECT_EQ(cas[i].duree, GetDureeMesureElt(&E(int(i)))) << i;
        EXPECT_EQ(t, int64_t(E(int(i)).tempsDebut)) << i;
        t += cas[i].duree;
    }
    // The huge last signature holds the running time at the 32-bit limit.
    EXPECT_EQ(uint32_t(INT32_MAX), E(int(std::size(cas))).tempsDebut);
}

TEST_F(MeasureTableTest, DefaultBeatMasks)
{
    struct Cas {
        short numerateur;
        short resultat;
        uint16_t mot0;
    };
    const Cas cas[] = {{4, 4, 0x0007}, {6, 6, 0x0004}, {7, 7, 0x003F}, {3, 3, 0x0003},
                       {9, 9, 0x0024}, {12, 12, 0x0124}, {5, 5, 0x000F}, {2, 2, 0x0001}, {1, 1, 0x0000}};
    for (const Cas& c : cas) {
        uint16_t masque[8] = {0xFFFF, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(c.resultat, GetDefautMasqueAccroche(c.numerateur, masque)) << c.numerateur;
        // Bits past n - 2 keep their old value.
        uint16_t garde = c.numerateur >= 2 ? uint16_t(0xFFFF << (c.numerateur - 1)) : 0xFFFF;
        EXPECT_EQ(uint16_t(c.mot0 | garde), masque[0]) << c.numerateur;
    }
    uint16_t masque[8] = {0xFFFF, 0xFFFF};
    EXPECT_EQ(0, GetDefautMasqueAccroche(0, masque));
    EXPECT_EQ(0, masque[0]);
    EXPECT_EQ(0xFFFF, masque[1]);
    uint16_t grand[8] = {};
    EXPECT_EQ(128, GetDefautMasqueAccroche(256, grand));  // 256 / 4 beats: groups of 64
    EXPECT_EQ(0x8000, grand[3]);
    EXPECT_EQ(0x0000, grand[7]);  // bit 127 is past n - 2
}

TEST_F(MeasureTableTest, PixelPositionsAndWidths)
{
    static int32_t ruptures[4] = {0, 12, 0, 0};
    gScoreUpcalls.calculeTailleEcranRuptureMesure = [](PartitionHandle, short m) { return ruptures[m]; };
    AddEltTabEltMesureRuban(score, 4);
    (*score)->nbMesures = 4;
    E(1).margeDroite = 8;
    E(2).replie = 1;
    E(3).division = Division(3, 4);
    E(3).echelleOrig = 2000;
    UpdateTabEltMesure(score, kTous);
    // Measure 0: 16 + 160. Measure 1: repeat 12 + 16, notes at a scale of 1000 - 8000/160.
    EXPECT_EQ(176, E(0).largeur);
    EXPECT_EQ(176, E(1).pixelDebut);
    EXPECT_EQ(28, E(1).partieGauche);
    EXPECT_EQ(8, E(1).partieDroite);
    EXPECT_NEAR(949.999f, E(1).echelleEcran, 0.001f);
    EXPECT_EQ(152, E(1).largeurNotes);
    EXPECT_EQ(188, E(1).largeur);
    // A collapsed measure takes no width and the next one starts at the same pixel.
    EXPECT_EQ(364, E(2).pixelDebut);
    EXPECT_EQ(0, E(2).largeur);
    EXPECT_FLOAT_EQ(1.0f, E(2).echelleEcran);
    EXPECT_EQ(364, E(3).pixelDebut);
    EXPECT_EQ(2 * 161280u + 161280, E(3).tempsDebut);  // its time still counts
    EXPECT_EQ(240, E(3).largeurNotes);                  // 120 pixels at twice the scale
    EXPECT_NEAR(1999.999f, CalculeEchelleEcranMesure(score, &E(3)), 0.001f);

    // At twice the zoom every width doubles.
    (*score)->zoom = 144;
    SetTabEltMesureModifie(score, kTabEltPixels);
    UpdateTabEltMesure(score, kTabEltPixels);
    EXPECT_EQ(352, E(0).largeur);
    EXPECT_EQ(352, E(1).pixelDebut);
}

TEST_F(MeasureTableTest, APixelLimitStopsTheLayout)
{
    AddEltTabEltMesureRuban(score, 6);
    (*score)->nbMesures = 6;
    UpdateTabEltMesure(score, kTous);
    for (int m = 0; m < 6; m++) E(m).pixelDebut = -1, E(m).tempsDebut = 7, E(m).largeur = -1;
    E(2).replie = 1;
    // The middle of measure 1 (176 + 88), less 5, lies past 200: the layout stops there; the
    // collapsed measure 2 and the measure after it only get their places.
    SetDpiDest(100);
    CalculePosTempsPixelTabElt(score, nullptr, (*score)->tabEltMesure, 0, 6, 72, 200);
    EXPECT_EQ(100, GetDpiDest());
    EXPECT_EQ(176, E(1).largeur);
    EXPECT_EQ(352, E(2).pixelDebut);
    EXPECT_EQ(0, E(2).largeur);
    EXPECT_EQ(2u * 161280, E(2).tempsDebut);
    EXPECT_EQ(352, E(3).pixelDebut);
    EXPECT_EQ(3u * 161280, E(3).tempsDebut);
    EXPECT_EQ(-1, E(3).largeur);
    EXPECT_EQ(-1, E(4).pixelDebut);
    EXPECT_EQ(7u, E(4).tempsDebut);
}

TEST_F(MeasureTableTest, MarginsAndScales)
{
    AddEltTabEltMesureRuban(score, 3);
    (*score)->nbMesures = 3;
    SetDpiDest(144);
    FixeMargeDroiteMesure(score, 1, 20);  // screen pixels at 144 dpi: 10 points
    EXPECT_EQ(10, CvtMesureEnMargeDroiteMesure(score, 1));
    FixeMargeDroiteMesure(score, 1, -5);
    EXPECT_EQ(0, CvtMesureEnMargeDroiteMesure(score, 1));
    FixeMargeGaucheMesure(score, 2, 48);
    EXPECT_EQ(24, CvtMesureEnMargeGaucheMesure(score, 2));
    FixeMargeGaucheMesure(score, 5, 48);  // past the measure count: nothing
    EXPECT_EQ(3, (*score)->nbEltMesure);
    EXPECT_EQ(0, CvtMesureEnMargeGaucheMesure(score, 5));
    EXPECT_EQ(0, CvtMesureEnMargeDroiteMesure(score, -1));

    SetEchelleMesureOrig(score, 0, 5);
    EXPECT_EQ(20, GetEchelleMesureOrig(score, 0));
    SetEchelleMesureOrig(score, 0, 9000);
    EXPECT_EQ(8000, GetEchelleMesureOrig(score, 0));
    SetEchelleMesureOrig(score, 9, 500);  // outside: ignored
    EXPECT_EQ(1000, GetEchelleMesureOrig(score, 9));

    UpdateTabEltMesure(score, kTous);
    EXPECT_EQ(5, FixeEchelleMesureBrut(score, 5, 9000));  // not clamped, entries appended
    EXPECT_EQ(9000, GetEchelleMesureOrig(score, 5));
    EXPECT_EQ(kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps, (*score)->tabEltModifie);
    UpdateTabEltMesure(score, kTous);
    FixeEchelleMesureBrut(score, 5, 9000);  // the same scale: nothing to recompute
    EXPECT_EQ(0, (*score)->tabEltModifie);
}

// The widest right margin at a resolution a file may ask for takes the whole measure: the scale
// left for its notes is the floor, with no overflow on the way.
TEST_F(MeasureTableTest, AWideMarginAtAHighResolutionLeavesTheFloorScale)
{
    AddEltTabEltMesureRuban(score, 2);
    (*score)->nbMesures = 2;
    (*(*score)->tabEltMesure)[1].margeDroite = INT16_MAX;
    (*score)->zoom = 25000;
    SetTabEltMesureModifie(score, kTous);
    UpdateTabEltMesure(score, kTous);
    (*score)->zoom = 72;
    EXPECT_FLOAT_EQ(10.0f, (*(*score)->tabEltMesure)[1].echelleEcran);
    EXPECT_GT((*(*score)->tabEltMesure)[0].echelleEcran, 10.0f);
}

TEST_F(MeasureTableTest, TheMeasureCountFollowsTheContentsAndNeverPassesTheLimit)
{
    PorteeHandle staff = NewPortee(score, 0);
    FillEven(staff, 10, 40320);  // two and a half measures of 4/4
    SetTabEltMesureModifie(score, kTous);
    UpdateTabEltMesure(score, kTous);
    EXPECT_EQ(3, (*score)->nbEltMesure);
    EXPECT_EQ(3, (*score)->nbMesures);
    (*score)->mesureMaxRuptures = 6;
    EXPECT_EQ(7, RecalculeNbMesures(score, 0));
    EXPECT_EQ(kTous, (*score)->tabEltModifie);
    UpdateTabEltMesure(score, kTous);
    EXPECT_EQ(7, (*score)->nbEltMesure);

    // A staff longer than the largest score: held at 7999 measures.
    FillEven(staff, 9000 * 4, 40320);
    EXPECT_EQ(kMaxMesures, RecalculeNbMesures(score, 0));
    SetTabEltMesureModifie(score, kTous);
    UpdateTabEltMesure(score, kTous);
    EXPECT_EQ(kMaxMesures, (*score)->nbEltMesure);
    EXPECT_EQ(0, AddEltTabEltMesureRuban(score, 5));
    (*score)->nbMesures = 9000;
    EXPECT_EQ(kMaxMesures, RecalculeNbMesures(score, 1));
}

TEST_F(MeasureTableTest, TheTableOfEachDisplayMode)
{
    static float echelleVue = 0.5f;
    gScoreUpcalls.calculeEchelleVisualisationModePage = [](DialogPartition*) { return echelleVue; };
    gScoreUpcalls.zoomeTabEltMesure = [](PartitionHandle, EltMesureHandle t, float e) {
        (*t)[0].pixelDebut = int32_t(1000 * e);
    };
    DialogPartition doc = {};
    PartitionHandle s = NewPartition(&doc);
    EltMesureHandle ruban = GetTabEltMesureEcran(s);  // made on demand
    ASSERT_NE(nullptr, ruban);
    EXPECT_EQ((*s)->tabEltMesure, ruban);
    (*s)->modeEcran = 1;
    EXPECT_EQ(nullptr, GetTabEltMesureEcran(s));  // no pagination: no base copy
    (*s)->tabEltMesureBase = reinterpret_cast<EltMesureHandle>(DupHandle(reinterpret_cast<Handle>(ruban)));
    EltMesureHandle page = GetTabEltMesureEcran(s);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(500, (*page)[0].pixelDebut);
    (*s)->modeEcran = 3;
    EXPECT_EQ((*s)->tabEltMesureBase, GetTabEltMesureEcran(s));
    (*s)->modeEcran = 2;  // the print copy is made from the base copy too
    EltMesureHandle impression = GetTabEltMesureEcran(s);
    ASSERT_NE(nullptr, impression);
    EXPECT_EQ((*s)->tabEltMesureImpression, impression);
    EXPECT_EQ(500, (*impression)[0].pixelDebut);
    EXPECT_EQ(nullptr, GetTabEltMesureEcran(nullptr));
    SupprimePartition(&doc, s);
}
}  // namespace

namespace {
// The measure of a time found from where the previous search stopped agrees with a walk over
// the start times, for times asked in order, backwards and at random, while measures change
// length under it.
TEST_F(MeasureTableTest, TheMeasureOfATimeAgreesWithAWalkAfterEdits)
{
    Mesures(60);
    std::mt19937 hasard(20);
    auto verifie = [&](int32_t t) {
        int attendu = 0;
        for (int m = 1; m < (*score)->nbEltMesure; m++)
            if (int64_t(E(m).tempsDebut) <= int64_t(t) + 1) attendu = m;
        // Past the last start the last measure's length counts on.
        const int d = (*score)->nbEltMesure - 1;
        if (attendu == d) attendu = int(d + (int64_t(t) + 1 - E(d).tempsDebut) / GetDureeMesureElt(&E(d)));
        ASSERT_EQ(attendu, CvtTempsEnMesure(score, t)) << "time " << t;
    };
    const int16_t numerateurs[] = {1, 2, 3, 4, 5, 7, 12};
    for (int tour = 0; tour < 20; tour++) {
        // Some measures change their signature (several in a row may share a start time when
        // a length reads as nothing).
        for (int k = 0; k < 5; k++) {
            const int m = int(hasard() % 60);
            E(m).division = Division(numerateurs[hasard() % std::size(numerateurs)], 4);
        }
        SetTabEltMesureModifie(score, kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltTemps);
        const int32_t fin = int32_t(E(59).tempsDebut) + 3 * kDureeRonde;
        for (int32_t t = 0; t < fin; t += kDureeNoire / 2) verifie(t);
        for (int32_t t = fin; t >= 0; t -= kDureeNoire * 3) verifie(t);
        for (int k = 0; k < 200; k++) verifie(int32_t(hasard() % uint32_t(fin)) - 2);
    }
}
}  // namespace
