// Displayed stem lengths and beam-line ends, on a group of four beamed eighths whose ribbon
// geometry is known: heads at ribbon x 16, 36, 56 and 76, 8 pixels wide; the staff type places a
// note at y = 200 - pitch; standard stems 30 pixels long.
#include "score/stems.h"
#include "tests/score/conversion_fixture.h"

#include <vector>

namespace {
class StemsTest : public ConversionTest {
protected:
    void SetUp() override
    {
        ConversionTest::SetUp();
        gScoreUpcalls.getTailleRubanTigeNote = [](PorteeHandle, const Signe*, int32_t) -> short { return 30; };
        gScoreUpcalls.getNbBarresSelonDureeNote = [](int32_t, uint8_t) -> short { return gBarres; };
        gBarres = 1;
        (*staff)->vecteurs.note2Ruban = [](PorteeHandle, int32_t, int32_t, Signe* s, uint8_t*) -> short {
            return short(s != nullptr ? 200 - s->hauteur : 0);
        };
        (*staff)->ruban.largeurTeteRuban = 8;
        (*staff)->ruban.interligneRuban = 8.0f;
        (*staff)->affichage.penteMaxBarres = 100;
        (*staff)->affichage.epaisseurBarre = 12;
        (*staff)->affichage.ecartBarres = 6;
    }

    // Four eighths, beamed to each other, then a quarter on its own.
    void Groupe(uint16_t tige, const std::vector<int8_t>& hauteurs = {60, 64, 62, 67})
    {
        std::vector<Signe> s;
        for (size_t k = 0; k < hauteurs.size(); k++) {
            Signe n = Note(hauteurs[k], kDureeNoire / 2);
            n.flags = uint16_t(tige | (k + 1 < hauteurs.size() ? 0x4000 : 0));
            s.push_back(n);
        }
        s.push_back(Note(72, kDureeNoire));
        FillSigns(staff, s);
        ClrTurboCvtTempsEnIndexNote(staff, 0);
    }

    static short gBarres;
};
short StemsTest::gBarres = 1;

TEST_F(StemsTest, StemsUpReachTheBeamAboveTheGroup)
{
    Groupe(0);
    // Stem ends (x after the head, y 30 above it): (24, 110) and (84, 103). The second note's
    // tip, 106, lies 3 below the line at its x (109): the beam rises by 3.
    int32_t y1 = 110, y2 = 103;
    CalculeExtremiteAccroche(nullptr, staff, 0, 3, 24, &y1, 84, &y2);
    EXPECT_EQ(107, y1);
    EXPECT_EQ(100, y2);
    // The beam at each note's stem (x + 16 for a stem up) against the note at 200 - pitch.
    const short longueurs[] = {140 - 107, 136 - 104, 138 - 102, 133 - 100};
    for (int i = 0; i < 4; i++) EXPECT_EQ(longueurs[i], GetTailleAfficheeTigeNote(staff, i)) << i;
    EXPECT_EQ(30, GetTailleAfficheeTigeNote(staff, 4));  // not under a beam
    EXPECT_EQ(0, GetTailleAfficheeTigeNote(staff, 5));
    EXPECT_EQ(0, GetTailleAfficheeTigeNote(staff, -1));
}

TEST_F(StemsTest, StemsDownReachTheBeamBelowTheGroup)
{
    Groupe(0x2000);
    // Stem ends (x at the head, y 30 below it): (16, 170) and (76, 163); the third note's tip,
    // 168, lies 2 below the line at its x (166).
    int32_t y1 = 170, y2 = 163;
    CalculeExtremiteAccroche(nullptr, staff, 0, 3, 16, &y1, 76, &y2);
    EXPECT_EQ(172, y1);
    EXPECT_EQ(165, y2);
}

TEST_F(StemsTest, TheSlopeLimitAndTheBeamCount)
{
    Groupe(0);
    struct Cas {
        int8_t pente;
        short barres;
        int32_t y1, y2;
    };
    const Cas cas[] = {
        {0, 1, 103, 103},            // horizontal at the higher end; no stem then reaches past it
        {12, 1, 107, 100},           // limit 8 × 5 × 12 / 50 = 9: the slope of 7 stays
        {3, 1, 105, 103},            // limit 8 × 5 × 3 / 50 = 2
        {100, 3, 107 - 5, 100 - 5},  // a third beam: a quarter of the zoomed 12 + 6, 4.5, rounded up
    };
    for (const Cas& c : cas) {
        (*staff)->affichage.penteMaxBarres = c.pente;
        gBarres = c.barres;
        int32_t y1 = 110, y2 = 103;
        CalculeExtremiteAccroche(nullptr, staff, 0, 3, 24, &y1, 84, &y2);
        EXPECT_EQ(c.y1, y1) << int(c.pente) << " " << c.barres;
        EXPECT_EQ(c.y2, y2) << int(c.pente) << " " << c.barres;
    }
    // Two notes: no inner stem, only the limit moves the ends.
    (*staff)->affichage.penteMaxBarres = 0;
    gBarres = 1;
    int32_t y1 = 140, y2 = 100;
    CalculeExtremiteAccroche(nullptr, staff, 0, 1, 24, &y1, 44, &y2);
    EXPECT_EQ(100, y1);
    EXPECT_EQ(100, y2);
    // Ends at one x: every height is y1, and the second note's tip (106) lies 14 above it.
    (*staff)->affichage.penteMaxBarres = 100;
    y1 = 120, y2 = 90;
    CalculeExtremiteAccroche(nullptr, staff, 0, 3, 24, &y1, 24, &y2);
    EXPECT_EQ(120 - 14, y1);
    EXPECT_EQ(90 - 14, y2);
}

TEST_F(StemsTest, AGroupIsFoundFromAnyOfItsNotes)
{
    Groupe(0, {60, 60, 60, 60});  // a flat beam 30 above every note
    for (int i = 0; i < 4; i++) EXPECT_EQ(30, GetTailleAfficheeTigeNote(staff, i)) << i;
    // Ranges outside the staff are refused.
    int32_t y1 = 1, y2 = 2;
    CalculeExtremiteAccroche(nullptr, staff, 3, 1, 0, &y1, 10, &y2);
    CalculeExtremiteAccroche(nullptr, staff, 0, 9, 0, &y1, 10, &y2);
    EXPECT_EQ(1, y1);
    EXPECT_EQ(2, y2);
}
}  // namespace
