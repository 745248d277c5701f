// Notes drawn on a page with the music face: heads, rests, dots, stems and flags of every value,
// chords with seconds, shape notes. What was drawn is caught at the port (the glyphs by the text
// procedure, the stems by the line procedure) and checked against where engraving puts it; the
// pages are written as PNG under the build folder for a look. Also the note values a duration is
// shown with and the tied pieces of a note.
#include "notation/layout/engraver.h"
#include "notation/layout/graphic_mode.h"
#include "notation/notes/chord_drawing.h"
#include "notation/notes/cross_staff_hooks.h"
#include "notation/notes/note_driver.h"
#include "notation/notes/note_heads.h"
#include "notation/notes/note_values.h"
#include "notation/notes/single_stems.h"
#include "notation/notes/tuplets.h"
#include "notation/pages/page_drawing.h"
#include "notation/staves/staff_types.h"
#include "platform/files/resource_files.h"
#include "score/conversions/screen_pixels.h"
#include "score/editing/links.h"
#include "score/mark_playback.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/notation/pages/page_fixture.h"
#include "tests/support/image_compare.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/resources.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Glyph {
    uint8_t code;
    short x, y;
};
struct Stroke {
    short x0, y0, x1, y1;
};
std::vector<Glyph> gDrawn;
std::vector<Stroke> gLines;

void CatchText(short count, const void* text, Point numer, Point denom)
{
    Point pen;
    GetPen(&pen);
    const uint8_t* bytes = static_cast<const uint8_t*>(text);
    for (short k = 0; k < count; k++) gDrawn.push_back({bytes[k], pen.h, pen.v});
    StdText(count, text, numer, denom);
}

void CatchLine(Point to)
{
    Point pen;
    GetPen(&pen);
    gLines.push_back({pen.h, pen.v, to.h, to.v});
    StdLine(to);
}

class NoteDrawingTest : public MusicFacePageTest {
protected:
    // One treble staff holding the signs; each measure as long as `measure` (a whole by default).
    PorteeHandle Staff(const std::vector<Signe>& signs, int32_t measure = kDureeRonde)
    {
        PorteeHandle staff = NewPortee(score, kPorteeSolfege);
        EXPECT_NE(nullptr, staff);
        FillSigns(staff, signs);
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltTemps);
        if (measure != kDureeRonde) {
            for (EltMesureHandle t : {(*score)->tabEltMesureBase, (*score)->tabEltMesure}) {
                if (t == nullptr) continue;
                const int32_t n = int32_t(GetTailleHandle(reinterpret_cast<Handle>(t)) / sizeof(EltMesure));
                for (int32_t m = 0; m < n; m++) {
                    DivisionTemporelle& d = (*t)[m].division;
                    d.numerateur = d.numerateurAffiche = short(measure / kDureeNoire);
                    d.denominateur = d.denominateurAffiche = 4;
                }
            }
            Refresh();
        }
        return staff;
    }

    TestImage DrawCatching(const std::string& name)
    {
        LayOutForPrint();
        LayOutForPrint(144);
        EXPECT_GE(Pages(), 1);
        return DrawPageCatching(1, name);
    }
    // One page of the layout as it stands, what it draws caught afresh.
    TestImage DrawPageCatching(short page, const std::string& name)
    {
        CQDProcs procs;
        SetStdCProcs(&procs);
        procs.textProc = CatchText;
        procs.lineProc = CatchLine;
        gDrawn.clear();
        gLines.clear();
        return Draw(page, name, &procs);
    }

    static std::vector<Glyph> Of(uint8_t code)
    {
        std::vector<Glyph> r;
        for (const Glyph& g : gDrawn)
            if (g.code == code) r.push_back(g);
        return r;
    }
    // Vertical strokes at least `min` pixels long: the stems.
    std::vector<Stroke> Stems(int min = 8) const
    {
        std::vector<Stroke> r;
        const int top = int(Base() - 4 * Interline()), bottom = Base();
        for (const Stroke& s : gLines) {
            const bool barre = std::min(s.y0, s.y1) == top && std::max(s.y0, s.y1) == bottom;
            if (s.x0 == s.x1 && std::abs(s.y1 - s.y0) >= min && !barre) r.push_back(s);
        }
        return r;
    }

    float Interline() const { return 6.0f * float(GetDpiDest()) / 72.0f; }
    int Base(int staff = 0) const
    {
        const PorteeSysteme* e = GetPorteeSysteme(Music(0).front(), staff);
        return e->aireTrace.top + Zoom(e->ligneBase);
    }
};

Signe Down(Signe s)
{
    s.flags |= kFlagTigeEnBas;
    return s;
}

TEST_F(NoteDrawingTest, QuartersShowHeadsAndStems)
{
    Staff({Note(67, kDureeNoire), Note(67, kDureeNoire), Down(Note(72, kDureeNoire)), Note(kSigneSilence, kDureeNoire)});
    TestImage page = DrawCatching("notes_quarters.png");
    ASSERT_GT(page.width, 0);
    EXPECT_EQ(3u, Of(207).size());
    EXPECT_EQ(1u, Of(206).size());
    EXPECT_EQ(3u, Stems().size());
}

// ---- Note values ----

