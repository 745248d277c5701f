// Plainchant staves: neume types from contour and short notes, the neume walk along slurs, the
// square clefs, neumes, division bars, episema and custos caught as drawn on a page, the karaoke
// slots of neumes and the removal of nested slurs.
#include "notation/staves/gregorian_staff.h"
#include "notation/staves/neumes.h"
#include "notation/staves/signatures.h"
#include "notation/staves/staff_types.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/zoom_partition.h"
#include "score/editing/links.h"
#include "score/effect_records.h"
#include "tests/notation/staves/staff_kinds_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

TEST(NeumeTypes, ContourShortNotesAndVirga)
{
    struct Case {
        const char* what;
        int n;
        int16_t pitches[4];
        uint8_t shorts[4];
        uint8_t stem;
        int32_t type;
    } cases[] = {
        {"punctum", 1, {60}, {0}, 0, 0},
        {"virga", 1, {60}, {0}, 1, 1},
        {"pes", 2, {60, 62}, {0, 0}, 0, 2},
        {"clivis", 2, {62, 60}, {0, 0}, 0, 3},
        {"short falling pair", 2, {62, 60}, {1, 0}, 0, 16},
        {"short rising pair", 2, {60, 62}, {0, 1}, 0, 17},
        {"torculus C D C", 3, {60, 62, 60}, {0, 0, 0}, 0, 5},
        {"porrectus", 3, {62, 60, 62}, {0, 0, 0}, 0, 6},
        {"climacus", 3, {65, 64, 62}, {0, 0, 0}, 0, 7},
        {"short middle note", 3, {60, 62, 60}, {0, 1, 0}, 0, 22},
        {"short last note, fall rise", 3, {62, 60, 62}, {0, 0, 1}, 0, 20},
        {"four rising", 4, {60, 62, 64, 65}, {0, 0, 0, 0}, 0, 8},
        {"four falling", 4, {67, 65, 64, 62}, {0, 0, 0, 0}, 0, 15},
        {"fall rise fall", 4, {64, 62, 64, 62}, {0, 0, 0, 0}, 0, 13},
        {"none", 0, {}, {}, 0, -1},
        {"five", 5, {60, 62, 64, 65}, {0, 0, 0, 0}, 0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.type, TypeNeume(c.n, c.pitches, c.shorts, c.stem)) << c.what;
    // Every type has a form for each of its notes; out-of-range lookups give nothing.
    for (int32_t t = 0; t < kNbTypesNeume; t++) EXPECT_NE(0, FormeNoteNeume(t, 0)) << t;
    EXPECT_EQ(0, FormeNoteNeume(-1, 0));
    EXPECT_EQ(0, FormeNoteNeume(kNbTypesNeume, 0));
    EXPECT_EQ(0, FormeNoteNeume(5, 4));
    EXPECT_FLOAT_EQ(1.2f, PasNoteNeume(3, 1));
}

constexpr int32_t kCroche = kDureeNoire / 2;

class GregorianTest : public StaffKindTest {
protected:
    // Measure 0: [C D C] (slurred), E as a virga, [D E], two rests.
    // Measure 1: C D E F G under one slur, [A G].
    // Measure 2: [F E D] with the episema on E and D, four rests, C slurred to ...
    // Measure 3: ... D, then E F G A G F E each alone.
    PorteeHandle BuildChant()
    {
        PorteeHandle staff = NewPortee(score, kPorteeGregorien);
        EXPECT_NE(nullptr, staff);
        if (staff == nullptr) return nullptr;
        const int8_t p[] = {60, 62, 60, 64, 62, 64, -1, -1,   //
                            60, 62, 64, 65, 67, 69, 67,       //
                            65, 64, 62, -1, -1, -1, -1, 60,   //
                            62, 64, 65, 67, 69, 67, 65, 64};
        std::vector<Signe> s;
        for (int8_t h : p) s.push_back(Note(h, kCroche));
        s[14].duree = 2 * kCroche;  // measure 1 holds seven notes
        FillSigns(staff, s);
        InitTailleRubanPortee(score, staff);
        // The staff metrics give the ribbon interline; here the 72-dpi one at the ribbon's zoom.
        (*staff)->ruban.interligneRuban = (*staff)->miseEnPage.interligne * float(ZoomRuban(score, 1000)) / 1000.0f;
        SetChordStemChoice(staff, 3, 1);
        Clef c;
        CvtTypeClefEnClefStandard(3, &c);
        EXPECT_GE(InsereEltTabTonalite(staff, 0, nullptr, &c, 1, 0, -1), 0);
        Slur(staff, 0, 2);
        Slur(staff, 4, 5);
        Slur(staff, 8, 12);
        Slur(staff, 13, 14);
        Slur(staff, 15, 17);
        Slur(staff, 22, 23);
        EXPECT_GE(AddMarkNote(staff, 16, kMarkEpiseme, 0, 0, 0), 0);
        EXPECT_GE(AddMarkNote(staff, 17, kMarkEpiseme, 0, 0, 0), 0);
        Refresh();
        return staff;
    }
    static void SetChordStemChoice(PorteeHandle staff, int32_t i, uint8_t v) { (*(*staff)->signes)[i].miseEnPage1[3] = v; }
    static void Slur(PorteeHandle staff, int32_t from, int32_t to) { ASSERT_EQ(1, SetLiaison(staff, from, staff, to, 0)); }
};

TEST_F(GregorianTest, NeumesFollowTheSlursAndHoldAtMostFourNotes)
{
    PorteeHandle staff = BuildChant();
    ASSERT_NE(nullptr, staff);
    EXPECT_EQ(kPorteeGregorien, (*staff)->typePortee);
    EXPECT_EQ(1, (*staff)->avecHauteurs);
    EXPECT_EQ(3, (*staff)->miseEnPage.lignesHaut);
    EXPECT_EQ(0, IsAfficheLignePortee(staff, 4)) << "four lines";
    EXPECT_EQ(1, IsAfficheLignePortee(staff, 3));
    Signe* signs = *(*staff)->signes;
    const int32_t n = (*staff)->nbSignes;
    struct Case {
        int32_t index, next, first, count, type;
    } cases[] = {{0, 3, 0, 3, 5}, {3, 4, 3, 1, 1}, {4, 6, 4, 2, 2}, {8, 12, 8, 4, 8},
                 {12, 13, 12, 1, 0}, {13, 15, 13, 2, 3}, {15, 18, 15, 3, 7}, {22, 24, 22, 2, 2}};
    for (const Case& c : cases) {
        Neume ne;
        EXPECT_EQ(c.next, ExtraitNeumeRuban(staff, signs, c.index, n, 0, &ne)) << c.index;
        EXPECT_EQ(c.first, ne.premier) << c.index;
        EXPECT_EQ(c.count, ne.nbNotes) << c.index;
        EXPECT_EQ(c.type, ne.type) << c.index;
    }
    Neume ne;
    ExtraitNeumeRuban(staff, signs, 15, n, 0, &ne);
    EXPECT_EQ(0, ne.notes[0].episeme);
    EXPECT_EQ(1, ne.notes[1].episeme);
    EXPECT_EQ(1, ne.notes[2].episeme);
    // A pes a second apart stands in one column: the upper note raised, the lower just below it.
    ExtraitNeumeRuban(staff, signs, 4, n, 1000, &ne);
    const int32_t z2 = ZoomRuban(score, 2);
    EXPECT_EQ(ne.notes[0].aire.left, ne.notes[1].aire.left);
    EXPECT_EQ(ne.notes[1].aire.bottom + z2, ne.notes[0].aire.top);
    EXPECT_LT(ne.notes[1].aire.top, ne.notes[0].aire.top);
    // The torculus steps right by one note width (less two points) per note.
    ExtraitNeumeRuban(staff, signs, 0, n, 1000, &ne);
    const int32_t size = ne.notes[0].aire.right - ne.notes[0].aire.left;
    EXPECT_GT(size, 0);
    EXPECT_EQ(size - z2, ne.notes[1].aire.left - ne.notes[0].aire.left);
    EXPECT_EQ(2 * (size - z2), ne.notes[2].aire.left - ne.notes[0].aire.left);
    EXPECT_LT(ne.notes[1].aire.top, ne.notes[0].aire.top) << "D stands above C";

    // Ribbon areas through the type's slot: inside a neume, and none for a rest.
    BigRect a{};
    ASSERT_EQ(1, VectCvtIndexNoteEnAireRubanGregorien(staff, 1, &a));
    EXPECT_EQ(ne.notes[1].aire.left - 1000 + CvtIndexNoteEnPixelRuban(staff, 0), a.left);
    EXPECT_EQ(0, VectCvtIndexNoteEnAireRubanGregorien(staff, 6, &a));
    // The fifth note under one slur lies outside the neume its slur starts.
    EXPECT_EQ(0, VectCvtIndexNoteEnAireRubanGregorien(staff, 12, &a));
}

TEST_F(GregorianTest, KaraokeSlotsAreOnePerNeume)
{
    PorteeHandle staff = BuildChant();
    ASSERT_NE(nullptr, staff);
    TaquetNeume t[kMaxTaquetsNeumes];
    struct Case {
        short measure, slots;
    } cases[] = {{0, 3}, {1, 2}, {2, 2}, {3, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(c.slots, GregorienCalculeTableauTaquetKaraokeMesure(t, staff, c.measure, 1, 1)) << c.measure;
    ASSERT_EQ(3, GregorienCalculeTableauTaquetKaraokeMesure(t, staff, 0, 1, 1));
    EXPECT_EQ(0, t[0].temps);
    EXPECT_EQ(3 * kCroche, t[1].temps);
    EXPECT_EQ(4 * kCroche, t[2].temps);
    EXPECT_EQ(t[1].xRuban - t[0].xRuban, t[0].largeurRuban);
    EXPECT_GT(t[2].largeurEcran, 0);
    // The first note of measure 3 ends a slur from measure 2: the measure's first slot is E.
    ASSERT_EQ(7, GregorienCalculeTableauTaquetKaraokeMesure(t, staff, 3, 0, 1));
    EXPECT_EQ(kCroche, t[0].temps);
}

TEST_F(GregorianTest, NestedSlursAreReducedToTheOuterOnes)
{
    PorteeHandle staff = NewPortee(score, kPorteeGregorien);
    ASSERT_NE(nullptr, staff);
    std::vector<Signe> s(8, Note(62, kCroche));
    FillSigns(staff, s);
    Slur(staff, 0, 4);
    Slur(staff, 1, 2);  // inside the first
    Slur(staff, 5, 7);
    SetLiaisonDestNote(staff, 6, 999, nullptr, 0);  // the end of a slur never started
    ValidePartitionGregorienne(score);
    EXPECT_NE(0, GetLiaisonSourceNote(staff, 0, nullptr, 0));
    EXPECT_NE(0, GetLiaisonDestNote(staff, 4, nullptr, 0));
    EXPECT_EQ(0, GetLiaisonSourceNote(staff, 1, nullptr, 0));
    EXPECT_EQ(0, GetLiaisonDestNote(staff, 2, nullptr, 0));
    EXPECT_EQ(0, GetLiaisonDestNote(staff, 6, nullptr, 0));
    EXPECT_NE(0, GetLiaisonSourceNote(staff, 5, nullptr, 0));
    EXPECT_NE(0, GetLiaisonDestNote(staff, 7, nullptr, 0));
}

// A page: the C clef's squares and stem, the neumes' squares and stems, the division bars, the
// episema and the custos, each where square notation puts it.
TEST_F(GregorianTest, SquareNotationOnAPage)
{
    PorteeHandle staff = BuildChant();
    ASSERT_NE(nullptr, staff);
    (*(*score)->tabEltMesure)[2].finSysteme = 1;
    LayOutAt(216);
    ASSERT_GE(Pages(), 1);
    ASSERT_GE(Music(0).size(), 2u);
    ASSERT_EQ(3, Music(0).front()->finMesure) << "the first line ends after measure 2";
    TestImage page = DrawWithSigns("staves_gregorian.png");
    ASSERT_GT(page.width, 0);
    const PorteeSysteme e = *GetPorteeSysteme(Music(0).front(), 0);
    const float i = (*staff)->miseEnPage.interligne * float(GetDpiDest()) / 72.0f;
    const int base = e.aireTrace.top + Zoom(e.ligneBase);
    const int s = int(i * 0.7f);
    // The height of a step above the bottom line (F3 on a C clef on the third line).
    auto yOf = [&](int pitch) { return base - (PasDiatonique(pitch) - PasDiatonique(53)) * i / 2; };

    // Four staff lines, no fifth.
    int lines = 0;
    for (const CaughtLine& l : gCaught.lines)
        if (l.from.v == l.to.v && l.to.h - l.from.h > 200 && l.from.v > e.aireTrace.top && l.from.v < e.aireTrace.bottom) {
            lines++;
            EXPECT_GE(l.from.v, int(base - 3 * i) - 1);
            EXPECT_LE(l.from.v, base);
        }
    EXPECT_EQ(4, lines);

    std::vector<Rect> squares;
    for (const CaughtRect& r : gCaught.rects)
        if (r.verb == kQDGrafVerbPaint && r.r.right - r.r.left == s && r.r.bottom - r.r.top == s) squares.push_back(r.r);
    ASSERT_GE(squares.size(), 4u);
    // The C clef: two squares centred 0.7 interline above and below the C line, at the start.
    const int yC = int(base - 2 * i);
    const Rect& c1 = squares[0];
    const Rect& c2 = squares[1];
    EXPECT_LT(c1.left, e.aireTrace.left + Zoom(16));
    EXPECT_EQ(c1.left, c2.left);
    EXPECT_NEAR(yC - s, (c1.top + c1.bottom) / 2.0, 1.0);
    EXPECT_NEAR(yC + s, (c2.top + c2.bottom) / 2.0, 1.0);
    auto vertical = [&](int x0, int x1, int y0, int y1) {
        std::vector<CaughtLine> r;
        for (const CaughtLine& l : gCaught.lines)
            if (l.from.h == l.to.h && l.from.h >= x0 && l.from.h <= x1 && std::min(l.from.v, l.to.v) >= y0 &&
                std::max(l.from.v, l.to.v) <= y1)
                r.push_back(l);
        return r;
    };
    std::vector<CaughtLine> clefStem = vertical(c1.left - 1, c1.left + 1, int(yC - i) - 1, int(yC + i) + 1);
    ASSERT_EQ(1u, clefStem.size());
    EXPECT_EQ(int(2 * i), std::abs(clefStem[0].to.v - clefStem[0].from.v));

    // Note squares after the clef (the custos is painted apart at the line's end): C D C, E, D E.
    std::vector<Rect> notes;
    for (size_t k = 2; k < squares.size(); k++)
        if (squares[k].left > c1.right + s && squares[k].right < e.aireTrace.right - Zoom(6)) notes.push_back(squares[k]);
    ASSERT_GE(notes.size(), 6u);
    const int8_t firstPitches[6] = {60, 62, 60, 64, 62, 64};
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        const double cy = (notes[k].top + notes[k].bottom) / 2.0;
        // Within a quarter step (the square's top comes from the coarser ribbon); the pes' notes
        // are moved apart by two points each way.
        EXPECT_NEAR(yOf(firstPitches[k]), cy, (k >= 4 ? Zoom(2) : 0) + i / 4);
    }
    EXPECT_GT(notes[1].left, notes[0].left);
    EXPECT_GT(notes[2].left, notes[1].left);
    EXPECT_EQ(notes[4].left, notes[5].left) << "the pes is one column";
    // The virga's stem: down from its top, two interlines, on its right edge.
    std::vector<CaughtLine> virga = vertical(notes[3].right - 3, notes[3].right, notes[3].top, int(notes[3].top + 2 * i) + 1);
    ASSERT_EQ(1u, virga.size());
    EXPECT_EQ(notes[3].top, std::min(virga[0].from.v, virga[0].to.v));
    // The torculus's first two notes carry a connecting stem on the right; the third none.
    EXPECT_EQ(1u, vertical(notes[0].right - 3, notes[0].right, notes[0].top - int(3 * i), notes[0].bottom + int(3 * i)).size());
    EXPECT_EQ(1u, vertical(notes[1].right - 3, notes[1].right, notes[1].top - int(3 * i), notes[1].bottom + int(3 * i)).size());

    // Division bars: two rests a half bar (two interlines down from half an interline below the
    // top line), four rests the double bar (two lines of three interlines).
    const int top = int(base) - 3 * int(i);
    int halves = 0, fulls = 0;
    for (const CaughtLine& l : gCaught.lines) {
        if (l.from.h != l.to.h || l.from.h == e.aireTrace.left) continue;
        const int y0 = std::min(l.from.v, l.to.v), h = std::abs(l.to.v - l.from.v);
        if (y0 == top + int(i) / 2 && h == 2 * int(i)) halves++;
        if (y0 == top && h == int(3 * i)) fulls++;
    }
    EXPECT_EQ(1, halves);
    EXPECT_EQ(2, fulls);

    // The episema: one horizontal line over E and D of the climacus, off the staff lines.
    std::vector<CaughtLine> episema;
    for (const CaughtLine& l : gCaught.lines)
        if (l.from.v == l.to.v && l.to.h > l.from.h && l.from.h > BarX(&e, 2) && l.to.h < BarX(&e, 3)) episema.push_back(l);
    ASSERT_EQ(1u, episema.size());
    for (int k = 0; k < 4; k++) EXPECT_GT(std::fabs(episema[0].from.v - (base - k * i)), i / 8) << k;

    // Ledger lines on the hidden fifth line for G and A only (G alone, the clivis A G), across
    // their squares; the raised F of the four-note neume gets none.
    int ledgers = 0;
    for (const CaughtLine& l : gCaught.lines)
        if (l.from.v == l.to.v && l.from.v == int(base - 4 * i) && l.to.h - l.from.h < 4 * s) {
            ledgers++;
            bool across = false;
            for (const Rect& q : squares) across |= q.left > l.from.h && q.right < l.to.h;
            EXPECT_TRUE(across) << l.from.h;
        }
    EXPECT_EQ(3, ledgers);

    // The custos at the end of the line: at the height of E, the next line's first note that no
    // slur from this line carries (its D is slurred from the C before).
    bool custos = false;
    for (const CaughtRect& r : gCaught.rects)
        if (r.verb == kQDGrafVerbPaint && r.r.right <= e.aireTrace.right && r.r.right > e.aireTrace.right - Zoom(8) &&
            r.r.right - r.r.left == Zoom(4)) {
            custos = true;
            EXPECT_NEAR(yOf(64), (r.r.top + r.r.bottom) / 2.0, 1.0);
        }
    EXPECT_TRUE(custos);
}

// Every neume type once, at the standard staff size and at twice it: each note's form (squares,
// diamonds, obliques) as its type gives it, the lengthening dot, a sign's own colour and a flat
// shown left of its neume; at twice the size the lines stand twice as far apart and the squares
// are twice as large.
TEST_F(GregorianTest, EveryNeumeTypeAtTwoStaffSizes)
{
    PorteeHandle staff = NewPortee(score, kPorteeGregorien);
    ASSERT_NE(nullptr, staff);
    struct Shape {
        int type;
        std::vector<int8_t> pitches;
        std::vector<uint8_t> shorts;
    } shapes[] = {
        {0, {62}, {0}},
        {1, {62}, {0}},
        {2, {60, 62}, {0, 0}},
        {3, {62, 60}, {0, 0}},
        {4, {60, 62, 64}, {0, 0, 0}},
        {5, {60, 62, 60}, {0, 0, 0}},
        {6, {62, 60, 62}, {0, 0, 0}},
        {7, {64, 62, 60}, {0, 0, 0}},
        {8, {60, 62, 64, 65}, {0, 0, 0, 0}},
        {9, {60, 62, 64, 62}, {0, 0, 0, 0}},
        {10, {60, 62, 60, 62}, {0, 0, 0, 0}},
        {11, {60, 64, 62, 60}, {0, 0, 0, 0}},
        {12, {64, 62, 64, 65}, {0, 0, 0, 0}},
        {13, {64, 62, 64, 62}, {0, 0, 0, 0}},
        {14, {65, 64, 62, 64}, {0, 0, 0, 0}},
        {15, {67, 65, 64, 62}, {0, 0, 0, 0}},
        {16, {62, 60}, {1, 1}},
        {17, {60, 62}, {1, 1}},
        {18, {60, 62, 64}, {0, 0, 1}},
        {19, {60, 62, 60}, {0, 0, 1}},
        {20, {62, 60, 62}, {0, 0, 1}},
        {21, {64, 62, 60}, {0, 0, 1}},
        {22, {60, 62, 60}, {0, 1, 0}},
    };
    std::vector<Signe> signs;
    std::vector<std::pair<int32_t, int32_t>> slurs;
    // One neume a measure, its rest of the measure a single rest (a quarter bar), so that no
    // neume runs over a line break.
    std::vector<int32_t> starts;
    auto fill = [&](int32_t used) { signs.push_back(Note(kSigneSilence, 4 * kDureeNoire - used)); };
    for (const Shape& sh : shapes) {
        starts.push_back(int32_t(signs.size()));
        int32_t used = 0;
        for (size_t k = 0; k < sh.pitches.size(); k++) {
            signs.push_back(Note(sh.pitches[k], sh.shorts[k] != 0 ? kCroche / 2 : kCroche));
            used += signs.back().duree;
        }
        if (sh.pitches.size() > 1) slurs.push_back({starts.back(), int32_t(signs.size()) - 1});
        fill(used);
    }
    // A dotted punctum in its own colour, and a B flat.
    signs.push_back(Note(64, kCroche * 3 / 2));
    signs.back().affichage3 = 35;
    signs.push_back(Note(70, kCroche));
    signs.back().orthographe = 3;
    fill(kCroche * 5 / 2);
    FillSigns(staff, signs);
    InitTailleRubanPortee(score, staff);
    (*staff)->ruban.interligneRuban = (*staff)->miseEnPage.interligne * float(ZoomRuban(score, 1000)) / 1000.0f;
    SetChordStemChoice(staff, starts[1], 1);
    Clef c;
    CvtTypeClefEnClefStandard(3, &c);
    ASSERT_GE(InsereEltTabTonalite(staff, 0, nullptr, &c, 1, 0, -1), 0);
    for (const auto& sl : slurs) Slur(staff, sl.first, sl.second);
    Refresh();
    for (size_t k = 0; k < sizeof shapes / sizeof shapes[0]; k++) {
        Neume ne;
        ExtraitNeumeRuban(staff, *(*staff)->signes, starts[k], (*staff)->nbSignes, 0, &ne);
        EXPECT_EQ(shapes[k].type, ne.type) << k;
    }
    for (int16_t size : {0, 144}) {
    SCOPED_TRACE(size);
    (*staff)->fichier.echelle = size;
    LayOutAt(216);
    ASSERT_GE(Pages(), 1);
    TestImage page = DrawWithSigns(size == 0 ? "staves_gregorian_every_neume.png" : "staves_gregorian_every_neume_x2.png");
    ASSERT_GT(page.width, 0);

    // Twice the staff size: the interline and the squares double.
    const float i = (size == 0 ? 1.0f : 2.0f) * (*staff)->miseEnPage.interligne * float(GetDpiDest()) / 72.0f;
    const int s = int(i * 0.7f);
    int squares = 0, halves = 0, diamondsAndObliques = gCaught.polygons;
    // Inside a system's clip: a line's last bar line also draws the clef the next line starts
    // with, clipped away.
    auto shown = [&](const Rect& r) {
        for (const Systeme* sy : Music(0))
            if (r.left >= sy->aireTrace.left && r.right <= sy->aireTrace.right) return true;
        return false;
    };
    for (const CaughtRect& r : gCaught.rects) {
        if (r.verb != kQDGrafVerbPaint || !shown(r.r)) continue;
        if (r.r.right - r.r.left == s && r.r.bottom - r.r.top == s) squares++;
        if (r.r.right - r.r.left == s / 2 && r.r.bottom - r.r.top == s / 2) halves++;
    }
    // What the forms ask: a square per note with bit 1, a diamond per bit 2, an oblique per bit 4.
    int wantSquares = 0, wantHalves = 0, wantPolygons = 0;
    for (const Shape& sh : shapes)
        for (size_t k = 0; k < sh.pitches.size(); k++) {
            const uint8_t f = FormeNoteNeume(sh.type, int(k));
            if ((f & kFormeCarre) != 0) (sh.shorts[k] != 0 ? wantHalves : wantSquares)++;
            wantPolygons += ((f & kFormeLosange) != 0) + ((f & kFormeOblique) != 0);
        }
    // The dotted punctum and the B flat, and the C clef's two squares on each line.
    wantSquares += 2 + 2 * int(Music(0).size());
    EXPECT_EQ(wantPolygons, diamondsAndObliques);
    EXPECT_EQ(wantSquares, squares);
    EXPECT_EQ(wantHalves, halves);
    // The dot after the lengthened note, the flat before the B.
    int dots = 0, flats = 0;
    for (const CaughtGlyph& g : gCaught.glyphs) {
        dots += g.code == '.';
        flats += g.code == kGlypheBemol;
    }
    EXPECT_EQ(1, dots);
    EXPECT_EQ(1, flats);
    // Four lines an interline apart.
    std::vector<int> rows;
    const Systeme* sy = Music(0).front();
    const PorteeSysteme* e = GetPorteeSysteme(sy, 0);
    const float base = float(e->aireTrace.top + Zoom(e->ligneBase));
    for (const CaughtLine& l : gCaught.lines)
        if (l.from.v == l.to.v && l.to.h - l.from.h > 200 && l.from.v > base - 4 * i && l.from.v <= base + 1)
            rows.push_back(l.from.v);
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(4u, rows.size());
    for (int k = 1; k < 4; k++) EXPECT_NEAR(i, rows[k] - rows[k - 1], 1.0);
    }
}

// A rest stands two interlines over the base, moved up by its offset in points; a line whose
// next line starts with a rest ends without a custos, one whose next line starts with a note has
// it at that note's height.
TEST_F(GregorianTest, RestOffsetsAndTheCustosBeforeARest)
{
    PorteeHandle staff = NewPortee(score, kPorteeGregorien);
    ASSERT_NE(nullptr, staff);
    std::vector<Signe> s(8, Note(62, kCroche));
    s.push_back(Note(kSigneSilence, kCroche));
    for (int k = 0; k < 7; k++) s.push_back(Note(64, kCroche));
    for (int k = 0; k < 8; k++) s.push_back(Note(65, kCroche));
    FillSigns(staff, s);
    Clef c;
    CvtTypeClefEnClefStandard(3, &c);
    ASSERT_GE(InsereEltTabTonalite(staff, 0, nullptr, &c, 1, 0, -1), 0);
    Refresh();
    Signe rest = Note(kSigneSilence, kCroche);
    rest.miseEnPage1[4] = 3;
    const float base = BaseEcranPortee(staff), i = (*staff)->miseEnPage.interligneEcran;
    uint8_t flags = 0;
    EXPECT_EQ(short(base - 2 * i - float(Zoom(3))), (*staff)->vecteurs.note2Ecr(staff, 0, 8, &rest, &flags));
    EXPECT_EQ(2, flags);
    rest.miseEnPage1[4] = uint8_t(-2);
    EXPECT_EQ(short(base - 2 * i + float(Zoom(2))), (*staff)->vecteurs.note2Ecr(staff, 0, 8, &rest, &flags));

    for (short m : {0, 1}) (*(*score)->tabEltMesure)[m].finSysteme = 1;
    LayOutAt(216);
    ASSERT_GE(Music(0).size(), 3u);
    DrawWithSigns("staves_gregorian_custos.png");
    auto custos = [&](const Systeme* sy) {
        std::vector<Rect> r;
        for (const CaughtRect& q : gCaught.rects)
            if (q.verb == kQDGrafVerbPaint && q.r.right <= sy->aireTrace.right && q.r.right > sy->aireTrace.right - Zoom(8) &&
                q.r.right - q.r.left == Zoom(4) && q.r.top >= sy->aireTrace.top && q.r.bottom <= sy->aireTrace.bottom)
                r.push_back(q.r);
        return r;
    };
    EXPECT_TRUE(custos(Music(0)[0]).empty()) << "the second line starts with a rest";
    const std::vector<Rect> second = custos(Music(0)[1]);
    ASSERT_EQ(1u, second.size());
    const PorteeSysteme* e = GetPorteeSysteme(Music(0)[1], 0);
    const float i2 = (*staff)->miseEnPage.interligne * float(GetDpiDest()) / 72.0f;
    const int base2 = e->aireTrace.top + Zoom(e->ligneBase);
    // F stands three steps over the C line.
    EXPECT_NEAR(base2 - 2 * i2 - 3 * i2 / 2, (second[0].top + second[0].bottom) / 2.0, 1.5);
}

}  // namespace

// A torculus (C, D, C slurred) in each of three measures, at the standard staff size and at
// twice it, on a page whose measures are stretched from the ribbon: the three squares stand one
// note width (less two points) apart, as their size is scaled, whatever the measure's stretch.
TEST_F(GregorianTest, NeumeStepsScaleWithTheStaffSize)
{
    PorteeHandle staff = NewPortee(score, kPorteeGregorien);
    ASSERT_NE(nullptr, staff);
    std::vector<Signe> signs;
    for (int m = 0; m < 3; m++) {
        for (int8_t p : {60, 62, 60}) signs.push_back(Note(p, kCroche));
        signs.push_back(Note(kSigneSilence, 4 * kDureeNoire - 3 * kCroche));
    }
    FillSigns(staff, signs);
    InitTailleRubanPortee(score, staff);
    (*staff)->ruban.interligneRuban = (*staff)->miseEnPage.interligne * float(ZoomRuban(score, 1000)) / 1000.0f;
    Clef c;
    CvtTypeClefEnClefStandard(3, &c);
    ASSERT_GE(InsereEltTabTonalite(staff, 0, nullptr, &c, 1, 0, -1), 0);
    for (int m = 0; m < 3; m++) Slur(staff, 4 * m, 4 * m + 2);
    Refresh();
    for (int16_t size : {0, 144}) {
        SCOPED_TRACE(size);
        (*staff)->fichier.echelle = size;
        LayOutAt(216);
        ASSERT_GE(Pages(), 1);
        DrawWithSigns(size == 0 ? "staves_gregorian_torculus.png" : "staves_gregorian_torculus_x2.png");
        const float i = (size == 0 ? 1.0f : 2.0f) * (*staff)->miseEnPage.interligne * float(GetDpiDest()) / 72.0f;
        const int s = int(i * 0.7f);
        std::vector<int> lefts;
        for (const CaughtRect& r : gCaught.rects)
            if (r.verb == kQDGrafVerbPaint && r.r.right - r.r.left == s && r.r.bottom - r.r.top == s) lefts.push_back(r.r.left);
        std::sort(lefts.begin(), lefts.end());
        int steps = 0;
        for (size_t k = 1; k < lefts.size(); k++) {
            const int d = lefts[k] - lefts[k - 1];
            if (d <= 0 || d >= 2 * s) continue;   // the clef's squares, or the next neume
            steps++;
            EXPECT_NEAR(s - Zoom(2), d, 1) << "one note width less two points";
        }
        EXPECT_EQ(6, steps);
    }
}
