// Measure insertion and deletion, the preservation bracket, and the deletion of measures from a
// whole score.
#include "score/key_clef_table.h"
#include "score/editing/measure_edits.h"
#include "score/editing/measure_insertion.h"
#include "score/repeats/repeats.h"
#include "score/editing/sign_editing.h"
#include "score/conversions/time_conversions.h"
#include "tests/score/editing/edit_fixture.h"

#include <string>
#include <vector>

namespace {

// The upcall lambdas capture nothing, so they reach the running test's journal through this
// pointer; it is null outside SetUp and TearDown.
std::vector<std::string>* gJournal = nullptr;

// Does nothing while no journal is attached, so an upcall that fires outside a running test does
// not write through a null pointer.
void Note(const std::string& s)
{
    if (gJournal != nullptr) gJournal->push_back(s);
}

class MeasureEditsTest : public EditTest {
protected:
    // Set in the constructor because the base SetUp runs later; the tests below count on a score
    // that starts with ten measures.
    MeasureEditsTest() { mesures_ = 10; }

    void SetUp() override
    {
        EditTest::SetUp();
        // Points into the fixture itself, so it may only be used while this test object lives.
        gJournal = &journal;
    }

    void TearDown() override
    {
        // Detached before the base tears down, so an upcall fired during the teardown is dropped
        // instead of recorded.
        gJournal = nullptr;
        EditTest::TearDown();
    }

    // Looks the table up through its handle on each call, so it can be used again after an
    // insertion or deletion; do not hold the returned reference across one.
    const EltMesure& E(int m) const { return (*(*score)->tabEltMesure)[m]; }
    EltMesure& Em(int m) { return (*(*score)->tabEltMesure)[m]; }

    // One whole note per measure, pitches 60, 61, ...
    std::string UneNoteParMesure(int n)
    {
        std::string s;
        // The separator goes before each note but the first: n = 3 gives "60:64 61:64 62:64". The
        // pitch therefore tells which measure a note came from after a deletion.
        for (int m = 0; m < n; m++) s += (m ? " " : "") + std::to_string(60 + m) + ":64";
        return s;
    }

    // Records every call of the bracket's upcalls, in order.
    void JournaliseCrochet()
    {
        ScoreUpcalls& u = gScoreUpcalls;
        // The two kinds of text share one pair of upcalls, so the kind is written into the entry
        // to tell them apart.
        u.preserveTextesPartition = [](PartitionHandle, short sorte) -> void* {
            Note("save texts " + std::to_string(sorte));
            return nullptr;
        };
        u.restaureTextesPartition = [](PartitionHandle, short sorte, void*) { Note("restore texts " + std::to_string(sorte)); };
        u.preservePositionsDiagrammes = [](PartitionHandle, short) { Note("save diagrams"); };
        u.restaurePositionsDiagrammes = [](PartitionHandle, short) { Note("restore diagrams"); };
        u.preservePositionsGraphiques = [](PartitionHandle, short) { Note("save graphics"); };
        u.restaurePositionsGraphiques = [](PartitionHandle, short) { Note("restore graphics"); };
        u.preservePositionsTextes = [](PartitionHandle, short) { Note("save other texts"); };
        u.restaurePositionsTextes = [](PartitionHandle, short) { Note("restore other texts"); };
        u.preservePositionsDynamiques = [](PartitionHandle, short) { Note("save playback"); };
        u.restaurePositionsDynamiques = [](PartitionHandle, short) { Note("restore playback"); };
        u.preservePositionsFXs = [](PartitionHandle, short) { Note("save effects"); };
        u.restaurePositionsFXs = [](PartitionHandle, short) { Note("restore effects"); };
    }

