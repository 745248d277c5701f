// Staff heights by type, base lines and their defaults, sizes at the destination resolution,
// the staff name in front of a system and the colours of merged staves.
#include "notation/staves/staff_metrics.h"
#include "notation/staves/staff_types.h"
#include "platform/files/preferences.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/zoom_partition.h"
#include "score/score_hooks.h"
#include "tests/score/score_fixture.h"
#include "tests/support/image_compare.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/support/test_fonts.h"
#include "toolbox/graphics/png.h"
#include "platform/core/upcalls.h"
#include "platform/graphics/drawing_primitives.h"
#include "text/charsets/platform_hooks.h"
#include "text/styled/text_edit.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/graphics/text.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

namespace {

class StaffMetricsTest : public ScoreTest {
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
        (*staff)->miseEnPage.interligneEcran = 6.0f;
        (*staff)->ruban.interligneRuban = 6.0f;
    }
    void TearDown() override
    {
        gCrochetsTablaturePortee = {};
        DisposePartition(score);
        SetDpiDest(72);
        ScoreTest::TearDown();
    }
    PartitionHandle score = nullptr;
    PorteeHandle staff = nullptr;
};

TEST_F(StaffMetricsTest, HeightsByStaffType)
{
    struct Case {
        int32_t type;
        short normal;      // screen, at an interline of 6 and 72 dpi
        short ribbonLine;  // ribbon
        short minimum;     // 72 dpi, with the bottom line at 49
    } cases[] = {
        {kPorteeSolfege, 72, 36, 53},   {kPorteeBatterieStd, 72, 36, 53}, {kPorteeBatterie, 14, 14, 51},
        {kPorteeParole, 24, 24, 24},    {kPorteeGregorien, 48, 30, 53},   {kPorteePisteNumerique, 64, 64, 2},
        {kPorteeTempo, 72, 36, 32},     {kPorteeTablature, 0, 0, 0},      // no tablature code
    };
    for (const Case& c : cases) {
        (*staff)->typePortee = c.type;
        (*staff)->ruban.decalageHaut72 = 49;
        EXPECT_EQ(c.normal, HauteurNormalePortee(staff)) << c.type;
        EXPECT_EQ(c.ribbonLine, GetHauteurLigneRubanPortee(staff)) << c.type;
        EXPECT_EQ(c.minimum, HauteurMinimalePortee72(staff)) << c.type;
    }
    // Text lines shown make room of four line heights each, and raise the minimum to hold them.
    (*staff)->typePortee = kPorteeSolfege;
    (*staff)->fichier.ligneParolesAffichee = 1;
    EXPECT_EQ(72 + 48, HauteurNormalePortee(staff));
    (*staff)->ruban.baseKaraoke72 = 70;
    EXPECT_EQ(82, HauteurMinimalePortee72(staff));
    (*staff)->fichier.ligneAccordsAffichee = 1;
    (*staff)->fichier.styleLigneAccords.tsSize = 10;
    EXPECT_EQ(72 + 48 + 40, HauteurNormalePortee(staff));
    (*staff)->ruban.baseAccords72 = 80;
    EXPECT_EQ(90, HauteurMinimalePortee72(staff));
    (*staff)->fichier.modeNumeros = 1;
    (*staff)->affichage.styleNumeros.tsSize = 12;
    (*staff)->fichier.ligneNumeros = 95;
    EXPECT_EQ(107, HauteurMinimalePortee72(staff));
}

// A tablature under the staff adds its height, through the tablature code's entries.
short TabHeight(PorteeHandle) { return 30; }
short TabBase72(PorteeHandle) { return 60; }

TEST_F(StaffMetricsTest, ATablatureAddsItsHeight)
{
    int dummy = 0;
    (*staff)->tablature = reinterpret_cast<Handle>(&dummy);
    EXPECT_EQ(72, HauteurNormalePortee(staff));  // no tablature code registered
    gCrochetsTablaturePortee.hauteurEcran = TabHeight;
    gCrochetsTablaturePortee.ligneBase72 = TabBase72;
    EXPECT_EQ(102, HauteurNormalePortee(staff));
    (*staff)->ruban.decalageHaut72 = 49;
    EXPECT_EQ(90, HauteurMinimalePortee72(staff));
    (*staff)->typePortee = kPorteeTablature;
    EXPECT_EQ(30, HauteurNormalePortee(staff));
    (*staff)->tablature = nullptr;
}

