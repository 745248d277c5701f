// Grace-note and linked-tablature positions: a grace sign placed by its step from the clef's
// reference note, a tablature note's stem start between two strings, and the reading of a note's
// grace slots into the lists before and after it.
#include "notation/notes/grace_positions.h"
#include "notation/staves/staff_types.h"
#include "platform/core/memory.h"
#include "score/key_clef_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class GracePositionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        p.miseEnPage.aireEcran = {100, 0, 300, 800};
        p.miseEnPage.basLigneEcran = 100;
        p.miseEnPage.interligneEcran = 12;
        p.paramEffets = NewHandleMemClear(uint32_t(sizeof(ParamEffet) * 2), FourCC('t', 'e', 's', 't'));
        p.nbParamEffets = 2;
        ASSERT_NE(nullptr, p.paramEffets);
    }
    void TearDown() override
    {
        LibereHandle(&p.paramEffets);
        gGeometrieTablatureAssociee = nullptr;
    }
    ParamEffet& Effet(int k) { return reinterpret_cast<ParamEffet*>(*p.paramEffets)[k]; }
    void Grace(int k, int slot, uint8_t apres, int8_t decalage, uint8_t accord = 0)
    {
        GraceNote& g = Effet(k).graceNotes[slot];
        g.utilisee = 1;
        g.sorte = apres;
        g.decalage = decalage;
        g.alteration = 2;
        g.octet5 = 1;
        g.octet7 = accord;
    }
    Portee p{};
    Portee* pp = &p;
    PorteeHandle staff = &pp;
};

// Two diatonic steps above the clef's reference note stand one interline above the bottom line.
TEST_F(GracePositionTest, GraceStepsCountFromTheClefsReferenceNote)
{
    const int r = CvtTempsEnNoteDeBase(staff, 0);
    ASSERT_GE(r, 0);
    const int reference = (r / 12) * 7 + DemiTon2NoteStd[r % 12];
    int hauteur = r;
    while ((hauteur / 12) * 7 + DemiTon2NoteStd[hauteur % 12] < reference + 2) hauteur++;
    Signe s{};
    s.hauteur = int8_t(hauteur);
    uint8_t drapeaux = 0xFF;
    EXPECT_EQ(200 - 12, Note2EcrGraceNotes(staff, 0, 0, &s, &drapeaux));
    EXPECT_EQ(2, drapeaux);
    EXPECT_EQ(200 - 12, LastYGrace);
    s.hauteur = int8_t(r);
    EXPECT_EQ(200, Note2EcrGraceNotes(staff, 0, 0, &s, nullptr));
    // A written flat spells C sharp as D flat, on D's step.
    Signe d{};
    d.hauteur = 62;
    const short yD = Note2EcrGraceNotes(staff, 0, 0, &d, nullptr);
    Signe reB{};
    reB.hauteur = 61;
    reB.orthographe = 3;
    EXPECT_EQ(yD, Note2EcrGraceNotes(staff, 0, 0, &reB, &drapeaux));
    EXPECT_EQ(3, drapeaux & 7);
}

// A note on string 3 with 7-pixel strings starts its up stem 3.5 pixels above the string, truncated.
TEST_F(GracePositionTest, TablatureStemsStartBetweenStrings)
{
    gGeometrieTablatureAssociee = [](PorteeHandle, const Signe*, float* base, float* ecart, int16_t* corde) {
        *base = 40;
        *ecart = 7;
        *corde = 3;
        return true;
    };
    Signe s{};
    uint8_t drapeaux = 0;
    EXPECT_EQ(short(100 + 40 + 21 - 3.5f), Note2EcrTablatureAssociee(staff, 0, 0, &s, &drapeaux));
    EXPECT_EQ(2, drapeaux);
    s.flags = 0x2000;
    EXPECT_EQ(short(100 + 40 + 21 + 3.5f), Note2EcrTablatureAssociee(staff, 0, 0, &s, &drapeaux));
}

TEST_F(GracePositionTest, SlotsAreReadIntoBeforeAndAfterLists)
{
    TabGraceNote avant[kNbGraceNotes], apres[kNbGraceNotes];
    int16_t nbAvant = -1, nbApres = -1;
    // All ten slots present, alternating before and after.
    for (int k = 0; k < kNbGraceNotes; k++) Grace(0, k, uint8_t(k % 2), int8_t(k - 5), uint8_t(k == 2));
    EXPECT_EQ(1, CalculeTabGraceNotes(staff, 0, &nbAvant, &nbApres, avant, apres));
    EXPECT_EQ(5, nbAvant);
    EXPECT_EQ(5, nbApres);
    EXPECT_EQ(2, avant[1].indexSlot);
    EXPECT_EQ(-3, avant[1].intervalle);
    EXPECT_EQ(1, avant[1].accord);
    EXPECT_EQ(1, avant[1].decalage);
    EXPECT_EQ(9, apres[4].indexSlot);
    // The list ends at the first empty slot.
    Effet(0).graceNotes[3].utilisee = 0;
    EXPECT_EQ(1, CalculeTabGraceNotes(staff, 0, &nbAvant, &nbApres, avant, apres));
    EXPECT_EQ(2, nbAvant);
    EXPECT_EQ(1, nbApres);
    // Only after the note.
    Grace(1, 0, 1, 2);
    EXPECT_EQ(1, CalculeTabGraceNotes(staff, 1, &nbAvant, &nbApres, avant, apres));
    EXPECT_EQ(0, nbAvant);
    EXPECT_EQ(1, nbApres);
    // Level stem ends (the byte after the value) hide nothing.
    Effet(1).octets[1] = 1;
    EXPECT_EQ(1, CalculeTabGraceNotes(staff, 1, &nbAvant, &nbApres, avant, apres));
    // Hidden, none, or no such record: 0 and the counts untouched.
    Effet(1).graceCachees = 1;
    nbAvant = nbApres = 7;
    EXPECT_EQ(0, CalculeTabGraceNotes(staff, 1, &nbAvant, &nbApres, avant, apres));
    EXPECT_EQ(7, nbAvant);
    std::memset(Effet(0).graceNotes, 0, sizeof Effet(0).graceNotes);
    EXPECT_EQ(0, CalculeTabGraceNotes(staff, 0, &nbAvant, &nbApres, avant, apres));
    nbAvant = 7;
    for (int16_t k : {-1, 2, 32767}) EXPECT_EQ(0, CalculeTabGraceNotes(staff, k, &nbAvant, &nbApres, avant, apres)) << k;
    Effet(0).libre = 1;
    EXPECT_EQ(0, CalculeTabGraceNotes(staff, 0, &nbAvant, &nbApres, avant, apres));
    EXPECT_EQ(7, nbAvant);
}

}  // namespace
