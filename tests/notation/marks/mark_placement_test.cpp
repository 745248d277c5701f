// Mark placement on a standard staff (G clef) with fixed geometry: on the page the bottom line at
// y 100, interline 10 and heads 12 wide (72 dpi, so a point is a pixel); on the ribbon the bottom
// line at y 100, interline 8, heads 10 wide (zoom 72), so that E4 sits on the bottom line and each
// diatonic step is 4 ribbon pixels. Covered: the classes with follows-stem mirroring, the
// refusals, line avoidance, the pushes of staff-relative marks (clamped to the stored byte), the
// code swaps after stem changes, the reach of a note's marks, and the standard classes the native
// reader asks for files before 1298.
#include "notation/marks/mark_placement.h"
#include "notation/score_hooks.h"
#include "notation/staves/staff_types.h"
#include "notation/staves/stem_lengths.h"
#include "platform/files/current_file.h"
#include "platform/files/preferences.h"
#include "score/conversions/sign_conversions.h"
#include "score/effect_records.h"
#include "score/native/native_primitives.h"
#include "score/native/native_score_records.h"
#include "score/native/native_signs.h"
#include "tests/score/score_fixture.h"
#include "tests/support/native_writer.h"

#include <vector>

namespace {

constexpr uint16_t kBas = 0x2000;
constexpr uint16_t kAutreCote = 0x1000;

class MarkPlacementTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        OpenStaffNames();
        SetDpiDest(72);
        savedSwap_ = pref.ornementsSuiventTige;
        pref.ornementsSuiventTige = 1;
        score = NewPartition(nullptr);
        ASSERT_NE(nullptr, score);
        staff = NewPortee(score, kPorteeSolfege);
        ASSERT_NE(nullptr, staff);
        InitPorteeSolfege(staff);
        Portee* p = *staff;
        p->ruban.aireRubanHaut = 0;
        p->ruban.decalageHaut = 100;
        p->ruban.interligneRuban = 8.0f;
        p->ruban.largeurTeteRuban = 10;
        p->miseEnPage.aireEcran = Rect{0, 0, 200, 800};
        p->miseEnPage.basLigneEcran = 100;
        p->miseEnPage.interligneEcran = 10.0f;
        p->miseEnPage.largeurTeteEcran = 12;
        inDrawGrace = 0;
    }
    void TearDown() override
    {
        pref.ornementsSuiventTige = savedSwap_;
        gCalculePosEffetTablature = nullptr;
        CloseFile();
        SetVersionFichierSolfege(0);
        DisposePartition(score);
        ScoreTest::TearDown();
    }

    void Notes(const std::vector<int8_t>& pitches, uint16_t flags = 0)
    {
        std::vector<Signe> s;
        for (int8_t h : pitches) {
            Signe n = Note(h, kDureeNoire);
            n.flags = flags;
            s.push_back(n);
        }
        FillSigns(staff, s);
        ClrTurboCvtTempsEnIndexNote(staff, 0);
    }
    Signe& S(int32_t k) { return (*(*staff)->signes)[k]; }
    // A mark on sign i; its index in the sign's list.
    short Add(int32_t i, short code, short placement, bool follows = false, short dx = 0, short dy = 0)
    {
        short j = AddMarkNote(staff, i, code, dx, dy, placement);
        EXPECT_GE(j, 0);
        M(i, j).suitTige = follows ? 1 : 0;
        return j;
    }
    Mark& M(int32_t i, short j) { return reinterpret_cast<Mark*>(*GetParamEffetIndexNote(staff, i)->marks)[j]; }
    ParamEffet& R(int32_t i) { return *GetParamEffetIndexNote(staff, i); }
    // The ribbon point of mark j of sign i, from the note's ribbon point.
    BigPt Ribbon(int32_t i, short j)
    {
        BigPt p{0, 0};
        EXPECT_EQ(1, CalculePosEffet(kPlacementRuban, staff, &S(i), i, j, 0, CvtIndexNoteEnPosRubanLin(staff, i), 0,
                                     &p.h, &p.v, S(i).indexParamEffet));
        return p;
    }
    BigRect Area(int32_t i, short j)
    {
        BigPt p = Ribbon(i, j);
        BigRect r{};
        CalculeAireExacteMarkRuban(staff, &M(i, j), p.h, p.v, &r, nullptr);
        return r;
    }

    PartitionHandle score = nullptr;
    PorteeHandle staff = nullptr;
    uint8_t savedSwap_ = 1;
};