    std::vector<std::string> journal;
};

TEST_F(MeasureEditsTest, InsertingMeasuresFromAnEdit)
{
    // Measure 1 gets a margin and a scale that the new entries should take over, while measure 2,
    // which will be pushed along, gets an end of system that they should not.
    Em(1).margeGauche = 24;
    Em(1).echelleOrig = 900;
    Em(2).finSysteme = 1;
    Em(2).numeroRedemarre = 0;
    DivisionTemporelle d;
    InitDivisionTemporelleStd(&d);
    d.numerateur = d.numerateurAffiche = 3;
    // Two 3/4 measures go in before measure 2, so the old measure 2 becomes entry 4.
    ASSERT_EQ(1, InsereMesureChangeEchelleMesure(score, 2, 2, 1, &d, 1));
    EXPECT_EQ(12, (*score)->nbEltMesure);
    EXPECT_EQ(12, (*score)->nbMesures);
    for (int m : {2, 3}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(24, E(m).margeGauche);
        EXPECT_EQ(900, E(m).echelleOrig);
        // The layout comes from the entry before the insertion point, but the system break does
        // not come with it.
        EXPECT_EQ(0, E(m).finSysteme);
        EXPECT_EQ(3, E(m).division.numerateur);
    }
    EXPECT_EQ(1, E(2).divisionAffichee) << "follows a 4/4 measure";
    // The signature is shown only where it changes: entry 3 is 3/4 after 3/4.
    EXPECT_EQ(0, E(3).divisionAffichee);
    EXPECT_EQ(1, E(4).divisionAffichee) << "the old measure 2 shows its 4/4 again";
    EXPECT_EQ(1, E(4).finSysteme) << "the moved entry keeps its own fields";
    // The times are rebuilt from the signatures: two whole notes lie before entry 2, then each
    // inserted measure adds three quarter notes, so entry 4 starts after six of them.
    EXPECT_EQ(2 * kDureeRonde, CvtMesureEnTemps(score, 2));
    EXPECT_EQ(2 * kDureeRonde + 3 * kDureeNoire, CvtMesureEnTemps(score, 3));
    EXPECT_EQ(2 * kDureeRonde + 6 * kDureeNoire, CvtMesureEnTemps(score, 4));
    EXPECT_EQ(12, E(11).numero);

    // Appending without a signature: the entry before gives the signature.
    ASSERT_EQ(1, InsereMesureChangeEchelleMesure(score, 50, 1, 0, nullptr, 1));
    EXPECT_EQ(13, (*score)->nbEltMesure);
    EXPECT_EQ(13, (*score)->nbMesures);
    EXPECT_EQ(4, E(12).division.numerateur);
    // Never past the largest score.
    EXPECT_EQ(0, InsereMesureChangeEchelleMesure(score, 0, kMaxMesures, 0, nullptr, 1));
    EXPECT_EQ(13, (*score)->nbEltMesure);
    EXPECT_EQ(0, InsereMesureChangeEchelleMesure(score, 0, 0, 0, nullptr, 1));
}

TEST_F(MeasureEditsTest, DeletingMeasuresKeepsOne)
{
    // The margin marks old measure 3, which must turn up as entry 1 once entries 1 and 2 are gone.
    Em(3).margeGauche = 30;
    EXPECT_EQ(2, DeleteMesureChangeEchelleMesure(score, 1, 2, 1));
    EXPECT_EQ(8, (*score)->nbEltMesure);
    EXPECT_EQ(8, (*score)->nbMesures);
    EXPECT_EQ(30, E(1).margeGauche);
    EXPECT_EQ(kDureeRonde, CvtMesureEnTemps(score, 1));
    // Eight measures are left, so only entries 6 and 7 can go; the return value is the number
    // really deleted, not the number asked for.
    EXPECT_EQ(2, DeleteMesureChangeEchelleMesure(score, 6, 50, 1)) << "cut to the end";
    // Six measures are left and all are asked for, but one must remain, so five go. The next call
    // finds a single measure and deletes nothing.
    EXPECT_EQ(5, DeleteMesureChangeEchelleMesure(score, 0, 99, 1));
    EXPECT_EQ(1, (*score)->nbEltMesure);
    EXPECT_EQ(1, (*score)->nbMesures);
    EXPECT_EQ(0, DeleteMesureChangeEchelleMesure(score, 0, 1, 1));
    // The start lies past the end of the table, which also gives 0.
    EXPECT_EQ(0, DeleteMesureChangeEchelleMesure(score, 5, 1, 1));
}

TEST(PageSetupRangeTest, FollowsADeletion)
{
    struct Cas {
        // N is the number of measures before the deletion, m the first deleted measure counted
        // from 0, and n how many go. The ranges below count measures from 1, so m = 4 and n = 3
        // remove measures 5 to 7.
        short N, m, n;
        int16_t premiere, derniere, premiereApres, derniereApres;
    };
    // An end of 9999 stands for an open range and stays as it is. An end on the last measure, as
    // in 2..10 of 10, becomes open too. A range wholly inside the deletion, 6..6, shrinks to the
    // measure that takes its place, 5..5. In 2..6 measures 5 and 6 go, leaving 2..4.
    const Cas cas[] = {
        // Deleting measures 5 to 7 of 10: a range 6..8 keeps only the old measure 8, now 5.
        {10, 4, 3, 6, 8, 5, 5},
        {10, 4, 3, 1, 9999, 1, 9999},
        {10, 4, 3, 2, 10, 2, 9999},
        {10, 4, 3, 6, 6, 5, 5},
        {10, 4, 3, 1, 3, 1, 3},
        {10, 4, 3, 9, 9, 6, 6},
        {10, 4, 3, 2, 6, 2, 4},
        // A deletion that reaches the end of the score.
        {10, 7, 3, 2, 9, 2, 7},
    };
    for (const Cas& c : cas) {
        // The function changes both bounds through the pointers, so it works on copies and the row
        // stays intact for the messages.
        int16_t p = c.premiere, d = c.derniere;
        AjustePlageMesuresQuandDeleteMesures(c.N, c.m, c.n, &p, &d);
        EXPECT_EQ(c.premiereApres, p) << c.premiere << ".." << c.derniere;
        EXPECT_EQ(c.derniereApres, d) << c.premiere << ".." << c.derniere;
    }
}

TEST_F(MeasureEditsTest, BracketSavesOnceAndRestoresInItsOrder)
{
    JournaliseCrochet();
    // Brackets nest: the second save records nothing, and the first restore only closes the inner
    // level. The journal therefore still holds just the seven saves until the outer restore runs.
    PreserveObjetsPartitionAvantChangement(score);
    PreserveObjetsPartitionAvantChangement(score);
    RestaureObjetsPartitionApresChangement(score);
    EXPECT_EQ(7u, journal.size());
    RestaureObjetsPartitionApresChangement(score);
    // The restore order is not the save order reversed or repeated: playback comes before the
    // other texts, and the two kinds of text saved first are restored last.
    const std::vector<std::string> attendu = {
        "save texts 1", "save texts 2", "save diagrams", "save graphics", "save other texts", "save playback",
        "save effects", "restore diagrams", "restore graphics", "restore playback", "restore other texts",
        "restore effects", "restore texts 1", "restore texts 2"};
    EXPECT_EQ(attendu, journal);

    // A restore without a save is reported, and the next bracket still works.
    AlertCapture alertes;
    journal.clear();
    // Both brackets are closed by now, so this restore has no matching save.
    RestaureObjetsPartitionApresChangement(score);
    ASSERT_EQ(1u, alertes.messages().size());
    EXPECT_NE(std::string::npos, alertes.messages()[0].find("RestaureObjetsPartitionApresChangement: no save"));
    PreserveObjetsPartitionAvantChangement(score);
    RestaureObjetsPartitionApresChangement(score);
    // Seven saves and seven restores: the stray restore added no entry and did not upset the
    // nesting count, which would have made the next save or restore skip its work.
    EXPECT_EQ(14u, journal.size());

    // Switched off, the bracket does nothing.
    journal.clear();
    SetIsPreserveObjects(0);
    PreserveObjetsPartitionAvantChangement(score);
    RestaureObjetsPartitionApresChangement(score);
    SetIsPreserveObjects(1);
    EXPECT_TRUE(journal.empty());
    // Still the one alert from before: with the bracket off, a restore is not reported as lacking
    // its save.
    EXPECT_EQ(1u, alertes.messages().size());

    // Only the diagrams and graphics, outside the bracket.
    PreservePositionsPartition(score);
    RestaurePositionsPartition(score);
    EXPECT_EQ((std::vector<std::string>{"save diagrams", "save graphics", "restore diagrams", "restore graphics"}),
              journal);
}

// A graphic object anchored to a note keeps its note through a deletion: the bracket numbers the
// signs before the objects are saved, and the number travels with the note.
TEST_F(MeasureEditsTest, AnchoredObjectsFindTheirNoteAgain)
{
    Remplit(UneNoteParMesure(10));
    // Static, so that the lambdas can use them without capturing; being static they also keep old
    // values, hence the assignments below.
    static int32_t ancre;
    static int32_t tempsApres;
    static PorteeHandle portee;
    portee = staff;
    ancre = 0;
    // Stays at -1 if the restore finds no sign with the saved number.
    tempsApres = -1;
    gScoreUpcalls.preservePositionsGraphiques = [](PartitionHandle, short) {
        // Read during the save, because the signs are numbered just before it; with one note per
        // measure, sign 8 is the note of measure 8.
        ancre = (*(*portee)->signes)[8].idSigne;  // the note of measure 8
    };
    gScoreUpcalls.restaurePositionsGraphiques = [](PartitionHandle, short) {
        // The note's index has changed by now, so it is searched for by its number and its new
        // time is taken from where it is found.
        for (int32_t i = 0; i < (*portee)->nbSignes; i++)
            if ((*(*portee)->signes)[i].idSigne == ancre) tempsApres = CvtIndexNoteEnTemps(portee, i);
    };
    DoDeleteMesures(score, 2, 3, 1, 1, kDeleteTout, 1);
    // Numbering starts at 1, so the sign at index 8 has number 9. Measures 2 to 4 are deleted,
    // which brings its note from measure 8 to measure 5.
    EXPECT_EQ(9, ancre);
    EXPECT_EQ(5 * kDureeRonde, tempsApres);
}

TEST_F(MeasureEditsTest, DeletingMeasuresFromTheScore)
{
    PorteeHandle paroles = NewPortee(score, kPorteeParole);
    PorteeHandle coupee = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, paroles);
    ASSERT_NE(nullptr, coupee);
    Remplit(UneNoteParMesure(10));
    Remplit(paroles, UneNoteParMesure(7));
    // A half note across the bar line between measures 3 and 4.
    Remplit(coupee, "F:64 F:64 F:64 F:48 62:32 F:48 F:64 F:64 F:64 F:64 F:64");
    (*score)->premierePortee = 0;
    (*score)->dernierePortee = 2;
    (*score)->mesureMarquee = 9;
    // A static pointer to the journal, since these lambdas cannot capture the fixture either.
    static std::vector<std::string>* j;
    j = &journal;
    gScoreUpcalls.deleteMesuresTextesPortee = [](PorteeHandle p, short m, short n) {
        j->push_back("texts " + std::to_string((*p)->index) + " " + std::to_string(m) + " " + std::to_string(n));
    };
    gScoreUpcalls.deleteMesureGrilleAccord = [](PartitionHandle, short m, short n) {
        j->push_back("grid " + std::to_string(m) + " " + std::to_string(n));
    };
    gScoreUpcalls.ajusteMisesEnPageQuandDeleteMesures = [](PartitionHandle, short m, short n, short N) {
        j->push_back("pages " + std::to_string(m) + " " + std::to_string(n) + " " + std::to_string(N));
    };

