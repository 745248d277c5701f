// Stem lengths and automatic stem directions on a standard staff (G clef) whose ribbon geometry
// is fixed: bottom line at ribbon y 100, interline 8, so that a head's distance from the middle
// line in half-spaces is its diatonic step less 34 (B4, pitch 71, on the middle line); and the
// horizontal line drawing, checked row by row in an offscreen.
#include "notation/layout/graphic_mode.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/staff_types.h"
#include "notation/staves/stem_direction.h"
#include "notation/staves/stem_lengths.h"
#include "platform/files/preferences.h"
#include "platform/graphics/palette.h"
#include "score/conversions/sign_conversions.h"
#include "score/score_hooks.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/score/score_fixture.h"
#include "tests/support/image_compare.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <vector>

namespace {

constexpr uint16_t kBas = 0x2000;

class StemsTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        SetDpiDest(72);
        score = NewPartition(nullptr);
        ASSERT_NE(nullptr, score);
        staff = NewPortee(score, kPorteeSolfege);
        ASSERT_NE(nullptr, staff);
        InitPorteeSolfege(staff);
        (*staff)->ruban.aireRubanHaut = 0;
        (*staff)->ruban.decalageHaut = 100;
        (*staff)->ruban.interligneRuban = 8.0f;
        (*staff)->miseEnPage.interligneEcran = 10.0f;
        GetDefautModeGraphique(&GModeGraphique);
        inDrawGrace = 0;
    }
    void TearDown() override
    {
        gCrochetsSensTige = {};
        inDrawGrace = 0;
        DisposePartition(score);
        ScoreTest::TearDown();
    }

    // Eighths (or the given durations), each beamed to the next when `beamed`.
    void Notes(const std::vector<int8_t>& pitches, uint16_t flags, bool beamed, std::vector<int32_t> durees = {})
    {
        std::vector<Signe> s;
        for (size_t k = 0; k < pitches.size(); k++) {
            Signe n = Note(pitches[k], durees.empty() ? kDureeNoire / 2 : durees[k]);
            n.flags = uint16_t(flags | (beamed && k + 1 < pitches.size() ? kFlagAccroche : 0));
            s.push_back(n);
        }
        FillSigns(staff, s);
        ClrTurboCvtTempsEnIndexNote(staff, 0);
    }
    Signe& S(int32_t k) { return (*(*staff)->signes)[k]; }
    bool Down(int32_t k) { return (S(k).flags & kBas) != 0; }

    PartitionHandle score = nullptr;
    PorteeHandle staff = nullptr;
};

TEST_F(StemsTest, HeadsReadTheirDistanceFromTheMiddleLine)
{
    Notes({71, 88, 57, 72}, 0, false);
    const int expected[] = {0, 10, -8, 1};
    for (int k = 0; k < 4; k++) EXPECT_EQ(expected[k], EcartMilieuPortee(staff, S(k), k)) << k;
}

// A stem on the far side of the middle line reaches it; its own length and the grace notes keep
// what they ask for.
TEST_F(StemsTest, StandardStemLengths)
{
    struct Case {
        int8_t pitch;
        bool down;
        int8_t own;
        uint8_t percent;
        short sansAllonge;
        uint8_t grace;
        short style;  // the engraving style's adjustment
        short expected;
    } cases[] = {
        {88, true, 0, 100, 0, 0, 0, 31},  // five spaces above the middle line, stem down
        {88, false, 0, 100, 0, 0, 0, 21}, // the same stem up
        {71, true, 0, 100, 0, 0, 0, 21},  // on the middle line
        {57, false, 0, 100, 0, 0, 0, 24}, // four spaces below, stem up: 8 * 310 / 100
        {57, true, 0, 100, 0, 0, 0, 21},
        {88, true, 0, 50, 0, 0, 0, 62},   // a half-size note needs twice the units
        {88, true, 0, 0, 0, 0, 0, 31},    // a hidden head is measured at full size
        {88, true, 0, 100, 1, 0, 0, 21},  // without lengthening
        {88, true, 0, 100, 0, 1, 0, 21},  // a grace note
        {88, true, 40, 100, 0, 1, 0, 40}, // its own length, even as a grace note
        {88, true, -7, 100, 0, 0, 0, -7},
        {71, true, 0, 100, 0, 0, 5, 26},  // the style lengthens the default
        {88, true, 0, 100, 0, 0, 15, 36}, // ... and the default beats a shorter reach
    };
    for (const Case& c : cases) {
        Notes({c.pitch}, c.down ? kBas : 0, false);
        S(0).longueurTige = c.percent;
        S(0).miseEnPage1[2] = uint8_t(c.own);
        inDrawGrace = c.grace;
        MotGraphique(GModeGraphique, 28) = c.style;
        EXPECT_EQ(c.expected, GetTailleStdTigeNote(staff, &S(0), 0, c.sansAllonge))
            << int(c.pitch) << " down " << c.down << " own " << int(c.own) << " percent " << int(c.percent);
    }
    inDrawGrace = 0;
    MotGraphique(GModeGraphique, 28) = 0;
    Notes({88}, kBas, false);
    for (int32_t outside : {-1, 1, 1000}) EXPECT_EQ(21, GetTailleStdTigeNote(staff, &S(0), outside, 0)) << outside;
}

