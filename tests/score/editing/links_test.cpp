// Links and hooks between notes, their staff references, orientation and numbering, and the
// merge of tied notes.
#include "score/document.h"
#include "score/effect_records.h"
#include "score/editing/links.h"
#include "score/editing/sign_editing.h"
#include "tests/score/editing/edit_fixture.h"

namespace {

class LinksTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        deux = NewPortee(score, kPorteeSolfege);
        ASSERT_NE(nullptr, deux);
        Remplit(staff, "60:8 61:8 62:8 63:8 64:8 65:8 66:8 67:8");
        Remplit(deux, "70:16 71:16 72:16 73:16");
    }

    void TearDown() override
    {
        if (score != nullptr) (*score)->document = nullptr;
        EditTest::TearDown();
    }

    ParamEffet* Rec(PorteeHandle p, int32_t i) { return GetParamEffetIndexNote(p, i); }

    PorteeHandle deux = nullptr;
    DialogPartition document{};
};

TEST_F(LinksTest, LinkingReplacesTheOldEnds)
{
    ASSERT_EQ(1, SetLiaison(staff, 3, staff, 5, 0));
    PorteeHandle autre = nullptr;
    int32_t id = GetLiaisonSourceNote(staff, 3, &autre, 0);
    EXPECT_GT(id, 0);
    EXPECT_EQ(staff, autre);
    EXPECT_EQ(id, GetLiaisonDestNote(staff, 5, &autre, 0));
    EXPECT_EQ(5, LocIdLiaisonDest(staff, id, staff, 0));
    EXPECT_EQ(3, LocIdLiaisonSource(staff, id, nullptr, 0));
    // Linking again changes nothing.
    EXPECT_EQ(1, SetLiaison(staff, 3, staff, 5, 0));
    EXPECT_EQ(id, GetLiaisonSourceNote(staff, 3, nullptr, 0));

    ASSERT_EQ(1, SetLiaison(staff, 3, staff, 7, 0));
    EXPECT_EQ(0, GetLiaisonDestNote(staff, 5, nullptr, 0));
    EXPECT_EQ(-1, Sg(5).indexParamEffet) << "a record left holding nothing is freed";
    int32_t nouveau = GetLiaisonSourceNote(staff, 3, nullptr, 0);
    EXPECT_EQ(nouveau, GetLiaisonDestNote(staff, 7, nullptr, 0));
    // A link arriving at a note keeps its identifier for the note's new source.
    ASSERT_EQ(1, SetLiaison(staff, 1, staff, 7, 0));
    EXPECT_EQ(nouveau, GetLiaisonSourceNote(staff, 1, nullptr, 0));
    EXPECT_EQ(0, GetLiaisonSourceNote(staff, 3, nullptr, 0));

    EXPECT_EQ(0, SetLiaison(staff, 2, staff, 2, 0));
    EXPECT_EQ(1, SetLiaison(staff, -1, staff, 2, 0));
    EXPECT_EQ(0, GetLiaisonSourceNote(staff, 99, nullptr, 0));
    EXPECT_EQ(-1, LocIdLiaisonSource(staff, 0, nullptr, 0));
}

TEST_F(LinksTest, BackwardLinkIsTurnedRound)
{
    ASSERT_EQ(1, SetLiaison(staff, 5, staff, 3, 0));
    GarbageLiaisonsPartition(score);
    EXPECT_EQ(1, GetLiaisonSourceNote(staff, 3, nullptr, 0));
    EXPECT_EQ(1, GetLiaisonDestNote(staff, 5, nullptr, 0));
    EXPECT_EQ(0, GetLiaisonSourceNote(staff, 5, nullptr, 0));
    EXPECT_EQ(0, GetLiaisonDestNote(staff, 3, nullptr, 0));
    EXPECT_EQ(2, (*score)->compteurLiaison);
}

