// Lyrics staves: turning a staff into one empties it of signs and effect records, its slots place
// and write nothing, and on a page it draws bar lines across its band and no staff lines.
#include "notation/staves/lyrics_staff.h"
#include "notation/staves/staff_types.h"
#include "score/effect_records.h"
#include "score/staff.h"
#include "tests/notation/staves/staff_kinds_fixture.h"

namespace {

class LyricsStaffTest : public StaffKindTest {};

TEST_F(LyricsStaffTest, TurningAStaffIntoLyricsEmptiesIt)
{
    PorteeHandle staff = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, staff);
    FillSigns(staff, std::vector<Signe>(8, Note(64, kDureeNoire)));
    ASSERT_GE(AddMarkNote(staff, 2, 59, 0, 0, 0), 0);
    ASSERT_GT((*staff)->nbParamEffets, 0);
    (*staff)->instrument = 3;
    auto area = (*staff)->vecteurs.aireRubanNote;
    FixeTypePortee(staff, kPorteeParole);
    EXPECT_EQ(kPorteeParole, (*staff)->typePortee);
    EXPECT_EQ(0, (*staff)->nbSignes);
    EXPECT_EQ(0, (*staff)->nbParamEffets);
    EXPECT_EQ(-1, (*staff)->instrument);
    EXPECT_EQ(-1, (*staff)->dureeCache);
    EXPECT_EQ(area, (*staff)->vecteurs.aireRubanNote) << "the ribbon-area slot is left as it was";
    // Transposing notes into it gives no note; nothing is placed or drawn.
    Signe s = Note(60, kDureeNoire);
    EXPECT_EQ(-2, (*staff)->vecteurs.ruban2Note(staff, nullptr, 1, &s, 0));
    EXPECT_EQ(60, s.hauteur);
    uint8_t flags = 9;
    EXPECT_EQ(0, (*staff)->vecteurs.note2Ecr(staff, 0, 0, &s, &flags));
    EXPECT_EQ(0, (*staff)->vecteurs.note2Ruban(staff, 0, 0, &s, &flags));
    EXPECT_EQ(5, (*staff)->vecteurs.traceNotes(staff, 0, 0, &s, 0, 4, 1, 0, -1, 0));
    EXPECT_EQ(nullptr, (*staff)->vecteurs.traceArmature);
}

// A treble staff over a lyrics staff: the lyrics staff has a bar line at each measure from its
// top to its bottom, and no staff line.
TEST_F(LyricsStaffTest, BarLinesAcrossTheBandAndNoStaffLines)
{
    PorteeHandle notes = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, notes);
    FillSigns(notes, std::vector<Signe>(16, Note(64, kDureeNoire)));
    PorteeHandle lyrics = NewPortee(score, kPorteeParole);
    ASSERT_NE(nullptr, lyrics);
    Refresh();
    LayOutForPrint();
    ASSERT_GE(Pages(), 1);
    TestImage page = DrawWithSigns("staves_lyrics.png");
    ASSERT_GT(page.width, 0);
    const Systeme* s = Music(0).front();
    ASSERT_EQ(2, NbPorteesSysteme(s));
    const PorteeSysteme e = *GetPorteeSysteme(s, 1);
    int bars = 0;
    for (const CaughtLine& l : gCaught.lines) {
        const bool inside = l.from.v >= e.aireTrace.top && l.from.v <= e.aireTrace.bottom;
        if (!inside) continue;
        EXPECT_EQ(l.from.h, l.to.h) << "only bar lines in the lyrics band";
        if (l.from.h == l.to.h && l.from.v == e.aireTrace.top && l.to.v == e.aireTrace.bottom) bars++;
    }
    EXPECT_GE(bars, s->finMesure - s->premiereMesure);
}

}  // namespace
