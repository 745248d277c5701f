// The lead sheet read from its native file: its grid, accompaniments with their pattern, rhythm
// and matrices come back as written, and the generators write the piano, bass and drum staves.
#include "platform/core/memory.h"
#include "platform/files/current_file.h"
#include "platform/files/preferences.h"
#include "score/document.h"
#include "score/editing/staff_management.h"
#include "score/effect_records.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/views.h"
#include "tablature_chords/accompaniment/accompaniments.h"
#include "tablature_chords/accompaniment/rhythms.h"
#include "tablature_chords/chords/chord_grid.h"
#include "tablature_chords/chords/chord_hooks.h"
#include "tests/score/score_fixture.h"
#include "tests/support/native_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class LeadSheetTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        RegisterChordScoreHooks();
        pref.notationAnglaise = 1;
        InitTabNomNote();
        std::memset(&document_, 0, sizeof document_);
    }
    void TearDown() override
    {
        while (document_.nbPartitions > 0 && document_.partitions != nullptr)
            SupprimePartition(&document_, document_.partitions[0]);
        LiberePtr(&document_.partitions);
        DisposeVuesDocument(&document_);
        LibereHandle(&document_.vues);
        DisposeDocumentNatif(&document_);
        ScoreTest::TearDown();
    }
    PartitionHandle Charge(const NativeDocument& d)
    {
        const std::string path = scratch_.file("leadsheet.mus");
        EXPECT_TRUE(WriteNativeDocument(d).SaveFile(path));
        EXPECT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
        EXPECT_EQ(ChargeMusiqueStandard(&document_), 1);
        CloseFile();
        return document_.nbPartitions > 0 ? document_.partitions[0] : nullptr;
    }
    static std::string Hauteurs(PorteeHandle s, int nombre)
    {
        std::string r;
        for (int32_t i = 0; i < (*s)->nbSignes && nombre > 0; i++) {
            const Signe& g = (*(*s)->signes)[i];
            if (g.hauteur < 0) continue;
            r += std::to_string((*s)->typePortee == kPorteeBatterie ? g.hauteurSaisie : g.hauteur) + " ";
            nombre--;
        }
        return r;
    }
    DialogPartition document_;
};

TEST_F(LeadSheetTest, ReadsBackAndGeneratesItsStaves)
{
    PartitionHandle score = Charge(LeadSheetNativeDocument());
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(GetNbMesuresGrilleAccord(score), leadsheet::kMeasures);
    EXPECT_EQ(GetMesureGrilleAccord(score, 6)->division, 2);
    EXPECT_STREQ(GetMesureGrilleAccord(score, 3)->accords[0].texte, "G7");
    EXPECT_EQ(GetMesureGrilleAccord(score, 3)->accords[0].septieme, -1);
    short nb = 0;
    const Accompagnement* a = GetAccompagnements(score, &nb);
    ASSERT_EQ(nb, 2);
    EXPECT_EQ(a[0].paste.style, kStylePattern);
    ASSERT_NE(a[0].paste.pattern, nullptr);
    EXPECT_EQ(a[1].paste.octave, -1);
    EXPECT_EQ(a[1].instrument, leadsheet::kBass);

    ASSERT_EQ(AjoutePorteesVolatilesAccompagnements(score), 1);
    ASSERT_EQ(AjoutePorteesVolatilesRythmes(score), 1);
    ASSERT_EQ((*score)->nbPortees, 6);
    PorteeHandle piano = (*score)->portees[1], basse = (*score)->portees[2], caisse = (*score)->portees[3];
    EXPECT_EQ((*piano)->sorteVolatile, kVolatileAccompagnement);
    EXPECT_EQ((*caisse)->sorteVolatile, kVolatileRythme);
    EXPECT_EQ((*caisse)->instrument, leadsheet::kKick);
    EXPECT_STREQ((*caisse)->nom, "Kick");
    // C: the root, the chord (its B flat at the root's octave, C having no seventh), the fifth
    // below, the chord again; then A minor.
    EXPECT_EQ(Hauteurs(piano, 14), "48 60 55 52 43 60 55 52 57 69 64 60 52 69 ");
    EXPECT_EQ(Hauteurs(basse, 6), "43 40 36 52 48 45 ");
    // Each percussion on its drum grid, its notes on the sixty-fourths of the loop.
    EXPECT_EQ(Hauteurs(caisse, 3), "36 36 36 ");
    EXPECT_EQ(Hauteurs((*score)->portees[4], 2), "38 38 ");
    int chapeau = 0;
    PorteeHandle charleston = (*score)->portees[5];
    for (int32_t i = 0; i < (*charleston)->nbSignes; i++) chapeau += (*(*charleston)->signes)[i].hauteur >= 0;
    EXPECT_EQ(chapeau, 8 * leadsheet::kMeasures);
    SupprimeToutesPorteesVolatiles(score);
    EXPECT_EQ((*score)->nbPortees, 1);
}