TEST(NoteValues, DurationsShowTheirWrittenValues)
{
    struct Case {
        const char* what;
        int32_t duree;
        uint8_t ratio;
        int32_t base, affichee;
        int16_t points, barres;
        uint8_t ratioAffiche;
    } cases[] = {
        {"four whole notes", 645120, 0x11, 645120, 645120, 0, 0, 0x11},
        {"breve", 322560, 0x11, 322560, 322560, 0, -2, 0x11},
        {"whole", 161280, 0x11, 161280, 161280, 0, -1, 0x11},
        {"half", 80640, 0x11, 80640, 80640, 0, 0, 0x11},
        {"quarter", 40320, 0x11, 40320, 40320, 0, 0, 0x11},
        {"eighth", 20160, 0x11, 20160, 20160, 0, 1, 0x11},
        {"128th", 1260, 0x11, 1260, 1260, 0, 5, 0x11},
        {"dotted quarter", 60480, 0x11, 40320, 60480, 1, 0, 0x11},
        {"double-dotted quarter", 70560, 0x11, 40320, 70560, 2, 0, 0x11},
        {"triple-dotted quarter", 75600, 0x11, 40320, 75600, 3, 0, 0x11},
        {"quadruple-dotted breve", 624960, 0x11, 322560, 624960, 4, -2, 0x11},
        {"triple-dotted 64th", 4725, 0x11, 2520, 4725, 3, 4, 0x11},
        {"triplet quarter without ratio", 26880, 0x11, 40320, 26880, 0, 0, 0x32},
        {"triplet eighth", 13440, 0x32, 20160, 13440, 0, 1, 0x32},
        {"triplet eighth without ratio", 13440, 0x11, 20160, 13440, 0, 1, 0x32},
        // No single value: the larger piece, a half, never a dotted quarter.
        {"two and a half quarters", 100800, 0x11, 80640, 80640, 0, 0, 0x11},
        // Three dots only where they show the length exactly: a quarter and seven 128ths is a
        // dotted quarter and its rest, as are lengths past where the triple-dotted values turn odd.
        {"quarter and seven 128ths", 49140, 0x11, 40320, 40320, 0, 0, 0x11},
        {"between the odd values", 3000, 0x11, 2520, 2520, 0, 4, 0x11},
        {"longer than four whole notes", 700000, 0x11, 645120, 645120, 0, 0, 0x11},
        // Halving stops where the value turns odd: shorter values show as they are at the last one.
        {"512th", 315, 0x11, 315, 315, 0, 7, 0x11},
        {"shorter than a 512th", 100, 0x11, 315, 100, 0, 7, 0x11},
        {"quintuplet sixteenth", 8064, 0x54, 10080, 8064, 0, 2, 0x54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t nuplet[9] = {c.ratio, 0x40, 0, 0, 0, 0, 0, 0, 0};
        AffCorps a{};
        uint8_t atteint = 9;
        CalculeNotePossible(c.duree, c.duree, &atteint, nuplet, &a, 60);
        EXPECT_EQ(c.base, a.base);
        EXPECT_EQ(c.affichee, a.affichee);
        EXPECT_EQ(c.points, a.nbPoints);
        EXPECT_EQ(c.barres, a.nbBarres);
        EXPECT_EQ(c.ratioAffiche, a.nuplet[0]);
        EXPECT_EQ(0x40, a.nuplet[1]) << "the second byte is kept";
        EXPECT_EQ(a.affichee == c.duree ? 1 : 0, atteint);
    }
    // Rests have no beams; the repeat signs are not decomposed.
    AffCorps a{};
    CalculeNotePossible(20160, 20160, nullptr, nullptr, &a, -1);
    EXPECT_EQ(-20, a.nbBarres);
    EXPECT_EQ(20160, a.base);
    for (int16_t type : {int16_t(-3), int16_t(-4)}) {
        AffCorps r{};
        uint8_t atteint = 0;
        CalculeNotePossible(161280, 100000, &atteint, nullptr, &r, type);
        EXPECT_EQ(-1, r.base);
        EXPECT_EQ(100000, r.affichee);
        EXPECT_EQ(0, r.nbPoints);
        EXPECT_EQ(1, atteint);
    }
    // The room bounds the piece.
    CalculeNotePossible(40320, 161280, nullptr, nullptr, &a, 60);
    EXPECT_EQ(40320, a.affichee);
}

TEST_F(NoteDrawingTest, NotesAreSplitIntoTiedPiecesAtBarLines)
{
    Signe whole = Note(67, kDureeRonde);
    whole.nuplet[0] = 0x32;
    PorteeHandle staff = Staff({Note(67, kDureeNoire), Note(67, kDureeNoire), Note(67, kDureeNoire), whole,
                                Note(kSigneSilence, kDureeNoire), Note(67, 100800), Note(kSigneSilence, 60480)});
    struct Case {
        int32_t index;
        std::vector<int32_t> pieces;
    } cases[] = {{3, {40320, 120960}}, {5, {80640, 20160}}, {0, {40320}}};
    for (const Case& c : cases) {
        Handle h = CvtNoteEnListeNotesLieesBorne(staff, c.index, 0, 0, 0);
        ASSERT_NE(nullptr, h);
        const Signe* s = reinterpret_cast<const Signe*>(*h);
        const size_t n = GetTailleHandle(h) / sizeof(Signe);
        ASSERT_EQ(c.pieces.size(), n) << c.index;
        for (size_t k = 0; k < n; k++) EXPECT_EQ(c.pieces[k], s[k].duree) << c.index << " piece " << k;
        if (c.index == 3) {
            EXPECT_EQ(0x11, s[1].nuplet[0]) << "later pieces have no tuplet";
        }
        DisposeHandleMem(h);
    }
    Handle vide = CvtNoteEnListeNotesLieesBorne(staff, 99, 0, 0, 0);
    ASSERT_NE(nullptr, vide);
    EXPECT_EQ(0u, GetTailleHandle(vide));
    DisposeHandleMem(vide);
    EXPECT_EQ(nullptr, CvtNoteEnAffCorps(staff, -1, 0, 0));
    EXPECT_EQ(1, CalculePointeNote(staff, &(*(*staff)->signes)[6]));
    SetOptionNotesPortee(staff, kOptionSilencesNonPointes, true);
    EXPECT_EQ(0, CalculePointeNote(staff, &(*(*staff)->signes)[6]));
    Signe dd = Note(60, 70560);
    EXPECT_EQ(2, CalculePointeNote(staff, &dd));
    Signe quatre = Note(60, 624960);
    EXPECT_EQ(4, CalculePointeNote(staff, &quatre));
}

// ---- Every value on a page ----

// Measures of two whole notes: a breve; each value from the whole note to the 128th, stems up;
// the same stems down; dotted and double-dotted notes; rests of every value.
TEST_F(NoteDrawingTest, EveryValueWithItsHeadFlagsAndRest)
{
    const int32_t valeurs[] = {161280, 80640, 40320, 20160, 10080, 5040, 2520, 1260};
    std::vector<Signe> signs = {Note(71, kDureeCarree)};
    int32_t somme = 0;
    for (int32_t v : valeurs) {
        signs.push_back(Note(67, v));
        somme += v;
    }
    signs.push_back(Note(kSigneSilence, kDureeCarree - somme));
    for (int32_t v : valeurs) signs.push_back(Down(Note(76, v)));
    signs.push_back(Note(kSigneSilence, kDureeCarree - somme));
    // Dotted: a dotted half, a double-dotted quarter, a dotted eighth and a double-dotted 16th.
    const int32_t points[] = {120960, 70560, 30240, 17640};
    int32_t sommePoints = 0;
    for (int32_t v : points) {
        signs.push_back(Note(67, v));
        sommePoints += v;
    }
    signs.push_back(Note(kSigneSilence, kDureeCarree - sommePoints));
    for (int32_t v : valeurs) signs.push_back(Note(kSigneSilence, v));
    signs.push_back(Note(kSigneSilence, kDureeCarree - somme));
    Staff(signs, kDureeCarree);
    TestImage page = DrawCatching("notes_every_value.png");
    ASSERT_GT(page.width, 0);
    ASSERT_GE(Music(0).size(), 1u);

    // Heads: breve, whole (twice), half (three times with the dotted half), and the filled ones.
    EXPECT_EQ(1u, Of(87).size());
    EXPECT_EQ(2u, Of(119).size());
    EXPECT_EQ(3u, Of(250).size());
    EXPECT_EQ(2u * 6u + 3u, Of(207).size());
    // Flags up and down: one and two flags as glyphs, then segments (3 + 4 + 5 each way).
    EXPECT_EQ(2u, Of(kGlypheCrochetHaut1).size()) << "the eighth and the dotted eighth";
    EXPECT_EQ(2u, Of(kGlypheCrochetHaut2).size()) << "the 16th and the double-dotted 16th";
    EXPECT_EQ(12u, Of(kGlypheCrochetHautSegment).size());
    EXPECT_EQ(1u, Of(kGlypheCrochetBas1).size());
    EXPECT_EQ(1u, Of(kGlypheCrochetBas2).size());
    EXPECT_EQ(12u, Of(kGlypheCrochetBasSegment).size());
    // Rests of every value (the 64th and 128th share a glyph), with the fillers' rests.
    for (uint8_t code : {183, 238, 206, 228, 197, 168}) EXPECT_GE(Of(code).size(), 1u) << int(code);
    EXPECT_GE(Of(244).size(), 2u);
    // Dots: 1 + 2 + 1 + 2.
    EXPECT_EQ(6u, Of(0x2E).size());

    // The eighth's flag hangs from the top of its stem; the 32nd's stem is one flag step longer
    // and its three segments stand 2, 3 and 4 steps above the standard flag place.
    const int32_t s = Zoom(100), u = Zoom(72) / 15;
    const Glyph flag = Of(kGlypheCrochetHaut1)[0];
    std::vector<Stroke> stems = Stems();
    auto stemAt = [&](int x) {
        for (const Stroke& st : stems)
            if (std::abs(st.x0 - x) <= 4) return st;
        return Stroke{0, 0, 0, 0};
    };
    const int largeurTige = std::max<int>(1, LMulDiv(MotGraphique(GModeGraphique, kGraphiqueLargeurTige), GetDpiDest(), 288));
    const Stroke st8 = stemAt(flag.x - largeurTige + s / 125);
    ASSERT_NE(0, st8.y0);
    EXPECT_EQ(std::min(st8.y0, st8.y1) + 23 * s / 100, flag.y);
    const std::vector<Glyph> seg = Of(kGlypheCrochetHautSegment);
    const Stroke st32 = stemAt(seg[0].x + s / 400 - largeurTige + s / 125);
    ASSERT_NE(0, st32.y0);
    const int top32 = std::min(st32.y0, st32.y1);
    for (int k = 0; k < 3; k++) EXPECT_EQ(top32 + u + 19 * s / 100 - (k + 2) * u, seg[k].y) << k;
    // A stem down's flag stands at its lower end.
    const Glyph down = Of(kGlypheCrochetBas1)[0];
    const Stroke std8 = stemAt(down.x - largeurTige + Zoom(80) / 100);
    ASSERT_NE(0, std8.y0);
    EXPECT_EQ(std::max(std8.y0, std8.y1) - 23 * s / 100, down.y);
    // No stem on the breve and the whole notes.
    const Glyph breve = Of(87)[0];
    for (const Stroke& st : stems) EXPECT_GT(std::abs(st.x0 - breve.x), Zoom(4)) << st.x0;
}

// ---- Chords ----

std::vector<Signe> Chord(std::initializer_list<int> pitches, int32_t duree, bool down = false)
{
    std::vector<Signe> r;
    for (int p : pitches) {
        Signe s = Note(int8_t(p), duree, true);
        if (down) s.flags |= kFlagTigeEnBas;
        r.push_back(s);
    }
    r.back().flags &= uint16_t(~kFlagAccord);
    return r;
}

// Seconds put heads on both sides of the stem: the upper one of a stem-up second to the right,
// the lower one of a stem-down second to the left; a cluster alternates. Every chord has one stem.
TEST_F(NoteDrawingTest, SecondsAndClustersTakeBothSidesOfTheStem)
{
    std::vector<Signe> signs;
    // Chords are kept highest note first.
    for (auto c : {Chord({69, 67}, kDureeNoire), Chord({74, 72}, kDureeNoire, true), Chord({69, 67, 65, 64}, kDureeNoire),
                   Chord({67, 64, 60}, kDureeNoire)})
        signs.insert(signs.end(), c.begin(), c.end());
    Staff(signs);
    TestImage page = DrawCatching("notes_chords.png");
    ASSERT_GT(page.width, 0);
    std::vector<Glyph> heads = Of(207);
    ASSERT_EQ(11u, heads.size());
    EXPECT_EQ(4u, Stems().size());
    const int w = (*(*score)->portees[0])->miseEnPage.largeurTeteEcran;
    ASSERT_GT(w, 4);
    // Heads of each chord by x; the same x within a chord means the same side.
    auto side = [&](size_t a, size_t b) { return heads[b].x - heads[a].x; };
    // Stem up: drawn from the top note down, the lower head stays and the upper one moves right.
    EXPECT_NEAR(w - 1, std::abs(side(0, 1)), 1);
    EXPECT_GT(heads[0].y > heads[1].y ? heads[1].x : heads[0].x, heads[0].y > heads[1].y ? heads[0].x : heads[1].x);
    // Stem down: the lower head moves left.
    const Glyph& c5 = heads[2].y > heads[3].y ? heads[2] : heads[3];
    const Glyph& d5 = heads[2].y > heads[3].y ? heads[3] : heads[2];
    EXPECT_LT(c5.x, d5.x);
    EXPECT_NEAR(w - 1, d5.x - c5.x, 1);
    // The cluster E F G A: two columns.
    std::vector<short> xs;
    for (size_t k = 4; k < 8; k++) xs.push_back(heads[k].x);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs.front(), xs[1]);
    EXPECT_EQ(xs[2], xs.back());
    EXPECT_NEAR(w - 1, xs.back() - xs.front(), 1);
    // A triad of thirds stays in one column.
    EXPECT_EQ(heads[8].x, heads[9].x);
    EXPECT_EQ(heads[9].x, heads[10].x);
}