TEST_F(StaffMetricsTest, BaseLinesKeepThreeForms)
{
    SetDpiDest(144);
    (*score)->zoom = 144;
    SetLigneBasePortee(staff, 98);
    EXPECT_EQ(49, (*staff)->ruban.decalageHaut72);
    EXPECT_EQ(98, (*staff)->miseEnPage.basLigneEcran);
    EXPECT_EQ(ZoomRuban(score, 49), (*staff)->ruban.decalageHaut);
    SetLigneBasePortee(staff, -5);
    EXPECT_EQ(0, (*staff)->ruban.decalageHaut72);
    EXPECT_EQ(0, (*staff)->miseEnPage.basLigneEcran);
    // The karaoke and chord lines are read at the score's resolution; the destination's stays.
    SetLigneBaseKaraoke(staff, 61);
    EXPECT_EQ(144, GetDpiDest());
    SetLigneAccordPortee(staff, 9);
    EXPECT_EQ(144, GetDpiDest());
    EXPECT_GT((*staff)->ruban.baseKaraoke72, 0);
    EXPECT_EQ(Zoom((*staff)->ruban.baseKaraoke72), (*staff)->ruban.baseKaraokeEcran);
    EXPECT_EQ(Zoom((*staff)->ruban.baseAccords72), (*staff)->ruban.baseAccordsPage);
}

TEST_F(StaffMetricsTest, HeightsAreHeldToTheMinimum)
{
    (*staff)->ruban.decalageHaut72 = 49;
    (*staff)->ruban.hauteur72 = 72;
    (*staff)->miseEnPage.hauteurEcran = 72;
    EXPECT_EQ(0, CheckHauteurPortee(staff));
    EXPECT_EQ(72, (*staff)->ruban.hauteur72);
    EXPECT_EQ(53, SetHauteurPortee(staff, 20));
    EXPECT_EQ(53, (*staff)->ruban.hauteur72);
    EXPECT_EQ(80, SetHauteurPortee(staff, 80));
    (*staff)->ruban.decalageHaut72 = 90;
    EXPECT_EQ(1, CheckHauteurPortee(staff));
    EXPECT_EQ(94, (*staff)->ruban.hauteur72);
    EXPECT_EQ(94, (*staff)->miseEnPage.hauteurEcran);
}

TEST_F(StaffMetricsTest, DefaultLinesOfAStandardStaff)
{
    EXPECT_EQ(72, SetDefaultLignesInternesPortees(staff));
    const Portee& p = **staff;
    EXPECT_EQ(72, p.ruban.hauteur72);
    EXPECT_EQ(49, p.miseEnPage.basLigneEcran);  // ten interlines less 11 points
    EXPECT_EQ(49 - 36 - 4, p.ruban.baseAccords72);  // above the top line
    EXPECT_EQ(49 + 12, p.ruban.baseKaraoke72);      // two interlines below the bottom line
    // A staff raised above its normal height by 10 keeps its lines 5 lower.
    (*staff)->fichier.modeNumeros = 1;
    (*staff)->affichage.styleNumeros.tsSize = 12;
    (*staff)->fichier.ligneNumeros = 70;  // with a 12-point line: a minimum of 82
    EXPECT_EQ(82, SetDefaultLignesInternesPortees(staff));
    EXPECT_EQ(54, (*staff)->miseEnPage.basLigneEcran);
    // Other types.
    struct Case {
        int32_t type;
        short bottom;
    } cases[] = {{kPorteeBatterie, 12}, {kPorteeParole, 16}, {kPorteeTempo, 0}, {kPorteeGregorien, 48},
                 {kPorteePisteNumerique, 16}};
    (*staff)->fichier.modeNumeros = 0;
    for (const Case& c : cases) {
        (*staff)->typePortee = c.type;
        (*staff)->ruban.decalageHaut72 = 0;
        SetDefaultLignesInternesPortees(staff);
        EXPECT_EQ(c.bottom, (*staff)->miseEnPage.basLigneEcran) << c.type;
    }
    // Lyrics staves carry no karaoke line of their own; a chord line that would rise above the
    // staff's top is put just under it.
    EXPECT_EQ(0, (*staff)->ruban.baseKaraoke72);
    EXPECT_EQ(4, (*staff)->ruban.baseAccords72);
}

