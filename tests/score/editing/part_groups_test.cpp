// Part groups: how they follow staff insertions, removals and moves, their default offsets, the
// conversion from the older per-staff words, and their file block checked before use.
#include "platform/files/current_file.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/native/native_primitives.h"
#include "score/editing/part_groups.h"
#include "score/editing/staff_management.h"
#include "tests/score/score_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// These tests check part groups both in memory and as read from a file. The first fixture builds a
// score of six staves, numbered 0 to 5; its tests add groups with NewPartGroup, run one operation
// and read the result back through G, Range and Count. The second works without a score: Bytes
// assembles a block byte by byte, and Read passes it through a scratch file to ReadPartGroups.
// Group numbers follow the order of creation, so tests dispose of the old groups before counting
// on group 0. The file version is global, and both fixtures set it back to 0 on the way out.
class PartGroupsTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        score = NewPartition(nullptr);
        ASSERT_NE(nullptr, score);
        for (int i = 0; i < 6; i++) ASSERT_NE(nullptr, NewPortee(score, kPorteeSolfege));
    }
    void TearDown() override
    {
        DisposePartition(score);
        SetVersionFichierSolfege(0);
        ScoreTest::TearDown();
    }

    // The reference points straight into the block behind the handle, and k is not checked. Call G
    // again after anything that may add, drop or resize groups instead of keeping the reference.
    PartGroup& G(int k) { return reinterpret_cast<PartGroup*>(*(*score)->partGroups)[k]; }
    std::vector<int> Range(int k) { return {G(k).premierePortee, G(k).dernierePortee}; }
    short Count() { return GetNbPartGroups((*score)->partGroups); }

    PartitionHandle score = nullptr;
};

TEST_F(PartGroupsTest, GroupsFollowInsertionsRemovalsAndMoves)
{
    // Insertions: at the group's first index the staff stays out, at its last index it joins.
    struct Insert {
        short at;
        std::vector<int> range;
    } inserts[] = {{2, {3, 5}}, {4, {2, 5}}, {5, {2, 4}}, {0, {3, 5}}};
    for (const Insert& c : inserts) {
        SCOPED_TRACE(c.at);
        DisposePartGroups(score);
        // Each case starts from 2 to 4. Inserting at 0 or 2 shifts both ends, giving 3 to 5; at 4
        // only the last end moves, giving 2 to 5; at 5, just past the group, nothing changes.
        NewPartGroup(score, kPartGroupAccolade, 0, 2, 4, 2, nullptr, nullptr);
        AjustePartGroupsQuandInserePortee(score, c.at);
        EXPECT_EQ(c.range, Range(0));
    }
    // Moves.
    struct Move {
        short first, last, from, to;
        std::vector<int> range;  // empty: the group went as degenerate
    } moves[] = {{1, 2, 0, 3, {0, 1}}, {0, 2, 0, 3, {}}, {1, 3, 4, 0, {2, 4}}, {2, 4, 5, 1, {3, 5}}};
    for (const Move& c : moves) {
        // The trace packs both indexes into one number: a move from 4 to 0 shows as 40, one from 0
        // to 3 as 3.
        SCOPED_TRACE(c.from * 10 + c.to);
        DisposePartGroups(score);
        NewPartGroup(score, kPartGroupCrochet, 0, c.first, c.last, 2, nullptr, nullptr);
        AjustePartGroupsQdDeplacePortee(score, c.from, c.to);
        if (c.range.empty()) {
            EXPECT_EQ(0, Count());
        } else {
            EXPECT_EQ(c.range, Range(0));
        }
    }
    // The same move keeps a degenerate group that may cover a single staff.
    DisposePartGroups(score);
    NewPartGroup(score, kPartGroupCrochet, 0, 0, 2, 2, nullptr, nullptr);
    G(0).uneSeulePorteePermise = 1;
    AjustePartGroupsQdDeplacePortee(score, 0, 3);
    // The first end followed its staff from 0 to 3 while the last slid from 2 to 1. A group
    // allowed on a single staff can therefore hold a first index above its last.
    EXPECT_EQ((std::vector<int>{3, 1}), Range(0));

    // Removing staff 3 from a group over 3 and 4 leaves one staff: the group goes unless it may stay.
    for (uint8_t seule : {0, 1}) {
        DisposePartGroups(score);
        NewPartGroup(score, kPartGroupAccolade, 0, 3, 4, 2, nullptr, nullptr);
        // This wider group shrinks from 0-5 to 0-4 in both passes, but its number depends on the
        // other one: it stays group 1 if the brace survives and becomes group 0 if the brace goes.
        NewPartGroup(score, kPartGroupCrochet, 0, 0, 5, 2, nullptr, nullptr);
        G(0).uneSeulePorteePermise = seule;
        // The staff is still in the score's list at this point, since the call takes its handle.
        AjustePartGroupsQuandSupprimePortee((*score)->portees[3]);
        EXPECT_EQ(seule ? 2 : 1, Count());
        EXPECT_EQ((std::vector<int>{0, 4}), Range(seule ? 1 : 0));
        if (seule) {
            EXPECT_EQ((std::vector<int>{3, 3}), Range(0));
        }
    }
}

