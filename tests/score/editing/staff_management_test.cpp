// Staff management: staves inserted, moved, merged into runs, hidden and removed, generated staves
// removed by kind, with the staff range, part groups, accompaniments and key tables following;
// unique identifiers; durations; empty staves.
#include "score/editing/key_clef_setting.h"
#include "score/editing/part_groups.h"
#include "score/editing/staff_management.h"
#include "score/editing/transposition.h"
#include "tests/score/score_fixture.h"

#include <string>

namespace {

class StaffManagementTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        document_ = {};
        score = NewPartition(&document_);
        ASSERT_NE(nullptr, score);
    }
    void TearDown() override
    {
        SupprimePartition(&document_, score);
        ScoreTest::TearDown();
    }

    // n staves named "0", "1", ... for following them through the changes.
    void Staves(int n)
    {
        for (int i = 0; i < n; i++) {
            PorteeHandle s = NewPortee(score, kPorteeSolfege);
            ASSERT_NE(nullptr, s);
            SetNomPortee(s, std::to_string(i).c_str());
        }
    }
    std::string Order()
    {
        std::string r;
        for (short i = 0; i < (*score)->nbPortees; i++) {
            PorteeHandle s = (*score)->portees[i];
            EXPECT_EQ(i, (*s)->index);
            r += (*s)->nom;
        }
        return r;
    }
    PorteeHandle S(int i) { return (*score)->portees[i]; }
    void Merge(int first, int last, int master)
    {
        for (int i = first; i <= last; i++) {
            (*S(i))->fusionneAvecSuivante = i < last;
            (*S(i))->modeFusion = i == master ? 2 : 1;
        }
    }
    std::vector<int> Group(int k)
    {
        const PartGroup& g = reinterpret_cast<PartGroup*>(*(*score)->partGroups)[k];
        return {g.premierePortee, g.dernierePortee};
    }

    DialogPartition document_;
    PartitionHandle score = nullptr;
};

