// Pagination on scores the tests build: one page; a long piece with forced line and page breaks;
// part groups and hidden empty staves; each page setup; the page-setup follow-up of a deletion.
#include "notation/layout/layout_events.h"
#include "notation/pages/page_records.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/key_clef_setting.h"
#include "score/editing/measure_insertion.h"
#include "score/measure_table.h"
#include "score/editing/part_groups.h"
#include "score/repeats/repeats.h"
#include "tests/notation/pages/page_fixture.h"

#include <set>

namespace {

TEST_F(PageLayoutTest, ShortPieceFitsOnePage)
{
    Build(1, 8);
    Paginate();
    ExpectSound(Setup());
    EXPECT_EQ(1, Pages());
    std::vector<const Systeme*> music = AllMusic();
    ASSERT_GE(music.size(), 2u);
    EXPECT_EQ(1, music.front()->premiereLigne);
    EXPECT_EQ(1, music.back()->derniereLigne);
    // The first system is indented by the page setup's first-system indent.
    EXPECT_GT(music[0]->aire.left, music[1]->aire.left);
    // Spreading leaves the same gap above every system and below the last.
    const Page* p = GetPageTable(score, 0);
    EXPECT_EQ(1, music.front()->premierSurPage);
    EXPECT_LT(music.back()->aire.bottom, p->aires[2].bottom);
    // Header and footer bands: the header is not on the first page, the footer is.
    int headers = 0, footers = 0;
    for (int32_t j = 0; j < NbSystemes(p); j++) {
        headers += GetSysteme(p, j)->sorte == kSystemeEntete;
        footers += GetSysteme(p, j)->sorte == kSystemePied;
    }
    EXPECT_EQ(1, headers);  // placed; the band itself is not drawn on page 1
    EXPECT_EQ(1, footers);
}

TEST_F(PageLayoutTest, ForcedBreaksEndLinesAndPages)
{
    Build(2, 200);
    (*(*score)->tabEltMesure)[9].finSysteme = 1;        // a line ends after measure 10
    (*(*score)->tabEltMesure)[49].finSystemeAjuste = 1; // a page ends after measure 50
    (*(*score)->tabEltMesure)[120].pasFinSysteme = 1;   // no line ends after measure 121
    Paginate();
    ExpectSound(Setup());
    EXPECT_GT(Pages(), 2);
    bool lineAt10 = false, pageAfter50 = false;
    for (int k = 0; k < Pages(); k++) {
        std::vector<const Systeme*> music = Music(k);
        for (size_t j = 0; j < music.size(); j++) {
            if (music[j]->finMesure == 10) lineAt10 = true;
            EXPECT_NE(121, music[j]->finMesure);
            if (music[j]->finMesure == 50) {
                EXPECT_EQ(music.size() - 1, j);
                pageAfter50 = true;
                EXPECT_EQ(50, Music(k + 1).front()->premiereMesure);
            }
        }
    }
    EXPECT_TRUE(lineAt10);
    EXPECT_TRUE(pageAfter50);
    // Page starts are marked in the page copy of the measure table.
    EXPECT_EQ(1, Base(50).debutPage);
    EXPECT_EQ(1, Base(10).debutSysteme);
}

TEST_F(PageLayoutTest, WholeSystemsMoveOrSplit)
{
    Build(12, 16);
    MiseEnPage* s = Setup();
    s->etaleSystemes = 0;
    Paginate(s);
    ExpectSound(s);
    // Whole systems: every system keeps all twelve staves.
    for (const Systeme* sys : AllMusic()) EXPECT_EQ(12, NbPorteesSysteme(sys));
    int whole = Pages();
    s->systemesEntiers = 0;
    Paginate(s);
    ExpectSound(s);
    // Split systems: some system is cut between pages, the first staves on the old page.
    bool split = false;
    for (int k = 0; k + 1 < Pages(); k++) {
        std::vector<const Systeme*> a = Music(k), b = Music(k + 1);
        if (!a.empty() && !b.empty() && a.back()->premiereMesure == b.front()->premiereMesure) {
            split = true;
            EXPECT_EQ(12, NbPorteesSysteme(a.back()) + NbPorteesSysteme(b.front()));
            EXPECT_EQ(0, GetPorteeSysteme(a.back(), 0)->indexPortee);
        }
    }
    EXPECT_TRUE(split);
    EXPECT_LE(Pages(), whole);
}

TEST_F(PageLayoutTest, HiddenEmptyStavesAndPartGroups)
{
    // Staff 2 plays only in its first two measures; staff 3 never.
    Build(4, 40, [](int s, int m) { return (s == 2 && m >= 2) || s == 3; });
    ASSERT_GE(NewPartGroup(score, kPartGroupCrochet, 1, 0, 2, 0, "", ""), 0);
    MiseEnPage* s = Setup();
    s->cacheVides = 1;
    s->garderJusquPlace = 1;
    Paginate(s);
    ExpectSound(s);
    std::vector<const Systeme*> music = AllMusic();
    ASSERT_GE(music.size(), 3u);
    // The first system shows every staff; later ones drop the staves without content.
    EXPECT_EQ(4, NbPorteesSysteme(music[0]));
    for (size_t j = 1; j < music.size(); j++) {
        std::set<int> shown;
        for (int32_t i = 0; i < NbPorteesSysteme(music[j]); i++) shown.insert(GetPorteeSysteme(music[j], i)->indexPortee);
        EXPECT_EQ(0u, shown.count(3));
        if (music[j]->premiereMesure >= 2) {
            EXPECT_EQ(std::set<int>({0, 1}), shown);
        }
    }
    // The group joins the bar lines of staves 0 to 2 through the areas in the first system.
    const PorteeSysteme* e0 = GetPorteeSysteme(music[0], 0);
    const PorteeSysteme* e1 = GetPorteeSysteme(music[0], 1);
    const PorteeSysteme* e2 = GetPorteeSysteme(music[0], 2);
    const PorteeSysteme* e3 = GetPorteeSysteme(music[0], 3);
    EXPECT_EQ(1, e0->barres[0]);
    EXPECT_EQ(3, e0->barres[1]);
    EXPECT_EQ(0, e1->barres[0]);
    EXPECT_EQ(3, e1->barres[1]);
    EXPECT_EQ(0, e2->barres[0]);
    EXPECT_EQ(2, e2->barres[1]);
    EXPECT_EQ(1, e3->barres[0]);
    EXPECT_EQ(2, e3->barres[1]);

    // Without keeping staves until placed, staff 3 never appears.
    s->garderJusquPlace = 0;
    Paginate(s);
    ExpectSound(s);
    for (const Systeme* sys : AllMusic())
        for (int32_t i = 0; i < NbPorteesSysteme(sys); i++) EXPECT_NE(3, GetPorteeSysteme(sys, i)->indexPortee);
}

TEST_F(PageLayoutTest, EachPageSetupLaysOutSoundly)
{
    Build(3, 60);
    std::vector<int> pages;
    for (uint32_t kind : {0u, 1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(kind);
        MiseEnPage* s = Setup(kind);
        EXPECT_EQ(kind, s->sorte);
        Paginate(s);
        ExpectSound(s);
        pages.push_back(Pages());
    }
    // Kind 2 lays out at full size (scale 1.0), the others at 0.7: its margins are narrower in
    // pixels, so it never needs more pages.
    EXPECT_FLOAT_EQ(1.0f, Setup(2)->echelle);
    EXPECT_FLOAT_EQ(0.7f, Setup(0)->echelle);
    EXPECT_LE(pages[2], pages[0]);
    // Whichever setup laid the pages out, the pages are governed by kind 0.
    EXPECT_EQ(Setup(0), GetMiseEnPage(&doc, 1));
    EXPECT_EQ(Setup(0), GetMiseEnPage(&doc, 0));
    EXPECT_EQ(Setup(0), GetMiseEnPage(&doc, short(Pages() + 1)));
}

TEST_F(PageLayoutTest, MeasureRangeBlankPagesAndTitles)
{
    Build(1, 30);
    MiseEnPage* s = Setup();
    s->premiereMesure = 5;
    s->derniereMesure = 12;
    s->pagesBlanches = 2;
    std::strcpy(GetDocumentNatif(&doc)->titres[0].texte, "A Title");
    Paginate(s);
    ExpectSound(s);
    EXPECT_EQ(4, s->indexPremiereMesure);
    EXPECT_EQ(12, s->indexFinMesure);
    ASSERT_EQ(3, Pages());
    EXPECT_EQ(0, NbSystemes(GetPageTable(score, 0)));
    EXPECT_EQ(0, NbSystemes(GetPageTable(score, 1)));
    const Page* p = GetPageTable(score, 2);
    ASSERT_GT(NbSystemes(p), 0);
    EXPECT_EQ(kSystemeTitre, GetSysteme(p, 0)->sorte);
    // The music starts below the title.
    EXPECT_GE(Music(2).front()->aire.top, GetSysteme(p, 0)->aire.bottom);
    // Measures outside the range are not drawn.
    EXPECT_EQ(1, Base(0).etatGroupe);
    EXPECT_EQ(1, Base(20).etatGroupe);
}

TEST_F(PageLayoutTest, EmptyMeasuresGroupIntoRests)
{
    // Staff 0 rests in measures 3 to 5 and 8 to 9; a repeat record at measure 9 cuts the second run.
    Build(1, 12, [](int, int m) { return (m >= 3 && m <= 5) || (m >= 8 && m <= 10); });
    ASSERT_GE(AjouteRuptureEnMesure(score, 1, 9, 1), 0);
    MiseEnPage* s = Setup();
    s->groupeBarres = 1;
    s->groupeMinimum = 4;
    Paginate(s);
    EXPECT_EQ(0, Base(3).etatGroupe);  // three measures: below the minimum of 4
    s->groupeMinimum = 2;
    Paginate(s);
    ExpectSound(s);
    EXPECT_EQ(2, Base(3).etatGroupe);
    EXPECT_EQ(1, Base(4).etatGroupe);
    EXPECT_EQ(1, Base(5).etatGroupe);
    EXPECT_EQ(0, Base(6).etatGroupe);
    EXPECT_EQ(0, Base(8).etatGroupe);   // measures 8 alone before the repeat: not grouped
    EXPECT_EQ(2, Base(9).etatGroupe);   // the repeat's measure starts a run of its own
    EXPECT_EQ(1, Base(10).etatGroupe);
}

// A multi-measure rest stops at a time signature, which must stay visible: 2/4 from measure 4 and
// 3/4 from measure 7 split the empty measures into runs from 0, 4 and 7; an entry repeating the
// key changes nothing.
TEST_F(PageLayoutTest, EmptyMeasuresGroupUpToATimeSignature)
{
    Build(2, 12, [](int, int) { return true; });
    // Each measure's rest as long as the measure will be.
    for (int i = 0; i < 2; i++) {
        std::vector<Signe> rests;
        for (int m = 0; m < 12; m++) rests.push_back(Note(kSigneSilence, kDureeNoire * (m < 4 ? 4 : m < 7 ? 2 : 3)));
        FillSigns((*score)->portees[i], rests);
    }
    for (const auto& [measure, numerator] : {std::pair{4, 2}, std::pair{7, 3}}) {
        DivisionTemporelle d;
        CvtMesureEnDivisionTemporelle(score, short(measure), &d);
        d.numerateur = d.numerateurAffiche = int16_t(numerator);
        FixeDivisionMesurePartition(score, short(measure), &d, 1, 0, 1);
        FixeVisibleMesure(score, nullptr, short(measure), 4, 4);
    }
    RecalculeNbMesures(score, 0);
    FixeVisibleMesure(score, nullptr, 9, 0, 7);
    Refresh();
    MiseEnPage* s = Setup();
    s->groupeBarres = 1;
    s->groupeMinimum = 2;
    Paginate(s);
    ASSERT_GE((*score)->nbMesures, 12);
    const int expected[8] = {2, 1, 1, 1, 2, 1, 1, 2};
    for (int m = 0; m < (*score)->nbMesures; m++) EXPECT_EQ(m < 8 ? expected[m] : 1, Base(m).etatGroupe) << "measure " << m;
}

TEST_F(PageLayoutTest, WideMeasureMakesItsOwnLine)
{
    Build(1, 4);
    (*(*score)->tabEltMesure)[1].echelleOrig = 8000;  // eight times its natural width
    Refresh();
    Paginate();
    ExpectSound(Setup());
    bool alone = false;
    for (const Systeme* sys : AllMusic())
        if (sys->premiereMesure == 1) {
            EXPECT_EQ(2, sys->finMesure);
            alone = true;
        }
    EXPECT_TRUE(alone);
}

TEST_F(PageLayoutTest, TopMarginEventMovesFirstSystemOfPage)
{
    Build(1, 4);
    PorteeHandle staff = (*score)->portees[0];
    ASSERT_GE(SearchEventAndCreate(staff, kEvtMargeHaut, 0, 30), 0);
    MiseEnPage* s = Setup();
    s->etaleSystemes = 0;
    Paginate(s);
    const Page* p = GetPageTable(score, 0);
    EXPECT_EQ(30, p->decalageHaut);
    EXPECT_EQ(p->aires[2].top + 30, Music(0).front()->aire.top);
}

TEST_F(PageLayoutTest, DeletionAdjustsPageSetupRanges)
{
    struct Case {
        int16_t first, last;     // the setup's range before
        short m, n, N;           // deletion of n measures from index m of N
        int16_t wantFirst, wantLast;
    } cases[] = {
        {5, 12, 0, 2, 20, 3, 10},      // before the range: both move back
        {5, 12, 0, 10, 20, 1, 2},      // into the range: the first held at 1
        {5, 20, 6, 2, 20, 5, 9999},    // a last measure at the end becomes "to the end"
        {5, 12, 14, 3, 20, 5, 12},     // after the range: unchanged
        {5, 6, 4, 10, 20, 5, 5},       // the last below the first becomes the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "-" << c.last << " minus " << c.m << "+" << c.n);
        MiseEnPage s;
        FixeMiseEnPageStandard(&s, 0);
        s.premiereMesure = c.first;
        s.derniereMesure = c.last;
        AjusteMiseEnPageQuandDeleteMesures(&s, c.m, c.n, c.N);
        EXPECT_EQ(c.wantFirst, s.premiereMesure);
        EXPECT_EQ(c.wantLast, s.derniereMesure);
    }
    // Through the score's deletion, all five setups of the document follow.
    Build(1, 20);
    for (uint32_t kind : {0u, 1u, 2u, 3u, 5u}) {
        Setup(kind)->premiereMesure = 5;
        Setup(kind)->derniereMesure = 12;
    }
    DoDeleteMesures(score, 0, 2, 1, 1, 0xFFFFFFFFu, 1);
    for (uint32_t kind : {0u, 1u, 2u, 3u, 5u}) {
        EXPECT_EQ(3, Setup(kind)->premiereMesure);
        EXPECT_EQ(10, Setup(kind)->derniereMesure);
    }
}

TEST_F(PageLayoutTest, PageSetupDefaults)
{
    MiseEnPage s;
    std::memset(&s, 0x5A, sizeof s);
    FixeMiseEnPageStandard(&s, 3);
    EXPECT_EQ(3u, s.sorte);
    EXPECT_FLOAT_EQ(0.7f, s.echelle);
    EXPECT_EQ(100, s.marges[0]);
    EXPECT_EQ(0, s.marges[1] | s.marges[2] | s.marges[3]);
    EXPECT_EQ(1, s.premiereMesure);
    EXPECT_EQ(9999, s.derniereMesure);
    EXPECT_EQ(1, s.blocTitre & s.systemesEntiers & s.justifie & s.reespace & s.etaleSystemes);
    EXPECT_EQ(2, s.groupeMinimum);
    EXPECT_STREQ("$Q", s.pied.texteDroite);
    EXPECT_EQ(2, s.pied.styleGauche.tsFace);   // italic
    EXPECT_EQ(1, s.pied.styleCentre.tsFace);   // bold
    EXPECT_EQ(3, s.entete.styleGauche.tsFace); // bold italic
    EXPECT_EQ(1, s.entete.pasPremierePage);
    DocumentNatif* natif = GetDocumentNatif(&doc);
    EXPECT_EQ(24, natif->titres[0].style.tsSize);
    EXPECT_EQ(-1, natif->titres[1].justification);
    EXPECT_EQ(180, natif->titres[2].decalages[1]);
}

}  // namespace

namespace {

// A staff taller than the page is placed on a page of its own rather than moved on for ever.
TEST_F(PageLayoutTest, StaffTallerThanThePage)
{
    Build(2, 6);
    ASSERT_GE(SearchEventAndCreate((*score)->portees[1], kEvtHauteur, 0, 2000), 0);
    for (uint8_t whole : {1, 0}) {
        SCOPED_TRACE(int(whole));
        MiseEnPage* s = Setup();
        s->systemesEntiers = whole;
        s->etaleSystemes = 0;
        Paginate(s);
        EXPECT_LT(Pages(), 20);
        int placed = 0;
        for (const Systeme* sys : AllMusic())
            for (int32_t i = 0; i < NbPorteesSysteme(sys); i++) placed += GetPorteeSysteme(sys, i)->indexPortee == 1;
        EXPECT_GT(placed, 0);
    }
}

// The index a page's layout reads a staff's events through gives what each kind's own look-up
// gives, whatever the order the events were made in, over single measures and ranges.
TEST_F(PageLayoutTest, IndexedLayoutEventsGiveWhatTheLookUpGives)
{
    Build(1, 40);
    PorteeHandle staff = (*score)->portees[0];
    const uint32_t kinds[] = {kEvtHauteur, kEvtBase, kEvtAccords, kEvtTablature, kEvtParoles, kEvtNumeros};
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // Enough events for the index to be made, with several kinds at one measure.
    for (int e = 0; e < 120; e++)
        ASSERT_GE(SearchEventAndCreate(staff, kinds[next(6)], short(next(40)), int32_t(next(200)) - 100), 0);
    StaffHeightEvtIndex index(40);
    for (short first = 0; first < 40; first += 3)
        for (short last : {first, short(first + 2), short(first + 9), short(39), short(45)})
            for (int i = 0; i < 6; i++)
                EXPECT_EQ(ExtractStaffHeightEvt(staff, kinds[i], first, last), index.Valeur(staff, kinds[i], first, last))
                    << first << ".." << last << " kind " << i;
}

}  // namespace