// Beamed notes reaching the middle line lean one unit toward their neighbours.
TEST_F(StemsTest, BeamedNeighboursAdjustTheReach)
{
    Notes({88, 86, 88}, kBas, true);
    EXPECT_EQ(30, GetTailleStdTigeNote(staff, &S(0), 0, 0));  // 31, the next one lower
    EXPECT_EQ(27 + 1 + 1, GetTailleStdTigeNote(staff, &S(1), 1, 0));  // higher next, lower than the previous
    EXPECT_EQ(31 - 1, GetTailleStdTigeNote(staff, &S(2), 2, 0));  // higher than the previous
    // Up-stems below the staff: the adjustment turns round.
    Notes({53, 57}, 0, true);  // e = -10 and -8
    EXPECT_EQ(31 - 1, GetTailleStdTigeNote(staff, &S(0), 0, 0));
    EXPECT_EQ(24 + 1, GetTailleStdTigeNote(staff, &S(1), 1, 0));
}

TEST_F(StemsTest, StemLengthsInPixels)
{
    Notes({88, 71}, kBas, false);
    EXPECT_EQ(50, GetTailleEcranTigeNote(staff, &S(0), 0, 0));  // 31 units at an interline of 10
    EXPECT_EQ(33, GetTailleEcranTigeNote(staff, &S(0), 0, 1));
    EXPECT_EQ(40, GetTailleRubanTigeNote(staff, &S(0), 0));    // at a ribbon interline of 8
    S(1).longueurTige = 50;
    EXPECT_EQ(16, GetTailleEcranTigeNote(staff, &S(1), 1, 0));  // 21 units at half size
    EXPECT_EQ(31, GetTailleTigeFnEcran(staff, 50));
    (*staff)->miseEnPage.interligneEcran = 0.0f;
    EXPECT_EQ(0, GetTailleTigeFnEcran(staff, 50));
}

TEST_F(StemsTest, BeamGroupsTakeTheirDirectionFromTheHeads)
{
    // Heads 3 and 1 half-spaces above the middle line, 2 and 5 below: the sum -3 turns stems up.
    Notes({76, 72, 69, 62}, kBas, true);
    RecalculeSensTigesAutomatiqueZone(staff, 0, 4);
    for (int k = 0; k < 4; k++) EXPECT_FALSE(Down(k)) << k;
    // A lone note on the middle line: the sum 0 turns it down.
    Notes({71}, 0, false);
    RecalculeSensTigesAutomatiqueZone(staff, 0, 1);
    EXPECT_TRUE(Down(0));
    // Two groups decide apart.
    Notes({84, 86, 60, 62}, 0, false);
    S(0).flags |= kFlagAccroche;
    S(2).flags |= kFlagAccroche;
    RecalculeSensTigesAutomatiqueZone(staff, 0, 4);
    EXPECT_TRUE(Down(0) && Down(1));
    EXPECT_FALSE(Down(2) || Down(3));
}

TEST_F(StemsTest, StaffModeAndForcedSignsOverrideTheHeads)
{
    (*staff)->fichier.modeTige = 2;
    Notes({88, 91, 84}, kBas, true);
    RecalculeSensTigesAutomatiqueZone(staff, 0, 3);
    for (int k = 0; k < 3; k++) EXPECT_FALSE(Down(k)) << k;
    (*staff)->fichier.modeTige = 0;
    // Low heads would go up; the second note asks for down and keeps its own flag.
    Notes({60, 62, 64}, 0, true);
    S(1).miseEnPage1[3] = kSensTigeBas;
    RecalculeSensTigesAutomatiqueZone(staff, 0, 3);
    EXPECT_TRUE(Down(0));
    EXPECT_FALSE(Down(1));
    EXPECT_TRUE(Down(2));
}