TEST_F(StaffMetricsTest, SizesFollowTheDestinationResolution)
{
    (*staff)->affichage.tailleSymboles = 72;
    (*staff)->ruban.hauteur72 = 72;
    (*staff)->ruban.decalageHaut72 = 49;
    (*staff)->ruban.baseAccords72 = 9;
    (*staff)->ruban.baseKaraoke72 = 61;
    SetDpiDest(144);
    EXPECT_EQ(18, InitTaillePortee(staff));
    const Portee& p = **staff;
    EXPECT_EQ(144, p.miseEnPage.hauteurEcran);
    EXPECT_EQ(98, p.miseEnPage.basLigneEcran);
    EXPECT_EQ(122, p.ruban.baseKaraokeEcran);
    EXPECT_EQ(144 / 15, p.affichage.pasTraitsCrochets);
    EXPECT_EQ(144 / 8, p.affichage.huitiemeTaille);
    EXPECT_FLOAT_EQ(12.0f, p.miseEnPage.interligneEcran);
}

TEST(MergedStaves, ColoursRepeatEveryEight)
{
    const short expected[] = {235, 35, 225, 17, 96, 239, 229, 95, 235, 35};
    for (short n = 0; n < 10; n++) EXPECT_EQ(expected[n], CalculeCouleurPorteeFusionnee(n)) << n;
    EXPECT_EQ(235, CalculeCouleurPorteeFusionnee(-3));
}

// The columns a drawn name covers in the sheet: its leftmost and rightmost inked x, -1 when none.
std::pair<int, int> Inked(GWorldPtr sheet)
{
    TestImage im = ImageOfPixMap(GetGWorldPixMap(sheet));
    int lo = -1, hi = -1;
    for (int y = 0; y < im.height; y++)
        for (int x = 0; x < im.width; x++)
            if ((im.at(x, y) & 0xFF) < 128) {
                if (lo < 0 || x < lo) lo = x;
                hi = std::max(hi, x);
            }
    return {lo, hi};
}

TEST_F(StaffMetricsTest, NameBeforeTheFirstSystem)
{
    ASSERT_GE(PinTestFonts(), 1);
    const PlatformUpcalls platform = gPlatformUpcalls;
    const TextBoxUpcalls boxes = gTextBoxUpcalls;
    RegisterTextPlatformHooks();
    RegisterTextEditPlatformHooks();
    Rect bounds = {0, 0, 120, 300};
    GWorldPtr sheet = nullptr;
    CGrafPtr before = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&before, &device);
    ASSERT_EQ(noErr, NewGWorld(&sheet, 32, &bounds, nullptr, nullptr, 0));
    SetGWorld(sheet, nullptr);
    EraseRect(&bounds);

    Portee& p = **staff;
    p.miseEnPage.aireEcran = {20, 100, 92, 300};
    p.miseEnPage.basLigneEcran = 49;
    p.miseEnPage.hauteurEcran = 72;
    p.miseEnPage.lignesHaut = 4;
    p.fichier.modeNom = 2;
    p.fichier.justificationNom = 0;
    std::strcpy(p.nom, "Viola");
    SetTextStyleZoom(score, &p.styleNom);
    const short w = TextWidth("Viola", 0, 5);
    const Rect clip = bounds;
    AfficheNomPortee(staff, &clip, 1, 0, 100);
    auto [lo, hi] = Inked(sheet);
    EXPECT_NEAR(100 - w - 6, lo, 2);  // ends 6 points before the staff
    EXPECT_LT(hi, 100 - 4);
    QDWritePortPNG(sheet, (TestImageFolder() + "staff_name_short.png").c_str());
    // A name longer than the room starts 3 points in from the left and is cut at the staff.
    EraseRect(&bounds);
    std::strcpy(p.nom, "Violoncello primo e secondo");
    AfficheNomPortee(staff, &clip, 1, 40, 100);
    std::tie(lo, hi) = Inked(sheet);
    EXPECT_NEAR(43, lo, 2);
    EXPECT_LE(hi, 99);  // cut at the staff
    EXPECT_GT(hi, 90);
    QDWritePortPNG(sheet, (TestImageFolder() + "staff_name_long.png").c_str());
    // Not shown on later systems unless the mode says every system; those show the short name.
    std::strcpy(p.nomAbrege, "Vc.");
    EraseRect(&bounds);
    p.fichier.modeNom = 1;
    AfficheNomPortee(staff, &clip, 0, 0, 100);
    EXPECT_EQ(-1, Inked(sheet).first);
    p.fichier.modeNom = 2;
    AfficheNomPortee(staff, &clip, 0, 0, 100);
    EXPECT_NE(-1, Inked(sheet).first);
    EraseRect(&bounds);
    p.fichier.modeNom = 0;
    AfficheNomPortee(staff, &clip, 1, 0, 100);
    EXPECT_EQ(-1, Inked(sheet).first);

    SetGWorld(before, device);
    DisposeGWorld(sheet);
    gPlatformUpcalls = platform;
    gTextBoxUpcalls = boxes;
}

}  // namespace
