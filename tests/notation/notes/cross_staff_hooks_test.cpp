// Beams hooked across staves: the chain walks (bounded on corrupt cycles read from a file), the
// re-sorting of a chain by position, the default beam counts of a new segment, the beam line and
// a page with a beam running between two staves, caught at the port and written as PNG.
#include "notation/marks/ties_slurs.h"
#include "notation/notes/cross_staff_hooks.h"
#include "notation/notes/link_points.h"
#include "notation/notes/note_heads.h"
#include "notation/staves/sign_bytes.h"
#include "notation/notes/note_tables.h"
#include "score/editing/links.h"
#include "tests/notation/notes/beam_fixture.h"
#include "tests/notation/pages/page_fixture.h"
#include "toolbox/graphics/quickdraw.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Stroke = BeamCaughtLine;
std::vector<BeamCaughtLine>& gStrokes = gCaughtLines;

class CrossStaffHookTest : public MusicFacePageTest {
protected:
    void SetUp() override
    {
        MusicFacePageTest::SetUp();
        RegisterCrossStaffHookScoreHooks();
    }

    // Staves holding the signs, laid out.
    std::vector<PorteeHandle> Staves(const std::vector<std::vector<Signe>>& signs)
    {
        std::vector<PorteeHandle> r;
        for (const auto& s : signs) {
            PorteeHandle staff = NewPortee(score, kPorteeSolfege);
            EXPECT_NE(nullptr, staff);
            FillSigns(staff, s);
            r.push_back(staff);
        }
        Refresh();
        return r;
    }
    const Accroche& Hook(PorteeHandle staff, int32_t note)
    {
        static const Accroche none{};
        const ParamEffet* e = GetParamEffetIndexNote(staff, note);
        return e != nullptr ? e->accroche : none;
    }
    // The note the segment from (staff, note) leads to, as (staff index, note), or (-1, -1).
    std::pair<int, int> Next(PorteeHandle staff, int32_t note)
    {
        const Accroche& a = Hook(staff, note);
        if (a.idSource <= 0) return {-1, -1};
        PorteeHandle other = (*score)->portees[a.porteeDest];
        return {a.porteeDest, LocIdLiaisonDest(other, a.idSource, nullptr, 1)};
    }
};

Signe Eighth(int8_t pitch, bool down = false)
{
    Signe s = Note(pitch, kDureeNoire / 2);
    if (down) s.flags |= kFlagTigeEnBas;
    return s;
}

TEST(HookBeamCounts, DurationsNeedTheirBeams)
{
    const struct {
        int32_t duree;
        uint8_t nuplet;
        short beams;
    } cases[] = {
        {kDureeNoire, 0x11, 0},       {kDureeNoire * 2, 0x11, 0},  {kDureeNoire * 3, 0x11, 0},
        {kDureeRonde, 0x11, -1},      {kDureeRonde * 3 / 2, 0x11, -1}, {kDureeRonde * 2, 0x11, -2},
        {kDureeRonde * 4, 0x11, -3},  {kDureeNoire / 2, 0x11, 1},  {kDureeNoire / 4, 0x11, 2},
        {kDureeNoire / 32, 0x11, 5},  {kDureeNoire / 64, 0x11, 6}, {100, 0x11, 7},
        // A triplet eighth is counted at its written value.
        {kDureeNoire / 3, 0x32, 1},   {kDureeNoire / 3, 0x11, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "duration " << c.duree << " tuplet " << int(c.nuplet));
        EXPECT_EQ(c.beams, GetNbBarresSelonDureeNote(c.duree, c.nuplet));
    }
}

// A new segment's counts and break from the two notes' values and the segments around them.
TEST_F(CrossStaffHookTest, NewSegmentsGetTheirDefaultBeams)
{
    const int32_t e = kDureeNoire / 2, s = kDureeNoire / 4;
    const struct {
        int32_t a, b;
        int16_t gauche, droite, milieu;
    } cases[] = {
        {e, e, 1, 1, 50},
        {e, s, 1, 2, 75},
        {s, e, 2, 1, 25},
        {s, s, 2, 2, 50},
        {kDureeNoire, e, 0, 1, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " to " << c.b);
        std::vector<PorteeHandle> st = Staves({{Note(72, c.a)}, {Note(50, c.b)}});
        int16_t g = 0, d = 0, m = 0;
        CalculeNbBarresDefautLiaisonAccroche(st[0], 0, st[1], 0, nullptr, nullptr, &g, &d, &m, nullptr, nullptr);
        EXPECT_EQ(c.gauche, g);
        EXPECT_EQ(c.droite, d);
        EXPECT_EQ(c.milieu, m);
        // Making the segment writes them into the source through the score model's call.
        ASSERT_EQ(1, SetLiaison(st[0], 0, st[1], 0, 1));
        EXPECT_EQ(c.gauche, Hook(st[0], 0).nbBarresGauche);
        EXPECT_EQ(c.droite, Hook(st[0], 0).nbBarresDroite);
        EXPECT_EQ(c.milieu, Hook(st[0], 0).pourcentMilieu);
    }
}

