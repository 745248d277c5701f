// Chord diagrams placed over a staff: linking to the shipped library by seal or by chord, measure
// deletion, nested place saving, the seal of a placement, and the drawing range.
#include "tablature_chords/diagrams/staff_diagrams.h"

#include "platform/files/preferences.h"
#include "platform/files/resource_files.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/time_conversions.h"
#include "score/conversions/zoom_partition.h"
#include "score/native/native_subsystem_records.h"
#include "score/upcalls.h"
#include "tablature_chords/chords/chord_hooks.h"
#include "tablature_chords/chords/chord_model.h"
#include "tablature_chords/diagrams/chord_library.h"
#include "tests/notation/marks/catching_offscreen.h"
#include "tests/score/editing/edit_fixture.h"
#include "toolbox/graphics/recording.h"
#include "toolbox/resources.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class StaffDiagramsTest : public EditTest {
protected:
    void SetUp() override
    {
        mesures_ = 8;
        EditTest::SetUp();
        refNum_ = OuvreResFile(ZV_BUNDLE_DIR "/Zelvane Music Plugin.rsrc");
        ASSERT_GT(refNum_, 0);
        pref.notationAnglaise = 1;
        InitTabNomNote();
        ViderTableNecks();
        ASSERT_EQ(1, ChargeDiagrammesAccordGeneral(ZV_CHORD_LIBRARY));
        RegisterChordScoreHooks();
    }
    void TearDown() override
    {
        DisposeAccords();
        ViderTableNecks();
        CloseResFile(refNum_);
        EditTest::TearDown();
    }
    Diagramme* Ajoute(const char* accord, int32_t debut, int32_t fin, uint32_t sceau = 0, int32_t neck = 0)
    {
        const short k = NewDiagramme(staff);
        EXPECT_GE(k, 0);
        Diagramme* d = &GetDiagrammes(staff, nullptr)[k];
        CvtChaineEnAccord(accord, &d->accord);
        std::strcpy(d->accord.texte, accord);
        d->accord.neck = neck;
        d->sceau = sceau;
        d->temps1 = debut;
        d->temps2 = fin;
        return d;
    }
    Diagramme& D(int k) { return GetDiagrammes(staff, nullptr)[k]; }
    static short Index(const char* nom)
    {
        DefAccord a{};
        CvtChaineEnAccord(nom, &a);
        return CvtDefAccordEnIndexBibliotheque(&a, nullptr);
    }
    int32_t Mesure(int m) { return CvtMesureEnTemps(score, m); }
    short refNum_ = 0;
};

TEST_F(StaffDiagramsTest, PlacementsFindTheirDiagramBySealElseByChord)
{
    const short c = Index("C"), am = Index("Am");
    ASSERT_GE(c, 0);
    const uint32_t sceauC = GetDiagrammeAccord(c)->sceau;
    Ajoute("Am", 0, 10, sceauC);           // the seal wins over the chord
    Ajoute("Am", 0, 10, 12345);            // unknown seal: by chord, and the seal adopted
    Ajoute("C", 0, 10, sceauC, 0x7);       // the seal is C's, but not on this neck
    Ajoute("G#m7", 0, 10, 12345);          // a movable shape, moved
    EXPECT_EQ(1, CalculeDiagrammeAccordPortee(staff));
    EXPECT_EQ(c, D(0).indexBibliotheque);
    EXPECT_EQ(am, D(1).indexBibliotheque);
    EXPECT_EQ(GetDiagrammeAccord(am)->sceau, D(1).sceau);
    EXPECT_EQ(-1, D(2).indexBibliotheque);
    ASSERT_GE(D(3).indexBibliotheque, 0);
    EXPECT_TRUE(GetDiagrammeAccord(D(3).indexBibliotheque)->mobile);
    EXPECT_NE(0, D(3).decalage);
    EXPECT_EQ(0, CalculeDiagrammeAccordPortee(staff)) << "nothing changes a second time";
}

TEST_F(StaffDiagramsTest, TheSealOfAPlacementReadsItsMarksWithinTheirSixBytes)
{
    Diagramme* d = Ajoute("C", 0, 10);
    std::memcpy(d->frettes, "xoxoxo", 6);  // six marks, no zero among them
    d->premiereFrette = 1;
    const uint32_t avant = ScelleDiagrammeAccord(d);
    // What follows the marks is not read as more of them.
    d->premiereFrette = 1;
    d->nbBarres = 0;
    std::memset(d->barres, 0x55, sizeof d->barres);
    EXPECT_EQ(avant, ScelleDiagrammeAccord(d));
    // With all six marks set it is the library's seal of the same content.
    DiagrammeAccord lib{};
    lib.accord = d->accord;
    std::memcpy(lib.frettes, d->frettes, 6);
    lib.premiereFrette = 1;
    EXPECT_EQ(ScelleDiagrammeEditeAccord(&lib), avant);
    d->frettes[3] = 0;
    EXPECT_NE(avant, ScelleDiagrammeAccord(d));
}

