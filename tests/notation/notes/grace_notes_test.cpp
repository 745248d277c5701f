// Grace notes drawn on a page: an acciaccatura with its slash, four sixteenths before a note inside
// a beamed group beamed with half-thick beams, the group's own beam left as it was (the main
// drawing's tables are set aside and put back), pitches out of range held to the notes a sign
// holds, and the page written as PNG.
#include "notation/notes/grace_notes.h"
#include "score/effect_records.h"
#include "score/mark_playback.h"
#include "tests/notation/staves/staff_kinds_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace {

class GraceNoteTest : public StaffKindTest {};

TEST_F(GraceNoteTest, BeforeABeamedGroupTheGroupKeepsItsBeam)
{
    Signe beam = Note(67, 20160);
    beam.flags |= 0x4000;
    Signe n2 = beam;
    n2.hauteur = 72;
    Signe last = Note(71, 20160);
    PorteeHandle staff = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, staff);
    FillSigns(staff, {Note(72, kDureeNoire), beam, n2, beam, last, Note(64, kDureeNoire), Note(65, kDureeNoire)});
    // An acciaccatura before the first quarter, four sixteenths before the group's second eighth.
    ASSERT_EQ(1, AddGraceNote(staff, 0, 0, 2, 2, 0, -1));
    for (int8_t d : {-5, -3, -1, 0}) ASSERT_EQ(1, AddGraceNote(staff, 2, 0, d, 2, 0, -1));
    ParamEffet* e = GetParamEffetIndexNote(staff, 2);
    ASSERT_NE(nullptr, e);
    e->octets[0] = 16;  // sixteenths
    // Out of range offsets hold to the top and bottom notes: 65 + 62 and 65 + 120 both stand at
    // 127, 64 - 64 and 64 - 100 both at 0.
    ASSERT_EQ(1, AddGraceNote(staff, 6, 0, 62, 2, 0, -1));
    ASSERT_EQ(1, AddGraceNote(staff, 6, 0, 120, 2, 0, -1));
    ASSERT_EQ(1, AddGraceNote(staff, 5, 0, -64, 2, 0, -1));
    ASSERT_EQ(1, AddGraceNote(staff, 5, 0, -100, 2, 0, -1));
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltTemps);
    LayOutAt(144);
    TestImage page = DrawWithSigns("grace-notes.png");
    ASSERT_GT(page.width, 0);
    int tetes = 0;
    for (const CaughtGlyph& g : gCaught.glyphs) tetes += g.code == kCodeNoireMusique ? 1 : 0;
    EXPECT_EQ(7 + 9, tetes);
    short haut = 32767, bas = -32768;
    for (const CaughtGlyph& g : gCaught.glyphs)
        if (g.code == kCodeNoireMusique) haut = std::min(haut, g.y), bas = std::max(bas, g.y);
    int enHaut = 0, enBas = 0;
    for (const CaughtGlyph& g : gCaught.glyphs) {
        enHaut += g.code == kCodeNoireMusique && g.y == haut ? 1 : 0;
        enBas += g.code == kCodeNoireMusique && g.y == bas ? 1 : 0;
    }
    EXPECT_EQ(2, enHaut) << "both high grace notes at the top pitch";
    EXPECT_EQ(2, enBas) << "both low grace notes at the bottom pitch";
    // The group's beam runs from its first stem to its last; the sixteenths' beams are thinner.
    short epaisse = 0, fine = 999;
    int longues = 0;
    for (const CaughtLine& t : gCaught.lines) {
        if (t.from.h == t.to.h || t.pen.v <= 1) continue;
        epaisse = std::max(epaisse, t.pen.v);
        fine = std::min(fine, t.pen.v);
        if (std::abs(t.to.h - t.from.h) > 100) longues++;
    }
    EXPECT_LT(fine, epaisse);
    EXPECT_GE(longues, 1);
}

// The slur from an acciaccatura to its main note: what the slur byte adds to the page lies
// between the small note and the main head, under them (the small note's stem is up).
TEST_F(GraceNoteTest, SlurRunsFromTheGraceNoteToTheMainNote)
{
    PorteeHandle staff = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, staff);
    FillSigns(staff, {Note(67, kDureeNoire), Note(67, kDureeNoire), Note(67, kDureeNoire), Note(67, kDureeNoire)});
    ASSERT_EQ(1, AddGraceNote(staff, 2, 0, 2, 2, 0, -1));
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltTemps);
    LayOutAt(144);
    ParamEffet* e = GetParamEffetIndexNote(staff, 2);
    ASSERT_NE(nullptr, e);
    e->octets[2] = 0;
    const TestImage sans = DrawWithSigns("grace-no-slur.png");
    e = GetParamEffetIndexNote(staff, 2);
    e->octets[2] = 1;
    const TestImage avec = DrawWithSigns("grace-slur.png");
    ASSERT_EQ(sans.width, avec.width);
    ASSERT_GT(avec.width, 0);
    // Heads of the page in drawing order: a main note draws its grace notes after itself.
    std::vector<short> x, y;
    for (const CaughtGlyph& g : gCaught.glyphs)
        if (g.code == kCodeNoireMusique) x.push_back(g.x), y.push_back(g.y);
    ASSERT_EQ(5u, x.size());
    const short xGrace = x[3], xMain = x[2], yHead = y[2];
    ASSERT_LT(xGrace, xMain);
    int n = 0, x0 = 99999, x1 = -1, y0 = 99999;
    auto encre = [](uint32_t p) { return ((p >> 8) & 0xFF) < 160; };
    for (int yy = 0; yy < avec.height; yy++)
        for (int xx = 0; xx < avec.width; xx++)
            if (encre(avec.at(xx, yy)) && !encre(sans.at(xx, yy))) {
                n++;
                x0 = std::min(x0, xx), x1 = std::max(x1, xx), y0 = std::min(y0, yy);
            }
    EXPECT_GT(n, 8);
    EXPECT_GE(x0, xGrace);
    EXPECT_LE(x1, xMain + 4 * Zoom(2));
    EXPECT_GT(y0, yHead - Zoom(4)) << "under the heads, away from the stems";
}

}  // namespace