TEST_F(PartGroupsTest, DefaultOffsetsPlaceNewGroupsOutsideTheOnesTheyTouch)
{
    EXPECT_EQ(2, CalculeDeltaXDefaultPartGroup(score, nullptr, 0, 1));
    NewPartGroup(score, kPartGroupCrochet, 0, 0, 3, 2, nullptr, nullptr);
    EXPECT_EQ(8, CalculeDeltaXDefaultPartGroup(score, nullptr, 0, 1));
    NewPartGroup(score, kPartGroupAccolade, 0, 1, 2, 2, nullptr, nullptr);
    EXPECT_EQ(14, CalculeDeltaXDefaultPartGroup(score, nullptr, 0, 1));
    // Staves 4 and 5 lie outside both groups (0 to 3 and 1 to 2), so the offset falls back to the
    // 2 of a score without groups.
    EXPECT_EQ(2, CalculeDeltaXDefaultPartGroup(score, nullptr, 4, 5));
    // A group strictly inside the new one counts too.
    EXPECT_EQ(14, CalculeDeltaXDefaultPartGroup(score, nullptr, 0, 5));
    // The result is the new group's number, 2 for the third one.
    EXPECT_EQ(2, NewPartGroup(score, kPartGroupBande, 1, 0, 5, -4, "Strings", "Str."));
    EXPECT_EQ(0, G(2).decalageH);  // never negative
    EXPECT_STREQ("Str.", G(2).nomAbrege);
}

TEST_F(PartGroupsTest, BracesOfAStaff)
{
    NewPartGroup(score, kPartGroupAccolade, 0, 1, 2, 2, nullptr, nullptr);
    NewPartGroup(score, kPartGroupCrochet, 0, 3, 5, 2, nullptr, nullptr);
    PorteeHandle* p = (*score)->portees;
    (*p[2])->fusionneAvecSuivante = 1;  // staff 2's run reaches staff 3
    EXPECT_TRUE(IsPremierePorteeAccolade(p[1]));
    EXPECT_FALSE(IsPremierePorteeAccolade(p[2]));
    // The brace is stored as 1 to 2, but staff 2 is merged with the next, so its effective last
    // staff is 3.
    EXPECT_TRUE(IsDernierePorteeAccolade(p[3]));
    EXPECT_TRUE(IsPorteeInAccolade(p[2]));
    EXPECT_FALSE(IsPorteeInAccolade(p[4]));  // in a bracket only
}

