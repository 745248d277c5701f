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
    e->valeur32 = 16;  // sixteenths
    // Out of range offsets hold to the top note.
    ASSERT_EQ(1, AddGraceNote(staff, 6, 0, 120, 2, 0, -1));
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltTemps);
    LayOutAt(144);
    TestImage page = DrawWithSigns("grace-notes.png");
    ASSERT_GT(page.width, 0);
    int tetes = 0;
    for (const CaughtGlyph& g : gCaught.glyphs) tetes += g.code == kCodeNoireMusique ? 1 : 0;
    EXPECT_EQ(7 + 6, tetes);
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

}  // namespace