TEST_F(LinksTest, NegativeIdentifiersOfAFileBesideHugeOnesAreRenumberedWithoutOverflow)
{
    // A damaged file's identifiers: one near the largest 32-bit value and one negative of the same
    // size, which the renumbering moves past the largest (the sum must not overflow).
    SetLiaisonSourceNote(staff, 1, 2000000000, nullptr, 0);
    SetLiaisonDestNote(staff, 2, 2000000000, nullptr, 0);
    SetLiaisonDestNote(staff, 5, 1, nullptr, 0);
    Rec(staff, 5)->liaison.idDest = -2100000000;
    GarbageLiaisonsPartition(score);
    EXPECT_EQ(1, GetLiaisonSourceNote(staff, 1, nullptr, 0));
    EXPECT_EQ(1, GetLiaisonDestNote(staff, 2, nullptr, 0));
    EXPECT_EQ(0, GetLiaisonDestNote(staff, 5, nullptr, 0)) << "a link with one end is dropped";
}

TEST_F(LinksTest, GarbageRenumbersAndDropsOneSidedLinks)
{
    // Links 4 and 9 and hook 12, all with both ends; link 7 has lost its destination; link 20
    // loses its destination note below.
    SetLiaisonSourceNote(staff, 1, 4, deux, 0);
    SetLiaisonDestNote(deux, 2, 4, staff, 0);
    SetLiaisonSourceNote(staff, 4, 9, nullptr, 0);
    SetLiaisonDestNote(staff, 6, 9, nullptr, 0);
    SetLiaisonSourceNote(staff, 2, 12, nullptr, 1);
    SetLiaisonDestNote(staff, 3, 12, nullptr, 1);
    SetLiaisonSourceNote(deux, 0, 7, staff, 0);
    SetLiaisonSourceNote(deux, 1, 20, deux, 0);
    SetLiaisonDestNote(deux, 3, 20, deux, 0);
    ASSERT_EQ(1, SupprimeSigne(deux, 3));

    GarbageLiaisonsPartition(score);
    EXPECT_EQ(1, GetLiaisonSourceNote(staff, 1, nullptr, 0));
    EXPECT_EQ(1, GetLiaisonDestNote(deux, 2, nullptr, 0));
    EXPECT_EQ(2, GetLiaisonSourceNote(staff, 4, nullptr, 0));
    EXPECT_EQ(2, GetLiaisonDestNote(staff, 6, nullptr, 0));
    EXPECT_EQ(3, GetLiaisonSourceNote(staff, 2, nullptr, 1));
    EXPECT_EQ(3, GetLiaisonDestNote(staff, 3, nullptr, 1));
    EXPECT_EQ(0, GetLiaisonSourceNote(deux, 0, nullptr, 0));
    EXPECT_EQ(0, GetLiaisonSourceNote(deux, 1, nullptr, 0));
    EXPECT_EQ(-1, Sg(0, deux).indexParamEffet);
    EXPECT_EQ(4, (*score)->compteurLiaison);
}

TEST_F(LinksTest, LinksFollowStavesThatMove)
{
    ASSERT_EQ(1, SetLiaison(staff, 2, deux, 1, 0));
    PorteeHandle autre = nullptr;
    int32_t id = GetLiaisonSourceNote(staff, 2, &autre, 0);
    EXPECT_EQ(deux, autre);
    EXPECT_EQ(id, GetLiaisonDestNote(deux, 1, &autre, 0));
    EXPECT_EQ(staff, autre);

    // The two staves change places.
    std::swap((*score)->portees[0], (*score)->portees[1]);
    (*staff)->index = 1;
    (*deux)->index = 0;
    (*score)->document = &document;
    document.bloqueRecalculLiaisons = 1;
    RecalculePorteesLiaison(score);
    GetLiaisonSourceNote(staff, 2, &autre, 0);
    EXPECT_EQ(staff, autre) << "held back: the old staff index still names staff 1";
    document.bloqueRecalculLiaisons = 0;
    RecalculePorteesLiaison(score);
    GetLiaisonSourceNote(staff, 2, &autre, 0);
    EXPECT_EQ(deux, autre);
    GetLiaisonDestNote(deux, 1, &autre, 0);
    EXPECT_EQ(staff, autre);
    EXPECT_EQ(1, GetLiaisonSourceNote(staff, 2, nullptr, 0));
}

