// The drum grid: cells from beats and subdivisions (with per-measure changes from the key/clef
// table), the grid's lines, triangle notes and grey margins caught as they are drawn on a page.
#include "notation/staves/drum_grid.h"
#include "notation/staves/staff_types.h"
#include "platform/graphics/big_rect.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_pixels.h"
#include "score/editing/staff_management.h"
#include "score/key_clef_table.h"
#include "platform/graphics/drawing_primitives.h"
#include "platform/graphics/zoom.h"
#include "toolbox/graphics/text.h"
#include "tests/notation/staves/staff_kinds_fixture.h"

#include <algorithm>

namespace {

class DrumGridTest : public StaffKindTest {
protected:
    // One drum grid of four measures, 4 cells a beat by default, triplet cells from measure 2 and
    // the default again from measure 3:
    //   0: a rest and three hits   1: fifteen cells of rest and a hit in the last   2, 3: four hits
    PorteeHandle BuildGrid()
    {
        PorteeHandle staff = NewPortee(score, kPorteeBatterie);
        EXPECT_NE(nullptr, staff);
        if (staff == nullptr) return nullptr;
        (*staff)->fichier.subdivisionsBatterie = 4;
        std::vector<Signe> s;
        s.push_back(Note(kSigneSilence, kDureeNoire));
        for (int b = 0; b < 3; b++) s.push_back(Note(0, kDureeNoire));
        s.push_back(Note(kSigneSilence, 15 * kDureeRonde / 16));
        s.push_back(Note(0, kDureeRonde / 16));
        for (int m = 2; m < 4; m++)
            for (int b = 0; b < 4; b++) s.push_back(Note(0, kDureeNoire));
        FillSigns(staff, s);
        Refresh();
        for (short m : {2, 3}) {
            const short k = InsereEltTabTonalite(staff, m, nullptr, nullptr, 0, 0, -1);
            EXPECT_GE(k, 0);
            int32_t nb;
            GetEntreesTabTonalite(staff, &nb)[k].subdivisionsBatterie = int8_t(m == 2 ? 3 : 0);
        }
        return staff;
    }
};

TEST_F(DrumGridTest, CellsComeFromBeatsAndTheSubdivisionsInForce)
{
    PorteeHandle staff = BuildGrid();
    ASSERT_NE(nullptr, staff);
    EXPECT_EQ(kPorteeBatterie, (*staff)->typePortee);
    EXPECT_EQ(0, (*staff)->avecHauteurs);
    EXPECT_NE(nullptr, (*staff)->vecteurs.traceNotes);
    EXPECT_EQ(nullptr, (*staff)->vecteurs.traceArmature);
    EXPECT_EQ(nullptr, (*staff)->vecteurs.hauteurRuban2Note);
    struct Case {
        short measure, subdivisions;
        int32_t cells, duration;
    } cases[] = {{0, 4, 16, kDureeRonde / 16}, {1, 4, 16, kDureeRonde / 16},
                 {2, 3, 12, kDureeRonde / 12}, {3, 4, 16, kDureeRonde / 16}};
    for (const Case& c : cases) {
        int32_t duration = 0;
        EXPECT_EQ(c.subdivisions, CvtMesureEnSubdivisionsBatterie(staff, c.measure)) << c.measure;
        EXPECT_EQ(c.cells, NbCellulesMesureBatterie(staff, c.measure, &duration)) << c.measure;
        EXPECT_EQ(c.duration, duration) << c.measure;
    }
    // A count of no cells from a file still makes a grid of one cell a beat.
    for (int16_t bad : {0, -3}) {
        (*staff)->fichier.subdivisionsBatterie = bad;
        EXPECT_EQ(1, CvtMesureEnSubdivisionsBatterie(staff, 0)) << bad;
        EXPECT_EQ(3, CvtMesureEnSubdivisionsBatterie(staff, 2)) << bad;
    }
    // Pointing writes a hit, or a rest with code 99; every sign stands on the strip's middle.
    Signe s{};
    EXPECT_EQ(0, (*staff)->vecteurs.ruban2Note(staff, nullptr, 1, &s, 0));
    EXPECT_EQ(0, s.hauteur);
    EXPECT_EQ(kSigneSilence, (*staff)->vecteurs.ruban2Note(staff, nullptr, 99, &s, 0));
    EXPECT_EQ(kSigneSilence, s.hauteur);
    EXPECT_EQ(2, s.orthographe & 7);
    uint8_t flags = 0;
    s.hauteur = 72;
    const BlocRuban& r = (*staff)->ruban;
    EXPECT_EQ(int(float(r.aireRubanHaut + r.decalageHaut) - r.interligneRuban),
              (*staff)->vecteurs.note2Ruban(staff, 0, 0, &s, &flags));
    EXPECT_EQ(2, flags);
}

TEST_F(DrumGridTest, RibbonAreaOfANoteIsItsCell)
{
    PorteeHandle staff = BuildGrid();
    ASSERT_NE(nullptr, staff);
    BigRect a{};
    EXPECT_EQ(0, CvtIndexNoteEnAireRubanBatterie(staff, 0, &a)) << "a rest has no area";
    EXPECT_EQ(0, CvtIndexNoteEnAireRubanBatterie(staff, -1, &a));
    EXPECT_EQ(0, CvtIndexNoteEnAireRubanBatterie(staff, (*staff)->nbSignes, &a));
    ASSERT_EQ(1, CvtIndexNoteEnAireRubanBatterie(staff, 1, &a));
    const int32_t t = kDureeNoire;
    EXPECT_EQ(CvtTempsEnPixelRuban(score, t) + 1, a.left);
    EXPECT_EQ(CvtTempsEnPixelRuban(score, t + kDureeRonde / 16 - 4), a.right);
    EXPECT_EQ(int32_t(2 * (*staff)->ruban.interligneRuban), a.bottom - a.top);
}

// The page: the strip's two lines, a beat line every fourth cell (every third from measure 4),
// one triangle per hit filling its cell, rests drawing nothing, grey start margins.
TEST_F(DrumGridTest, GridLinesTrianglesAndMarginsOnAPage)
{
    PorteeHandle staff = BuildGrid();
    ASSERT_NE(nullptr, staff);
    LayOutForPrint();
    ASSERT_GE(Pages(), 1);
    const Systeme* s = Music(0).front();
    ASSERT_GE(s->finMesure, 4) << "one system holds the four measures";
    TestImage page = DrawWithSigns("staves_drum_grid.png");
    ASSERT_GT(page.width, 0);
    const PorteeSysteme entry = *GetPorteeSysteme(Music(0).front(), 0);
    const PorteeSysteme* e = &entry;

    const float i = 6.0f * float(GetDpiDest()) / 72.0f;
    const int base = e->aireTrace.top + Zoom(e->ligneBase);
    const int beat = MotGraphique(GModeGraphique, 111), sub = MotGraphique(GModeGraphique, 113);
    ASSERT_NE(beat, sub);
    const int beatPen = std::max(1, int(LMulDiv(beat, GetDpiDest(), 288)));
    const int subPen = std::max(1, int(LMulDiv(sub, GetDpiDest(), 288)));

    // Vertical grid lines in palette colour 249 over the strip, sorted by measure.
    std::vector<CaughtLine> grid;
    for (const CaughtLine& l : gCaught.lines)
        if (l.palette == 249 && l.from.h == l.to.h) grid.push_back(l);
    auto inMeasure = [&](int m, int pen) {
        int n = 0;
        for (const CaughtLine& l : grid)
            if (l.from.h >= BarX(e, m) && l.from.h < (m + 1 < 4 ? BarX(e, m + 1) : e->aireTrace.right) && l.pen.h == pen) n++;
        return n;
    };
    if (beatPen != subPen) {
        for (int m : {0, 1, 3}) {
            EXPECT_EQ(4, inMeasure(m, beatPen)) << m;
            EXPECT_EQ(12, inMeasure(m, subPen)) << m;
        }
        EXPECT_EQ(4, inMeasure(2, beatPen));
        EXPECT_EQ(8, inMeasure(2, subPen));
    } else {
        for (int m : {0, 3}) EXPECT_EQ(16, inMeasure(m, beatPen)) << m;
        EXPECT_EQ(12, inMeasure(2, beatPen));
    }
    // The first beat line stands where the measure's first cell starts, over the strip.
    ASSERT_FALSE(grid.empty());
    const int32_t origin = CalculeDebutVis(score, 0);
    EXPECT_EQ(e->aireTrace.left + CvtTempsEnPixelEcran(score, 0) - origin, grid.front().from.h);
    EXPECT_EQ(base, grid.front().from.v);
    EXPECT_EQ(base + int(float(LMulDiv(MotGraphique(GModeGraphique, 55), GetDpiDest(), 288)) - 2 * i),
              grid.front().to.v);

    // Triangles: each hit has its two slanted sides; 3 + 1 + 8 hits, rests none.
    std::vector<CaughtLine> slanted;
    for (const CaughtLine& l : gCaught.lines)
        if (l.from.h != l.to.h && l.from.v != l.to.v) slanted.push_back(l);
    ASSERT_EQ(2u * 12u, slanted.size());
    // The point of each triangle is on the strip's middle line; its height is the strip's.
    for (size_t k = 0; k < slanted.size(); k += 2) {
        EXPECT_EQ(slanted[k].to.v, slanted[k + 1].from.v) << k;
        EXPECT_NEAR(base - i, slanted[k].to.v, 1.0) << k;
    }
    // The hit in measure 1's last cell ends at measure 2's bar line, less its outline.
    const CaughtLine& last = slanted[2 * 3];
    EXPECT_LE(last.to.h, BarX(e, 2));
    EXPECT_GE(last.to.h, BarX(e, 2) - 3);
    EXPECT_GT(last.from.h, BarX(e, 1) + (BarX(e, 2) - BarX(e, 1)) * 3 / 4);

    // Grey start margins (61440) in every measure, between the strip's lines.
    int grey = 0;
    for (const CaughtRect& r : gCaught.rects)
        if (r.colour.red == 61440 && r.colour.green == 61440 && r.verb == kQDGrafVerbPaint) {
            grey++;
            EXPECT_EQ(base, r.r.bottom);
            EXPECT_EQ(int(base - 2 * i) + Zoom(1), r.r.top);
        }
    EXPECT_GE(grey, 4);
    // The background leaves the staff's head width at 2, whatever the font size.
    Inject(staff, entry);
    (*staff)->miseEnPage.largeurTeteEcran = 9;
    (*staff)->vecteurs.traceFond(staff, &entry.aireTrace, entry.aireTrace.left, &entry.aireTrace, 0, 0);
    EXPECT_EQ(2, (*staff)->miseEnPage.largeurTeteEcran);
    // Ink: the strip's lines are there.
    EXPECT_GT(Dark(page, BarX(e, 1), BarX(e, 2), base, base + 1), (BarX(e, 2) - BarX(e, 1)) / 2);
}

// A grid's start area holds its instrument's name (no clef): its width measured in the name's
// style, four points more, at the destination resolution. Its sizes come from its 72-dpi values
// as a standard staff's do, and on a page at twice the standard staff size the strip is twice
// as high.
TEST_F(DrumGridTest, StartAreaFromTheNameAndTheStaffSize)
{
    PorteeHandle staff = BuildGrid();
    ASSERT_NE(nullptr, staff);
    SetNomPortee(staff, "Snare drum");
    for (short dpi : {short(72), short(144)}) {
        SetDpiDest(dpi);
        (*staff)->vecteurs.init(staff);
        SetTextStyle(&(*staff)->styleNom);
        const short w = TextWidth("Snare drum", 0, 10);
        EXPECT_GT(w, 20);
        EXPECT_EQ(Zoom(w + 4), (*staff)->affichage.largeurZoneCle) << dpi;
        EXPECT_EQ(Zoom((*staff)->ruban.hauteur72), (*staff)->miseEnPage.hauteurEcran) << dpi;
    }
    SetDpiDest(72);

    (*staff)->fichier.echelle = 144;
    LayOutForPrint();
    ASSERT_GE(Pages(), 1);
    DrawWithSigns("staves_drum_grid_x2.png");
    const PorteeSysteme* e = GetPorteeSysteme(Music(0).front(), 0);
    const int base = e->aireTrace.top + Zoom(e->ligneBase);
    const float i = 2.0f * 6.0f * float(GetDpiDest()) / 72.0f;
    std::vector<int> strip;
    for (const CaughtLine& l : gCaught.lines)
        if (l.from.v == l.to.v && l.to.h - l.from.h > 200) strip.push_back(l.from.v);
    ASSERT_EQ(2u, strip.size());
    EXPECT_EQ(base, std::max(strip[0], strip[1]));
    EXPECT_EQ(int(base - 2 * i), std::min(strip[0], strip[1]));
}

}  // namespace