TEST_F(PartGroupsTest, OlderPerStaffWordsBecomeGroups)
{
    // In each column 1 opens a group and 2 closes it: the braces run from staff 0 to 1, the
    // brackets from 0 to 2. The brace opened on staff 3 is never closed and yields no group, hence
    // the count of 2 below.
    int32_t mots[6][2] = {{1, 1}, {2, 0}, {0, 2}, {1, 0}, {0, 0}, {0, 0}};  // {brace, bracket}
    // Indexed like the columns above: the brace takes barres[0] and the bracket barres[1].
    const uint8_t barres[2] = {0, 1};
    ConvertitOldPartGroupToNewPartGroup(score, mots, barres);
    ASSERT_EQ(2, Count());
    EXPECT_EQ(kPartGroupCrochet, G(0).sorte);  // brackets first
    EXPECT_EQ((std::vector<int>{0, 2}), Range(0));
    EXPECT_EQ(1, G(0).barres);
    EXPECT_EQ(kPartGroupAccolade, G(1).sorte);
    EXPECT_EQ((std::vector<int>{0, 1}), Range(1));
    EXPECT_EQ(0, G(1).barres);
    EXPECT_EQ(8, G(1).decalageH);  // outside the bracket
}

TEST_F(PartGroupsTest, ScreenRectanglesOnTheRibbon)
{
    DialogPartition doc = {};
    doc.partitionEditee = score;
    doc.origineH = 10;
    (*score)->largeurZoneCle = 30;
    // The preference is global and would outlast the test, so it is saved here and put back at the
    // end.
    uint8_t retrait = pref.grandRetraitGauche;
    pref.grandRetraitGauche = 0;
    PorteeHandle* p = (*score)->portees;
    // Every staff first gets an off-screen rectangle, which counts as having no area; the loop
    // below then gives real ones to staves 1 and 2 only.
    for (int i = 0; i < 6; i++) (*p[i])->miseEnPage.aireEcran = Rect{-32767, -32767, -32767, -32767};
    for (int i : {1, 2}) {
        BlocMiseEnPage& mp = (*p[i])->miseEnPage;
        mp.aireEcran = Rect{short(100 * i), 0, short(100 * i + 60), 500};
        mp.basLigneEcran = 40;
        mp.lignesHaut = 4;
        mp.lignesBas = 0;
        mp.interligneEcran = 6.0f;
    }
    EXPECT_EQ(100, CalculePosLigneEcranBarreMesure(p[1], 0));
    // The bottom line is at 100 + 40 = 140, and the top line is 4 spaces of 6 above it, at 116.
    EXPECT_EQ(116, CalculePosLigneEcranBarreMesure(p[1], 1));
    EXPECT_EQ(140, CalculePosLigneEcranBarreMesure(p[1], 2));
    EXPECT_EQ(160, CalculePosLigneEcranBarreMesure(p[1], 3));
    EXPECT_EQ(140, CalculePosLigneEcranBarreMesure(p[2], 4));  // the bottom line of the staff above
    EXPECT_EQ(140, CalculePosLigneEcranBarreMesure(p[1], 4));  // none above with an area: its own

    NewPartGroup(score, kPartGroupAccolade, 0, 1, 2, 2, "Piano", nullptr);
    G(0).extensionHaut = 3;
    G(0).extensionBas = 4;
    NewPartGroup(score, kPartGroupAccolade, 0, 1, 1, 0, nullptr, nullptr);
    NewPartGroup(score, kPartGroupCrochet, 0, 2, 9, 0, nullptr, nullptr);  // beyond the staves
    Rect r;
    ASSERT_EQ(1, CalculeAirePartGroupEcran(&doc, nullptr, 0, &r));
    // The right edge starts from origineH and largeurZoneCle and moves left by the group's own
    // offset of 2. Group 1 has offset 0, so its edge stays at 52.
    int32_t droite = 10 + 12 + 30 - Zoom(2);
    EXPECT_EQ(droite, r.right);
    EXPECT_EQ(droite - Zoom(10), r.left);
    // The top is measured from the top of staff 1's area, 100, not from its top line at 116; the
    // bottom is measured from staff 2's bottom line, 200 + 40. The extensions push both outwards.
    EXPECT_EQ(100 - Zoom(3), r.top);
    EXPECT_EQ(240 + Zoom(4), r.bottom);
    EXPECT_EQ(0, CalculeAirePartGroupEcran(&doc, nullptr, 1, &r));  // a brace over one staff
    G(1).uneSeulePorteePermise = 1;
    ASSERT_EQ(1, CalculeAirePartGroupEcran(&doc, nullptr, 1, &r));
    EXPECT_EQ(52 - Zoom(10) / 2, r.left);  // half as wide
    EXPECT_EQ(140, r.bottom);
    EXPECT_EQ(0, CalculeAirePartGroupEcran(&doc, nullptr, 2, &r));
    EXPECT_EQ(0, CalculeAirePartGroupEcran(&doc, nullptr, 7, &r));
    pref.grandRetraitGauche = retrait;
}