TEST_F(MarkPlacementTest, ClassesPlaceMarksAroundTheNoteAndMirrorWithTheStem)
{
    Notes({72});
    Add(0, 60, 0);
    const int32_t up = GetTailleEcranTigeNote(staff, &S(0), 0, 0);
    ASSERT_GT(up, 10);
    struct Case {
        const char* name;
        uint8_t placement;
        bool follows;
        uint16_t flags;
        int8_t dx, dy;
        int32_t x, y;
    } cases[] = {
        {"above, stem up: over the stem's end", 0, false, 0, 2, 3, 208, 71 - up},
        {"above, stem down: over the head", 0, false, kBas, 2, 3, 208, 71},
        {"below, stem up: an interline under the head", 64, false, 0, 0, 3, 206, 87},
        {"below, stem down: under the stem's end", 64, false, kBas, 0, 3, 206, 81 + up},
        // A follows-stem mark stored for a stem-up note: bit 64 flips and both offsets change sign.
        {"below, follows, stem down: above the head", 64, true, kBas, 2, 3, 204, 77},
        {"below, follows, stem up: stays below", 64, true, 0, 2, 3, 208, 87},
        {"above, follows, stem down: under the stem's end", 0, true, kBas, 0, 3, 206, 89 + up},
        {"left of the head", 32, false, 0, 1, 3, 193, 77},
        {"left of a head on the other side", 32, false, kAutreCote, 1, 3, 205, 77},
        {"right of the head", 96, false, 0, 1, 3, 219, 77},
        {"right of a head on the other side", 96, false, kAutreCote, 1, 3, 207, 77},
        {"above the staff", 128, false, 0, 1, 3, 207, 47},
        {"below the staff", 192, false, 0, 1, 3, 207, 107},
        {"above the staff, follows, stem down: below it", 128, true, kBas, 1, 3, 205, 113},
        {"any other class: at the note, dx only", 17, false, 0, 2, 3, 202, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S(0).flags = c.flags;
        Mark& m = M(0, 0);
        m.placement = c.placement;
        m.suitTige = c.follows ? 1 : 0;
        m.dx = c.dx;
        m.dy = c.dy;
        const int32_t stem = GetTailleEcranTigeNote(staff, &S(0), 0, 0);
        ASSERT_EQ(up, stem) << "the stem keeps its length on either side";
        int32_t x = -1, y = -1;
        ASSERT_EQ(1, CalculePosEffet(kPlacementPage, staff, &S(0), 0, 0, 200, 80, 0, &x, &y, S(0).indexParamEffet));
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.y, y);
        EXPECT_EQ(c.dy, m.dy) << "placement never changes the stored mark";
    }

    // The ribbon uses its own metrics: interline 8, heads 10 wide.
    M(0, 0) = Mark{};
    M(0, 0).code = 49;
    M(0, 0).placement = 128;
    M(0, 0).dy = 3;
    S(0).flags = 0;
    int32_t x = 0, y = 0;
    CalculePosEffetPorteeStandard(kPlacementRuban, staff, &S(0), 0, &M(0, 0), &x, &y);
    EXPECT_EQ(5, x);
    EXPECT_EQ(100 - 40 - 3, y);
}

