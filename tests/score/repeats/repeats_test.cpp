// The repeat and jump records: where an added kind lands, merging of voltas and repeat counts,
// numbering of segnos and codas, the bar-line toggle, sorting, deletion with measures, margins,
// and the $ codes of their texts.
#include "score/measure_table.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"
#include "tests/score/score_fixture.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
constexpr int32_t R = 161280;

class RepeatsTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        score = NewPartition(nullptr);
        AddEltTabEltMesureRuban(score, 12);
        (*score)->nbMesures = 12;
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    }
    void TearDown() override
    {
        DisposePartition(score);
        ScoreTest::TearDown();
    }

    std::vector<std::pair<int, int>> MesuresEtActions() const
    {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < (*score)->nbRuptures; i++) v.push_back({GetRuptures(score)[i].mesure, GetRuptures(score)[i].action});
        return v;
    }

    static std::string Texte(const Rupture& r)
    {
        char t[256];
        ExpandTexteRupture(&r, t, sizeof t);
        return t;
    }

    PartitionHandle score = nullptr;
};

TEST_F(RepeatsTest, AnAddedKindLandsByTheHalfOfTheMeasure)
{
    struct Cas {
        short sorte, mesure, debut;
        int mesureAttendue, position;
    };
    const std::vector<Cas> cas = {
        {15, 5, 1, 4, kRuptureFin},     // D.C. in the first half: end of the previous measure
        {15, 7, 0, 7, kRuptureFin},     // in the second half: end of this one
        {11, 5, 0, 6, kRuptureDessus},  // a segno in the second half: start of the next one
        {11, 8, 1, 8, kRuptureDessus},
        {13, 0, 1, 0, kRuptureFin},     // at measure 0 an end-of-measure kind stays
        {6, 9, 0, 9, kRuptureFin},      // double bar lines stay where they are put
        {6, 10, 1, 10, kRuptureSurBarre},
    };
    for (const Cas& c : cas) {
        short i = AjouteRuptureEnMesure(score, c.sorte, c.mesure, c.debut);
        ASSERT_GE(i, 0) << c.sorte;
        EXPECT_EQ(c.mesureAttendue, GetRuptures(score)[i].mesure) << c.sorte << " at " << c.mesure;
        EXPECT_EQ(c.position, GetRuptures(score)[i].position) << c.sorte << " at " << c.mesure;
    }
    EXPECT_EQ(10, (*score)->mesureMaxRuptures);

    // Past the last measure a record may have, nothing changes.
    short avant = (*score)->nbRuptures;
    EXPECT_EQ(-1, AjouteRuptureEnMesure(score, 15, 7999, 0));
    EXPECT_EQ(-1, AjouteRuptureEnMesure(score, 11, kMesureMaxRupture, 0));  // moves to 7999
    EXPECT_EQ(-1, AjouteRuptureEnMesure(score, 99, 2, 0));
    EXPECT_EQ(avant, (*score)->nbRuptures);

    // A record far out grows the score to reach it.
    ASSERT_GE(AjouteRuptureEnMesure(score, 15, 30, 0), 0);
    EXPECT_GE((*score)->nbMesures, 31);
}

TEST_F(RepeatsTest, RepeatEndsAndVoltasMergeAtOneMeasure)
{
    short i = AjouteRuptureEnMesure(score, 4, 3, 0);
    i = AjouteRuptureEnMesure(score, 4, 3, 0);
    ASSERT_EQ(1, (*score)->nbRuptures);
    EXPECT_EQ(2, GetRuptures(score)[i].nbPassages);
    EXPECT_STREQ("x$P", GetRuptures(score)[i].texte);
    EXPECT_EQ("x3", Texte(GetRuptures(score)[i]));

    // Voltas at 3 and 7 are "1." and "2."; another at 7 adds a pass to it.
    short a = AjouteRuptureEnMesure(score, 9, 3, 1);
    short b = AjouteRuptureEnMesure(score, 9, 7, 1);
    a = GetIndexTypeRupturePresent(score, 1, 3);
    EXPECT_EQ("1.", Texte(GetRuptures(score)[a]));
    EXPECT_EQ("2.", Texte(GetRuptures(score)[b]));
    b = AjouteRuptureEnMesure(score, 9, 7, 1);
    EXPECT_EQ("2.3.", Texte(GetRuptures(score)[b]));
    EXPECT_EQ(3, (*score)->nbRuptures);
    // A volta that flags the last pass stays there.
    for (int k = 0; k < 20; k++) b = AjouteRuptureEnMesure(score, 9, 7, 1);
    EXPECT_EQ(1, GetRuptures(score)[b].passagesVolta[15]);
}