TEST_F(StemsTest, TwoVoicesOfAChordTakeOppositeStems)
{
    // A chord of a half (the other voice) and a quarter, which leads: the upper voice takes the
    // stem up, the lower one the stem down, whichever leads.
    Notes({60, 84}, 0, false, {2 * kDureeNoire, kDureeNoire});
    S(0).flags |= kFlagAccord;
    RecalculeSensTigesAutomatiqueZone(staff, 0, 2);
    EXPECT_TRUE(Down(0));
    EXPECT_FALSE(Down(1));
    Notes({84, 60}, 0, false, {2 * kDureeNoire, kDureeNoire});
    S(0).flags |= kFlagAccord;
    RecalculeSensTigesAutomatiqueZone(staff, 0, 2);
    EXPECT_FALSE(Down(0));
    EXPECT_TRUE(Down(1));
    // The lower voice leading, forced up: the other voice goes down.
    Notes({84, 60}, 0, false, {2 * kDureeNoire, kDureeNoire});
    S(0).flags |= kFlagAccord;
    S(1).miseEnPage1[3] = kSensTigeHaut;
    RecalculeSensTigesAutomatiqueZone(staff, 0, 2);
    EXPECT_TRUE(Down(0));
    EXPECT_FALSE(Down(1));
}

int gSlurs = 0;
std::vector<int32_t> gOrnaments;

TEST_F(StemsTest, ChangedStemsTurnTheirOrnamentsAndSlursFollow)
{
    gSlurs = 0;
    gOrnaments.clear();
    gCrochetsSensTige.ajusteCouleRange = [](PorteeHandle, int32_t, int32_t, short) { gSlurs++; };
    gCrochetsSensTige.muteOrnementsSelonSensTigeNote = [](PorteeHandle, int32_t k) { gOrnaments.push_back(k); };
    Notes({88, 60, 91}, kBas, false);
    RecalculeSensTigesAutomatiqueZone(staff, 0, 3);
    EXPECT_EQ(std::vector<int32_t>{1}, gOrnaments);
    EXPECT_EQ(1, gSlurs);
    // An empty range only places the slurs.
    RecalculeSensTigesAutomatiqueZone(staff, 2, 2);
    EXPECT_EQ(2, gSlurs);
    EXPECT_EQ(1u, gOrnaments.size());
}

TEST_F(StemsTest, SelectionOfMarkedSignsRecomputesThemAlone)
{
    Notes({88, 91, 60}, 0, false);
    S(1).flags |= 0x40;
    (*score)->selectionMarques = 1;
    RecalculeSensTigeAccrocheEtCouleSelection(score);
    EXPECT_FALSE(Down(0));
    EXPECT_TRUE(Down(1));
    (*score)->selectionMarques = 0;
    RecalculeSensTigeAccrocheEtCouleSelection(score);
    EXPECT_TRUE(Down(0));
    EXPECT_FALSE(Down(2));
}

// Horizontal lines drawn in an offscreen, read back row by row.
class LineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetGWorld(&before_, &device_);
        ASSERT_EQ(noErr, NewGWorld(&sheet_, 32, &bounds_, nullptr, nullptr, 0));
        SetGWorld(sheet_, nullptr);
        EraseRect(&bounds_);
        smooth_ = pref.renduLisse;
    }
    void TearDown() override
    {
        pref.renduLisse = smooth_;
        SetGWorld(before_, device_);
        DisposeGWorld(sheet_);
    }
    // The grey level (0 black .. 255 white) of column 10 of each row.
    std::vector<int> Column()
    {
        TestImage im = ImageOfPixMap(GetGWorldPixMap(sheet_));
        std::vector<int> r;
        for (int y = 0; y < im.height; y++) r.push_back(int((im.at(10, y) >> 8) & 0xFF));
        return r;
    }
    Rect bounds_ = {0, 0, 20, 40};
    GWorldPtr sheet_ = nullptr;
    CGrafPtr before_ = nullptr;
    GDHandle device_ = nullptr;
    uint8_t smooth_ = 0;
    Portee p_{};
    Portee* pp_ = &p_;
};

TEST_F(LineTest, GammaTableDropsFaintCoverage)
{
    const float* g = GetGammaLine();
    EXPECT_FLOAT_EQ(0.0f, g[0]);
    EXPECT_FLOAT_EQ(1.0f, g[255]);
    EXPECT_EQ(0.0f, g[19]);  // (19/255)^0.9 < 0.1
    EXPECT_GT(g[20], 0.1f);
    for (int i = 21; i < 256; i++) EXPECT_GT(g[i], g[i - 1]) << i;
}

TEST_F(LineTest, WithoutSmoothingALineIsWholePixels)
{
    pref.renduLisse = 0;
    ForeColor(blackColor);
    TraceLigneHorizontale(nullptr, 5, 10.4f, 20, 0.5f, 7.0f, 255);
    std::vector<int> c = Column();
    for (int y = 0; y < 20; y++) EXPECT_EQ(y == 10 ? 0 : 255, c[size_t(y)]) << y;
    TestImage im = ImageOfPixMap(GetGWorldPixMap(sheet_));
    EXPECT_EQ(0xFFu, im.at(4, 10) & 0xFF);
    EXPECT_EQ(0u, im.at(24, 10) & 0xFF);   // 20 pixels from x 5
    EXPECT_EQ(0xFFu, im.at(25, 10) & 0xFF);
}