TEST_F(MarkPlacementTest, RefusedMarksAreNotPlaced)
{
    Notes({67, 69});
    struct Case {
        short code;
        bool linkStart;
        short onTablature;
        short placed;
    } cases[] = {
        {11, false, 0, 0}, {11, false, 1, 0},  // the muted note is drawn by the note itself
        {6, false, 1, 0},  {6, false, 0, 1},  {6, true, 0, 1},
        {1, true, 0, 0},   {5, true, 0, 0},   {7, true, 0, 0}, {10, true, 0, 0},
        {1, false, 0, 1},  {10, false, 0, 1}, {12, true, 0, 1}, {60, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " link " << c.linkStart << " tab " << c.onTablature);
        Notes({67});
        short j = Add(0, c.code, 96);
        R(0).liaison.idSource = c.linkStart ? 7 : 0;
        int32_t x = -5, y = -5;
        EXPECT_EQ(c.placed, CalculePosEffet(kPlacementPage, staff, &S(0), 0, j, 10, 20, c.onTablature, &x, &y,
                                            S(0).indexParamEffet));
        DeleteParamEffet(staff, S(0).indexParamEffet);
        S(0).indexParamEffet = -1;
    }

    // No record: placed, nothing written. A mark index outside the list: not placed.
    int32_t x = -5, y = -5;
    EXPECT_EQ(1, CalculePosEffet(kPlacementPage, staff, &S(0), 0, 0, 10, 20, 0, &x, &y, -1));
    EXPECT_EQ(-5, x);
    EXPECT_EQ(-5, y);
    short j = Add(0, 60, 0);
    EXPECT_EQ(0, CalculePosEffet(kPlacementPage, staff, &S(0), 0, short(j + 1), 10, 20, 0, &x, &y, S(0).indexParamEffet));
    EXPECT_EQ(0, CalculePosEffet(kPlacementPage, staff, &S(0), 0, j, 10, 20, 0, &x, &y, 99));

    // On a tablature the tablature kind moves the point.
    gCalculePosEffetTablature = [](short, PorteeHandle, const Signe*, const Mark*, int32_t* px, int32_t* py, short code) {
        *px += code;
        *py += 1;
        return short(1);
    };
    EXPECT_EQ(1, CalculePosEffet(kPlacementPage, staff, &S(0), 0, j, 10, 20, 1, &x, &y, S(0).indexParamEffet));
    EXPECT_EQ(70, x);
    EXPECT_EQ(21, y);
}

// A tenuto below the head: on a line it moves half an interline away from the note, and back to 0
// once even the unmoved place is clear.
TEST_F(MarkPlacementTest, LineSensitiveMarksStepOffTheLines)
{
    // G4 on the second line: an interline under it is the bottom line. A4 in the second space,
    // its mark a point off the space's middle.
    Notes({67, 69});
    short onLine = Add(0, 59, 64);
    short clear = Add(1, 59, 64, false, 0, -1);
    ASSERT_EQ(100, Ribbon(0, onLine).v);
    EXPECT_EQ(1, IsEffectOnLigne(staff, &S(0), 0, &M(0, onLine), 0));
    EXPECT_EQ(0, IsEffectOnLigne(staff, &S(0), 0, &M(0, onLine), -4));
    EXPECT_EQ(0, M(0, onLine).dy) << "the trial offset is not kept";

    AjustePositionEffetPourEviterLesLignes(staff, &S(0), 0, &M(0, onLine));
    EXPECT_EQ(-4, M(0, onLine).dy) << "half the 8-pixel interline, downwards";
    EXPECT_EQ(104, Ribbon(0, onLine).v);
    AjustePositionEffetPourEviterLesLignes(staff, &S(0), 0, &M(0, onLine));
    EXPECT_EQ(-4, M(0, onLine).dy) << "a second pass keeps it";

    AjustePositionEffetPourEviterLesLignes(staff, &S(1), 1, &M(1, clear));
    EXPECT_EQ(0, M(1, clear).dy);

    // Stem down and following the stem, the mark sits above the head: D5 (ribbon y 76) with its
    // stored offset putting it on the top line. The new offset is negated for the drawing to
    // negate back.
    Notes({74}, kBas);
    short above = Add(0, 59, 64, true, 0, -2);
    ASSERT_EQ(68, Ribbon(0, above).v);
    AjustePositionEffetPourEviterLesLignes(staff, &S(0), 0, &M(0, above));
    EXPECT_EQ(-4, M(0, above).dy);
    EXPECT_EQ(66, Ribbon(0, above).v) << "moved up, away from the note";

    // Marks outside the line-sensitive codes are left alone.
    Notes({67});
    short accent = Add(0, 55, 64, false, 0, 0);
    ASSERT_EQ(100, Ribbon(0, accent).v);
    AjustePositionEffetPourEviterLesLignes(staff, &S(0), 0, &M(0, accent));
    EXPECT_EQ(0, M(0, accent).dy);
}