TEST_F(RepeatsTest, SegnosAndCodasAreNumberedInTurn)
{
    std::vector<short> cibles, index;
    for (short m : {1, 4, 6}) index.push_back(AjouteRuptureEnMesure(score, 11, m, 1));
    std::vector<std::string> textes, montres;
    for (int i = 0; i < (*score)->nbRuptures; i++) {
        cibles.push_back(GetRuptures(score)[i].cible);
        textes.push_back(GetRuptures(score)[i].texte);
        montres.push_back(Texte(GetRuptures(score)[i]));
    }
    EXPECT_EQ((std::vector<short>{0, 1, 2}), cibles);
    EXPECT_EQ((std::vector<std::string>{"$S", "$S$N", "$S$N"}), textes);
    EXPECT_EQ((std::vector<std::string>{"\xF0\x9D\x84\x8B", "\xF0\x9D\x84\x8B" "2", "\xF0\x9D\x84\x8B" "3"}), montres);

    // The freed number is given again; codas count apart from segnos.
    DeleteRupture(score, 0, 0);
    short s = AjouteRuptureEnMesure(score, 11, 9, 1);
    EXPECT_EQ(0, GetRuptures(score)[s].cible);
    short c = AjouteRuptureEnMesure(score, 12, 10, 1);
    EXPECT_EQ(0, GetRuptures(score)[c].cible);
    EXPECT_STREQ("$C", GetRuptures(score)[c].texte);
}

TEST_F(RepeatsTest, KindTwentyOneTogglesASingleBarLine)
{
    // In the first half of measure 4: the bar line at its start.
    short i = AjouteRupture(score, 21, 4 * R + 10);
    ASSERT_GE(i, 0);
    EXPECT_EQ(4, GetRuptures(score)[i].mesure);
    EXPECT_EQ(9, GetRuptures(score)[i].barre);
    // In the second half of measure 3 the same bar line is meant: it goes.
    EXPECT_EQ(-1, AjouteRupture(score, 21, 3 * R + R * 3 / 4));
    EXPECT_EQ(0, (*score)->nbRuptures);
    EXPECT_EQ(nullptr, (*score)->ruptures);
    // A closing bar line at the end of the previous measure is also removed by the toggle.
    AjouteRuptureEnMesure(score, 2, 5, 0);  // end of music at the end of 5
    EXPECT_EQ(-1, AjouteRupture(score, 21, 6 * R));
    EXPECT_EQ(0, (*score)->nbRuptures);
}

TEST_F(RepeatsTest, RecordsSortByMeasureThenClass)
{
    // Written in reverse order of class at one measure, and one record of an earlier measure last.
    const short sortes[] = {4, 10, 13, 11, 9, 3, 0};
    for (short k : sortes) {
        short i = NewRupture(score);
        GetRuptures(score)[i] = TabPredefRupture[k];
        GetRuptures(score)[i].mesure = 5;
    }
    short i = NewRupture(score);
    GetRuptures(score)[i] = TabPredefRupture[13];
    GetRuptures(score)[i].mesure = 2;
    short suivi = ClasseRuptures(score, 2);  // the Fine of measure 5
    std::vector<int> classes;
    for (int k = 0; k < (*score)->nbRuptures; k++) classes.push_back(GetTypeRupture(&GetRuptures(score)[k]));
    EXPECT_EQ((std::vector<int>{3, -1, 0, 1, 2, 3, 4, 5}), classes);
    EXPECT_EQ(kActionFine, GetRuptures(score)[suivi].action);
    EXPECT_EQ(5, GetRuptures(score)[suivi].mesure);

    // End-of-measure records belong to the bar line before the next measure.
    EXPECT_EQ(0, RechercheRupture(score, 0, 3));
    EXPECT_EQ(5, RechercheRupture(score, 0, 6));
    EXPECT_EQ(5, RechercheRuptureStrict(score, 0, 5, 1));
    EXPECT_EQ(1, RechercheRuptureStrict(score, 0, 5, 0));
    EXPECT_EQ(-1, RechercheRuptureStrict(score, 0, 5, 2));
    EXPECT_EQ(-1, RechercheRupture(score, 99, 5));
    EXPECT_EQ(-1, ClasseRuptures(nullptr, 0));
}