TEST_F(LinksTest, HooksAndTremolos)
{
    Sg(0).flags |= kFlagAccroche;
    ASSERT_EQ(1, SetLiaison(staff, 0, staff, 1, 1));
    EXPECT_FALSE(IsTremoloStart(staff, 0));
    Accroche a{};
    ASSERT_EQ(1, GetDataAccrocheNote(staff, 0, &a));
    a.tremolo = 1;
    SetDataAccrocheNote(staff, 0, &a);
    EXPECT_TRUE(IsTremoloStart(staff, 0));
    EXPECT_TRUE(IsTremoloEnd(staff, 1));
    EXPECT_FALSE(IsTremoloStart(staff, 1));
    EXPECT_FALSE(IsTremoloEnd(staff, 0));
    // A hook and a link of the same note are separate.
    EXPECT_EQ(0, GetLiaisonSourceNote(staff, 0, nullptr, 0));
    LiaisonCoule l{};
    EXPECT_EQ(0, GetDataLiaisonNote(staff, 0, &l));
    // Clearing the hook source clears the note's hook flag.
    SetLiaisonSourceNote(staff, 0, 0, nullptr, 1);
    EXPECT_EQ(0, Sg(0).flags & kFlagAccroche);
    // Shape data on a note without a record is an internal error and stores nothing.
    AlertCapture alertes;
    SetDataLiaisonNote(staff, 6, &l);
    EXPECT_EQ(-1, Sg(6).indexParamEffet);
}

TEST_F(LinksTest, RemovingANoteRemovesItsLinks)
{
    ASSERT_EQ(1, SetLiaison(staff, 1, staff, 4, 0));
    ASSERT_EQ(1, SupprimeSigne(staff, 4));
    GarbageLiaisonsPartition(score);
    EXPECT_EQ(0, GetLiaisonSourceNote(staff, 1, nullptr, 0));
    EXPECT_EQ(-1, Sg(1).indexParamEffet);
}

TEST_F(LinksTest, TiedNotesMerge)
{
    struct Cas {
        const char* avant;
        int32_t premiere, derniere;
        const char* apres;
        int32_t lie, decoupe;  // the merged note and its split duration (64ths)
    };
    const Cas cas[] = {
        {"60:16 60:16 F:32", 0, 1, "60:32 F:32", 0, 16},
        {"60:16 60:16 60:16 F:16", 0, 2, "60:48 F:16", 0, 32},
        {"60:16 F:48", 0, 1, "60:16 F:48", 0, 0},
        {"60:16 62:16 F:32", 0, 1, "60:16 62:16 F:32", 0, 0},
        {"60:32+ 64:16 64:16 F:16", 1, 2, "64:32+ 60:32 F:16", 0, 16},
        {"60:16 60:16+ 64:16 F:32", 0, 1, "60:32+ R:16 64:16 F:32", 0, 16},
        // A long chord member tied over another voice: the rest that takes the absorbed note's
        // place stays where that note was.
        {"60:32+ 62:16 64:16 60:16 F:16", 0, 3, "60:48+ 62:16 64:16 R:16 F:16", 0, 32},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.avant);
        Remplit(c.avant);
        int32_t total = Total();
        LieDeuxNotes(staff, c.premiere, c.derniere);
        EXPECT_EQ(c.apres, TexteSignes(staff));
        EXPECT_EQ(total, Total()) << "the following signs keep their times";
        EXPECT_EQ(c.decoupe * k64, Sg(c.lie).dureeDecoupe);
    }
    // A merged note splits back at its split duration.
    Remplit("60:16 60:16 F:32");
    LieDeuxNotes(staff, 0, 1);
    ASSERT_EQ(1, SupprimeLieNote(staff, 0, nullptr));
    EXPECT_EQ("60:16 60:16 F:32", TexteSignes(staff));
}

}  // namespace