TEST_F(MarkPlacementTest, LedgerPositionsCountOnlyBetweenTheNoteAndTheStaff)
{
    // B3 under the staff (ribbon y 112) has the ledger line of C4 (108) over it and none under it.
    struct Case {
        const char* name;
        uint16_t flags;
        uint8_t placement;
        int8_t dy;
        int32_t y;
        int expected;
    } cases[] = {
        {"stem down, a point over the head: on the C4 ledger", kBas, 0, -1, 107, 1},
        {"stem up, under the head: no ledger line there", 0, 64, 4, 116, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Notes({59}, c.flags);
        short j = Add(0, 59, c.placement, false, 0, c.dy);
        ASSERT_EQ(c.y, Ribbon(0, j).v);
        EXPECT_EQ(c.expected, IsEffectOnLigne(staff, &S(0), 0, &M(0, j), c.dy));
    }
    // The same place counts once a line is shown there.
    (*staff)->affichage.lignesVisibles[-2 + 5] = 1;
    EXPECT_EQ(1, IsEffectOnLigne(staff, &S(0), 0, &M(0, 0), 4));
}

TEST_F(MarkPlacementTest, StaffMarksClearTheStemByOneInterlineAndClampTheirPush)
{
    // A5 stem up (ribbon y 60, its stem ends above the staff): the fermata over the staff is pushed
    // until its area ends one interline over the stem's end.
    Notes({81, 64, 127});
    const int32_t n = CvtIndexNoteEnPosRubanLin(staff, 0);
    const int32_t stem = GetTailleRubanTigeNote(staff, &S(0), 0);
    ASSERT_EQ(60, n);
    short high = Add(0, 49, 128, false, 0, 9);
    AjustePositionEffetPourEviterLesLignes(staff, &S(0), 0, &M(0, high));
    EXPECT_GT(M(0, high).dy, 0);
    EXPECT_EQ(n - 8 - stem, Area(0, high).bottom);

    // E4 on the bottom line: the fermata over the staff is already clear and keeps offset 0.
    short low = Add(1, 49, 128, false, 0, 9);
    AjustePositionEffetPourEviterLesLignes(staff, &S(1), 1, &M(1, low));
    EXPECT_EQ(0, M(1, low).dy);

    // G9 lies so high that the push exceeds what the stored byte holds: it stops at 127 instead of
    // wrapping round to a pull downwards.
    short top = Add(2, 49, 128, false);
    AjustePositionEffetPourEviterLesLignes(staff, &S(2), 2, &M(2, top));
    EXPECT_EQ(127, M(2, top).dy);
    EXPECT_EQ(-128, BorneDecalageMark(-400));
    EXPECT_EQ(-3, BorneDecalageMark(-3));

    // Below the staff: G3 stem down, a mark below the staff clears the stem's end by an interline.
    Notes({55}, kBas);
    const int32_t n2 = CvtIndexNoteEnPosRubanLin(staff, 0);
    const int32_t stem2 = GetTailleRubanTigeNote(staff, &S(0), 0);
    short under = Add(0, 50, 192, false);
    AjustePositionEffetPourEviterLesLignes(staff, &S(0), 0, &M(0, under));
    EXPECT_LT(M(0, under).dy, 0);
    EXPECT_EQ(n2 + 8 + stem2, Area(0, under).top);
}

TEST_F(MarkPlacementTest, StemChangesSwapFollowingMarksToTheirOtherForm)
{
    // A follows-stem fermata stored as 49 over the staff, on a note whose stem turned down.
    Notes({72, 72, 72}, kBas);
    for (int i = 0; i < 3; i++) Add(i, 49, 128, true);
    Add(0, 60, 64, false);
    MuteOrnementsSelonSensTigeNote(staff, 0);
    EXPECT_EQ(50, M(0, 0).code);
    EXPECT_EQ(60, M(0, 1).code);
    int32_t x = 0, y = 0;
    ASSERT_EQ(1, CalculePosEffet(kPlacementPage, staff, &S(0), 0, 0, 200, 80, 0, &x, &y, S(0).indexParamEffet));
    EXPECT_GT(y, 100) << "drawn below the staff";

    // The stem back up: the pair's first form again.
    S(0).flags = 0;
    MuteOrnementsSelonSensTigeNote(staff, 0);
    EXPECT_EQ(49, M(0, 0).code);

    // With the preference off nothing is swapped.
    pref.ornementsSuiventTige = 0;
    MuteOrnementsSelonSensTigeNote(staff, 1);
    EXPECT_EQ(49, M(1, 0).code);

    // A range past the staff's end reaches the last sign; a negative start does nothing.
    pref.ornementsSuiventTige = 1;
    MuteOrnementsSelonSensTigeRange(staff, -1, 2);
    EXPECT_EQ(49, M(2, 0).code);
    MuteOrnementsSelonSensTigeRange(staff, 1, (*staff)->nbSignes);
    EXPECT_EQ(50, M(1, 0).code);
    EXPECT_EQ(50, M(2, 0).code);

    // The pairs, both ways; a code of no pair stays.
    const short pairs[][2] = {{56, 55}, {65, 66}, {67, 68}, {69, 70}, {71, 72},  {73, 74}, {75, 76},
                              {102, 101}, {61, 62}, {63, 64}, {49, 50}, {45, 46}, {44, 105}};
    for (const auto& p : pairs) {
        EXPECT_EQ(p[1], InverseOrnementSelonSensTige(p[0], true));
        EXPECT_EQ(p[0], InverseOrnementSelonSensTige(p[1], false));
        EXPECT_EQ(p[0], InverseOrnementSelonSensTige(p[0], false));
        EXPECT_EQ(p[1], InverseOrnementSelonSensTige(p[1], true));
    }
    EXPECT_EQ(60, InverseOrnementSelonSensTige(60, true));
}

// Several marks on one note, as a user puts them (staccato under the head, fermata over the staff,
// a microtonal accidental on the left, a hammer-on on the right), do not touch each other nor the
// note once the stem is known, for either stem direction; the follows-stem marks mirror.
TEST_F(MarkPlacementTest, StackedMarksAroundANoteDoNotCollide)
{
    auto Disjoint = [](const BigRect& a, const BigRect& b) {
        return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
    };
    for (uint16_t flags : {uint16_t(0), kBas}) {
        SCOPED_TRACE(flags);
        Notes({76}, flags);  // E5, its stem far over or under the staff's middle
        Add(0, 60, 64, true);
        Add(0, 49, 128, true);
        Add(0, 77, 32, false);
        Add(0, 1, 96, false);
        MuteOrnementsSelonSensTigeNote(staff, 0);
        EXPECT_EQ(flags != 0 ? 50 : 49, M(0, 1).code);

        const int32_t n = CvtIndexNoteEnPosRubanLin(staff, 0);
        const int32_t stem = GetTailleRubanTigeNote(staff, &S(0), 0);
        const bool down = flags != 0;
        // The head and its stem (on the right going up, on the left going down).
        const BigRect note[2] = {{0, 10, n - 4, n + 4},
                                 down ? BigRect{0, 1, n, n + stem} : BigRect{9, 10, n - stem, n}};
        std::vector<BigRect> areas;
        for (short j = 0; j < 4; j++) areas.push_back(Area(0, j));
        for (size_t a = 0; a < areas.size(); a++) {
            for (const BigRect& part : note) EXPECT_TRUE(Disjoint(areas[a], part)) << "mark " << a << " and the note";
            for (size_t b = a + 1; b < areas.size(); b++) EXPECT_TRUE(Disjoint(areas[a], areas[b])) << a << ", " << b;
        }
        // The staccato sits on the side away from the stem.
        if (down)
            EXPECT_LT(areas[0].bottom, n);
        else
            EXPECT_GT(areas[0].top, n);
        DeleteParamEffet(staff, S(0).indexParamEffet);
        S(0).indexParamEffet = -1;
    }
}

TEST_F(MarkPlacementTest, ReachOfANotesMarks)
{
    Notes({72, 72});
    int32_t top = 5, bottom = 5;
    CalculeDeltaYMarks(staff, 0, &top, &bottom);
    EXPECT_EQ(0, top);
    EXPECT_EQ(0, bottom);

    // A staccato above the stem's end reaches 6 points plus its own 2 above it; hidden and refused
    // marks do not count; nothing reaches below the note.
    Add(0, 60, 0);
    short hidden = Add(0, 49, 192);
    M(0, hidden).cache = 1;
    Add(0, 11, 64);
    const int32_t stem = GetTailleRubanTigeNote(staff, &S(0), 0);
    CalculeDeltaYMarks(staff, 0, &top, nullptr);
    EXPECT_EQ(-(stem + 6 + 2), top);
    CalculeDeltaYMarks(staff, 0, nullptr, &bottom);
    EXPECT_EQ(0, bottom);

    // A staccato below the head: it reaches an interline and 2 below the note.
    Add(1, 60, 64);
    CalculeDeltaYMarks(staff, 1, &top, &bottom);
    EXPECT_EQ(8 + 2, bottom);
    EXPECT_EQ(8 - 2, top) << "the smallest top stands for itself, even below the note";
}

TEST_F(MarkPlacementTest, StandardClassesOfMarkCodes)
{
    struct Case {
        short first, last, placement;
    } cases[] = {
        {77, 82, 32}, {1, 10, 96},   {29, 39, 128}, {49, 49, 128}, {98, 98, 128}, {50, 50, 192},
        {57, 60, 0},  {101, 101, 0}, {103, 104, 0}, {102, 102, 64}, {0, 0, -1},    {11, 28, -1},
        {40, 48, -1}, {51, 56, -1},  {61, 76, -1},  {83, 97, -1},  {99, 100, -1}, {105, 109, -1},
        {110, 111, 32}, {112, 113, 96}, {114, 114, -1},
    };
    for (const Case& c : cases)
        for (short code = c.first; code <= c.last; code++) EXPECT_EQ(c.placement, GetPosMarkStd(code)) << code;
}

// An old file's marks (version 1200, no dx stored) take the standard class of their code through
// the notation layer's upcall, and keep the stored one when the code has none; the old time
// signatures keep the group-by-four permission only where the notation layer allows it.
TEST_F(MarkPlacementTest, OldFilesTakeStandardClassesFromTheNotationLayer)
{
    RegisterNotationScoreHooks();
    NativeWriter w;
    struct Stored {
        uint8_t code, placement, placementRead;
    } marks[] = {{60, 64, 0}, {49, 64, 128}, {100, 64, 64}, {105, 32, 32}, {2, 0, 96}, {79, 0, 32}};
    for (const Stored& m : marks) {
        w.Byte(m.code);
        w.Byte(m.placement);
        w.I8(-3);  // dy
        w.Byte(1);  // played
        w.Byte(0);  // hidden
    }
    // Two time signatures of 1200: 2/4 and 4/4 (numerator, added, shown, denominator, shown, symbol).
    for (int16_t num : {2, 4}) {
        w.I16(num);
        w.Byte(0);
        w.Byte(uint8_t(num));
        w.I16(4);
        w.I16(4);
        w.Byte(0);
    }
    const std::string path = scratch_.file("old-marks.mus");
    ASSERT_TRUE(NativeWriter::SavePlain(path, w.Data()));
    ASSERT_TRUE(SonarelOpenFile(path.c_str(), "rb"));
    DebutLectureNative();
    SetVersionFichierSolfege(1200);
    Handle h = ReadMarks(int32_t(std::size(marks)));
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(short(std::size(marks)), GetNbMarks(h));
    for (size_t k = 0; k < std::size(marks); k++) {
        const Mark& m = reinterpret_cast<Mark*>(*h)[k];
        EXPECT_EQ(marks[k].code, m.code);
        EXPECT_EQ(marks[k].placementRead, m.placement) << int(marks[k].code);
        EXPECT_EQ(-3, m.dy);
        EXPECT_EQ(0, m.dx);
    }
    DeleteTabMark(&h);

    DivisionTemporelle d{};
    ASSERT_EQ(1, ReadDivisionTemporelle(&d));
    EXPECT_EQ(2, d.numerateur);
    EXPECT_EQ(0, d.groupeParQuatre) << "2/4 is not grouped by four (an even numerator alone would allow it)";
    ASSERT_EQ(1, ReadDivisionTemporelle(&d));
    EXPECT_EQ(4, d.numerateur);
    EXPECT_EQ(1, d.groupeParQuatre);
    EXPECT_EQ(0, IsErreurLectureNative());
}

}  // namespace
