// The staves' screen rectangles in ribbon display and the page-limit lines.
#include "platform/files/preferences.h"
#include "score/measure_table.h"
#include "score/conversions/screen_areas.h"
#include "tests/score/score_fixture.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/recording.h"

#include <vector>

namespace {
class ScreenAreasTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        savedPref_ = pref;
        pref.grandRetraitGauche = 0;
        score_ = NewPartition(nullptr);
        ASSERT_NE(nullptr, score_);
        doc_.partitionEditee = score_;
        doc_.aireAffichage = Rect{10, 5, 210, 405};
    }
    void TearDown() override
    {
        DisposePartition(score_);
        pref = savedPref_;
        ScoreTest::TearDown();
    }
    // Staves of these screen heights, all shown and unmerged.
    std::vector<PorteeHandle> Staves(const std::vector<short>& hauteurs)
    {
        std::vector<PorteeHandle> v;
        for (short h : hauteurs) {
            PorteeHandle p = NewPortee(score_, kPorteeSolfege);
            EXPECT_NE(nullptr, p);
            (*p)->visible = 1;
            (*p)->fusionneAvecSuivante = 0;
            (*p)->modeFusion = 0;
            (*p)->miseEnPage.hauteurEcran = h;
            v.push_back(p);
        }
        return v;
    }
    static Rect Aire(PorteeHandle p) { return (*p)->miseEnPage.aireEcran; }

    PartitionHandle score_ = nullptr;
    DialogPartition doc_ = {};
    PrefStruct savedPref_;
};

