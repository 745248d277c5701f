#include "tablature_chords/accompaniment/rule_legends.h"

#include "score/conversions/ribbon.h"
#include "score/effect_records.h"
#include "tablature_chords/accompaniment/rules.h"
#include "tablature_chords/chords/chord_hooks.h"
#include "tests/score/editing/edit_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class RuleLegendsTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        RegisterChordScoreHooks();
        CalculeAireRubanPorteesPartition(score);
    }
    short Regle(const char* nom, int16_t hauteur, int32_t mode)
    {
        const short r = NewLoi(staff);
        EXPECT_GE(r, 0);
        short nb = 0;
        Loi& l = GetLois(staff, &nb)[r];
        std::strcpy(l.nom, nom);
        l.valeurs[0] = hauteur;
        l.valeur2 = mode;
        return r;
    }
    // The legend of each sign ("" none).
    std::vector<std::string> Legendes()
    {
        std::vector<std::string> r;
        for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
            std::string texte;
            const ParamEffet* e = GetParamEffetIndexNote(staff, i);
            const Mark* m = e != nullptr && e->marks != nullptr ? reinterpret_cast<const Mark*>(*e->marks) : nullptr;
            for (short j = 0; m != nullptr && j < GetNbMarks(e->marks); j++)
                if (m[j].code == kMarkLegende) texte += m[j].texte;
            r.push_back(texte);
        }
        return r;
    }
    const Mark* MarkLegende(int32_t i)
    {
        const ParamEffet* e = GetParamEffetIndexNote(staff, i);
        if (e == nullptr || e->marks == nullptr) return nullptr;
        const Mark* m = reinterpret_cast<const Mark*>(*e->marks);
        for (short j = 0; j < GetNbMarks(e->marks); j++)
            if (m[j].code == kMarkLegende) return &m[j];
        return nullptr;
    }
};

using V = std::vector<std::string>;

TEST_F(RuleLegendsTest, EachModeShowsItsLegends)
{
    struct Cas {
        int32_t mode;
        V attendu;
    } cas[] = {
        {kLegendePremiere, {"", "G", "", "", "", "", "", ""}},
        {kLegendeToutes, {"", "G", "", "G", "", "G", "", ""}},
        {kLegendeAucune, {"", "", "", "", "", "", "", ""}},
        {kLegendeNonGouverne, {"", "", "", "", "", "", "", ""}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.mode);
        DisposeLoisPortee(staff);
        Remplit("60:16 67:16 R:16 67:16 64:16 67:16 R:32 60:16");
        Regle("G", 67, c.mode);
        CalculeLegendesLoisPartition(score);
        EXPECT_EQ(Legendes(), c.attendu);
        // Laying out again replaces the legends rather than adding to them.
        CalculeLegendesLoisPartition(score);
        EXPECT_EQ(Legendes(), c.attendu);
    }
}

TEST_F(RuleLegendsTest, TheFirstMatchingRuleNamesTheNoteAndGoneRulesTakeTheirLegends)
{
    Remplit("60:16 67:16 60:16 72:16");
    Regle("G", 67, kLegendePremiere);
    Regle("Any", -1, kLegendePremiere);
    CalculeLegendesLoisPartition(score);
    EXPECT_EQ(Legendes(), (V{"Any", "G", "", ""}));
    // A note's other marks stay when its legend goes.
    ASSERT_GE(AddMarkNote(staff, 1, 5, 0, 0, 0), 0);
    DisposeLoisPortee(staff);
    CalculeLegendesLoisPartition(score);
    EXPECT_EQ(Legendes(), (V{"", "", "", ""}));
    EXPECT_EQ(GetNbMarksParamEffetPtr(GetParamEffetIndexNote(staff, 1)), 1);
    EXPECT_EQ(GetParamEffetIndexNote(staff, 0), nullptr);
}

TEST_F(RuleLegendsTest, OncePerSystem)
{
    Remplit("67:64 67:64 67:64 67:64");
    Regle("G", 67, kLegendeSysteme);
    (*(*score)->tabEltMesure)[2].debutSysteme = 1;
    CalculeLegendesLoisPartition(score);
    EXPECT_EQ(Legendes(), (V{"G", "", "G", ""}));
}

TEST_F(RuleLegendsTest, CloseLegendsDoNotOverlapAndStayWithinTheirOffsets)
{
    Remplit("67:4 67:4 67:4 67:4 67:4 67:4 67:4 67:4 67:4 67:4 67:4 67:4 67:4 67:4 67:4 67:4");
    Regle("Legend", 67, kLegendeToutes);
    Regle("", 64, kLegendeToutes);  // an empty name still finds a place (no endless search)
    CalculeLegendesLoisPartition(score);
    struct Boite {
        int32_t gauche, droite, haut, bas;
    };
    std::vector<Boite> boites;
    for (int32_t i = 0; i < (*staff)->nbSignes; i++) {
        const Mark* m = MarkLegende(i);
        ASSERT_NE(m, nullptr) << i;
        EXPECT_STREQ(m->texte, "Legend");
        EXPECT_GE(m->dx, -127);
        EXPECT_GE(m->dy, -127);
        // The rectangle back from the offsets, in the note's points.
        const int32_t x = CvtIndexNoteEnPixelRubanSelonSensCorps(staff, i) + (*staff)->ruban.largeurTeteRuban;
        const int32_t y = CvtIndexNoteEnPosRubanLin(staff, i);
        const int32_t gauche = x + m->dx - 8, bas = y - m->dy;
        boites.push_back({gauche, gauche + 20, bas - 4, bas});
    }
    // Legends packed closer than their widths take distinct places.
    int distincts = 0;
    for (size_t i = 1; i < boites.size(); i++)
        if (boites[i].haut != boites[0].haut || boites[i].gauche != boites[0].gauche) distincts++;
    EXPECT_GT(distincts, 0);
    for (size_t i = 0; i < boites.size(); i++)
        for (size_t j = i + 1; j < boites.size(); j++)
            EXPECT_FALSE(boites[i].gauche == boites[j].gauche && boites[i].bas == boites[j].bas) << i << " " << j;
}

TEST_F(RuleLegendsTest, SortOrder)
{
    Legende a{}, b{}, c{}, d{};
    a.aPlacer = 0, a.x = 1;
    b.aPlacer = 1, b.x = 10, b.y = 5;
    c.aPlacer = 1, c.x = 10, c.y = 7;
    d.aPlacer = 1, d.x = 20;
    std::vector<Legende> v = {b, d, c, a};
    std::stable_sort(v.begin(), v.end(), CompareLegende);
    EXPECT_EQ(v[0].x, 1);
    EXPECT_EQ(v[1].x, 20);
    EXPECT_EQ(v[2].y, 7);
    EXPECT_EQ(v[3].y, 5);
}

}  // namespace