// A chain linked out of the order of its heads is linked anew in x order (equal x: the staff
// first, then the note); a chain in order is left as it is.
TEST_F(CrossStaffHookTest, ChainsAreSortedByPosition)
{
    std::vector<PorteeHandle> st = Staves({{Eighth(72), Eighth(74), Eighth(76), Eighth(77)},
                                           {Eighth(50), Eighth(52), Eighth(53), Eighth(55)}});
    // 0:2 -> 1:0 -> 0:0 -> 1:0's neighbour at the same time as 0:1.
    ASSERT_EQ(1, SetLiaison(st[0], 2, st[1], 0, 1));
    ASSERT_EQ(1, SetLiaison(st[1], 0, st[0], 0, 1));
    ASSERT_EQ(1, SetLiaison(st[0], 0, st[1], 1, 1));
    ASSERT_EQ(1, SetLiaison(st[1], 1, st[0], 1, 1));

    PorteeHandle pp = nullptr, pd = nullptr;
    int32_t np = -1, nd = -1;
    uint8_t nolet = 9;
    EXPECT_EQ(5, GetNoteFirstLastLiaisonAccroche(st[0], 0, &pp, &np, &pd, &nd, &nolet));
    EXPECT_EQ(st[0], pp);
    EXPECT_EQ(2, np);
    EXPECT_EQ(st[0], pd);
    EXPECT_EQ(1, nd);
    EXPECT_EQ(0, nolet);

    EXPECT_EQ(1, ReclasseLiaisonsAccroche(st[1], 1));
    // In x order: 0:0 and 1:0 at the first eighth (staff 0 first), then 0:1 and 1:1, then 0:2.
    EXPECT_EQ((std::pair<int, int>{1, 0}), Next(st[0], 0));
    EXPECT_EQ((std::pair<int, int>{0, 1}), Next(st[1], 0));
    EXPECT_EQ((std::pair<int, int>{1, 1}), Next(st[0], 1));
    EXPECT_EQ((std::pair<int, int>{0, 2}), Next(st[1], 1));
    EXPECT_EQ((std::pair<int, int>{-1, -1}), Next(st[0], 2));
    EXPECT_EQ(0, Hook(st[0], 0).idDest);
    EXPECT_EQ(-1, Hook(st[0], 0).porteeSource);
    EXPECT_EQ(-1, Hook(st[0], 2).porteeDest);
    EXPECT_EQ(5, GetNoteFirstLastLiaisonAccroche(st[0], 2, &pp, &np, nullptr, nullptr, nullptr));
    EXPECT_EQ(st[0], pp);
    EXPECT_EQ(0, np);

    const Accroche before = Hook(st[1], 0);
    EXPECT_EQ(0, ReclasseLiaisonsAccroche(st[0], 2));
    EXPECT_EQ(before.idSource, Hook(st[1], 0).idSource);
    EXPECT_EQ(before.idDest, Hook(st[1], 0).idDest);
}