// Drawing starts its bar-line lookups where halving puts them: from there on, every record of the
// measure (at its start, or ending the measure before) must still be found, in sorted records
// made by random edits.
TEST_F(RepeatsTest, AMeasuresRecordsStartWhereHalvingFindsThem)
{
    EXPECT_EQ(0, PremiereRuptureDesLaMesure(score, 3));  // no records at all
    std::mt19937 alea(21);
    for (int tour = 0; tour < 200; tour++) {
        const uint32_t edit = alea() % 4;
        if ((*score)->nbRuptures > 0 && edit == 0) {
            DeleteRupture(score, short(alea() % uint32_t((*score)->nbRuptures)), 0);
        } else if (edit == 1) {
            AjouteRuptureEnMesure(score, short(alea() % kNbRupturesPredefinies), short(alea() % 10), short(alea() % 2));
        } else {
            const short i = NewRupture(score);
            ASSERT_GE(i, 0);
            GetRuptures(score)[i] = TabPredefRupture[alea() % kNbRupturesPredefinies];
            GetRuptures(score)[i].mesure = short(alea() % 10);
            ClasseRuptures(score, -1);
        }
        const Rupture* r = GetRuptures(score);
        const int n = (*score)->nbRuptures;
        for (short m = -1; m <= 11; m++) {
            const short debut = PremiereRuptureDesLaMesure(score, m);
            for (int k = 0; k < n; k++) ASSERT_EQ(k >= debut, r[k].mesure >= m) << "measure " << m << ", record " << k;
            const short avant = PremiereRuptureDesLaMesure(score, short(m - 1));
            const short large = RechercheRupture(score, 0, m), strict = RechercheRuptureStrict(score, 0, m, 0);
            if (large >= 0) {
                EXPECT_GE(large, avant);
            }
            if (strict >= 0) {
                EXPECT_GE(strict, debut);
            }
        }
    }
}

// A walk pairing volta begins with their ends may start where DebutParcoursVoltas says: there it
// holds the same open begin as a walk from the first record, and skips no record of the measure.
TEST_F(RepeatsTest, AVoltaWalkStartsWithWhatAWalkFromTheFirstRecordHolds)
{
    std::mt19937 alea(4152);
    EXPECT_EQ(0, DebutParcoursVoltas(score, 4));  // no records at all
    const int32_t actions[] = {kActionDebutVolta, kActionFinVolta, kActionAucune, kActionDaCapo};
    for (int tour = 0; tour < 300; tour++) {
        const int n = (*score)->nbRuptures;
        if (n > 0 && alea() % 4 == 0) {
            DeleteRupture(score, short(alea() % uint32_t(n)), 0);
        } else {
            const short i = NewRupture(score);
            ASSERT_GE(i, 0);
            Rupture& r = GetRuptures(score)[i];
            r.mesure = short(alea() % 12);
            r.position = alea() % 2 ? kRuptureDebut : kRuptureFin;
            r.action = actions[alea() % 4];
            ClasseRuptures(score, -1);
        }
        const Rupture* r = GetRuptures(score);
        for (short m = -1; m <= 12; m++) {
            // A fresh walk from the first record up to the measure's first record.
            const short premiere = PremiereRuptureDesLaMesure(score, m);
            int ouvert = -1;
            for (int k = 0; k < premiere; k++) {
                if (r[k].action == kActionDebutVolta) ouvert = k;
                else if (r[k].action == kActionFinVolta) ouvert = -1;
            }
            const short debut = DebutParcoursVoltas(score, m);
            ASSERT_LE(debut, premiere) << "edit " << tour << ", measure " << m;
            if (ouvert >= 0) {
                ASSERT_EQ(ouvert, debut) << "edit " << tour << ", measure " << m;
            } else {
                ASSERT_EQ(premiere, debut) << "edit " << tour << ", measure " << m;
            }
        }
    }
}

TEST_F(RepeatsTest, DeletingMeasuresDeletesAndMovesRecords)
{
    for (short m : {3, 4, 9}) AjouteRuptureEnMesure(score, 6, m, 1);
    DeleteMesuresRuptures(score, 4, 2);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 0}, {7, 0}}), MesuresEtActions());
    EXPECT_EQ(7, (*score)->mesureMaxRuptures);

    // The end-of-measure records of a measure move to the next one.
    AjouteRuptureEnMesure(score, 15, 3, 0);
    ReporteRuptureFinMesureSurMesureSuivante(score, 3);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 0}, {4, kActionDaCapo}, {7, 0}}), MesuresEtActions());
}

TEST_F(RepeatsTest, BarLinesTakeAndGiveBackTheirMargin)
{
    EltMesure* e = &(*(*score)->tabEltMesure)[2];
    e->margeGauche = 4;
    e->margeDroite = 0;
    short i = AjouteRuptureEnMesure(score, 3, 2, 1);  // repeat start: 24
    e = &(*(*score)->tabEltMesure)[2];
    EXPECT_EQ(24, e->margeGauche);
    DeleteRupture(score, i, 1);
    e = &(*(*score)->tabEltMesure)[2];
    EXPECT_EQ(16, e->margeGauche);
    i = AjouteRuptureEnMesure(score, 4, 2, 0);  // repeat end: 16 on the right
    e = &(*(*score)->tabEltMesure)[2];
    EXPECT_EQ(16, e->margeDroite);
    DeleteRupture(score, i, 1);
    e = &(*(*score)->tabEltMesure)[2];
    EXPECT_EQ(0, e->margeDroite);
    // A margin already wide enough stays.
    e->margeGauche = 40;
    AjouteRuptureEnMesure(score, 6, 2, 1);
    EXPECT_EQ(40, (*(*score)->tabEltMesure)[2].margeGauche);
}

