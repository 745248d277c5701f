// Views of a document: switching between views and back restores the document's own staves,
// heights, looks, measure layout and settings; identifiers made unique; staves and measures
// edited in every view; the visibility of staves, texts and free objects; the views section read
// from a file.
#include "platform/files/current_file.h"
#include "score/editing/measure_insertion.h"
#include "score/measure_table.h"
#include "score/native/native_primitives.h"
#include "score/editing/part_groups.h"
#include "score/staff.h"
#include "score/editing/staff_management.h"
#include "score/view_records.h"
#include "score/views.h"
#include "tests/score/score_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class ViewsTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        score = NewPartition(&doc);
        ASSERT_NE(nullptr, score);
        for (int i = 0; i < 5; i++) {
            PorteeHandle p = NewPortee(score, kPorteeSolfege);
            ASSERT_NE(nullptr, p);
            (*p)->idUnique = NewIdUnique(&doc);
            (*p)->fichier.hauteur = int16_t(100 + i);
        }
        AddEltTabEltMesureRuban(score, 8);
        (*score)->nbMesures = 8;
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
        (*score)->modeEcran = 1;  // page display: views apply
    }
    void TearDown() override
    {
        SupprimePartition(&doc, score);
        DisposeVuesDocument(&doc);
        ScoreTest::TearDown();
    }

    PorteeHandle P(int k) { return (*score)->portees[k]; }
    EltMesure& E(int m) { return (*(*score)->tabEltMesure)[m]; }
    std::vector<int> Montrees()
    {
        std::vector<int> v;
        for (int k = 0; k < (*score)->nbPortees; k++)
            if ((*P(k))->cacheeEnPage == 0) v.push_back(k);
        return v;
    }

    // Appends views as the reader does: zeroed records, then their staves and settings.
    Vue* NouvellesVues(int n)
    {
        doc.vues = NewHandleMemClear(uint32_t(n) * sizeof(Vue), FourCC('v', 'u', 'e', ' '));
        return reinterpret_cast<Vue*>(*doc.vues);
    }
    Vue& V(int k) { return reinterpret_cast<Vue*>(*doc.vues)[k]; }

    // Two views: "Piano" holds staves 0 and 2 with staff heights of its own and defines nothing
    // else; "Conductor" holds staff 1 and defines the layout (measure 3 at half scale) and the
    // engraver.
    void DeuxVues()
    {
        NouvellesVues(2);
        V(0).id = 50;
        std::strcpy(V(0).nom, "Piano");
        V(0).definit[kVueHauteurs] = 1;
        V(0).definit[kVueAspects] = 1;
        V(1).id = 51;
        std::strcpy(V(1).nom, "Conductor");
        V(1).definit[kVueMiseEnPage] = 1;
        V(1).definit[kVueEngraver] = 1;
        InitVueCourante(&doc);
        // Build each view from the document's present state, then change what it shows.
        PreserveVuePortees(&doc, 0);  // staves 0 to 4
        for (short e : {4, 3, 1}) DeletePorteeDansVue(&V(0), e);
        reinterpret_cast<PorteeVue*>(*V(0).portees)[0].aspect.hauteur = 300;
        PreserveVue(&doc, 1);
        while (GetTailleHandle(V(1).portees) / sizeof(PorteeVue) > 0) DeletePorteeDansVue(&V(1), 0);
        AddPorteeDansVue(&doc, 1, P(1));
        (*V(1).tabEltMesure)[3].echelleOrig = 500;
        V(1).engraver.espaces[0] = 77;
    }

    DialogPartition doc{};
    PartitionHandle score = nullptr;
};

TEST_F(ViewsTest, SwitchingViewsAndBackRestoresTheDocument)
{
    DeuxVues();
    ASSERT_EQ(2, GetNbVuesDocument(&doc));
    EXPECT_EQ(-1, GetIndexVueCourante(&doc));
    EXPECT_GT(GetVueCourante(&doc)->id, 5);  // given from the counter after the staves'
    (*score)->engraver.espaces[0] = 10;
    (*score)->modeGraphique.drapeaux[0] = 1;
    PreserveVue(&doc, -1);

    FixeVue(&doc, 0);
    EXPECT_EQ(0, GetIndexVueCourante(&doc));
    EXPECT_EQ((std::vector<int>{0, 2}), Montrees());
    EXPECT_EQ(300, (*P(0))->fichier.hauteur);  // the view's look
    EXPECT_EQ(1000, E(3).echelleOrig);           // the document's layout
    EXPECT_EQ(10, (*score)->engraver.espaces[0]);

    FixeVue(&doc, 1);
    EXPECT_EQ((std::vector<int>{1}), Montrees());
    EXPECT_EQ(500, E(3).echelleOrig);
    EXPECT_EQ(77, (*score)->engraver.espaces[0]);
    EXPECT_EQ(1, (*score)->modeGraphique.drapeaux[0]);
    EXPECT_EQ(100, (*P(0))->fichier.hauteur);  // the document's look again

    // While a view shows: a change of what it does not define belongs to the document, a change
    // of what it defines belongs to the view.
    (*score)->modeGraphique.drapeaux[0] = 2;
    (*score)->engraver.espaces[0] = 88;
    FixeVue(&doc, -1);
    EXPECT_EQ(-1, GetIndexVueCourante(&doc));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), Montrees());
    EXPECT_EQ(1000, E(3).echelleOrig);
    EXPECT_EQ(10, (*score)->engraver.espaces[0]);
    EXPECT_EQ(2, (*score)->modeGraphique.drapeaux[0]);

    // An index past the table shows the document's own settings.
    FixeVue(&doc, 1);
    FixeVue(&doc, 7);
    EXPECT_EQ(-1, GetIndexVueCourante(&doc));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), Montrees());
    EXPECT_EQ(nullptr, GetVueDocument(&doc, 2));
    EXPECT_EQ(GetVueCourante(&doc), GetVueDocument(&doc, -1));
}