// A note alone has no beam line; first and last tips at one x give the two tips and their mean.
TEST_F(CrossStaffHookTest, BeamLineEnds)
{
    std::vector<PorteeHandle> st = Staves({{Eighth(76, true), Eighth(79)}, {Eighth(55), Eighth(57)}});
    LayOutForPrint();
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    EXPECT_EQ(0, GetPosFirstLastLiaisonAccroche(st[0], 1, 1, 0, 1, &x1, &y1, &x2, &y2));

    // Two notes at the same time on two staves, the upper stem down, the lower up.
    ASSERT_EQ(1, SetLiaison(st[0], 0, st[1], 0, 1));
    ASSERT_EQ(1, GetPosFirstLastLiaisonAccroche(st[0], 0, 1, 0, 1, &x1, &y1, &x2, &y2));
    int32_t yHaut = 0, yBas = 0;
    ASSERT_EQ(1, GetCoordonneesTeteNoteAccroche(st[0], 0, 1, 0, 1, 0, 1, nullptr, &yHaut));
    ASSERT_EQ(1, GetCoordonneesTeteNoteAccroche(st[1], 0, 0, 0, 1, 0, 1, nullptr, &yBas));
    EXPECT_GT(y1, yHaut);  // below the upper head
    EXPECT_LT(y2, yBas);   // above the lower head
    EXPECT_EQ(y1, AppliqueOffsetTige(st[0], 0, 0, 1, yHaut));
    // The stem-up head point sits at the head's right edge, the stem-down one at its left.
    if (x1 == x2) {
        BigPt a{}, c{}, b{};
        ASSERT_EQ(1, CalculeCoordonneesAccroche(1, st[0], 0, 0, -1, &a, &c, &b, nullptr, nullptr));
        EXPECT_EQ(y1, a.v);
        EXPECT_EQ(y2, b.v);
        EXPECT_EQ((y1 + y2) / 2, c.v);
    } else {
        EXPECT_GT(x2, x1);
    }
}

// A stem for notes only, and none for the long values of the shape that shows the next value up.
using HookStemTest = NoteSheetTest;
TEST_F(HookStemTest, StemsSkipRestsAndLongValuesOfTheLongerShape)
{
    const struct {
        int8_t hauteur;
        int32_t duree;
        uint8_t forme;
        bool stem;
    } cases[] = {
        {72, kDureeNoire, kFormeOvale, true},
        {-1, kDureeNoire, kFormeOvale, false},
        {72, kDureeNoire, kFormeValeurSuperieure, true},
        {72, kDureeNoire * 2, kFormeValeurSuperieure, false},
        {72, kDureeNoire * 2, kFormeOvale, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.hauteur) << " " << c.duree << " shape " << int(c.forme));
        gCaughtLines.clear();
        Signe s = ::Note(c.hauteur, c.duree);
        s.affichage1 = c.forme;
        TraceTige(staff, &s, 50, 60, 20);
        ASSERT_EQ(c.stem ? 1u : 0u, gCaughtLines.size());
        if (!c.stem) continue;
        EXPECT_EQ(50, gCaughtLines[0].x0);
        EXPECT_EQ(50, gCaughtLines[0].x1);
        EXPECT_EQ(20, gCaughtLines[0].y1);
    }
}