TEST_F(StaffManagementTest, RemovalFollowsTheStaffRange)
{
    struct Case {
        int nb, first, last, removed, newFirst, newLast;
    } cases[] = {{3, 0, 2, 1, 0, 1}, {3, 1, 2, 0, 0, 1}, {1, 0, 0, 0, 0, 0}, {4, 2, 2, 2, 1, 1}, {4, 3, 3, 1, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        while ((*score)->nbPortees > 0) DisposePorteeIndex(score, 0, 0);
        Staves(c.nb);
        (*score)->premierePortee = c.first;
        (*score)->dernierePortee = c.last;
        EXPECT_EQ(1, DisposePorteeIndex(score, short(c.removed), 0));
        EXPECT_EQ(c.nb - 1, (*score)->nbPortees);
        EXPECT_EQ(c.newFirst, (*score)->premierePortee);
        EXPECT_EQ(c.newLast, (*score)->dernierePortee);
    }
    EXPECT_EQ(1, DisposePorteeIndex(score, 5, 0));  // outside the array: nothing
    EXPECT_EQ(3, (*score)->nbPortees);
    while ((*score)->nbPortees > 0) DisposePorteeIndex(score, 0, 0);
    EXPECT_EQ(nullptr, (*score)->portees);
}

TEST_F(StaffManagementTest, InsertionAndMovesRenumber)
{
    Staves(3);
    PorteeHandle s = AllouePortee();
    ASSERT_EQ(1, InitPortee(score, s, kPorteeSolfege, 1));
    SetNomPortee(s, "x");
    ASSERT_EQ(1, InserePorteeDansTabPortee(score, s, 1));
    EXPECT_EQ("0x12", Order());
    EXPECT_EQ(3, SolfegeDeplacePortee(score, s, 7));  // held to the last index
    EXPECT_EQ("012x", Order());
    EXPECT_EQ(0, SolfegeDeplacePortee(score, S(2), 0));
    EXPECT_EQ("201x", Order());
    EXPECT_EQ(S(1), PorteeSuivante(S(0)));
    EXPECT_EQ(nullptr, PorteeSuivante(S(3)));
    EXPECT_EQ(nullptr, PorteeSuivante(nullptr));
    // A failed allocation leaves the score as it was.
    PorteeHandle t = AllouePortee();
    FailAllocationsAfter(0);
    EXPECT_EQ(0, InserePorteeDansTabPortee(score, t, 0));
    StopAllocationFailure();
    EXPECT_EQ("201x", Order());
    DisposePortee(t);
}

TEST_F(StaffManagementTest, AccompanimentsAndPartGroupsFollowTheStaves)
{
    static std::vector<short> acc;
    acc = {0, 2};
    gScoreUpcalls.getIndexPorteeAccompagnement = [](PartitionHandle, short k) { return acc[size_t(k)]; };
    gScoreUpcalls.setIndexPorteeAccompagnement = [](PartitionHandle, short k, short i) { acc[size_t(k)] = i; };
    Staves(5);
    (*score)->nbAccompagnements = 2;
    NewPartGroup(score, kPartGroupAccolade, 0, 2, 4, 2, "Piano", nullptr);
    // Swapping staves 0 and 2 moves each accompaniment with its staff.
    SolfegeDeplacePortee(score, S(0), 2);
    SolfegeDeplacePortee(score, S(1), 0);
    EXPECT_EQ("21034", Order());
    EXPECT_EQ((std::vector<short>{2, 0}), acc);
    EXPECT_EQ((std::vector<int>{0, 4}), Group(0));
    // Staves inserted at a group's first and last index.
    PorteeHandle s = AllouePortee();
    InitPortee(score, s, kPorteeSolfege, 1);
    InserePorteeDansTabPortee(score, s, 4);
    EXPECT_EQ((std::vector<int>{0, 5}), Group(0));
    EXPECT_EQ((std::vector<short>{2, 0}), acc);
    // Removing a staff of a bracket over two staves leaves one staff: the bracket goes.
    NewPartGroup(score, kPartGroupCrochet, 0, 0, 1, 2, nullptr, nullptr);
    ASSERT_EQ(2, GetNbPartGroups((*score)->partGroups));
    DisposePorteeIndex(score, 0, 0);
    EXPECT_EQ(1, GetNbPartGroups((*score)->partGroups));
    EXPECT_EQ((std::vector<int>{0, 4}), Group(0));
    EXPECT_EQ((std::vector<short>{1, 0}), acc);
    (*score)->nbAccompagnements = 0;
}

TEST_F(StaffManagementTest, MergedRunsCloseOverARemovedStaff)
{
    Staves(6);
    Merge(0, 1, 0);
    Merge(2, 5, 4);
    EXPECT_EQ(2, GetNbPorteesFusion(S(0)));
    EXPECT_EQ(4, GetNbPorteesFusion(S(3)));
    EXPECT_EQ(2, CvtIndexPorteeEnIndexPorteeDebutFusion(score, 5));
    EXPECT_EQ(5, CvtIndexPorteeEnIndexPorteeFinFusion(score, 3));
    EXPECT_EQ(5, CvtIndexPorteeEnIndexPorteeDebutFusion(score, 99) + 3);
    EXPECT_EQ(S(4), CvtPorteeEnPorteeMaitreDebutFusion(score, S(2)));
    EXPECT_EQ(S(2), CvtPorteeEnPorteeDebutFusion(S(5)));
    // One staff of a run of two: the other is no longer merged.
    DisposePorteeIndex(score, 1, 0);
    EXPECT_EQ(0, (*S(0))->fusionneAvecSuivante);
    EXPECT_EQ(0, (*S(0))->modeFusion);
    EXPECT_EQ("02345", Order());
    // The master of a longer run: the member before it takes its role.
    DisposePorteeIndex(score, 3, 0);
    EXPECT_EQ("0235", Order());
    EXPECT_EQ(2, (*S(2))->modeFusion);
    EXPECT_EQ(S(2), CvtPorteeEnPorteeMaitreDebutFusion(score, S(1)));
    EXPECT_EQ(3, GetNbPorteesFusion(S(1)));
    // The last staff of a run: the one before it ends the run.
    DisposePorteeIndex(score, 3, 0);
    EXPECT_EQ(0, (*S(2))->fusionneAvecSuivante);
    EXPECT_EQ(2, GetNbPorteesFusion(S(2)));
    // A whole run at once.
    DisposePorteeIndex(score, 2, 1);
    EXPECT_EQ("0", Order());
}

TEST_F(StaffManagementTest, DuplicateIdentifiersAreComparedOnTheirFullWidth)
{
    Staves(4);
    document_.partitionEditee = score;
    (*S(0))->idUnique = 0x10001;
    (*S(1))->idUnique = 0x20001;  // the same low 16 bits: a different identifier
    (*S(2))->idUnique = 0x10001;  // a real duplicate
    (*S(3))->idUnique = 0;
    document_.dernierIdUnique = 5;
    RetablitCoherenceIDPortees(&document_);
    EXPECT_EQ(0x10001, (*S(0))->idUnique);
    EXPECT_EQ(0x20001, (*S(1))->idUnique);
    EXPECT_EQ(0x20002, (*S(2))->idUnique);
    EXPECT_EQ(0x20003, (*S(3))->idUnique);
}

TEST_F(StaffManagementTest, GeneratedStavesLeadToTheirSourceAndGoByKind)
{
    Staves(4);
    struct Gen {
        int32_t sorte;
        short source;
    } gens[] = {{kVolatileRythme, 2}, {kVolatileAccompagnement, 4}, {kVolatileRythme, -1}, {kVolatileLoi, 6}};
    for (const Gen& g : gens) {
        PorteeHandle s = NewPortee(score, kPorteeSolfege);
        (*s)->sorteVolatile = g.sorte;
        (*s)->porteeSource = g.source;
    }
    NewPartGroup(score, kPartGroupAccolade, 0, 1, 7, 2, nullptr, nullptr);
    EXPECT_EQ(2, GetIndexPortee(score, S(4)));
    EXPECT_EQ(2, GetIndexPortee(score, S(5)));  // through the rhythm staff
    EXPECT_EQ(6, GetIndexPortee(score, S(6)));
    EXPECT_EQ(6, GetIndexPortee(score, S(7)));  // through a generated staff without a source
    // Two generated staves naming each other end the walk.
    (*S(4))->porteeSource = 5;
    short r = GetIndexPortee(score, S(4));
    EXPECT_TRUE(r == 4 || r == 5);
    (*S(4))->porteeSource = 2;

    SupprimePorteesVolatilesType(score, kVolatileRythme);
    EXPECT_EQ(6, (*score)->nbPortees);
    EXPECT_EQ((std::vector<int>{1, 5}), Group(0));
    SupprimeToutesPorteesVolatiles(score);
    EXPECT_EQ("0123", Order());
    EXPECT_EQ((std::vector<int>{1, 3}), Group(0));
}

TEST_F(StaffManagementTest, EmptyStavesGoExceptTheFirstOfARun)
{
    Staves(5);
    FillSigns(S(1), {Note(60, kDureeNoire)});
    FillSigns(S(3), {Note(kSigneSilence, kDureeNoire), Note(kSigneBlanc, kDureeNoire)});
    Merge(3, 4, 3);
    (*S(2))->nbTextes = 1;  // a staff with a text is not empty
    SupprimePorteesVides(score, 1);
    EXPECT_EQ("0123", Order());
    SupprimePorteesVides(score, 0);
    EXPECT_EQ("12", Order());
    (*S(1))->nbTextes = 0;
}

TEST_F(StaffManagementTest, DurationsWrittenAndPlayed)
{
    Staves(1);
    PorteeHandle s = S(0);
    std::vector<Signe> signes = {Note(60, kDureeNoire), Note(64, 2 * kDureeNoire, true), Note(67, kDureeNoire),
                                 Note(kSigneSilence, kDureeNoire)};
    for (Signe& x : signes) x.dureeJouee = 50;
    FillSigns(s, signes);
    // The chord's long member ends after the chord's step.
    EXPECT_EQ(3 * kDureeNoire, CalculeDureePortee(s, 0));
    // Played at 50%, the content still reaches the end of the last chord.
    EXPECT_EQ(3 * kDureeNoire, CalculeDureePortee(s, 1));
    // A note held past its written length; the played query does not change the written answer.
    signes = {Note(60, kDureeNoire), Note(62, kDureeNoire)};
    signes[0].dureeJouee = 300;
    FillSigns(s, signes);
    EXPECT_EQ(3 * kDureeNoire, CalculeDureePortee(s, 1));
    EXPECT_EQ(2 * kDureeNoire, CalculeDureePortee(s, 0));
    EXPECT_EQ(3 * kDureeNoire, CalculeDureePortee(s, 1));
    EXPECT_EQ(2 * kDureeNoire, CalculeDureePortee(s, 0));
    FillSigns(s, {});
    EXPECT_EQ(0, CalculeDureePortee(s, 0));
}

TEST_F(StaffManagementTest, VisibilityNamesAndSoundingPitch)
{
    Staves(2);
    (*S(1))->cacheeEnPage = 1;
    EXPECT_TRUE(IsPorteeVisible(score, 1));
    (*score)->modeEcran = 1;
    EXPECT_FALSE(IsPorteeVisible(score, 1));
    (*score)->modeEcran = 0;
    (*S(0))->visible = 0;
    EXPECT_FALSE(IsPorteeVisible(score, 0));
    EXPECT_FALSE(IsPorteeVisible(score, 2));
    EXPECT_FALSE(IsPorteeVisible(score, -1));

    // Names are cut at 255 bytes on a character boundary.
    std::string longName(254, 'a');
    longName += "\xC3\xA9\xC3\xA9";
    SetNomPortee(S(0), longName.c_str());
    char buffer[256];
    GetNomPortee(S(0), buffer);
    EXPECT_EQ(longName.substr(0, 254), std::string(buffer));
    SetNomAbregePortee(S(0), "Vl.");
    EXPECT_STREQ("Vl.", (*S(0))->nomAbrege);

    gScoreUpcalls.getTranspositionInstrument = [](PartitionHandle, short, short* t) -> short {
        *t = -2;
        return 1;
    };
    (*score)->nbInstruments = 1;
    (*S(1))->instrument = 0;
    EXPECT_EQ(58, GetVraieHauteurFnTranspositeur(score, S(1), 60));
    EXPECT_EQ(-1, GetVraieHauteurFnTranspositeur(score, S(1), -1));
    (*S(1))->instrument = 3;
    EXPECT_EQ(60, GetVraieHauteurFnTranspositeur(score, S(1), 60));
    (*score)->nbInstruments = 0;
}

TEST_F(StaffManagementTest, NewEmptyStaffTakesTheScoresKeysAndItsOwnClef)
{
    (*score)->nbMesures = 8;
    (*score)->nbInstruments = 1;
    Staves(1);
    Tonalite d, f;
    CvtTonaliteStdEnTonalite(2, 1, &d);
    CvtTonaliteStdEnTonalite(8, 1, &f);
    FixeTonaliteEtClefMesure(score, S(0), 0, &d, nullptr, 0, 7, 0, -1);
    FixeTonaliteEtClefMesure(score, S(0), 4, &f, nullptr, 0, 2, 0, -1);
    PorteeHandle s = CreePorteeVide(score, kPorteeSolfege, 2, 1);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, (*s)->visible);
    Tonalite t;
    CvtMesureEnTonalite(s, 2, &t);
    EXPECT_EQ(1, CmpTonalite(&d, &t));
    CvtMesureEnTonalite(s, 5, &t);
    EXPECT_EQ(1, CmpTonalite(&f, &t));
    EXPECT_EQ(43, CvtMesureEnNoteDeBase(s, 6));
    EXPECT_EQ(64, CvtMesureEnNoteDeBase(S(0), 6));
    uint16_t modifie = (*score)->tabEltModifie;
    PorteeHandle cachee = CreePorteeVideNonEditable(score, kPorteeSolfege, 1);
    ASSERT_NE(nullptr, cachee);
    EXPECT_EQ(0, (*cachee)->visible);
    EXPECT_EQ(modifie, (*score)->tabEltModifie);
    DisposeToutesPortees(score);
    EXPECT_EQ(0, (*score)->nbPortees);
    (*score)->nbInstruments = 0;
}

}  // namespace