// A dotted chord lines its dots up; a dot on a line moves up into the space.
TEST_F(NoteDrawingTest, DotsOfAChordLineUpInSpaces)
{
    std::vector<Signe> signs = Chord({71, 67, 64}, 60480);  // B4, G4, E4 on lines
    signs.push_back(Note(kSigneSilence, 100800));
    Staff(signs);
    DrawCatching("notes_chord_dots.png");
    std::vector<Glyph> dots = Of(0x2E);
    ASSERT_EQ(3u, dots.size());
    EXPECT_EQ(dots[0].x, dots[1].x);
    EXPECT_EQ(dots[1].x, dots[2].x);
    const float i = Interline();
    for (const Glyph& d : dots) {
        // Half spaces above the bottom line: odd is a space.
        const int demi = int(std::lround((Base() - d.y) / (i / 2)));
        EXPECT_EQ(1, demi & 1) << d.y;
    }
}

// Shape notes: the seven Aiken shapes on a C major scale, by degree.
TEST_F(NoteDrawingTest, ShapeNotesFollowTheScaleDegree)
{
    std::vector<Signe> signs;
    for (int p : {60, 62, 64, 65, 67, 69, 71, 72}) signs.push_back(Note(int8_t(p), kDureeRonde / 2));
    PorteeHandle staff = Staff(signs);
    SetFormesNotesPortee(staff, 2);
    DrawCatching("notes_shape_aiken.png");
    // Half notes: do 177, re 134, mi 225, fa 203 (stem up), sol 250, la a square, ti 252, do 177.
    const uint8_t attendus[] = {177, 134, 225, 203, 250, 252, 177};
    std::vector<uint8_t> tetes;
    for (const Glyph& g : gDrawn)
        if (g.code == 177 || g.code == 134 || g.code == 225 || g.code == 203 || g.code == 250 || g.code == 252)
            tetes.push_back(g.code);
    ASSERT_EQ(7u, tetes.size());
    for (size_t k = 0; k < 7; k++) EXPECT_EQ(attendus[k], tetes[k]) << k;
    for (size_t k = 0; k < 6; k++)
        for (int d = 0; d < 7; d++) EXPECT_LE(kFormesNotes[k][d], 21) << k;
}

// Accidentals a third apart go into two columns, the lower one to the left; a sixth apart they
// share one.
TEST_F(NoteDrawingTest, AccidentalsStackInColumns)
{
    std::vector<Signe> signs;
    for (auto c : {Chord({70, 66}, kDureeRonde), Chord({70, 61}, kDureeRonde)})  // B flat-F sharp, B flat-C sharp
        signs.insert(signs.end(), c.begin(), c.end());
    Staff(signs);
    DrawCatching("notes_accidentals.png");
    std::vector<Glyph> sharps;
    for (const Glyph& g : gDrawn)
        if (g.code == 0x23 || g.code == 0x62) sharps.push_back(g);
    ASSERT_EQ(4u, sharps.size());
    // The first chord: two columns, the lower sharp (larger y) to the left.
    const Glyph& bas = sharps[0].y > sharps[1].y ? sharps[0] : sharps[1];
    const Glyph& haut = sharps[0].y > sharps[1].y ? sharps[1] : sharps[0];
    EXPECT_LT(bas.x, haut.x);
    // The second chord: one column.
    EXPECT_EQ(sharps[2].x, sharps[3].x);
    std::vector<Glyph> heads = Of(119);
    ASSERT_EQ(4u, heads.size());
    // Each accidental ends a little before its chord's heads.
    const int w = (*(*score)->portees[0])->miseEnPage.largeurTeteEcran;
    for (int k = 0; k < 4; k++) {
        const int head = std::min(heads[k / 2 * 2].x, heads[k / 2 * 2 + 1].x);
        EXPECT_LT(sharps[k].x, head) << k;
        EXPECT_GT(sharps[k].x, head - 3 * w) << k;
    }
}

// ---- Head shapes ----