    // After the first measure and the count come two switches, for the selected and the unselected
    // staves, then the kinds of object to delete, and last whether the measure table is shortened
    // too.
    DoDeleteMesures(score, 4, 3, 1, 0, kDeleteTout, 1);
    EXPECT_EQ("60:64 61:64 62:64 63:64 67:64 68:64 69:64", TexteSignes(staff));
    EXPECT_EQ(UneNoteParMesure(7), TexteSignes(paroles)) << "a lyrics staff keeps its signs";
    // The half note starts 48 64ths into measure 3 and is cut at the bar line, leaving 16; the 48
    // of rest after it lay in measure 4 and goes with the range.
    EXPECT_EQ("F:64 F:64 F:64 F:48 62:16 F:64 F:64 F:64", TexteSignes(coupee));
    EXPECT_EQ(16 * k64, (*(*coupee)->signes)[4].duree);
    EXPECT_EQ(7, (*score)->nbEltMesure);
    EXPECT_EQ(7, (*score)->nbMesures);
    // The mark on measure 9 lies after the range and moves down by 3.
    EXPECT_EQ(6, (*score)->mesureMarquee);
    // The text upcall runs for each staff, the lyrics staff included, although its signs are kept.
    // The page setups receive 10, the count before the deletion.
    EXPECT_EQ((std::vector<std::string>{"texts 0 4 3", "texts 1 4 3", "texts 2 4 3", "grid 4 3", "pages 4 3 10"}),
              journal);