TEST_F(LineTest, SmoothLinesBlendTheirPartRows)
{
    pref.renduLisse = 1;
    const float* g = GetGammaLine();
    // 2.3 pixels from y 10.4 (a line of no staff keeps the fraction): rows 10, 11 and 12.
    TraceLigneHorizontale(nullptr, 5, 10.4f, 20, 2.3f, 5.5f, 255);
    std::vector<int> c = Column();
    EXPECT_NEAR(255 * (1 - g[153]), c[10], 2);
    EXPECT_EQ(0, c[11]);
    EXPECT_NEAR(255 * (1 - g[178]), c[12], 2);
    EXPECT_EQ(255, c[9]);
    EXPECT_EQ(255, c[13]);
}

TEST_F(LineTest, SmoothThinLinesAndWholePixelInterlines)
{
    pref.renduLisse = 1;
    const float* g = GetGammaLine();
    struct Case {
        float y;
        float thickness;
        float interline;
        PorteeHandle staff;
        std::vector<std::pair<int, float>> rows;  // row and the blend expected
    };
    PorteeHandle s = &pp_;
    const Case cases[] = {
        {4.0f, 0.5f, 5.5f, s, {{4, 0.5f}}},                       // one row at half strength
        {4.5f, 0.5f, 5.5f, nullptr, {{4, 0.5f * g[127]}, {5, 0.5f * g[127]}}},
        {4.4f, 1.0f, 7.0f, s, {{4, 1.0f}}},                       // a staff's line: rounded to a whole pixel
        {4.4f, 1.0f, 6.1f, s, {{4, 1.0f}}},
        {4.6f, 1.0f, 5.5f, s, {{5, 1.0f}}},                       // at any interline
        {4.5f, 0.5f, 5.3f, s, {{5, 0.5f}}},
        {4.4f, 2.3f, 5.5f, s, {{4, 1.0f}, {5, 1.0f}, {6, g[76]}}},  // its thickness kept exact
        {4.4f, 1.0f, 7.0f, nullptr, {{4, g[153]}, {5, g[102]}}},  // no staff: never rounded
    };
    for (const Case& k : cases) {
        EraseRect(&bounds_);
        TraceLigneHorizontale(k.staff, 5, k.y, 20, k.thickness, k.interline, 255);
        std::vector<int> c = Column();
        for (int y = 0; y < 20; y++) {
            float b = 0.0f;
            for (auto [row, blend] : k.rows)
                if (row == y) b = blend;
            EXPECT_NEAR(255 * (1 - b), c[size_t(y)], 2) << "y " << k.y << " t " << k.thickness << " i "
                                                        << k.interline << " row " << y;
        }
    }
}

// A staff at an interline of no whole pixels (4.6, a small staff on a 72 dpi page), its lines
// 0.75 pixel thick: every line is one row of the same grey, none blended over two rows.
TEST_F(LineTest, StaffLinesAtAFractionalInterlineStandOnWholeRows)
{
    pref.renduLisse = 1;
    const float interligne = 4.6f;
    for (int k = 0; k < 5; k++) TraceLigneHorizontale(&pp_, 5, 0.6f + float(k) * interligne, 30, 0.75f, interligne, 255);
    EXPECT_EQ(noErr, QDWritePortPNG(sheet_, (TestImageFolder() + "staff_lines_fractional_interline.png").c_str()));
    const std::vector<int> c = Column();
    std::vector<int> rows;
    for (int y = 0; y < int(c.size()); y++)
        if (c[size_t(y)] != 255) {
            rows.push_back(y);
            EXPECT_NEAR(255 * (1 - 0.75f), c[size_t(y)], 2) << "row " << y;
        }
    EXPECT_EQ((std::vector<int>{1, 5, 10, 14, 19}), rows);
}

TEST_F(LineTest, TheForegroundIsPutBackAndGreyedStavesDrawGrey)
{
    pref.renduLisse = 1;
    const RGBColor red = {0xFFFF, 0, 0};
    RGBForeColor(&red);
    TraceLigneHorizontale(nullptr, 5, 4.5f, 20, 1.0f, 5.5f, 255);
    RGBColor now;
    GetForeColor(&now);
    EXPECT_EQ(0xFFFF, now.red);
    EXPECT_EQ(0, now.green);
    p_.modeFusion = 1;
    SetForeColorSigne(&pp_, 12);
    EXPECT_EQ(kCouleurPorteeGrisee, GetLastForeColor());
    p_.modeFusion = 2;
    SetForeColorSigne(&pp_, 12);
    EXPECT_EQ(12, GetLastForeColor());
    SetForeColorSigne(nullptr, 13);
    EXPECT_EQ(13, GetLastForeColor());
}

}  // namespace