// Every head shape drawn alone into a sheet: glyph shapes draw their code for the value (shape 26
// the next longer value's, 7 nothing), polygon and picture shapes put ink in the head's box; the
// pictures come from the plug-in's resource file.
TEST_F(NoteDrawingTest, HeadShapesDrawTheirGlyphsPolygonsAndPictures)
{
    const std::string path = (TestBuildFolder() / "bundle" / "Zelvane Music Plugin.rsrc").string();
    const short resFile = OuvreResFile(path.c_str());
    ASSERT_GT(resFile, 0);
    Rect bounds = {0, 0, 120, 1400};
    GWorldPtr sheet = nullptr;
    CGrafPtr before = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&before, &device);
    ASSERT_EQ(noErr, NewGWorld(&sheet, 32, &bounds, nullptr, nullptr, 0));
    SetGWorld(sheet, nullptr);
    EraseRect(&bounds);
    CQDProcs procs;
    SetStdCProcs(&procs);
    procs.textProc = CatchText;
    SetPortGrafProcs(sheet, &procs);
    TextFontMusicale(nullptr, 72);
    const int w = (CharWidthCaractereMusical(207) * 613 + 356) / 713 - Zoom(1);
    struct Case {
        uint8_t forme;
        int32_t valeur;
        int code;  // the glyph drawn, -1 none, 0 ink in the box
    } cases[] = {
        {0, kDureeNoire, 207},   {0, kDureeRonde / 2, 250}, {0, kDureeRonde, 119},   {0, kDureeCarree, 87},
        {0, kDureeQuadrupleRonde, 221}, {26, kDureeNoire, 250}, {26, kDureeRonde, 87}, {27, kDureeRonde, 207},
        {7, kDureeNoire, -1},    {8, kDureeNoire, 202},     {9, kDureeRonde / 2, 134}, {12, kDureeNoire, 136},
        {5, kDureeNoire, 0},     {5, kDureeRonde / 2, 0},   {14, kDureeNoire, 0},    {16, kDureeNoire, 0},
        {20, kDureeNoire, 0},    {21, kDureeNoire, 0},      {15, kDureeNoire, 0},    {15, kDureeRonde / 2, 0},
        {17, kDureeNoire, 0},    {18, kDureeRonde / 2, 0},  {19, kDureeNoire, 0},    {22, kDureeNoire, 0},
        {23, kDureeNoire, 0},    {24, kDureeNoire, 0},      {25, kDureeNoire, 0},
    };
    int x = 10;
    std::vector<std::pair<int, int>> boxes;
    for (const Case& c : cases) {
        gDrawn.clear();
        TraceFormeCorps(nullptr, c.forme, c.valeur, 0, 100, short(x), 60);
        if (c.code > 0) {
            ASSERT_EQ(1u, gDrawn.size()) << int(c.forme);
            EXPECT_EQ(c.code, gDrawn[0].code) << int(c.forme) << " " << c.valeur;
        } else {
            EXPECT_TRUE(gDrawn.empty()) << int(c.forme);
        }
        boxes.push_back({x, c.code});
        x += 50;
    }
    SetPortGrafProcs(sheet, nullptr);
    std::string png = TestImageFolder() + "notes_head_shapes.png";
    EXPECT_EQ(noErr, QDWritePortPNG(sheet, png.c_str()));
    TestImage image = ImageOfPixMap(GetGWorldPixMap(sheet));
    SetGWorld(before, device);
    DisposeGWorld(sheet);
    CloseResFile(resFile);
    for (size_t k = 0; k < boxes.size(); k++) {
        int ink = 0;
        for (int yy = 60 - w; yy <= 60 + w; yy++)
            for (int xx = boxes[k].first - 2; xx <= boxes[k].first + w + 4; xx++) ink += (image.at(xx, yy) & 0xFF) < 0x80;
        if (boxes[k].second < 0)
            EXPECT_EQ(0, ink) << "shape " << int(cases[k].forme);
        else
            EXPECT_GT(ink, w) << "shape " << int(cases[k].forme);
    }
    // Where the stem meets each shape.
    EXPECT_EQ(-Zoom(1), GetOffsetYEcranTigeFnCorps(0, 0, 0));
    EXPECT_EQ(Zoom(1), GetOffsetYEcranTigeFnCorps(0, 0, 1));
    EXPECT_EQ(Zoom(3), GetOffsetYEcranTigeFnCorps(1, 0, 0));
    EXPECT_EQ(-Zoom(3), GetOffsetYEcranTigeFnCorps(14, 1, 0));
    EXPECT_EQ(Zoom(4), GetOffsetYEcranTigeFnCorps(22, 1, 0));
    EXPECT_EQ(0, GetOffsetYEcranTigeFnCorps(5, 1, 0));
}

// ---- The work tables ----

// A beamed run of more chords than the stem table holds is drawn with no write past the table,
// and the tables saved around a nested drawing come back as they were.
TEST_F(NoteDrawingTest, ALongBeamedRunStaysInsideTheStemTable)
{
    std::vector<Signe> signs;
    for (int k = 0; k < 300; k++) {
        Signe s = Note(int8_t(67 + k % 5), kDureeNoire / 2);
        s.flags |= kFlagBarreSuivante;
        signs.push_back(s);
    }
    signs.back().flags &= uint16_t(~kFlagBarreSuivante);
    PorteeHandle staff = Staff(signs);
    // One system draws the whole run from its first chord.
    for (EltMesureHandle t : {(*score)->tabEltMesureBase, (*score)->tabEltMesure})
        if (t != nullptr)
            for (int32_t m = 0; m < int32_t(GetTailleHandle(reinterpret_cast<Handle>(t)) / sizeof(EltMesure)); m++)
                (*t)[m].decoupe = 1;
    TestImage page = DrawCatching("notes_long_run.png");
    ASSERT_GT(page.width, 0);
    EXPECT_LE(nbQueue, kTailleTabQueue);
    EXPECT_GE(Of(207).size(), 256u);
    (void)staff;

    TablesNotes sauve;
    ASSERT_TRUE(AlloueTabQueue());
    Queue* table = TabQueue;
    nbQueue = 7;
    SauveTablesNotes(&sauve);
    EXPECT_EQ(nullptr, TabQueue);
    ASSERT_TRUE(AlloueTabQueue());
    nbQueue = 3;
    ASSERT_TRUE(PlaceTabCorps());
    RestaureTablesNotes(&sauve);
    EXPECT_EQ(table, TabQueue);
    EXPECT_EQ(7, nbQueue);
    EXPECT_EQ(nullptr, TabCorps);
}

// The same from a file: one beamed run of 300 sixteenths, read, laid out and drawn page by page.
// Over 19 measures of 4/4 the run spreads over several systems: each system draws its own chords
// and no further, so every chord is drawn once, with its stem, and a system's beams stop at its
// last chord (walked to the run's end, seven systems drew 1188 heads). In one measure of 75/4 one
// system holds the whole run: the first chords fill the stem table, the chords past it draw their
// heads alone, and no stem or beam comes from past the table.
TEST_F(NoteDrawingTest, ALongBeamedRunReadFromAFileStaysInsideTheStemTable)
{
    constexpr int kChords = 300;
    for (const bool uneMesure : {false, true}) {
        SCOPED_TRACE(uneMesure ? "one measure of 75/4" : "19 measures of 4/4");
        NativeDocument d = MinimalNativeDocument();
        NativeStaff staff;
        staff.id = 900;
        for (int k = 0; k < kChords; k++) {
            NativeSign s;
            s.code = int8_t(67 + k % 5);
            s.duration = uint32_t(kDureeNoire / 4);
            s.flagBits = k + 1 < kChords ? 0x02 : 0;   // beamed to the next
            staff.signs.push_back(s);
        }
        d.scores[0].staves.push_back(staff);
        if (uneMesure) {
            NativeMeasure m;
            m.numerator = 75;
            m.shownNumerator = 75;
            d.scores[0].measures.assign(1, m);
        } else {
            d.scores[0].measures.assign((kChords + 15) / 16, NativeMeasure{});
        }
        ASSERT_EQ(1, ReadNative(d, uneMesure ? "long_run_measure.mus" : "long_run.mus"));
        ASSERT_NE(nullptr, score);
        LayOutForPrint();
        LayOutForPrint(144);
        ASSERT_GE(Pages(), 1);
        size_t total = 0;
        bool rempli = false;
        for (short page = 1; page <= Pages(); page++) {
            DrawPageCatching(page, std::string(uneMesure ? "notes_long_run_measure_" : "notes_long_run_file_") +
                                       std::to_string(page) + ".png");
            EXPECT_LE(nbQueue, kTailleTabQueue);
            for (const Systeme* sys : Music(page - 1)) {
                SCOPED_TRACE(testing::Message() << "page " << page << " measures " << sys->premiereMesure << "-" << sys->finMesure);
                const PorteeSysteme* e = GetPorteeSysteme(sys, 0);
                const int base = e->aireTrace.top + Zoom(e->ligneBase), haut = int(float(base) - 4 * Interline());
                auto dans = [&](int y) { return y >= sys->aireTrace.top && y < sys->aireTrace.bottom; };
                std::vector<int> tetes;
                for (const Glyph& g : Of(207))
                    if (dans(g.y)) tetes.push_back(g.x);
                std::sort(tetes.begin(), tetes.end());
                total += tetes.size();
                size_t tiges = 0;
                std::vector<int> xTiges;
                int xBarreMax = INT32_MIN;
                for (const Stroke& l : gLines) {
                    if (!dans((l.y0 + l.y1) / 2)) continue;
                    const bool barreMesure = std::min(l.y0, l.y1) == haut && std::max(l.y0, l.y1) == base;
                    if (l.x0 == l.x1 && std::abs(l.y1 - l.y0) >= 8 && !barreMesure) {
                        tiges++;
                        xTiges.push_back(l.x0);
                    } else if (l.y0 < haut - 4 || l.y1 < haut - 4) {
                        // Above the staff and not a stem: a beam (the stems are up).
                        xBarreMax = std::max<int>(xBarreMax, std::max(l.x0, l.x1));
                    }
                }
                ASSERT_FALSE(tetes.empty());
                EXPECT_EQ(std::min(tetes.size(), size_t(kTailleTabQueue)), tiges) << "a stem for each chord the table took";
                // Every chord the table took has its stem at its head's right (the stems are up).
                for (size_t k = 0; k < tetes.size() && k < size_t(kTailleTabQueue); k++)
                    EXPECT_TRUE(std::any_of(xTiges.begin(), xTiges.end(), [&](int t) { return t >= tetes[k] && t <= tetes[k] + Zoom(8); }))
                        << "head at " << tetes[k];
                ASSERT_NE(INT32_MIN, xBarreMax) << "the run is beamed";
                if (!uneMesure) {
                    // The system's own chords and no others, inside its edge, and a bar line
                    // closes it at its right edge.
                    const int propres = std::min(kChords, 16 * int(sys->finMesure)) - 16 * int(sys->premiereMesure);
                    EXPECT_EQ(size_t(propres), tetes.size()) << "the system draws its own chords";
                    EXPECT_LE(tetes.back() + Zoom(8), sys->aireTrace.right);
                    EXPECT_LE(xBarreMax, tetes.back() + Zoom(12)) << "the beams stop at the system's last chord";
                    EXPECT_TRUE(std::any_of(gLines.begin(), gLines.end(), [&](const Stroke& l) {
                        return l.x0 == l.x1 && l.x0 >= sys->aireTrace.right - Zoom(3) && l.x0 < sys->aireTrace.right &&
                               std::min(l.y0, l.y1) == haut && std::max(l.y0, l.y1) == base;
                    })) << "a bar line closes the system";
                } else if (tetes.size() > size_t(kTailleTabQueue)) {
                    rempli = true;
                    // The last chord the table took ends the beams.
                    EXPECT_LE(xBarreMax, tetes[kTailleTabQueue - 1] + Zoom(12));
                    EXPECT_LE(xBarreMax, *std::max_element(xTiges.begin(), xTiges.end()) + 1) << "no beam past the last stem";
                }
            }
        }
        EXPECT_EQ(size_t(kChords), total) << "every chord drawn once";
        if (uneMesure) {
            EXPECT_TRUE(rempli) << "the run fills the table";
        }
    }
}