    // Only the unselected staves: the selected one keeps everything.
    journal.clear();
    (*score)->dernierePortee = 0;
    (*score)->mesureMarquee = 1;
    // Only staff 0 is selected now, so the cut staff loses its measures 2 to 4, which held the
    // shortened note, and four rests remain.
    DoDeleteMesures(score, 2, 3, 0, 1, kDeleteTout, 0);
    EXPECT_EQ("60:64 61:64 62:64 63:64 67:64 68:64 69:64", TexteSignes(staff));
    EXPECT_EQ("F:64 F:64 F:64 F:64", TexteSignes(coupee));
    EXPECT_EQ(1, (*score)->mesureMarquee);
    EXPECT_EQ(7, (*score)->nbEltMesure) << "without rescale the table stays";

    // Nothing happens at or past the end, nor for no measure.
    journal.clear();
    // The score has seven measures, so 7 is the first position past the end. Not even the upcalls
    // may run in these two cases.
    DoDeleteMesures(score, 7, 1, 1, 1, kDeleteTout, 1);
    DoDeleteMesures(score, 0, 0, 1, 1, kDeleteTout, 1);
    EXPECT_TRUE(journal.empty());
}

// The kinds of object that exist already follow the deletion: key and clef changes and repeat
// records after the range move down with their measures, those inside it go.
TEST_F(MeasureEditsTest, KeyChangesAndRepeatsFollowTheDeletion)
{
    Remplit(UneNoteParMesure(10));
    // The change at measure 5 lies inside the range deleted below and the one at measure 8 after
    // it.
    ASSERT_GE(InsereEltTabTonalite(staff, 5, nullptr, nullptr, 2, 0, -1), 0);
    ASSERT_GE(InsereEltTabTonalite(staff, 8, nullptr, nullptr, 2, 0, -1), 0);
    // NewRupture only yields the slot here; the test fills in the measure and sets the record
    // count itself.
    short r = NewRupture(score);
    ASSERT_GE(r, 0);
    GetRuptures(score)[r].mesure = 9;
    (*score)->nbRuptures = short(r + 1);
    DoDeleteMesures(score, 4, 3, 1, 1, kDeleteTout, 1);
    int32_t nb = 0;
    TabTonalite* e = GetEntreesTabTonalite(staff, &nb);
    // One entry precedes the range, the change at 5 is gone, and the change at 8 is now at 5. The
    // repeat moves from 9 to 6.
    ASSERT_EQ(2, nb);
    EXPECT_EQ(5, e[1].mesure);
    ASSERT_EQ(1, (*score)->nbRuptures);
    EXPECT_EQ(6, GetRuptures(score)[0].mesure);

    // Without the key and repeat bits they stay where they are.
    DoDeleteMesures(score, 0, 1, 1, 1, kDeleteSignes, 1);
    // Fetched again rather than reusing the old pointer after another deletion. Had they followed
    // the removal of measure 0, the change would be at 4 and the repeat at 5.
    e = GetEntreesTabTonalite(staff, &nb);
    EXPECT_EQ(5, e[1].mesure);
    EXPECT_EQ(6, GetRuptures(score)[0].mesure);
}

