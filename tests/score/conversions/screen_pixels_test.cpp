// Screen pixels and window positions of times and measures, on the small score of the conversion
// tests (layout in tests/score/conversion_fixture.h), against values computed by hand.
#include "score/conversions/screen_pixels.h"
#include "score/conversions/time_conversions.h"
#include "platform/graphics/zoom.h"
#include "score/saturation.h"
#include "tests/score/conversion_fixture.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace {
TEST_F(ConversionTest, NominalPixels)
{
    EXPECT_EQ(40, CvtDureeEnPixelEcran(score, 40320));
    EXPECT_EQ(1, CvtDureeEnPixelEcran(score, 504));  // half a pixel rounds away from zero
    EXPECT_EQ(0, CvtDureeEnPixelEcran(score, 503));
    EXPECT_EQ(160, CvtDureeEnPixelEcran(nullptr, 161280));
    EXPECT_EQ(40320, CvtPixelEcranEnDuree(score, 40));
    EXPECT_EQ(INT32_MAX, CvtPixelEcranEnDuree(score, INT32_MAX));  // held, not wrapped
    SetDpiDest(144);
    EXPECT_EQ(80, CvtDureeEnPixelEcran(score, 40320));
    EXPECT_EQ(40320, CvtPixelEcranEnDuree(score, 80));
}

// The nominal width rounds as the library's roundf would, halves away from zero, at every
// resolution: exact halves, either side of them, negative durations and the 32-bit ends.
TEST_F(ConversionTest, NominalPixelsRoundAsTheLibraryDoes)
{
    std::vector<int32_t> durations = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MAX / 3, -(INT32_MAX / 7)};
    for (int32_t k = -40; k <= 40; k++)
        for (int32_t d : {-1, 0, 1}) durations.push_back(504 * (2 * k + 1) + d);
    std::srand(1008);
    for (int k = 0; k < 2000; k++) durations.push_back(std::rand() - RAND_MAX / 2);
    const short before = GetDpiDest();
    for (short dpi : {72, 144, 300, 7, 1200}) {
        SetDpiDest(dpi);
        for (int32_t d : durations) {
            const float v = float(Zoom(d)) * (1.0f / 1008.0f);
            ASSERT_EQ(ArrondiEn32f(v), CvtDureeEnPixelEcran(score, d)) << dpi << " " << d;
        }
    }
    SetDpiDest(before);
}

TEST_F(ConversionTest, TimesAndMeasuresOnTheScreen)
{
    // x of a time: bar line + left part + the nominal pixels at the measure's scale, toward zero
    // (40 pixels at 999.999 are 39).
    struct Cas {
        int32_t temps;
        int32_t x;
    };
    const Cas cas[] = {
        {0, 16},
        {40320, 16 + 39},
        {161279, 200},            // one unit before measure 1 counts in it
        {161280, 200},            // measure 1: 176 + 24
        {174720, 200 + 12},       // 13 nominal pixels
        {282240, 336},            // measure 2: 320 + 16
        {302400, 336 + 18},       // 20 pixels at 933.332
        {403200, 16 + 336 + 111},  // the end: one margin after the clef past the last measure
        {443520, 56 + 336 + 111},  // a quarter into the first virtual measure
    };
    for (const Cas& c : cas) EXPECT_EQ(c.x, CvtTempsEnPixelEcran(score, c.temps)) << c.temps;

    const int32_t barres[] = {0, 176, 320, 456, 456 + 136};  // virtual measures: 120 + 16 wide
    for (int m = 0; m < 5; m++) EXPECT_EQ(barres[m], CvtMesureEnPixelEcranDebutMesure(score, m)) << m;
    EXPECT_EQ(0, CvtMesureEnPixelEcranDebutMesure(score, -4));
    EXPECT_EQ(200, CvtMesureEnPixelEcran(score, 1));
    EXPECT_EQ(456 + 16, CvtMesureEnPixelEcran(score, 3));
    EXPECT_EQ(144, CvtMesureEnTaillePixelEcran(score, 1));
    EXPECT_EQ(120 + 16, CvtMesureEnTaillePixelEcran(score, 6));

    EXPECT_EQ(176, CalculeDebutVis(score, 161280));  // a measure's start: its bar line
    EXPECT_EQ(200, CalculeDebutVis(score, 161281));

    // Inside a measure: its usable width for exactly its length (not for the last measure).
    EXPECT_EQ(120, CvtDureeEnPixelEcranDansMesure(score, 120960, 1));
    EXPECT_EQ(111, CvtDureeEnPixelEcranDansMesure(score, 120960, 2));
    EXPECT_EQ(39, CvtDureeEnPixelEcranDansMesure(score, 40320, 1));
    EXPECT_EQ(40, CvtDureeEnPixelEcranDansMesure(score, 40320, 7));
    EXPECT_EQ(40, CvtDureeEnPixelEcranDansMesure(score, 40320, -1));
}