// The bytes of part-group blocks as the native file stores them.
class Bytes {
public:
    // Writes the high byte first whatever the host's byte order; negatives go out in two's
    // complement, so -5 becomes FF FB.
    Bytes& s16(int v)
    {
        b.push_back(uint8_t((v >> 8) & 0xFF));
        b.push_back(uint8_t(v & 0xFF));
        return *this;
    }
    Bytes& u8(int v)
    {
        b.push_back(uint8_t(v));
        return *this;
    }
    // One length byte, then the characters with no terminator. Keep texts under 255 characters,
    // because 255 announces a 16-bit length instead.
    Bytes& str(const std::string& s)
    {
        u8(int(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& style() { return s16(20).str("").u8(0).u8(1).s16(12).s16(0).s16(0).s16(0); }
    Bytes& gap(int n)
    {
        b.insert(b.end(), size_t(n), 0);
        return *this;
    }
    // Writes the fields in file order, so the order of the calls is the format. Only newer blocks
    // carry a second style and the two rotations, 17 bytes more: with the default name a group
    // takes 79 bytes instead of 62.
    Bytes& group(int kind, int bar, int first, int last, int offset, bool newer, int single = 0,
                 const std::string& name = "Piano")
    {
        s16(kind).s16(bar).s16(first).s16(last).s16(offset).s16(3).s16(4).str(name).s16(5).s16(6).str("Pno.").s16(7).s16(8);
        style();
        if (newer) style().s16(90).s16(-90);
        return u8(single).gap(15);
    }
    std::vector<uint8_t> b;
};

class PartGroupFileTest : public ScoreTest {
protected:
    void TearDown() override
    {
        SetVersionFichierSolfege(0);
        ScoreTest::TearDown();
    }
    // Reads the block from a file holding the bytes; whether the read was refused.
    Handle Read(const std::vector<uint8_t>& bytes, int version, bool* refuse = nullptr)
    {
        std::string path = scratch_.file("groups" + std::to_string(++n_) + ".bin");
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, f);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        EXPECT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
        // The version must be set before reading, because it decides whether the second style and
        // the rotations are expected.
        SetVersionFichierSolfege(version);
        DebutLectureNative();
        Handle h = ReadPartGroups();
        if (refuse != nullptr) *refuse = IsErreurLectureNative() != 0;
        CloseFile();
        // The caller owns the handle and must dispose of it. Null stands for an empty block as
        // well as a refused one; only the refuse flag tells them apart.
        return h;
    }
    int n_ = 0;
};

TEST_F(PartGroupFileTest, BlocksOfBothVersions)
{
    Bytes a;
    a.s16(2).group(kPartGroupCrochetHaut, 2, 0, 3, -5, true, 1).group(kPartGroupAccolade, 1, 1, 2, 9, true);
    Handle h = Read(a.b, 2400);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(2, GetNbPartGroups(h));
    const PartGroup* g = reinterpret_cast<const PartGroup*>(*h);
    EXPECT_EQ(kPartGroupCrochetHaut, g[0].sorte);
    EXPECT_EQ(2, g[0].barres);
    EXPECT_EQ(0, g[0].decalageH);  // a negative offset reads as 0
    EXPECT_EQ(3, g[0].extensionHaut);
    EXPECT_STREQ("Piano", g[0].nom);
    EXPECT_STREQ("Pno.", g[0].nomAbrege);
    EXPECT_EQ(8, g[0].nomAbregeDy);
    EXPECT_EQ(90, g[0].rotationNom);
    EXPECT_EQ(-90, g[0].rotationNomAbrege);
    EXPECT_EQ(1, g[0].uneSeulePorteePermise);
    EXPECT_EQ(9, g[1].decalageH);
    DisposeHandleMem(h);

    Bytes b;
    b.s16(1).group(kPartGroupCrochet, 0, 2, 4, 6, false);
    h = Read(b.b, 2335);
    ASSERT_NE(nullptr, h);
    g = reinterpret_cast<const PartGroup*>(*h);
    // The fields this version lacks come back as zero, while the name's own style is still read.
    EXPECT_EQ(0, g[0].rotationNom);
    EXPECT_EQ(0, g[0].styleNomAbrege.tsSize);
    EXPECT_EQ(12, g[0].styleNom.tsSize);
    DisposeHandleMem(h);

    EXPECT_EQ(nullptr, Read(Bytes().s16(0).b, 2400));
}

TEST_F(PartGroupFileTest, GroupsNamingImpossibleStavesOrFormsAreDropped)
{
    Bytes a;
    a.s16(5)
        .group(9, 0, 0, 1, 2, true)                  // unknown kind
        .group(kPartGroupCrochet, 7, 0, 1, 2, true)  // unknown bar-line mode
        .group(kPartGroupCrochet, 0, -3, 1, 2, true) // negative staff
        .group(kPartGroupCrochet, 0, 4, 2, 2, true)  // last before first
        .group(kPartGroupAccolade, 0, 1, 30, 2, true, 0, "kept");
    // Starts as true so that the check below proves Read cleared it: bad groups are dropped one by
    // one without refusing the block, and the reader stays aligned for the fifth.
    bool refuse = true;
    Handle h = Read(a.b, 2400, &refuse);
    EXPECT_FALSE(refuse);
    ASSERT_EQ(1, GetNbPartGroups(h));
    EXPECT_STREQ("kept", reinterpret_cast<const PartGroup*>(*h)[0].nom);
    // Once the score's staves are known, a group reaching past them goes too.
    ValidePartGroups(h, 31);
    // With 31 staves the highest index is 30, so 1 to 30 just fits; with 6 it does not. The
    // emptied handle still has to be disposed of.
    EXPECT_EQ(1, GetNbPartGroups(h));
    ValidePartGroups(h, 6);
    EXPECT_EQ(0, GetNbPartGroups(h));
    DisposeHandleMem(h);
}

TEST_F(PartGroupFileTest, BadCountsAndLengthsRefuseTheBlock)
{
    bool refuse = false;
    EXPECT_EQ(nullptr, Read(Bytes().s16(-1).b, 2400, &refuse));
    EXPECT_TRUE(refuse);
    // A count the rest of the input cannot hold.
    EXPECT_EQ(nullptr, Read(Bytes().s16(30000).group(0, 0, 0, 1, 2, true).b, 2400, &refuse));
    EXPECT_TRUE(refuse);
    // A text with a negative length.
    Bytes neg;
    // The 80 zero bytes leave enough input for the rest of the group, so the refusal comes from
    // the length of -5 and not from the end of the file.
    neg.s16(1).s16(0).s16(0).s16(0).s16(1).s16(2).s16(0).s16(0).u8(255).s16(-5).gap(80);
    EXPECT_EQ(nullptr, Read(neg.b, 2400, &refuse));
    EXPECT_TRUE(refuse);
    // Every cut of a good block: a clear failure, nothing left allocated.
    Bytes good;
    good.s16(2).group(0, 0, 0, 1, 2, true).group(1, 1, 2, 3, 2, true);
    // The block is 2 + 2 * 79 = 160 bytes, so the cuts run from 0 to 159. At 81 the first group is
    // complete, yet the result must still be null: no partial list is returned.
    for (size_t n = 0; n < good.b.size(); n++) {
        std::vector<uint8_t> cut(good.b.begin(), good.b.begin() + long(n));
        Handle h = Read(cut, 2400, &refuse);
        EXPECT_EQ(nullptr, h) << n;
        // Below 2 bytes the count itself is cut, and only the null result is checked.
        if (n >= 2) {
            EXPECT_TRUE(refuse) << n;
        }
    }
}

}  // namespace
