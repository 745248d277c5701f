// Staves fitted to what they show, drawn: a staff with a tempo mark far above its lines and a
// pedal mark far below them makes room for both, so that on the page the mark stays inside the
// page and the pedal mark clear of the next staff (written as PNG for a look).
#include "notation/layout/staff_height.h"
#include "notation/staves/staff_metrics.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/zoom.h"
#include "tests/notation/marks/playback_object_records.h"
#include "tests/notation/pages/page_fixture.h"

#include <cstdio>
#include <vector>

namespace {

class StaffHeightDrawingTest : public MusicFacePageTest {
protected:
    // A tempo mark at 132 to the quarter or a pedal mark, a measure long.
    void Add(PorteeHandle staff, int32_t kind, int32_t start, int32_t top, int32_t bottom, const char* text = "")
    {
        Dynamique* d = AddPlaybackObject(staff, kind, start, start + 4 * kDureeNoire, top, bottom);
        ASSERT_NE(nullptr, d);
        d->valeur32 = kDureeNoire;
        d->valeurs[1] = 132;
        d->valeur16 = 1;
        std::snprintf(d->texte, sizeof d->texte, "%s", text);
    }
};

TEST_F(StaffHeightDrawingTest, AFittedStaffHoldsItsTempoAndPedalMarks)
{
    Build(2, 8);
    PorteeHandle haut = (*score)->portees[0];
    // The staves' lines 30 points under their tops; in points from the top, a tempo mark 64
    // above the bottom line and a pedal mark reaching 56 under it.
    for (int s = 0; s < 2; s++) SetLigneBasePortee((*score)->portees[s], short(Zoom(30)));
    Add(haut, 22, 0, -34, -18, "Allegro");
    Add(haut, 23, kDureeNoire * 4, 70, 86);
    for (int s = 0; s < 2; s++) AjusteHauteurPortee((*score)->portees[s], 0, true, true);
    Refresh();
    LayOutForPrint(144);

    CQDProcs procs;
    SetStdCProcs(&procs);
    procs.textProc = CatchTextAtPen;
    gCaughtTexts.clear();
    SetUnicodeApplication(0);
    TestImage page = Draw(1, "staff_height_marks.png", &procs);
    SetUnicodeApplication(1);
    ASSERT_GT(page.width, 0);

    const std::vector<const Systeme*> systems = Music(0);
    ASSERT_FALSE(systems.empty());
    const PorteeSysteme* e0 = GetPorteeSysteme(systems[0], 0);
    const PorteeSysteme* e1 = GetPorteeSysteme(systems[0], 1);
    ASSERT_NE(nullptr, e0);
    ASSERT_NE(nullptr, e1);
    const double interligne = 6.0 * 144 / 72;
    const int bas0 = e0->aireTrace.top + Zoom(e0->ligneBase);
    const int haut0 = int(bas0 - 4 * interligne);
    const int haut1 = int(e1->aireTrace.top + Zoom(e1->ligneBase) - 4 * interligne);

    const std::vector<CaughtText> figures = CaughtGlyph('q');
    ASSERT_FALSE(figures.empty());
    const CaughtText* figure = &figures.front();
    // Its place against the lines is kept: 64 points above the bottom line is 40 above the top.
    EXPECT_NEAR(haut0 - Zoom(40), figure->pen.v - Zoom(16), Zoom(6));
    EXPECT_GT(figure->pen.v - Zoom(16), 0) << "inside the page";
    const std::vector<CaughtText> pedales = CaughtGlyph(0xA1);
    ASSERT_FALSE(pedales.empty());
    const CaughtText* pedale = &pedales.front();
    EXPECT_GT(pedale->pen.v, bas0 + Zoom(40));
    EXPECT_LT(pedale->pen.v, haut1) << "clear of the next staff";
    EXPECT_GE(e1->aireTrace.top, e0->aireTrace.bottom);
}

}  // namespace