TEST_F(RepeatsTest, TextCodesFollowTargetsAndPassCounts)
{
    Rupture ds = TabPredefRupture[20];  // "Dal Segno $S Al Coda $C"
    SetActionParamRupture(&ds, 1);
    EXPECT_STREQ("Dal Segno $S$N Al Coda $C", ds.texte);
    SetActionParamRupture(&ds, 2);  // already numbered
    EXPECT_STREQ("Dal Segno $S$N Al Coda $C", ds.texte);
    EXPECT_EQ("Dal Segno \xF0\x9D\x84\x8B" "3 Al Coda \xF0\x9D\x84\x8C", Texte(ds));
    SetActionParamRupture(&ds, 0);
    EXPECT_STREQ("Dal Segno $S Al Coda $C", ds.texte);

    Rupture saut = TabPredefRupture[0];
    saut.action = kActionSautMesure;
    std::strcpy(saut.texte, "to $$N ");  // a doubled dollar is not a code
    SetActionParamRupture(&saut, 6);
    EXPECT_STREQ("to $$N $N", saut.texte);
    EXPECT_EQ("to $N 7", Texte(saut));

    Rupture reprise = TabPredefRupture[4];
    SetNbPassageRupture(&reprise, 3);
    EXPECT_STREQ("x$P", reprise.texte);
    EXPECT_EQ("x4", Texte(reprise));
    SetNbPassageRupture(&reprise, 1);
    EXPECT_STREQ("x", reprise.texte);

    Rupture chaque = TabPredefRupture[13];
    chaque.regle = kRegleChaque;
    SetNbPassageRupture(&chaque, 1);
    EXPECT_STREQ("$P$T,Fine", chaque.texte);
    EXPECT_EQ("2nd time,Fine", Texte(chaque));
    Rupture autre = TabPredefRupture[13];  // rule 4: nothing changes
    SetNbPassageRupture(&autre, 5);
    EXPECT_EQ(0, autre.nbPassages);
    EXPECT_STREQ("Fine", autre.texte);

    Rupture volta = TabPredefRupture[9];
    volta.passagesVolta[1] = volta.passagesVolta[2] = 1;
    std::strcpy(volta.texte, "$[$# $P$T $$ $2.5big $]");
    EXPECT_EQ("1.2.3. 1, 2, 3rd time $ big ", Texte(volta));
    std::strcpy(volta.texte, "$11th $P$T");
    volta.passagesVolta[10] = 1;
    EXPECT_EQ("th 1, 2, 3, 11th time", Texte(volta));
}

TEST_F(RepeatsTest, TextsNeverOverrunTheirField)
{
    Rupture r = TabPredefRupture[16];  // "Dal Segno $S"
    std::string longue(kTailleTexteRupture - 2, 'a');
    longue.replace(0, 2, "$S");
    std::strcpy(r.texte, longue.c_str());
    SetActionParamRupture(&r, 1);  // "$N" does not fit: the text stays whole
    EXPECT_EQ(longue, r.texte);
    Rupture p = TabPredefRupture[4];
    std::strcpy(p.texte, longue.c_str());
    SetNbPassageRupture(&p, 4);
    EXPECT_EQ(longue, p.texte);
    EXPECT_EQ(4, p.nbPassages);

    // An unterminated text from a file is read within its field, and the output is cut on a
    // character boundary.
    std::memset(r.texte, 'b', sizeof r.texte);
    char court[8];
    EXPECT_EQ(7u, ExpandTexteRupture(&r, court, sizeof court));
    std::strcpy(r.texte, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // four two-byte characters
    EXPECT_EQ(6u, ExpandTexteRupture(&r, court, sizeof court));
    EXPECT_STREQ("\xC3\xA9\xC3\xA9\xC3\xA9", court);
    EXPECT_EQ(0u, ExpandTexteRupture(&r, court, 0));
}

TEST_F(RepeatsTest, MemoryFailureAddsNothing)
{
    AlertCapture alertes;
    FailAllocationsAfter(0);
    EXPECT_EQ(-1, AjouteRuptureEnMesure(score, 15, 4, 0));
    StopAllocationFailure();
    EXPECT_EQ(0, (*score)->nbRuptures);
    EXPECT_EQ(nullptr, (*score)->ruptures);
    EXPECT_EQ(-1, NewRupture(nullptr));
}
}  // namespace