TEST_F(ConversionTest, ProportionalPlacementSpreadsATimeOverItsMeasure)
{
    // The filler rest, a third into measure 1: 176 + 144 / 3, bar line to bar line.
    EXPECT_EQ(224, CvtPosTempsEnPixelEcranProportionnel(score, 201600, 0));
    EXPECT_EQ(239, CvtPosTempsEnPixelEcranProportionnel(score, 201600, 1));  // exact: note spacing
    EXPECT_EQ(55, CvtPosTempsEnPixelEcranProportionnel(score, 40320, 0));    // measure 0: exact
    (*score)->mesureMarquee = 1;
    EXPECT_EQ(239, CvtPosTempsEnPixelEcranProportionnel(score, 201600, 0));
}

TEST_F(ConversionTest, MarginsAndWidthsOfMeasures)
{
    (*(*score)->tabEltMesure)[1].largeurCle = 6;
    (*(*score)->tabEltMesure)[1].partieGauche = 30;
    struct Cas {
        short (*f)(PartitionHandle, int32_t);
        int32_t dedans;  // of measure 1
        int32_t dehors;  // of measure 3 and of measure -1
    };
    const Cas cas[] = {
        {CvtMesureEnMargeGaucheMesureEcran, 30, 0}, {CalculeMargeDebutMesureEcran, 30, 16},
        {CalculeMargeEcranApresCle, 24, 16},        {CvtMesureEnMargeDroiteMesureEcran, 0, 0},
        {CalculeMargeFinMesureEcran, 0, 0},         {CvtMesureEnTailleEcranClePixel, 6, 0},
    };
    for (size_t k = 0; k < std::size(cas); k++) {
        EXPECT_EQ(cas[k].dedans, cas[k].f(score, 1)) << k;
        EXPECT_EQ(cas[k].dehors, cas[k].f(score, 3)) << k;
        EXPECT_EQ(cas[k].dehors, cas[k].f(score, -1)) << k;
    }
    EXPECT_EQ(8, CalculeMargeFinMesureEcran(score, 2));
    EXPECT_EQ(112, CvtMesureEnTailleUtileMesureEcran(score, 9));  // past the end: the last
    EXPECT_EQ(0, CvtMesureEnTailleUtileMesureEcran(score, -1));
    // A width past 16 bits is held, not wrapped.
    (*(*score)->tabEltMesure)[1].largeurNotes = 70000;
    EXPECT_EQ(32767, CvtMesureEnTailleUtileMesureEcran(score, 1));
    (*(*score)->tabEltMesure)[1].largeur = -70000;
    EXPECT_EQ(-32768, CvtMesureEnTaillePixelEcran(score, 1));
    // No table: the defaults.
    PartitionHandle vide = NewPartition(nullptr);
    DisposeTabEltMesure(vide);
    (*vide)->verrouCalculTabElt = 1;  // and none made on the way
    EXPECT_EQ(0, CvtTempsEnPixelEcran(vide, 40320));
    EXPECT_EQ(0, CvtMesureEnPixelEcranDebutMesure(vide, 2));
    EXPECT_EQ(16, CalculeMargeDebutMesureEcran(vide, 0));
    EXPECT_EQ(0, CvtMesureEnTailleUtileMesureEcran(vide, 0));
    DisposePartition(vide);
}

TEST_F(ConversionTest, TheEngraverPlacesTimesWhenItCan)
{
    gScoreUpcalls.engraverCvtTempsEnPixelEcran = [](PartitionHandle, int32_t t) -> int32_t {
        return t < 200000 ? t / 1000 : -1;
    };
    EXPECT_EQ(55, CvtTempsEnPixelEcran(score, 40320));  // the engraver is off
    (*score)->modeEngraver = 1;
    EXPECT_EQ(40, CvtTempsEnPixelEcran(score, 40320));
    EXPECT_EQ(336, CvtTempsEnPixelEcran(score, 282240));  // it has no answer: the table's
}

TEST_F(ConversionTest, WindowPositions)
{
    DialogPartition doc = {};
    doc.partitionEditee = score;
    doc.aireAffichage.left = 30;
    (*score)->retraitGauche = 5;
    const uint8_t grandRetrait = pref.grandRetraitGauche;
    pref.grandRetraitGauche = 0;
    // x - scroll (0 here) + the music area's left + the gutter + the score's left indent.
    EXPECT_EQ(100 + 30 + 12 + 5, CvtPixelEnPosEcr(&doc, 100));
    pref.grandRetraitGauche = 1;
    EXPECT_EQ(100 + 30 + 24 + 5, CvtPixelEnPosEcr(&doc, 100));
    pref.grandRetraitGauche = 0;
    EXPECT_EQ(200 + 47, CvtTempsEnPosEcr(&doc, 161280));
    EXPECT_EQ(176 + 47, CvtMesureEnPosEcrDebutMesure(&doc, 1));
    EXPECT_EQ(200 + 47, CvtMesureEnPosEcr(&doc, 1));
    gScoreUpcalls.engraverCvtPosTempsEnPosColEcr = [](PartitionHandle, int32_t) -> int32_t { return 9; };
    (*score)->modeEngraver = 1;
    EXPECT_EQ(9, CvtTempsEnPosEcr(&doc, 161280));  // the engraver's answer as it is
    (*score)->modeEngraver = 0;
    // In page display the score pixel is the window position.
    gScoreUpcalls.isModePagePartition = [](PartitionHandle) { return true; };
    EXPECT_EQ(100, CvtPixelEnPosEcr(&doc, 100));
    pref.grandRetraitGauche = grandRetrait;
}
}  // namespace