bool Egal(const Rect& a, const Rect& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TEST_F(ScreenAreasTest, TheScoreAreaOfEachDisplay)
{
    (*score_)->retraitGauche = 30;
    doc_.regleAffichee = 1;
    EXPECT_EQ(19, CalculeHauteursBarres(&doc_));
    Rect r;
    CalculeAireSelonMode(&doc_, 0, &r);
    EXPECT_TRUE(Egal(Rect{29, 47, 210, 405}, r));  // left + 30 + 12, top + 19
    CalculeAireSelonMode(&doc_, kAireSansMarge | kAireSansBarres | kAireSansRetrait, &r);
    EXPECT_TRUE(Egal(doc_.aireAffichage, r));
    pref.grandRetraitGauche = 1;
    CalculeAireSelonMode(&doc_, kAireSansBarres | kAireSansRetrait, &r);
    EXPECT_EQ(29, r.left);
    (*score_)->modeEcran = 1;
    CalculeAireSelonMode(&doc_, 0, &r);
    EXPECT_TRUE(Egal(doc_.aireAffichage, r)) << "page display";
    (*score_)->modeEcran = 2;
    CalculeAireSelonMode(&doc_, 0, &r);
    EXPECT_TRUE(Egal(Rect{0, 0, 32767, 32767}, r)) << "printing";
}

TEST_F(ScreenAreasTest, StavesStackBelowTheRulerAndOnlyTheVisibleBandGetsRoom)
{
    doc_.regleAffichee = 1;
    // Scrolled by 100: y starts at 19 - 100 = -81. Display top + ruler = 29.
    doc_.ascenseurVertical = &doc_;
    gScoreUpcalls.getValeurAscenseurVertical = [](DialogPartition*) -> int32_t { return 100; };
    // -81..29 ends exactly at the band's top: visible. 29..89 visible; a hidden staff; 89..210
    // ends past the display; 210.. starts at the display's bottom: not visible.
    auto p = Staves({110, 60, 50, 121, 40});
    (*p[2])->visible = 0;
    InitAiresEcranModeRuban(&doc_);
    EXPECT_TRUE(Egal(Rect{-81, 17, 29, 405}, Aire(p[0])));
    EXPECT_TRUE(Egal(Rect{29, 17, 89, 405}, Aire(p[1])));
    EXPECT_TRUE(Egal(Rect{89, 17, 89, 405}, Aire(p[2]))) << "hidden: empty, y stays";
    EXPECT_TRUE(Egal(Rect{89, 17, 210, 405}, Aire(p[3])));
    EXPECT_TRUE(Egal(Rect{210, 17, 210, 405}, Aire(p[4]))) << "its top is the display's bottom";

    // The hidden staves alone: they get their empty rectangle at the height they would have.
    (*p[2])->miseEnPage.aireEcran = Rect{1, 1, 1, 1};
    CalculeAirePorteesInvisibles(&doc_);
    EXPECT_TRUE(Egal(Rect{89, 17, 89, 405}, Aire(p[2])));
    EXPECT_TRUE(Egal(Rect{29, 17, 89, 405}, Aire(p[1]))) << "shown staves keep theirs";
}

TEST_F(ScreenAreasTest, AMergedRunSharesTheAreaOfItsFirstVisibleStaff)
{
    // Three merged staves and one after them; no ruler, no scroll: y starts at 0 and the band at
    // the display's top, 10. The first (0..5) lies above the band: an empty rectangle, and y
    // stays since its run goes on. The second (0..40) is inside and heads the run; the third
    // takes its layout, and y then moves by the head's height.
    auto p = Staves({5, 40, 70, 20});
    (*p[0])->modeFusion = 2;
    (*p[1])->modeFusion = 1;
    (*p[2])->modeFusion = 1;
    (*p[0])->fusionneAvecSuivante = 1;
    (*p[1])->fusionneAvecSuivante = 1;
    InitAiresEcranModeRuban(&doc_);
    EXPECT_TRUE(Egal(Rect{0, 17, 0, 405}, Aire(p[0])));
    EXPECT_TRUE(Egal(Rect{0, 17, 40, 405}, Aire(p[1])));
    EXPECT_TRUE(Egal(Rect{0, 17, 40, 405}, Aire(p[2])));
    EXPECT_EQ(40, (*p[2])->miseEnPage.hauteurEcran) << "the head's whole layout";
    EXPECT_TRUE(Egal(Rect{40, 17, 60, 405}, Aire(p[3])));
}

TEST_F(ScreenAreasTest, PageLimitsAreDrawnWhereSystemsAndPagesBegin)
{
    auto p = Staves({60});
    (*p[0])->miseEnPage.aireEcran = Rect{30, 17, 90, 405};
    ASSERT_EQ(1, AddEltTabEltMesureRuban(score_, 3));
    (*score_)->nbMesures = 3;
    EltMesureHandle t = GetTabEltMesureEcran(score_);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(3u, GetTailleHandle(reinterpret_cast<Handle>(t)) / sizeof(EltMesure));
    ASSERT_EQ(3, (*score_)->nbMesures);
    (*t)[1].debutSysteme = 1;
    (*t)[2].debutSysteme = 1;
    (*t)[2].debutPage = 1;
    pref.afficheLimitesPage = 1;
    pref.couleurLimitesPage = RGBColor{65535, 0, 0};

    CGrafPtr ancien = nullptr;
    GetGWorld(&ancien, nullptr);
    GWorldPtr monde = nullptr;
    Rect bornes = {0, 0, 100, 100};
    ASSERT_EQ(noErr, NewGWorld(&monde, 32, &bornes, nullptr, nullptr, 0));
    SetGWorld(monde, nullptr);
    SetDpiDest(72);
    QDStartRecording(monde);
    for (short m = 0; m < 4; m++) TraceLimitePage(&doc_, p[0], m, short(10 * m + 5));
    pref.afficheLimitesPage = 0;
    TraceLimitePage(&doc_, p[0], 2, 50);
    QDStopRecording(monde);
    std::vector<QDOpRecord> traces = QDRecordedOps(monde);
    SetGWorld(ancien, nullptr);
    DisposeGWorld(monde);

    // Measure 0 begins no system, measure 3 is past the score; with the preference off nothing.
    ASSERT_EQ(2u, traces.size());
    EXPECT_EQ(15, traces[0].from.h);
    EXPECT_EQ(30, traces[0].from.v);
    EXPECT_EQ(90, traces[0].to.v);
    EXPECT_EQ(1, traces[0].penSize.h);
    EXPECT_EQ(25, traces[1].from.h);
    EXPECT_EQ(4, traces[1].penSize.h) << "a page break is four times as wide";
    EXPECT_EQ(65535, traces[1].foreColor.red);
}
}  // namespace

namespace {
// A recomputation of the per-measure table in ribbon display lays the staves' screen areas out
// again (the pixels and the layout both move them), so that ribbon conversions never read areas
// of a layout that has gone.
TEST_F(ScreenAreasTest, RecomputingTheTableInRibbonDisplayRenewsTheScreenAreas)
{
    (*score_)->document = &doc_;
    AddEltTabEltMesureRuban(score_, 4);
    (*score_)->nbMesures = 4;
    auto p = Staves({60, 50});
    for (uint16_t bits : {kTabEltPixels, kTabEltMiseEnPage}) {
        for (PorteeHandle s : p) (*s)->miseEnPage.aireEcran = Rect{-7, -7, -7, -7};
        SetTabEltMesureModifie(score_, bits);
        UpdateTabEltMesure(score_, bits);
        EXPECT_TRUE(Egal(Rect{0, 17, 60, 405}, Aire(p[0]))) << bits;
        EXPECT_TRUE(Egal(Rect{60, 17, 110, 405}, Aire(p[1]))) << bits;
    }
    (*score_)->document = nullptr;
}
}  // namespace