TEST_F(MeasureEditsTest, MarkedMeasureFollowsTheDeletion)
{
    // Each pair is the mark before and after deleting measures 2 to 4. A mark inside the range, 2
    // or 4, goes back to 0; one after it moves down by 3, so 5 becomes 2; one before it stays, and
    // so does -1.
    const short cas[][2] = {{4, 0}, {9, 6}, {1, 1}, {2, 0}, {5, 2}, {-1, -1}};
    for (const auto& c : cas) {
        (*score)->nbMesures = 10;
        // The count is put back to ten and the table's times are flagged as changed, so that each
        // row starts from the same state whatever the previous deletion did.
        SetTabEltMesureModifie(score, kTabEltTemps);
        (*score)->mesureMarquee = c[0];
        DoDeleteMesures(score, 2, 3, 1, 1, kDeleteTout, 0);
        EXPECT_EQ(c[1], (*score)->mesureMarquee) << c[0];
    }
}

TEST_F(MeasureEditsTest, DeletingEveryMeasureLeavesAnEmptyScore)
{
    Remplit(UneNoteParMesure(10));
    (*score)->premierePortee = 0;
    (*score)->dernierePortee = 0;
    // The count of 50 is cut to the ten measures there are. All signs go, yet the table keeps one
    // measure, since a score is never left without any.
    DoDeleteMesures(score, 0, 50, 1, 1, kDeleteTout, 1);
    EXPECT_EQ("", TexteSignes(staff));
    EXPECT_EQ(1, (*score)->nbEltMesure);
    EXPECT_EQ(1, (*score)->nbMesures);
}

}  // namespace