// Deleting measures 3 and 4 removes what starts there, moves what comes after back by their length
// and leaves what comes before.
TEST_F(StaffDiagramsTest, DeletedMeasuresTakeTheirDiagramsAlong)
{
    const int32_t m = Mesure(1) - Mesure(0);
    Ajoute("C", Mesure(1) + 10, Mesure(1) + 50);
    Ajoute("D", Mesure(2), Mesure(2) + 50);
    Ajoute("E", Mesure(3) + 100, Mesure(3) + 150);
    Ajoute("F", Mesure(5), Mesure(5) + 50);
    gScoreUpcalls.deleteMesuresDiagrammesPortee(staff, 2, 2);
    int32_t n = 0;
    GetDiagrammes(staff, &n);
    ASSERT_EQ(2, n);
    EXPECT_STREQ("C", D(0).accord.texte);
    EXPECT_EQ(Mesure(1) + 10, D(0).temps1);
    EXPECT_STREQ("F", D(1).accord.texte);
    EXPECT_EQ(Mesure(5) - 2 * m, D(1).temps1);
    EXPECT_EQ(Mesure(5) - 2 * m + 50, D(1).temps2);
    gScoreUpcalls.deleteMesuresDiagrammesPortee(staff, 0, 8);
    EXPECT_EQ(nullptr, GetDiagrammes(staff, &n));
    EXPECT_EQ(nullptr, (*staff)->diagrammes) << "the last removal frees the block";
}

// Nested saves restore once, at the outer pair; the graphic objects count their own nesting.
TEST_F(StaffDiagramsTest, NestedSavesRestoreOnceAndOnTheirOwnCounter)
{
    const int32_t x = DeZoomRuban(score, CvtMesureEnPixelRubanDebutMesure(score, 2)) * 32;
    Diagramme* d = Ajoute("C", x, x + 640);
    d->gardeTemps = 1;  // by ribbon position, anchored to its measure
    const int16_t graphiques = (*score)->imbricationGraphiques;
    gScoreUpcalls.preservePositionsDiagrammes(score, 0);
    gScoreUpcalls.preservePositionsDiagrammes(score, 0);
    EXPECT_EQ(graphiques, (*score)->imbricationGraphiques);
    D(0).temps1 += 300;  // stale positions
    D(0).temps2 += 100;
    gScoreUpcalls.restaurePositionsDiagrammes(score, 0);
    EXPECT_EQ(x + 300, D(0).temps1) << "the inner restore does nothing";
    gScoreUpcalls.restaurePositionsDiagrammes(score, 0);
    EXPECT_NEAR(x, D(0).temps1, 32);
    EXPECT_EQ(D(0).temps1 + 440, D(0).temps2) << "the end keeps the length";
    // An unbalanced restore leaves the counter at 0, and a save after it works.
    gScoreUpcalls.restaurePositionsDiagrammes(score, 0);
    EXPECT_EQ(0, (*score)->imbricationDiagrammes);
    gScoreUpcalls.preservePositionsDiagrammes(score, 0);
    EXPECT_EQ(1, (*score)->imbricationDiagrammes);
    gScoreUpcalls.restaurePositionsDiagrammes(score, 0);
}

// Drawn when the span meets the times shown: starting, ending or lying across them.
TEST_F(StaffDiagramsTest, DrawnWhenTheirSpanMeetsTheTimesShown)
{
    Ajoute("C", 100, 200);
    CalculeDiagrammeAccordPortee(staff);
    struct Cas {
        int32_t debut, fin;
        bool dessine;
    } cas[] = {{0, 100, true}, {150, 160, true}, {200, 300, true}, {0, 99, false}, {201, 300, false}};
    for (const Cas& c : cas) {
        CatchingOffscreen port(Rect{0, 0, 400, 400}, nullptr);
        CGrafPtr p = nullptr;
        GDHandle g = nullptr;
        GetGWorld(&p, &g);
        QDStartRecording(p);
        D(0).valeur1 = uint32_t(-80);
        D(0).valeur2 = 0;
        EXPECT_EQ(1, AfficheDiagrammesPortee(staff, nullptr, 0, c.debut, c.fin));
        QDStopRecording(p);
        EXPECT_EQ(c.dessine, !QDRecordedOps(p).empty()) << c.debut << ".." << c.fin;
    }
}

}  // namespace