// A pattern's tie comes with it: each cycle's tie gets an identifier of its own on the generated
// staff, both its ends naming that staff.
TEST_F(LeadSheetTest, PatternTiesGetFreshIdentifiersEachCycle)
{
    NativeDocument d = LeadSheetNativeDocument();
    NativeScore& s = d.scores[0];
    s.rhythms = 0;
    s.accompanimentMatrix.ranges = {{0, 0, 2, 0, 0}};  // the stride over three measures
    std::vector<NativeSign>& motif = s.accompanimentList[0].pattern.staff.signs;
    motif[0].effectByte = 1;
    motif[0].effect.linkSource = 7;
    motif[4].effectByte = 1;  // the second bass note, tied from the first
    motif[4].effect.linkDest = 7;
    motif[4].code = 48;
    PartitionHandle score = Charge(d);
    ASSERT_NE(score, nullptr);
    ASSERT_EQ(AjoutePorteesVolatilesAccompagnements(score), 1);
    PorteeHandle piano = (*score)->portees[1];
    ASSERT_EQ((*piano)->sorteVolatile, kVolatileAccompagnement);
    std::vector<int32_t> debuts, fins;
    for (int32_t i = 0; i < (*piano)->nbSignes; i++) {
        const ParamEffet* e = GetParamEffetIndexNote(piano, i);
        if (e == nullptr) continue;
        if (e->liaison.idSource != 0) {
            debuts.push_back(e->liaison.idSource);
            EXPECT_EQ(e->liaison.porteeDest, (*piano)->index);
        }
        if (e->liaison.idDest != 0) {
            fins.push_back(e->liaison.idDest);
            EXPECT_EQ(e->liaison.porteeSource, (*piano)->index);
        }
    }
    ASSERT_EQ(debuts.size(), 3u);
    EXPECT_EQ(debuts, fins);
    EXPECT_NE(debuts[0], debuts[1]);
    EXPECT_NE(debuts[1], debuts[2]);
    for (int32_t id : debuts) EXPECT_GT(id, 0);
    SupprimeToutesPorteesVolatiles(score);
}

}  // namespace

namespace {

// Reading a score lays out its rule legends: each rule's name on the first note it governs.
TEST_F(LeadSheetTest, ReadingWritesTheRuleLegends)
{
    PartitionHandle score = Charge(LeadSheetNativeDocument());
    ASSERT_NE(score, nullptr);
    PorteeHandle melodie = (*score)->portees[0];
    std::vector<std::string> legendes;
    for (int32_t i = 0; i < (*melodie)->nbSignes; i++) {
        const ParamEffet* e = GetParamEffetIndexNote(melodie, i);
        const Mark* m = e != nullptr && e->marks != nullptr ? reinterpret_cast<const Mark*>(*e->marks) : nullptr;
        for (short j = 0; m != nullptr && j < GetNbMarks(e->marks); j++)
            if (m[j].code == 100) legendes.push_back(std::to_string(i) + ":" + m[j].texte);
    }
    // "Soft" takes every C (the first is sign 2), "Bells" the high G (sign 13).
    EXPECT_EQ(legendes, (std::vector<std::string>{"2:Soft", "13:Bells"}));
}

}  // namespace