// Four eighths hooked in turn between two staves: one beam between the staves, each stem reaching
// it, the inner notes keeping the length they were drawn with.
TEST_F(CrossStaffHookTest, APageWithABeamBetweenTwoStaves)
{
    std::vector<PorteeHandle> st = Staves({{Eighth(76, true), Note(kSigneSilence, kDureeNoire / 2), Eighth(79, true),
                                            Note(kSigneSilence, kDureeNoire / 2), Note(72, kDureeNoire * 2)},
                                           {Note(kSigneSilence, kDureeNoire / 2), Eighth(57), Note(kSigneSilence, kDureeNoire / 2),
                                            Eighth(55), Note(60, kDureeNoire * 2)}});
    ASSERT_EQ(1, SetLiaison(st[0], 0, st[1], 1, 1));
    ASSERT_EQ(1, SetLiaison(st[1], 1, st[0], 2, 1));
    ASSERT_EQ(1, SetLiaison(st[0], 2, st[1], 3, 1));
    ASSERT_EQ(4, GetNoteFirstLastLiaisonAccroche(st[1], 1, nullptr, nullptr, nullptr, nullptr, nullptr));
    LayOutForPrint();
    LayOutForPrint(144);
    ASSERT_GE(Pages(), 1);
    CQDProcs procs;
    SetStdCProcs(&procs);
    procs.lineProc = CatchLine;
    gStrokes.clear();
    // A segment waits for the system's post-pass whichever staff it leads to (this one leads up),
    // in the links' table; the page drawing leaves that table empty.
    DiffereSegmentAccroche(st[1], 1, -32768);
    DiffereSegmentAccroche(st[1], 99, -32768);
    EXPECT_EQ(1, NbLiaisonsDifferees());
    OublieLiaisonsDifferees();
    Draw(1, "cross-staff-beam.png", &procs);
    EXPECT_EQ(0, NbLiaisonsDifferees());

    // The beam: thick strokes from the first head's stem to the last one's, at most an interline
    // above the upper staff's bottom line and above the lower one's. Head x count from the system's start.
    const PorteeSysteme* haut = GetPorteeSysteme(Music(0).front(), 0);
    const PorteeSysteme* bas = GetPorteeSysteme(Music(0).front(), 1);
    const int basHaut = haut->aireTrace.top + Zoom(haut->ligneBase);
    const int basBas = bas->aireTrace.top + Zoom(bas->ligneBase);
    std::vector<Stroke> beams;
    for (const Stroke& s : gStrokes)
        if (s.penV >= 3 && s.x1 != s.x0) beams.push_back(s);
    ASSERT_FALSE(beams.empty());
    int xMin = 32767, xMax = -32767;
    for (const Stroke& s : beams) {
        xMin = std::min<int>({xMin, s.x0, s.x1});
        xMax = std::max<int>({xMax, s.x0, s.x1});
        EXPECT_GT(std::min(s.y0, s.y1), basHaut - 12);
        EXPECT_LT(std::max(s.y0, s.y1), basBas);
    }
    int32_t xPremiere = 0, xDerniere = 0;
    GetCoordonneesTeteNoteAccroche(st[0], 0, 1, 0, 1, 0, 1, &xPremiere, nullptr);
    GetCoordonneesTeteNoteAccroche(st[1], 3, 0, 0, 1, 0, 1, &xDerniere, nullptr);
    const int decalage = xMin - xPremiere;
    EXPECT_LE(std::abs(xMax - decalage - xDerniere), 2);
    // A stem at each of the four notes, each ending on the beam, and no flag on any.
    for (auto [k, n] : {std::pair<int, int>{0, 0}, {1, 1}, {0, 2}, {1, 3}}) {
        SCOPED_TRACE(testing::Message() << "staff " << k << " note " << n);
        int32_t x = 0;
        GetCoordonneesTeteNoteAccroche(st[k], n, TigeBasSigne((*(*st[k])->signes)[n]) ? 1 : 0, 0, 1, 0, 1, &x, nullptr);
        int stems = 0;
        for (const Stroke& s : gStrokes)
            if (s.x0 == s.x1 && std::abs(s.x0 - decalage - x) <= 2 && std::abs(s.y1 - s.y0) > 10) stems++;
        EXPECT_EQ(1, stems);
    }
    // The upper notes now have stems down, the lower ones up; the inner notes kept their length.
    EXPECT_TRUE(TigeBasSigne((*(*st[0])->signes)[2]));
    EXPECT_FALSE(TigeBasSigne((*(*st[1])->signes)[1]));
    EXPECT_GT(GetLongueurTigeSigne((*(*st[1])->signes)[1]), 0);
    EXPECT_GT(GetLongueurTigeSigne((*(*st[0])->signes)[2]), 0);
}

// Hooks read from a file whose chain runs round a cycle that misses the note asked about
// (a -> b -> c -> b): the walks end, the chain is counted within the score's signs and the
// page draws.
TEST_F(CrossStaffHookTest, ACorruptCycleFromAFileEnds)
{
    NativeDocument d = MinimalNativeDocument();
    d.scores.resize(1);
    NativeStaff staff;
    staff.id = 900;
    auto hooked = [](uint32_t source, uint32_t dest) {
        NativeSign s;
        s.code = 72;
        s.duration = kDureeNoire / 2;
        s.effectByte = 1;
        s.effect.hook.source = source;
        s.effect.hook.sourceStaff = int16_t(source != 0 ? 0 : -1);
        s.effect.hook.dest = dest;
        s.effect.hook.destStaff = int16_t(dest != 0 ? 0 : -1);
        return s;
    };
    // a leads by 1 to b; b by 2 to c; c by 1 again, which arrives at b.
    staff.signs = {hooked(1, 0), hooked(2, 1), hooked(1, 2)};
    for (int k = 0; k < 5; k++) staff.signs.push_back(NativeSign{});
    d.scores[0].staves.push_back(staff);
    d.scores[0].measures.assign(2, NativeMeasure{});

    ASSERT_EQ(1, ReadNative(d, "cycle.mus"));
    ASSERT_NE(nullptr, score);
    PorteeHandle p = (*score)->portees[0];
    ASSERT_EQ(1, GetLiaisonSourceNote(p, 0, nullptr, 1) != 0 ? 1 : 0) << "the file's hooks were kept";

    const int32_t n = GetNoteFirstLastLiaisonAccroche(p, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_GE(n, 3);
    EXPECT_LE(n, 2 * (*p)->nbSignes + 1);
    ReclasseLiaisonsAccroche(p, 0);
    LayOutForPrint();
    Draw(1, "cross-staff-cycle.png");
}

}  // namespace