// A note hundreds of measures long (a damaged or fuzzed file) is drawn by each system it passes
// as its tied pieces up to the system's end and the one piece beyond that its leaving tie runs
// to: not as every piece to the note's end, which made each system draw and step through all of
// them. Every measure of a system still shows its piece.
TEST_F(NoteDrawingTest, ANoteLastingHundredsOfMeasuresDrawsOnlyWhatEachSystemShows)
{
    constexpr uint8_t kRonde = 119;  // the whole note's head, each full measure's piece
    constexpr int kMeasures = 400;
    NativeDocument d = MinimalNativeDocument();
    NativeStaff staff;
    staff.id = 900;
    NativeSign start;
    start.code = 67;
    start.duration = uint32_t(kDureeNoire);
    NativeSign longue;
    longue.code = 72;
    longue.duration = uint32_t(kDureeRonde) * (kMeasures - 2) + uint32_t(3 * kDureeNoire);
    staff.signs = {start, longue};
    d.scores[0].staves.push_back(staff);
    d.scores[0].measures.assign(kMeasures, NativeMeasure{});
    ASSERT_EQ(1, ReadNative(d, "long_note.mus"));
    ASSERT_NE(nullptr, score);
    LayOutForPrint();
    ASSERT_GE(Pages(), 2);
    for (short page = 1; page <= 2; page++) {
        DrawPageCatching(page, "notes_long_note_" + std::to_string(page) + ".png");
        for (const Systeme* sys : Music(page - 1)) {
            SCOPED_TRACE(testing::Message() << "page " << page << " measures " << sys->premiereMesure << "-" << sys->finMesure);
            size_t dedans = 0, dehors = 0;
            for (const Glyph& g : Of(kRonde)) {
                if (g.y < sys->aireTrace.top || g.y >= sys->aireTrace.bottom || g.x < sys->aireTrace.left) continue;
                (g.x < sys->aireTrace.right ? dedans : dehors)++;
            }
            // The first measure opens with a quarter and the note's dotted half.
            EXPECT_GE(dedans, size_t(sys->finMesure - std::max<int>(sys->premiereMesure, 1))) << "a whole in each full measure";
            EXPECT_LE(dehors, 1u) << "past the system's edge, only the piece its tie runs to";
        }
    }
}

// A half note on the last beat of a measure is drawn as a quarter before the bar line and a quarter
// at the start of the next measure; a whole rest gets a ledger line only off the staff's lines.
TEST_F(NoteDrawingTest, NotesCrossBarLinesAsTiedPiecesAndRestsGetLedgers)
{
    Signe haute = Note(kSigneSilence, kDureeRonde);
    haute.miseEnPage1[4] = uint8_t(int8_t(24));  // the rest raised four interlines, above the staff
    PorteeHandle staff = Staff({Note(67, kDureeNoire), Note(67, kDureeNoire), Note(67, kDureeNoire), Note(67, kDureeRonde / 2),
                                Note(67, kDureeNoire), Note(67, kDureeRonde / 2), Note(kSigneSilence, kDureeRonde), haute});
    DrawCatching("notes_tied_pieces.png");
    std::vector<Glyph> quarters = Of(207);
    ASSERT_EQ(6u, quarters.size()) << "the half note shows as two quarters";
    EXPECT_EQ(1u, Of(250).size());
    // The second piece stands at the next measure's first position, after its bar line.
    const EltMesure* t = *GetTabEltMesureEcran(score);
    const int origin = Music(0).front()->aireTrace.left - t[0].pixelDebut;
    EXPECT_GT(quarters[3].x, quarters[2].x);
    EXPECT_GT(quarters[4].x, origin + t[1].pixelDebut);
    EXPECT_LE(quarters[4].x, origin + t[1].pixelDebut + t[1].partieGauche + 1);
    EXPECT_EQ(quarters[3].y, quarters[4].y);
    // Two whole rests; the raised one has a short ledger line six points above it.
    std::vector<Glyph> rests = Of(183);
    ASSERT_EQ(2u, rests.size());
    int courtes = 0;
    for (const Stroke& s : gLines)
        if (s.y0 == s.y1 && std::abs(s.x1 - s.x0) < Zoom(12) + 2 && std::abs(s.x0 - rests[1].x) < Zoom(4)) courtes++;
    EXPECT_EQ(1, courtes);
    for (const Stroke& s : gLines)
        EXPECT_FALSE(s.y0 == s.y1 && std::abs(s.x1 - s.x0) < Zoom(12) + 2 && std::abs(s.x0 - rests[0].x) < Zoom(4))
            << "no ledger for a rest hanging from the fourth line";
    (void)staff;
}