TEST_F(ViewsTest, WhatShowsInTheCurrentView)
{
    // Without views every staff shows by its own visibility.
    EXPECT_TRUE(IsPorteeDansVueCourante(&doc, P(3)));
    EXPECT_TRUE(IsTexteDansVueCourante(&doc, P(3), -2));
    EXPECT_FALSE(IsTexteDansVueCourante(&doc, P(3), 12));
    EXPECT_EQ(2, RecherchePorteeDansVue(&doc, -1, P(2)));

    DeuxVues();
    FixeVue(&doc, 0);
    EXPECT_TRUE(IsPorteeDansVueCourante(&doc, P(2)));
    EXPECT_FALSE(IsPorteeDansVueCourante(&doc, P(3)));
    // On the ribbon views apply only when the switch says so.
    (*score)->modeEcran = 0;
    EXPECT_TRUE(IsPorteeDansVueCourante(&doc, P(3)));
    short avant = EnableVuesEnModeRuban();
    EXPECT_FALSE(IsPorteeDansVueCourante(&doc, P(3)));
    if (avant == 0) DisableVuesEnModeRuban();
    (*score)->modeEcran = 1;

    struct Cas {
        int32_t id;
        bool texteP2, texteP3, objet;
    };
    const int32_t vue0 = V(0).id, propre = GetVueCourante(&doc)->id;
    const std::vector<Cas> cas = {
        {-1, true, true, true}, {0, true, true, true}, {-2, true, false, false},
        {-3, false, false, false}, {vue0, true, true, true}, {propre, false, false, false}, {999, false, false, false},
    };
    for (const Cas& c : cas) {
        EXPECT_EQ(c.texteP2, IsTexteDansVueCourante(&doc, P(2), c.id)) << c.id;
        EXPECT_EQ(c.texteP3, IsTexteDansVueCourante(&doc, P(3), c.id)) << c.id;
        EXPECT_EQ(c.objet, IsObjetLibreDansVueCourante(&doc, c.id)) << c.id;
    }
    EXPECT_EQ(1, AfficheObjetsPorteeVue(&doc));
    EXPECT_EQ(P(4), RecherchePorteeParIdUnique(&doc, (*P(4))->idUnique));
    EXPECT_EQ(nullptr, RecherchePorteeParIdUnique(&doc, 0));
}

TEST_F(ViewsTest, IdentifiersAreMadeUnique)
{
    NouvellesVues(4);
    GetVueCourante(&doc)->id = 20;
    V(0).id = 30;
    V(1).id = 30;  // repeats the first
    V(2).id = 20;  // the document's own
    V(3).id = 25;
    EXPECT_EQ(32, CheckCoherenceIDVues(&doc));
    EXPECT_EQ((std::vector<int>{30, 31, 32, 25}), (std::vector<int>{V(0).id, V(1).id, V(2).id, V(3).id}));
}

TEST_F(ViewsTest, StaffAndMeasureEditsFollowInEveryView)
{
    DeuxVues();
    // A staff that no longer exists leaves every view.
    short avant = short(GetTailleHandle(V(0).portees) / sizeof(PorteeVue));
    AjusteVuesQdSupprimePortee(score, 2);
    EXPECT_EQ(avant - 1, short(GetTailleHandle(V(0).portees) / sizeof(PorteeVue)));
    (*P(0))->idUnique = 999;
    CleanVues(&doc);
    EXPECT_EQ(0u, GetTailleHandle(V(0).portees) / sizeof(PorteeVue));

    // Part groups: deleting staff 2 of 5 turns staves 2 to 4 into 2 to 3 in every view.
    for (int k = 0; k < 2; k++) {
        PartGroup g{};
        g.premierePortee = 2;
        g.dernierePortee = 4;
        V(k).partGroups = NewHandleMem(sizeof g, FourCC('t', 'e', 's', 't'));
        std::memcpy(*V(k).partGroups, &g, sizeof g);
    }
    AjustePartGroupsVuesQuandSupprimePortee(&doc, 2);
    for (int k = 0; k < 2; k++) {
        const PartGroup& g = *reinterpret_cast<PartGroup*>(*V(k).partGroups);
        EXPECT_EQ(2, g.premierePortee);
        EXPECT_EQ(3, g.dernierePortee);
    }
    AjustePartGroupsVuesQuandInserePortee(&doc, 0);
    AjustePartGroupsVuesQuandDeplacePortee(&doc, 3, 0);  // 3..4 with 3 moved to 0: 0..4
    const PartGroup& g = *reinterpret_cast<PartGroup*>(*V(1).partGroups);
    EXPECT_EQ(0, g.premierePortee);
    EXPECT_EQ(4, g.dernierePortee);

    // Measures inserted and deleted by an edit reach every view's table; the score keeps its own.
    ASSERT_EQ(1, InsereMesureChangeEchelleMesure(score, 2, 3, 0, nullptr, 1));
    EXPECT_EQ(11, (*score)->nbEltMesure);
    EXPECT_EQ(11, V(1).nbMesures);
    EXPECT_EQ(500, (*V(1).tabEltMesure)[6].echelleOrig);  // measure 3 moved to 6
    ASSERT_EQ(2, DeleteMesureChangeEchelleMesure(score, 0, 2, 1));
    EXPECT_EQ(9, (*score)->nbEltMesure);
    EXPECT_EQ(9, V(1).nbMesures);
    EXPECT_EQ(500, (*V(1).tabEltMesure)[4].echelleOrig);
    EXPECT_EQ(1000, E(4).echelleOrig);
    FixeVue(&doc, 1);
    EXPECT_EQ(500, E(4).echelleOrig);
}

TEST_F(ViewsTest, AViewsPartGroupsAreCheckedAgainstTheScoresStaves)
{
    DeuxVues();
    V(1).definit[kVuePartGroups] = 1;
    PartGroup groupes[2] = {};
    groupes[0].premierePortee = 1;
    groupes[0].dernierePortee = 3;
    groupes[1].premierePortee = 2;
    groupes[1].dernierePortee = 9;  // past the five staves
    V(1).partGroups = NewHandleMem(sizeof groupes, FourCC('t', 'e', 's', 't'));
    std::memcpy(*V(1).partGroups, groupes, sizeof groupes);
    FixeVue(&doc, 1);
    ASSERT_EQ(1, GetNbPartGroups((*score)->partGroups));
    EXPECT_EQ(3, reinterpret_cast<PartGroup*>(*(*score)->partGroups)[0].dernierePortee);
    // Back to the document's own: it had none.
    FixeVue(&doc, -1);
    EXPECT_EQ(0, GetNbPartGroups((*score)->partGroups));
}

TEST_F(ViewsTest, AViewTableOfAnotherLengthIsReconciledWithTheScore)
{
    DeuxVues();
    // A shorter table (as a file may give): the score keeps its measure count.
    RetailleHandle(reinterpret_cast<Handle>(V(1).tabEltMesure), 4 * int32_t(sizeof(EltMesure)));
    V(1).nbMesures = 4;
    FixeVue(&doc, 1);
    EXPECT_EQ(8, (*score)->nbEltMesure);
    EXPECT_EQ(500, E(3).echelleOrig);
    FixeVue(&doc, -1);
    EXPECT_EQ(1000, E(3).echelleOrig);
}

TEST_F(ViewsTest, TheViewsSectionOfAFile)
{
    auto ouvre = [&](const std::string& octets, int version) {
        CloseFile();
        std::string chemin = scratch_.write("vues" + std::to_string(version) + ".mus", octets);
        ASSERT_TRUE(SonarelOpenFile(chemin.c_str(), "rb"));
        DebutLectureNative();
        SetVersionFichierSolfege(version);
    };
    // Counter 40, view index 1, own identifier 9, 16 reserved bytes, no view.
    std::string section = std::string("\x00\x00\x00\x28\x00\x01\x00\x00\x00\x09", 10) + std::string(16, '\0');
    ouvre(section + std::string("\x00\x00", 2), 2368);
    ReadVues(&doc);
    EXPECT_FALSE(IsErreurLectureNative());
    EXPECT_EQ(40, doc.dernierIdUnique);
    EXPECT_EQ(-1, GetIndexVueCourante(&doc));
    EXPECT_EQ(9, GetVueCourante(&doc)->id);
    EXPECT_EQ(0, GetNbVuesDocument(&doc));

    // A negative count is refused.
    ouvre(section + std::string("\xFF\xFE", 2), 2368);
    ReadVues(&doc);
    EXPECT_TRUE(IsErreurLectureNative());
    EXPECT_EQ(0, GetNbVuesDocument(&doc));

    // Older files have no views: nothing is read.
    ouvre(section, 2300);
    ReadVues(&doc);
    EXPECT_EQ(0, GetPos());
    EXPECT_EQ(-1, GetIndexVueCourante(&doc));
    CloseFile();
    SetVersionFichierSolfege(0);
}
}  // namespace