// The glyphs within two interlines of the bottom line at `base` (the G above it, middle C under
// it), left to right.
std::vector<Glyph> OnStaff(const std::vector<Glyph>& glyphs, int base, float interligne)
{
    std::vector<Glyph> r;
    for (const Glyph& g : glyphs)
        if (std::abs(g.y - base) <= 2 * interligne) r.push_back(g);
    std::sort(r.begin(), r.end(), [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
    return r;
}

// In engraver spacing the second piece of a half note tied over the bar line stands in the next
// measure's column for its time, where the other staff's note at that time stands.
TEST_F(NoteDrawingTest, TiedPiecesTakeTheEngraverColumnOfTheirTime)
{
    Staff({Note(67, kDureeNoire), Note(67, kDureeNoire), Note(67, kDureeNoire), Note(67, kDureeRonde / 2),
           Note(67, kDureeNoire), Note(67, kDureeNoire), Note(67, kDureeNoire)});
    Staff({Note(60, kDureeNoire), Note(60, kDureeNoire), Note(60, kDureeNoire), Note(60, kDureeNoire / 2),
           Note(60, kDureeNoire / 2), Note(60, kDureeNoire / 2), Note(60, kDureeNoire / 2), Note(60, kDureeNoire),
           Note(60, kDureeRonde / 2)});
    SetEngraverUsine(&(*score)->engraver);
    (*score)->engraver.actif = 1;
    (*score)->modeEngraver = 1;
    Refresh();
    RecalculeEngraverDocument(&doc);
    DrawCatching("notes_engraver_tied.png");
    const float i = Interline();
    const std::vector<Glyph> haut = OnStaff(Of(207), Base(0), i), bas = OnStaff(Of(207), Base(1), i);
    ASSERT_EQ(8u, haut.size()) << "the half note shows as two quarters";
    ASSERT_EQ(8u, bas.size());
    // Before the bar line the first piece stands with the lower staff's note at its time; after
    // it, the second piece with the lower staff's first note of the measure, and the quarter after
    // it with the lower staff's quarter.
    EXPECT_EQ(bas[3].x, haut[3].x);
    EXPECT_EQ(bas[5].x, haut[4].x);
    EXPECT_EQ(bas[7].x, haut[5].x);
}

// A rest of five quarters filling a 5/4 measure on a staff with whole-measure rests is one whole
// rest in the middle of the measure, not a whole and a quarter (which it is without the option);
// a blank filling a measure on a staff with the empty-measure rest shows the whole rest in the
// middle too, at the same x.
TEST_F(NoteDrawingTest, WholeMeasureRestsFillTheirMeasure)
{
    const int32_t cinq = 5 * kDureeNoire;
    PorteeHandle avec = Staff({Note(kSigneSilence, cinq)}, cinq);
    PorteeHandle sans = Staff({Note(kSigneSilence, cinq)}, cinq);
    PorteeHandle vide = Staff({Note(kSigneBlanc, cinq)}, cinq);
    SetOptionNotesPortee(avec, kOptionPauseMesure, true);
    SetOptionNotesPortee(sans, kOptionPauseMesure, false);
    SetOptionNotesPortee(vide, kOptionPauseMesureVide, true);
    DrawCatching("notes_whole_measure_rests.png");
    const float i = Interline();
    auto sur = [&](uint8_t code, int staff) { return OnStaff(Of(code), Base(staff), i); };
    EXPECT_EQ(1u, sur(183, 0).size());
    EXPECT_EQ(0u, sur(206, 0).size()) << "the measure's rest takes the whole measure";
    EXPECT_EQ(1u, sur(183, 1).size());
    EXPECT_EQ(1u, sur(206, 1).size()) << "without the option: a whole and a quarter";
    const std::vector<Glyph> centre = sur(183, 2);
    ASSERT_EQ(1u, centre.size());
    const EltMesure* t = *GetTabEltMesureEcran(score);
    const int origin = Music(0).front()->aireTrace.left - t[0].pixelDebut;
    const int debut = origin + t[0].pixelDebut, fin = origin + t[1].pixelDebut;
    EXPECT_GT(centre[0].x, debut + (fin - debut) / 3);
    EXPECT_LT(centre[0].x, fin - (fin - debut) / 3);
    EXPECT_EQ(centre[0].x, sur(183, 0)[0].x) << "the whole-measure rest stands where the empty measure's does";
    EXPECT_LT(sur(183, 1)[0].x, debut + (fin - debut) / 4) << "a plain whole rest keeps its time's place";
}

// A whole rest filling a 4/4 measure stands in the middle of it, on a staff without whole-measure
// rests as well, in memory and read from a file (the file's staves carry no such option); the
// quarters of the next measure keep their places.
TEST_F(NoteDrawingTest, ARestFillingItsMeasureStandsInItsMiddle)
{
    for (const bool fichier : {false, true}) {
        SCOPED_TRACE(fichier ? "read from a file" : "in memory");
        if (fichier) {
            NativeDocument d = MinimalNativeDocument();
            NativeStaff staff;
            staff.id = 901;
            staff.signs.push_back(NativeNote(-1, 4 * kDureeNoire));
            for (int k = 0; k < 4; k++) staff.signs.push_back(NativeNote(int8_t(67 + k), kDureeNoire));
            d.scores[0].staves.push_back(staff);
            d.scores[0].measures.assign(2, NativeMeasure{});
            ASSERT_EQ(1, ReadNative(d, "measure_rest.mus"));
            ASSERT_NE(nullptr, score);
        } else {
            PorteeHandle staff = Staff({Note(kSigneSilence, kDureeRonde), Note(67, kDureeNoire), Note(68, kDureeNoire),
                                        Note(69, kDureeNoire), Note(70, kDureeNoire)});
            SetOptionNotesPortee(staff, kOptionPauseMesure, false);
        }
        DrawCatching(fichier ? "notes_measure_rest_file.png" : "notes_measure_rest.png");
        const std::vector<Glyph> pauses = Of(183);
        ASSERT_EQ(1u, pauses.size());
        const EltMesure* t = *GetTabEltMesureEcran(score);
        const int origin = Music(0).front()->aireTrace.left - t[0].pixelDebut;
        const int debut = origin + t[0].pixelDebut, fin = origin + t[1].pixelDebut;
        EXPECT_GT(pauses[0].x, debut + (fin - debut) / 3);
        EXPECT_LT(pauses[0].x, fin - (fin - debut) / 3);
        std::vector<Glyph> noires = Of(207);
        ASSERT_EQ(4u, noires.size());
        std::sort(noires.begin(), noires.end(), [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
        EXPECT_GT(noires[0].x, fin) << "the next measure's first quarter after the bar line";
        EXPECT_LT(noires[0].x, fin + (noires[1].x - noires[0].x));
    }
}

// A half note on the last beat shows as two quarters with a tie under them, in memory and read
// from a file: the file's style carries the tie records a new score starts with (a tie of
// thickness 0 would hide the tie, and pieces of one note looked like two notes).
TEST_F(NoteDrawingTest, PiecesOfANoteAcrossABarLineShowTheirTie)
{
    constexpr int8_t kLa = 69;  // in the second space: the tie below it runs between two lines
    for (const bool fichier : {false, true}) {
        SCOPED_TRACE(fichier ? "read from a file" : "in memory");
        if (fichier) {
            NativeDocument d = MinimalNativeDocument();
            NativeStaff staff;
            staff.id = 902;
            for (int k = 0; k < 3; k++) staff.signs.push_back(NativeNote(kLa, kDureeNoire));
            staff.signs.push_back(NativeNote(kLa, 2 * kDureeNoire));
            for (int k = 0; k < 3; k++) staff.signs.push_back(NativeNote(kLa, kDureeNoire));
            d.scores[0].staves.push_back(staff);
            d.scores[0].measures.assign(2, NativeMeasure{});
            ASSERT_EQ(1, ReadNative(d, "tied_pieces.mus"));
            ASSERT_NE(nullptr, score);
            ModeGraphique usine;
            GetDefautModeGraphique(&usine);
            for (int mot = 70; mot <= 85; mot++)
                EXPECT_EQ(MotGraphique(usine, mot), MotGraphique((*score)->modeGraphique, mot)) << "tie word " << mot;
        } else {
            Staff({Note(kLa, kDureeNoire), Note(kLa, kDureeNoire), Note(kLa, kDureeNoire), Note(kLa, 2 * kDureeNoire),
                   Note(kLa, kDureeNoire), Note(kLa, kDureeNoire), Note(kLa, kDureeNoire)});
        }
        const TestImage page = DrawCatching(fichier ? "notes_tie_across_bar_file.png" : "notes_tie_across_bar.png");
        std::vector<Glyph> noires = Of(207);
        ASSERT_EQ(8u, noires.size());
        std::sort(noires.begin(), noires.end(), [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
        const EltMesure* t = *GetTabEltMesureEcran(score);
        const int barre = Music(0).front()->aireTrace.left - t[0].pixelDebut + t[1].pixelDebut;
        ASSERT_GT(barre, noires[3].x);
        ASSERT_LT(barre, noires[4].x);
        // Ink between the two pieces in the space under the head, off the bar line and the lines.
        const float i = Interline();
        const int y0 = int(float(noires[3].y) + i / 2) + 3, y1 = int(float(noires[3].y) + 1.5f * i) - 2;
        const int x0 = noires[3].x + int(i), x1 = noires[4].x;
        auto encre = [&](int debut, int fin) {
            int n = 0;
            for (int y = y0; y < y1; y++)
                for (int x = debut; x < fin; x++) {
                    const uint32_t p = page.at(x, y);
                    if (std::abs(x - barre) > 3 && ((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128) n++;
                }
            return n;
        };
        EXPECT_GT(encre(x0, x1), x1 - x0) << "the tie between the pieces";
        // The same space between two quarters of one measure holds nothing.
        EXPECT_EQ(0, encre(noires[1].x + int(i), noires[2].x));
    }
}

// A triplet beamed across both stem directions: the stem-up and stem-down passes each collect
// their notes, and the merge joins them into one bracket with one number.
TEST_F(NoteDrawingTest, ATupletWithStemsBothWaysGetsOneNumber)
{
    std::vector<Signe> signs;
    for (int k = 0; k < 3; k++) {
        Signe s = Note(int8_t(64 + 5 * k), kDureeNoire / 3);
        if (k < 2) s.flags |= kFlagBarreSuivante;
        if (k == 1) s.flags |= kFlagTigeEnBas;
        signs.push_back(s);
    }
    signs.push_back(Note(67, 3 * kDureeNoire));
    Staff(signs);
    DrawCatching("notes_tuplet_both_ways.png");
    EXPECT_EQ(3u, Of(207).size());
    EXPECT_EQ(1u, Of(ChiffreTuplet[3]).size());
}

// Unbeamed triplet quarters are drawn one note pass each, yet each tuplet gets one number over its
// notes, with the bracket its descriptor asks for, also with a rest inside it.
TEST_F(NoteDrawingTest, UnbeamedTripletsGetOneNumberEach)
{
    auto triolet = [](int8_t hauteur) {
        Signe s = Note(hauteur, kDureeNoire * 2 / 3);
        s.nuplet[0] = 0x32;
        s.nuplet[1] = kNupletCrochet;
        s.nuplet[4] = 5;
        return s;
    };
    Signe pause = triolet(kSigneSilence);
    Staff({triolet(67), triolet(69), triolet(71), Note(72, kDureeRonde / 2), triolet(72), pause, triolet(67),
           Note(65, kDureeRonde / 2)});
    DrawCatching("notes_unbeamed_triplets.png");
    ASSERT_EQ(5u, Of(207).size());
    const std::vector<Glyph> trois = Of(ChiffreTuplet[3]);
    ASSERT_EQ(2u, trois.size()) << "one number a tuplet";
    std::vector<Glyph> tetes = Of(207);
    std::sort(tetes.begin(), tetes.end(), [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
    // Each number stands between its tuplet's first and last heads, above the stems.
    EXPECT_GT(trois[0].x, tetes[0].x);
    EXPECT_LT(trois[0].x, tetes[2].x);
    EXPECT_GT(trois[1].x, tetes[3].x);
    EXPECT_LT(trois[1].x, tetes[4].x + Zoom(8));
    for (const Glyph& g : trois) EXPECT_LT(g.y, Base() - 4 * Interline());
}

// Head offsets of +50 and -50 %: the head moves right half of the way to the next note less a
// head width, or left a quarter of the way back to the previous note; 0 leaves it in place.
TEST_F(NoteDrawingTest, HeadOffsetsMoveTowardsTheNeighbours)
{
    const int8_t pourcents[3] = {0, 50, -50};
    for (int8_t p : pourcents) {
        Signe decale = Note(67, kDureeNoire);
        decale.affichage2 = uint8_t(p);
        Staff({Note(67, kDureeNoire), decale, Note(67, kDureeRonde / 2)});
    }
    DrawCatching("notes_head_offsets.png");
    const float i = Interline();
    std::vector<Glyph> heads[3];
    for (int k = 0; k < 3; k++) {
        heads[k] = OnStaff(Of(207), Base(k), i);
        ASSERT_EQ(2u, heads[k].size()) << k;
    }
    const std::vector<Glyph> halves = OnStaff(Of(250), Base(0), i);
    ASSERT_EQ(1u, halves.size());
    const int avant = heads[0][1].x - heads[0][0].x, apres = halves[0].x - heads[0][1].x;
    const int tete = LargeurTetePortee(nullptr);
    EXPECT_EQ(heads[0][0].x, heads[1][0].x);
    EXPECT_NEAR(heads[0][1].x + ((apres - 2) / 2 - tete) / 2, heads[1][1].x, 1);
    EXPECT_NEAR(heads[0][1].x - avant / 4, heads[2][1].x, 1);
}

// With the engraver's per-staff columns only a quarter head width is kept from the half-distance
// (both ways); without them, or with the engraver off, a move right keeps a whole head width and
// a move left nothing.
TEST_F(NoteDrawingTest, HeadOffsetsKeepLessRoomWithEngraverColumns)
{
    Signe decale = Note(67, kDureeNoire);
    PorteeHandle staff = Staff({Note(67, kDureeNoire), decale, Note(67, kDureeRonde / 2)});
    struct Case {
        int8_t pourcent;
        uint8_t actif, parPortee;
        bool quart;
    } cases[] = {{50, 0, 1, false}, {-50, 0, 1, false}, {50, 1, 0, false}, {50, 1, 1, true}, {-50, 1, 1, true}, {100, 1, 1, true}};
    const int32_t tete = LargeurTetePortee(staff);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.pourcent) << " engraver " << int(c.actif) << int(c.parPortee));
        (*score)->engraver.actif = c.actif;
        (*score)->engraver.parPortee = c.parPortee;
        (*(*staff)->signes)[1].affichage2 = uint8_t(c.pourcent);
        Refresh();
        const int32_t ici = CvtTempsEnPixelEcran(score, kDureeNoire);
        int32_t attendu;
        if (c.pourcent < 0) {
            float demi = float(ici - CvtTempsEnPixelEcran(score, 0)) / 2.0f;
            if (c.quart) demi -= float(tete) / 4.0f;
            attendu = int32_t(demi * float(c.pourcent) / 100.0f);
        } else {
            const int32_t demi = (CvtTempsEnPixelEcran(score, 2 * kDureeNoire) - 2 - ici) / 2 - (c.quart ? tete / 4 : tete);
            attendu = std::max(0, demi) * c.pourcent / 100;
        }
        EXPECT_EQ(attendu, CalculeDecalageCorpsAccord(nullptr, staff, 1));
    }
}

// A breve is wider than the other heads and starts a quarter of its width to the left of where
// a whole note at the same time stands; its ledger line reaches further.
TEST_F(NoteDrawingTest, BrevesAreWiderAndStandLeft)
{
    Staff({Note(60, kDureeCarree)}, kDureeCarree);
    Staff({Note(60, kDureeRonde), Note(60, kDureeRonde)}, kDureeCarree);
    DrawCatching("notes_breve.png");
    ASSERT_EQ(1u, Of(87).size());
    const float i = Interline();
    const std::vector<Glyph> wholes = OnStaff(Of(119), Base(1), i);
    ASSERT_EQ(2u, wholes.size());
    const int largeur = LargeurTetePortee(nullptr) * 1111 / 1000;
    EXPECT_EQ(wholes[0].x - largeur / 4, Of(87)[0].x);
    // The ledger lines under each staff, one per head at middle C.
    auto ledger = [&](int staff) {
        const int y = int(Base(staff) + i);
        int longest = 0;
        for (const Stroke& s : gLines)
            if (s.y0 == s.y1 && std::abs(s.y0 - y) <= 2) longest = std::max(longest, std::abs(s.x1 - s.x0));
        return longest;
    };
    EXPECT_GT(ledger(0), ledger(1) + LargeurTetePortee(nullptr) / 2);
}

// A style whose stem width is 0 still shows its stems and beams, one device unit wide, as at the
// 72 dpi of the screen: a stem pen of no width drew nothing at all.
TEST_F(NoteDrawingTest, AStyleWithoutStemWidthStillShowsStems)
{
    std::vector<Signe> signs;
    for (int k = 0; k < 4; k++) {
        Signe s = Note(int8_t(64 + k), kDureeNoire / 2);
        if (k % 2 == 0) s.flags |= kFlagBarreSuivante;
        signs.push_back(s);
    }
    signs.push_back(Note(67, kDureeNoire));
    signs.push_back(Down(Note(72, kDureeNoire)));
    Staff(signs);
    MotGraphique((*score)->modeGraphique, kGraphiqueLargeurTige) = 0;
    LayOutForPrint(72);
    CQDProcs procs;
    SetStdCProcs(&procs);
    procs.lineProc = CatchLine;
    gLines.clear();
    TestImage page = Draw(1, "notes_stems_without_width.png", &procs);
    ASSERT_GT(page.width, 0);
    const std::vector<Stroke> stems = Stems(Zoom(10));
    ASSERT_EQ(6u, stems.size());
    for (const Stroke& st : stems) {
        const int middle = (st.y0 + st.y1) / 2;
        EXPECT_LT(page.at(st.x0, middle) & 0xFF, 0x80) << "no ink on the stem at x " << st.x0;
    }
}

// The later passes of a group replay the chord walk of its first pass. Random two-staff scores,
// edited between drawings (stem directions turned, pitches moved, beams joined and split, chords
// made and unmade, hooks between the staves, grace notes), draw the same pixels, glyphs and lines
// as when every pass walks afresh.
TEST_F(NoteDrawingTest, ReplayedChordWalksDrawAsFreshWalks)
{
    RegisterCrossStaffHookScoreHooks();
    std::mt19937 random(31);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    // A measure of 4/4: beamed eighths and sixteenths, chords stemmed either way or both, rests,
    // beamed triplets, dotted values, half notes over the bar line, now and then a filler rest.
    auto measure = [&](std::vector<Signe>& out, bool last) {
        int32_t left = kDureeRonde;
        while (left > 0) {
            const int kind = pick(9);
            auto note = [&](int32_t d) {
                Signe s = Note(int8_t(55 + pick(30)), d);
                if (pick(3) == 0) s.flags |= kFlagTigeEnBas;
                return s;
            };
            if (kind == 0 && left >= kDureeNoire) {
                // A beat of two eighths, three triplet eighths or four sixteenths.
                const int n = 2 + pick(3);
                for (int k = 0; k < n; k++) {
                    Signe s = note(kDureeNoire / n);
                    if (n == 3) s.nuplet[0] = 0x32;
                    if (k + 1 < n) s.flags |= kFlagBarreSuivante;
                    out.push_back(s);
                }
                left -= kDureeNoire;
            } else if (kind == 1 && left >= kDureeNoire) {
                const int n = 2 + pick(3);
                int8_t top = int8_t(60 + pick(20));
                for (int k = 0; k < n; k++) {
                    Signe s = Note(int8_t(top - k * (1 + pick(3))), kDureeNoire, k + 1 < n);
                    if (pick(2) == 0) s.flags |= kFlagTigeEnBas;
                    out.push_back(s);
                }
                left -= kDureeNoire;
            } else if (kind == 2 && left >= kDureeNoire / 2) {
                out.push_back(Note(kSigneSilence, kDureeNoire / 2));
                left -= kDureeNoire / 2;
            } else if (kind == 3 && left >= 3 * kDureeNoire / 2) {
                out.push_back(note(3 * kDureeNoire / 2));
                left -= 3 * kDureeNoire / 2;
            } else if (kind == 4 && left == kDureeNoire && !last) {
                out.push_back(note(2 * kDureeNoire));
                left = -kDureeNoire;
            } else if (kind == 6 && left >= kDureeNoire) {
                // A sixteenth beamed to a dotted eighth, or the other way round.
                const bool pointee = pick(2) == 0;
                Signe a = note(pointee ? 3 * kDureeNoire / 4 : kDureeNoire / 4);
                Signe b = note(pointee ? kDureeNoire / 4 : 3 * kDureeNoire / 4);
                a.flags |= kFlagBarreSuivante;
                out.push_back(a);
                out.push_back(b);
                left -= kDureeNoire;
            } else if (kind == 5 && left >= kDureeNoire && pick(4) == 0) {
                out.push_back(Note(kSigneBlanc, kDureeNoire));
                left -= kDureeNoire;
            } else if (left >= kDureeNoire) {
                out.push_back(note(kDureeNoire));
                left -= kDureeNoire;
            } else {
                out.push_back(note(left));
                left = 0;
            }
        }
        return left;
    };
    std::vector<std::vector<Signe>> staves(2);
    for (auto& signs : staves) {
        int32_t carry = 0;
        for (int m = 0; m < 12; m++) {
            if (carry < 0) {
                // The half note took a beat of this measure.
                signs.push_back(Note(int8_t(60 + pick(10)), 3 * kDureeNoire));
                carry = 0;
                continue;
            }
            carry = measure(signs, m == 11);
        }
    }
    std::vector<PorteeHandle> st;
    for (const auto& signs : staves) {
        PorteeHandle staff = NewPortee(score, kPorteeSolfege);
        ASSERT_NE(nullptr, staff);
        FillSigns(staff, signs);
        st.push_back(staff);
    }
    auto eighths = [&](PorteeHandle staff) {
        std::vector<int32_t> r;
        const Signe* s = *(*staff)->signes;
        for (int32_t k = 0; k < (*staff)->nbSignes; k++)
            if (s[k].hauteur >= 0 && s[k].duree == kDureeNoire / 2 && (s[k].flags & kFlagAccord) == 0 &&
                (k == 0 || (s[k - 1].flags & kFlagAccord) == 0))
                r.push_back(k);
        return r;
    };
    auto edit = [&](int round) {
        for (int e = 0; e < 12; e++) {
            PorteeHandle staff = st[size_t(pick(2))];
            Signe* s = *(*staff)->signes;
            const int32_t n = (*staff)->nbSignes;
            Signe& g = s[pick(n)];
            switch (pick(4)) {
            case 0: g.flags ^= kFlagTigeEnBas; break;
            case 1:
                if (g.hauteur >= 0) g.hauteur = int8_t(std::clamp(g.hauteur + pick(9) - 4, 40, 90));
                break;
            case 2:
                if (g.hauteur >= 0 && g.duree < kDureeNoire) g.flags ^= kFlagBarreSuivante;
                break;
            default: {
                // A chord of two becomes two chords of one, or the other way.
                const int32_t k = int32_t(&g - s);
                if (k + 1 < n && s[k + 1].duree == g.duree && g.hauteur >= 0 && s[k + 1].hauteur >= 0)
                    g.flags ^= kFlagAccord;
                break;
            }
            }
        }
        // Hooks from eighths of the upper staff to eighths of the lower one at the same index.
        const std::vector<int32_t> a = eighths(st[0]), b = eighths(st[1]);
        for (int h = 0; h < 2 && !a.empty() && !b.empty(); h++)
            SetLiaison(st[0], a[size_t(pick(int(a.size())))], st[1], b[size_t(pick(int(b.size())))], 1);
        const int32_t n = (*st[round % 2])->nbSignes;
        const int32_t k = pick(n);
        if ((*(*st[round % 2])->signes)[k].hauteur >= 0) AddGraceNote(st[round % 2], k, 0, int8_t(pick(7) - 3), 2, 0, -1);
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltTemps);
    };
    for (int round = 0; round < 6; round++) {
        if (round > 0) edit(round);
        else {
            SetTabEltMesureModifie(score, kTabEltPixels | kTabEltTemps);
            UpdateTabEltMesure(score, kTabEltPixels | kTabEltTemps);
            LayOutForPrint();
        }
        LayOutForPrint(144);
        ASSERT_GE(Pages(), 1);
        // The first drawing after a layout finishes it; then drawing turns the stems of hooked
        // notes toward their beams: both drawings compared start from the same signs.
        DrawPageCatching(1, "notes_replayed_walks_fresh.png");
        std::vector<std::vector<Signe>> before;
        for (PorteeHandle staff : st) before.emplace_back(*(*staff)->signes, *(*staff)->signes + (*staff)->nbSignes);
        GardeParcoursAccords(false);
        const TestImage fresh = DrawPageCatching(1, "notes_replayed_walks_fresh.png");
        const std::vector<Glyph> freshGlyphs = gDrawn;
        const std::vector<Stroke> freshLines = gLines;
        for (size_t k = 0; k < st.size(); k++) std::copy(before[k].begin(), before[k].end(), *(*st[k])->signes);
        GardeParcoursAccords(true);
        const TestImage replayed = DrawPageCatching(1, "notes_replayed_walks.png");
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_GT(freshGlyphs.size(), 100u);
        ASSERT_EQ(freshGlyphs.size(), gDrawn.size());
        for (size_t k = 0; k < gDrawn.size(); k++) {
            EXPECT_EQ(freshGlyphs[k].code, gDrawn[k].code) << k;
            EXPECT_EQ(freshGlyphs[k].x, gDrawn[k].x) << k;
            EXPECT_EQ(freshGlyphs[k].y, gDrawn[k].y) << k;
        }
        ASSERT_EQ(freshLines.size(), gLines.size());
        for (size_t k = 0; k < gLines.size(); k++)
            EXPECT_TRUE(freshLines[k].x0 == gLines[k].x0 && freshLines[k].y0 == gLines[k].y0 &&
                        freshLines[k].x1 == gLines[k].x1 && freshLines[k].y1 == gLines[k].y1)
                << k;
        EXPECT_TRUE(fresh.pixels == replayed.pixels);
    }
}

}  // namespace
