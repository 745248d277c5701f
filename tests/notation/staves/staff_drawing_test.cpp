// Staves drawn on a page with the music face: the glyphs of clefs, keys and time signatures caught
// at the port's text procedure and checked against where engraving puts them (written as PNG under
// the build folder for a look), the placing of key accidentals by clef, the texts of time
// signatures, the line-visibility accessors and the sign code read as one byte.
#include "notation/layout/graphic_mode.h"
#include "platform/graphics/palette.h"
#include "notation/pages/page_drawing.h"
#include "notation/staves/sign_bytes.h"
#include "notation/staves/signatures.h"
#include "notation/staves/staff_pass.h"
#include "notation/staves/staff_types.h"
#include "platform/graphics/big_rect.h"
#include "score/conversions/ribbon.h"
#include "score/conversions/screen_pixels.h"
#include "score/editing/staff_management.h"
#include "score/key_clef_table.h"
#include "score/conversions/sign_conversions.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/notation/pages/page_fixture.h"
#include "tests/support/image_compare.h"
#include "toolbox/graphics/geometry.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Glyph {
    uint8_t code;
    short x, y;
    short size = 0;  // the port's text size it was drawn at
};
std::vector<Glyph> gDrawn;
// Each text drawn, whole, with the pen it started at.
struct TextRun {
    std::string text;
    short x, y;
    short font;
};
std::vector<TextRun> gRuns;

void CatchText(short count, const void* text, Point numer, Point denom)
{
    Point pen;
    GetPen(&pen);
    const uint8_t* bytes = static_cast<const uint8_t*>(text);
    // A run is drawn at the pen; only its first byte's position is known before it is drawn.
    const short size = GetPortTextSize(GetQDGlobalsThePort());
    for (short k = 0; k < count; k++) gDrawn.push_back({bytes[k], pen.h, pen.v, size});
    gRuns.push_back({std::string(reinterpret_cast<const char*>(bytes), size_t(count)), pen.h, pen.v,
                     GetPortTextFont(GetQDGlobalsThePort())});
    StdText(count, text, numer, denom);
}

class StaffDrawingTest : public MusicFacePageTest {
protected:
    // Draws the page, catching every text drawn.
    TestImage DrawCatching(short page, const std::string& name)
    {
        CQDProcs procs;
        SetStdCProcs(&procs);
        procs.textProc = CatchText;
        gDrawn.clear();
        gRuns.clear();
        return Draw(page, name, &procs);
    }

    // The glyphs drawn with a code, in order, that the systems' clip lets through (a system's
    // last bar line also draws, clipped away, the changes the next line starts with).
    std::vector<Glyph> Of(uint8_t code) const
    {
        std::vector<Glyph> r;
        const Systeme* s = Music(0).front();
        for (const Glyph& g : gDrawn)
            if (g.code == code && g.x < s->aireTrace.right) r.push_back(g);
        return r;
    }

    void SetKey(PorteeHandle staff, short measure, short index, int32_t visible, const Clef* clef = nullptr)
    {
        Tonalite key;
        CvtTonaliteStdEnTonalite(index, 1, &key);
        ASSERT_GE(InsereEltTabTonalite(staff, measure, &key, clef, visible, 0, -1), 0);
    }

    // The time signature of a measure in both measure tables.
    void SetTime(short measure, short num, short den, uint8_t symbol, short added = 0)
    {
        for (EltMesureHandle t : {(*score)->tabEltMesureBase, (*score)->tabEltMesure}) {
            if (t == nullptr) continue;
            DivisionTemporelle& d = (*t)[measure].division;
            d.numerateurAffiche = num;
            d.denominateurAffiche = den;
            d.numerateurAjoute = added;
            d.symbole = symbol;
            (*t)[measure].divisionAffichee = 1;
        }
    }
};

// Every staff line is a visible byte from -5 to 10, nothing outside.
TEST(StaffLines, VisibilityIsKeptForLinesMinusFiveToTen)
{
    Portee p{};
    Portee* pp = &p;
    PorteeHandle staff = &pp;
    for (short n : {-5, 0, 4, 10}) {
        SetAfficheLignePortee(staff, n, 1);
        EXPECT_EQ(1, IsAfficheLignePortee(staff, n)) << n;
        SetAfficheLignePortee(staff, n, 0);
        EXPECT_EQ(0, IsAfficheLignePortee(staff, n)) << n;
    }
    for (short n : {-6, 11, -32768, 32767}) {
        SetAfficheLignePortee(staff, n, 1);
        EXPECT_EQ(0, IsAfficheLignePortee(staff, n)) << n;
    }
    for (uint8_t b : p.affichage.lignesVisibles) EXPECT_EQ(0, b);
}

// The sign code is one byte: pitches below 128, rests and the repeat signs at and above it (below
// 0 when read signed).
TEST(SignCode, NotesAreBelow128AndOtherSignsAbove)
{
    struct Case {
        int8_t stored;
        uint8_t code;
        bool note;
    } cases[] = {{0, 0, true}, {60, 60, true}, {127, 127, true}, {kSigneSilence, 255, false},
                 {kSigneBlanc, 254, false}, {-3, kCodeTypeRepetitionMesure, false},
                 {-4, kCodeTypeRepetitionDeuxMesures, false}, {-128, 128, false}};
    for (const Case& c : cases) {
        Signe s{};
        s.hauteur = c.stored;
        EXPECT_EQ(c.code, CodeTypeSigne(s)) << int(c.stored);
        EXPECT_EQ(c.note, EstNote(s)) << int(c.stored);
        // Read signed, the same byte: notes 0 and above, every other sign below 0.
        EXPECT_EQ(c.stored, CodeTypeSigneSigne(s)) << int(c.stored);
        EXPECT_EQ(c.note, CodeTypeSigneSigne(s) >= 0) << int(c.stored);
    }
}

// Key accidentals in half interlines above the bottom line, in drawing order, for each clef.
TEST(KeyPlacement, AccidentalsStandWhereEngravingPutsThem)
{
    struct Case {
        const char* what;
        int type;
        int8_t shift;
        int8_t flats[7], sharps[7];
    } cases[] = {
        // Treble: sharps F5 C5 G5 D5 A4 E5 B4, flats B4 E5 A4 D5 G4 C5 F4.
        {"G clef", 1, 0, {4, 7, 3, 6, 2, 5, 1}, {8, 5, 9, 6, 3, 7, 4}},
        // Bass: sharps F3 C3 G3 D3 A2 E3 B2.
        {"F clef", 2, 0, {2, 5, 1, 4, 0, 3, -1}, {6, 3, 7, 4, 1, 5, 2}},
        {"C clef", 3, 0, {3, 6, 2, 5, 1, 4, 0}, {7, 4, 8, 5, 2, 6, 3}},
        // Tenor clef (C on the fourth line): the sharps' F lies low, as engraved.
        {"C clef on line 4", 3, 1, {5, 8, 4, 7, 3, 6, 2}, {2, 6, 3, 7, 4, 8, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clef clef;
        CvtTypeClefEnClefStandard(short(c.type), &clef);
        clef.decalageLigne = c.shift;
        int8_t flats[7], sharps[7];
        PositionsAlterationsArmure(&clef, flats, sharps);
        for (int k = 0; k < 7; k++) {
            EXPECT_EQ(c.flats[k], flats[k]) << "flat " << k;
            EXPECT_EQ(c.sharps[k], sharps[k]) << "sharp " << k;
            EXPECT_GE(flats[k], -1);
            EXPECT_GE(sharps[k], -1);
        }
    }
}

TEST(TimeSignatureTexts, SymbolsNumeralsAndAddedBeats)
{
    struct Case {
        short num, den, added;
        uint8_t symbol;
        const char* top;
        const char* bottom;
        short isSymbol;
    } cases[] = {
        {4, 4, 0, 1, "c", "", 1},   {2, 2, 0, 1, "C", "", 1},   {3, 4, 0, 1, "3", "4", 0},
        {4, 4, 0, 0, "4", "4", 0},  {6, 8, 2, 0, "6+2", "8", 0}, {4, 4, 1, 1, "4+1", "4", 0},
        {0, 0, 0, 0, "", "", 0},    {12, 16, 0, 0, "12", "16", 0},
        {32767, 32767, 32767, 0, "32767+32767", "32767", 0},
    };
    for (const Case& c : cases) {
        DivisionTemporelle d{};
        d.numerateurAffiche = c.num;
        d.denominateurAffiche = c.den;
        d.numerateurAjoute = c.added;
        d.symbole = c.symbol;
        char top[16], bottom[16];
        EXPECT_EQ(c.isSymbol, CvtDivisionTemporelleEnString(&d, top, bottom)) << c.top;
        EXPECT_STREQ(c.top, top);
        EXPECT_STREQ(c.bottom, bottom);
    }
    DivisionTemporelle d{4, 4, 4, 0, 4, 0, 1, 1, {7}};
    EXPECT_EQ(1, CanDivisionTemporelleGroupBy4(&d));
    d.masqueAccroche[0] = 3;
    EXPECT_EQ(0, CanDivisionTemporelleGroupBy4(&d));
    d.masqueAccroche[0] = 7;
    d.numerateurAjoute = 1;
    EXPECT_EQ(0, CanDivisionTemporelleGroupBy4(&d));
}

// A page of a treble and a bass staff: the clefs, the key of three flats, its change to two sharps
// with the naturals that cancel it, and the time signatures, each glyph where its rule puts it.
TEST_F(StaffDrawingTest, ClefsKeysAndTimeSignaturesOnAPage)
{
    Build(2, 24);
    PorteeHandle treble = (*score)->portees[0];
    PorteeHandle bass = (*score)->portees[1];
    Clef f;
    CvtTypeClefEnClefStandard(2, &f);
    SetKey(treble, 0, 10, 1 | 2 | 4);  // three flats
    SetKey(bass, 0, 10, 1 | 2 | 4, &f);
    SetKey(treble, 2, 2, 2);  // two sharps
    SetKey(bass, 2, 2, 2, &f);
    Refresh();
    SetTime(0, 4, 4, 1);
    SetTime(3, 6, 8, 0, 2);
    // The signatures alone are counted here: the notes (and their accidentals) have their own tests.
    for (PorteeHandle staff : {treble, bass}) (*staff)->vecteurs.traceNotes = nullptr;
    LayOutForPrint();
    ASSERT_GE(Pages(), 1);
    TestImage page = DrawCatching(1, "staves_clefs_keys.png");
    ASSERT_GT(page.width, 0);

    const Systeme* first = Music(0).front();
    ASSERT_GE(NbPorteesSysteme(first), 2);
    ASSERT_GT(first->finMesure, 2) << "the key change of measure 2 falls inside the first system";
    ASSERT_GE(Music(0).size(), 2u);
    const Systeme* second = Music(0)[1];
    ASSERT_EQ(3, second->premiereMesure) << "the time change of measure 3 starts the second system";
    const PorteeSysteme* e0 = GetPorteeSysteme(first, 0);
    const PorteeSysteme* e1 = GetPorteeSysteme(first, 1);
    const float i = 6.0f * float(GetDpiDest()) / 72.0f;
    const int base0 = e0->aireTrace.top + Zoom(e0->ligneBase);
    const int base1 = e1->aireTrace.top + Zoom(e1->ligneBase);

    // One clef per staff and system: G on the second line, F on the fourth (moved by the face's
    // rule for its dots).
    std::vector<Glyph> g = Of(kGlypheCleSol), fa = Of(kGlypheCleFa);
    ASSERT_EQ(Music(0).size(), g.size());
    ASSERT_EQ(Music(0).size(), fa.size());
    EXPECT_EQ(int(base0 - i), g[0].y);
    EXPECT_EQ(int(base1 - 3 * i) + int((Zoom(72) * 0.09f - i) * 3.0f + 0.5f), fa[0].y);
    EXPECT_GT(g[0].x, e0->aireTrace.left);
    EXPECT_LT(g[0].x, e0->aireTrace.left + Zoom(16));

    // The first system's flats: B, E, A on the treble staff, one step apart after the clef.
    std::vector<Glyph> flats = Of(kGlypheBemol);
    ASSERT_GE(flats.size(), 6u);
    const int8_t trebleFlats[3] = {4, 7, 3}, bassFlats[3] = {2, 5, 1};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(int(base0 - trebleFlats[k] * i / 2), flats[k].y);
        EXPECT_EQ(int(base1 - bassFlats[k] * i / 2), flats[3 + k].y);
        if (k > 0) {
            EXPECT_EQ(Zoom(72) / 12 + Zoom(MotGraphique(GModeGraphique, 24)), flats[k].x - flats[k - 1].x);
        }
    }
    EXPECT_GT(flats[0].x, g[0].x);

    // Measure 2: the naturals of B, E and A, then F and C sharp, on each staff.
    std::vector<Glyph> naturals = Of(kGlypheBecarre), sharps = Of(kGlypheDiese);
    ASSERT_GE(naturals.size(), 6u);
    ASSERT_GE(sharps.size(), 4u);
    for (int k = 0; k < 3; k++) EXPECT_EQ(int(base0 - trebleFlats[k] * i / 2), naturals[k].y) << k;
    EXPECT_EQ(int(base0 - 8 * i / 2), sharps[0].y);
    EXPECT_EQ(int(base0 - 5 * i / 2), sharps[1].y);
    EXPECT_EQ(int(base1 - 6 * i / 2), sharps[2].y);
    EXPECT_GT(sharps[0].x, naturals[2].x);
    const int bar2 = e0->aireTrace.left + (*GetTabEltMesureEcran(score))[2].pixelDebut -
                     (*GetTabEltMesureEcran(score))[first->premiereMesure].pixelDebut;
    EXPECT_GT(naturals[0].x, bar2);
    EXPECT_LT(naturals[0].x, bar2 + Zoom(12));

    // Common time at the start, centred on the middle line; "6+2" over "8" at measure 3.
    std::vector<Glyph> common = Of(kGlypheMesureC);
    ASSERT_EQ(2u, common.size());
    EXPECT_EQ(int(base0 - 2 * i), common[0].y);
    EXPECT_GT(common[0].x, flats[2].x);
    std::vector<Glyph> plus = Of('+'), eight = Of('8');
    ASSERT_EQ(2u, plus.size());
    ASSERT_EQ(2u, eight.size());
    const PorteeSysteme* s0 = GetPorteeSysteme(second, 0);
    const int base2 = s0->aireTrace.top + Zoom(s0->ligneBase);
    EXPECT_EQ(int(base2 - 2 * i - i), plus[0].y);
    EXPECT_EQ(int(base2 - 2 * i + i) + Zoom(1), eight[0].y);
    // A line start repeats the clef and the key without naturals.
    EXPECT_EQ(6u, naturals.size());

    // Ink: the clef and the staff lines are really drawn.
    auto dark = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += (page.at(x, y) & 0xFF) < 0x80;
        return n;
    };
    EXPECT_GT(dark(g[0].x, g[0].x + 10, int(base0 - 5 * i), int(base0 + 2 * i)), 20);
    EXPECT_GT(dark(e0->aireTrace.right - 40, e0->aireTrace.right - 20, base0, base0 + 1), 15);
}

// Changes inside a line: from measure 1 a bass clef with the key going from two sharps to one
// (only the dropped C sharp cancelled), from measure 2 a treble clef sounding an octave lower
// with one flat (every sharp cancelled).
TEST_F(StaffDrawingTest, ClefAndKeyChangesInsideALine)
{
    Build(1, 6);
    PorteeHandle staff = (*score)->portees[0];
    Clef g, f, g8;
    CvtTypeClefEnClefStandard(1, &g);
    CvtTypeClefEnClefStandard(2, &f);
    CvtTypeClefEnClefStandard(1, &g8);
    g8.decalageOctave = -1;
    SetKey(staff, 0, 2, 1 | 2, &g);
    Tonalite one;
    CvtTonaliteStdEnTonalite(1, 1, &one);
    one.politiqueBecarres = 1;
    ASSERT_GE(InsereEltTabTonalite(staff, 1, &one, &f, 1 | 2, 0, -1), 0);
    Tonalite flat;
    CvtTonaliteStdEnTonalite(8, 1, &flat);
    flat.politiqueBecarres = 2;
    ASSERT_GE(InsereEltTabTonalite(staff, 2, &flat, &g8, 1 | 2, 0, -1), 0);
    Refresh();
    LayOutForPrint();
    ASSERT_GE(Pages(), 1);
    TestImage page = DrawCatching(1, "staves_midline_changes.png");
    ASSERT_GT(page.width, 0);
    const Systeme* first = Music(0).front();
    ASSERT_GE(first->finMesure, 3) << "the changes fall inside the first line";
    const PorteeSysteme* e = GetPorteeSysteme(first, 0);
    const float i = 6.0f * float(GetDpiDest()) / 72.0f;
    const int base = e->aireTrace.top + Zoom(e->ligneBase);
    const EltMesure* t = *GetTabEltMesureEcran(score);
    auto bar = [&](int m) { return e->aireTrace.left + t[m].pixelDebut - t[first->premiereMesure].pixelDebut; };
    auto within = [&](const Glyph& gl, int m) { return gl.x > bar(m) && gl.x < bar(m + 1); };

    // The clefs in order: G at the start, F after bar 1, G again after bar 2 with its 8 below.
    std::vector<Glyph> gs = Of(kGlypheCleSol), fs = Of(kGlypheCleFa), eights = Of(kGlypheOctave8);
    ASSERT_GE(gs.size(), 2u);
    ASSERT_EQ(1u, fs.size());
    EXPECT_TRUE(within(fs[0], 1));
    EXPECT_LT(fs[0].x, bar(1) + Zoom(24));
    EXPECT_TRUE(within(gs[1], 2));
    EXPECT_EQ(int(base - i), gs[1].y);
    ASSERT_GE(eights.size(), 1u);
    EXPECT_TRUE(within(eights[0], 2));
    EXPECT_GT(eights[0].y, base);  // below the staff

    // The key signs drawn at a bar come first in their measure (the notes' own accidentals follow).
    auto firstIn = [&](uint8_t code, int m, size_t k = 0) {
        std::vector<Glyph> r;
        for (const Glyph& gl : Of(code))
            if (within(gl, m)) r.push_back(gl);
        return k < r.size() ? r[k] : Glyph{0, -1, -1, 0};
    };
    // The line start: F5 and C5 sharp.
    EXPECT_EQ(int(base - 8 * i / 2), firstIn(kGlypheDiese, 0).y);
    EXPECT_EQ(int(base - 5 * i / 2), firstIn(kGlypheDiese, 0, 1).y);
    // Measure 1, on the bass clef: a natural on C3, then F3 sharp.
    const Glyph n1 = firstIn(kGlypheBecarre, 1), s1 = firstIn(kGlypheDiese, 1);
    EXPECT_EQ(int(base - 3 * i / 2), n1.y);
    EXPECT_EQ(int(base - 6 * i / 2), s1.y);
    EXPECT_GT(s1.x, n1.x);
    EXPECT_GT(n1.x, fs[0].x);
    EXPECT_LT(s1.x, n1.x + Zoom(12));
    // Measure 2, on the treble clef: the F sharp cancelled, then B flat.
    const Glyph n2 = firstIn(kGlypheBecarre, 2), b2 = firstIn(kGlypheBemol, 2);
    EXPECT_EQ(int(base - 8 * i / 2), n2.y);
    EXPECT_EQ(int(base - 4 * i / 2), b2.y);
    EXPECT_GT(b2.x, n2.x);
    EXPECT_LT(b2.x, n2.x + Zoom(16));
    EXPECT_GT(n2.x, gs[1].x);
}

// A clef change stored at three quarters of the staff's size is drawn so inside the line; the
// same clef shown again at the start of the next line is the staff's own, at full size.
TEST_F(StaffDrawingTest, AClefChangeKeepsItsSizeAndALineStartDoesNot)
{
    Build(1, 40);
    PorteeHandle staff = (*score)->portees[0];
    Clef g, f;
    CvtTypeClefEnClefStandard(1, &g);
    CvtTypeClefEnClefStandard(2, &f);
    f.octetFichier = 75;
    Tonalite c;
    CvtTonaliteStdEnTonalite(0, 1, &c);
    SetKey(staff, 0, 0, 1 | 2, &g);
    ASSERT_GE(InsereEltTabTonalite(staff, 1, &c, &f, 1, 0, -1), 0);
    Refresh();
    LayOutForPrint();
    ASSERT_GE(Music(0).size(), 2u);
    DrawCatching(1, "staves_small_clef_change.png");
    const short full = short(Zoom((*staff)->affichage.tailleSymboles));
    const Systeme* second = Music(0)[1];
    std::vector<Glyph> fs;
    for (const Glyph& gl : gDrawn)
        if (gl.code == kGlypheCleFa) fs.push_back(gl);
    ASSERT_GE(fs.size(), 2u);
    EXPECT_EQ(short(0.75f * float(full)), fs[0].size) << "the change, inside the first line";
    EXPECT_LT(fs[0].y, Music(0)[0]->aireTrace.bottom);
    const Glyph& reminder = fs.back();
    EXPECT_GT(reminder.y, second->aireTrace.top);
    EXPECT_EQ(full, reminder.size) << "the line start's clef";
}

// Measure numbers at the start of every system (and nowhere else), above the staff, and every
// second measure from measure 3 when asked so.
TEST_F(StaffDrawingTest, MeasureNumbersAtSystemStartsOrEveryNthMeasure)
{
    Build(1, 24);
    PorteeHandle staff = (*score)->portees[0];
    BlocFichierPortee& f = (*staff)->fichier;
    f.modeNumeros = 1;
    f.premiereMesureNumerotee = 1;
    f.numerosDebutSysteme = 1;
    LayOutForPrint();
    ASSERT_GE(Music(0).size(), 2u);
    DrawCatching(1, "staves_measure_numbers.png");
    // Drawing may lay the pages out again, which makes the systems anew: read them after it.
    auto systems = Music(0);
    // Digits in the numbers' style over a staff (not the time signatures' music digits, nor the
    // footer's year), inside the system (a system's last bar line draws the next one's number,
    // clipped away).
    auto numbers = [&] {
        std::vector<TextRun> r;
        for (const TextRun& run : gRuns) {
            bool over = false;
            for (const Systeme* s : systems)
                over = over || (run.y > s->aireTrace.top - Zoom(30) && run.y < s->aireTrace.bottom &&
                                run.x < s->aireTrace.right);
            if (over && run.font == (*staff)->affichage.styleNumeros.tsFont && !run.text.empty() &&
                run.text.find_first_not_of("0123456789") == std::string::npos)
                r.push_back(run);
        }
        return r;
    };
    std::vector<TextRun> drawn = numbers();
    ASSERT_EQ(systems.size(), drawn.size());
    for (size_t k = 0; k < systems.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::to_string(systems[k]->premiereMesure + 1), drawn[k].text);
        const PorteeSysteme* e = GetPorteeSysteme(systems[k], 0);
        EXPECT_GE(drawn[k].x, systems[k]->aireTrace.left);
        EXPECT_LT(drawn[k].x, systems[k]->aireTrace.left + Zoom(80));
        // On the staff's number line, at the top of its rectangle: over the staff, not inside it.
        const int topLine = e->aireTrace.top + Zoom(e->ligneBase) - 4 * 6 * GetDpiDest() / 72;
        EXPECT_GT(drawn[k].y, e->aireTrace.top);
        EXPECT_LT(drawn[k].y, topLine + 6 * GetDpiDest() / 72);
    }
    // Every second measure from 3: 3, 5, 7 ... on the first page's systems.
    f.numerosDebutSysteme = 0;
    f.premiereMesureNumerotee = 3;
    f.intervalleNumeros = 2;
    DrawCatching(1, "staves_measure_numbers_every_second.png");
    systems = Music(0);
    drawn = numbers();
    ASSERT_FALSE(drawn.empty());
    for (size_t k = 0; k < drawn.size(); k++) EXPECT_EQ(std::to_string(3 + 2 * k), drawn[k].text);
    EXPECT_EQ(std::to_string(3 + 2 * (drawn.size() - 1)), drawn.back().text);
    EXPECT_GE(3 + 2 * int(drawn.size() - 1), systems.back()->finMesure - 1) << "through the page's last system";
}

// The pass clears a chord continuation left on the staff's last sign, which has no next sign.
// Staff lines and bar lines take the staff's colour, black by default, whatever colour an earlier
// drawing left in force (the first staff of a page drew its lines in the page's light colour).
TEST_F(StaffDrawingTest, StaffLinesTakeTheStaffsColourNotTheOneInForce)
{
    Build(1, 4);
    PorteeHandle staff = (*score)->portees[0];
    // A staff 40 pixels high whose bottom line lies 40 pixels below its top, lines 6 apart.
    const Rect area = {10, 10, 60, 200};
    (*staff)->miseEnPage.aireEcran = area;
    (*staff)->miseEnPage.basLigneEcran = 40;
    (*staff)->miseEnPage.interligneEcran = 6.0f;
    Rect bounds = {0, 0, 80, 220};
    GWorldPtr world = nullptr;
    CGrafPtr before = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&before, &device);
    ASSERT_EQ(noErr, NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0));
    SetGWorld(world, nullptr);
    EraseRect(&bounds);
    SetForeColor(0);  // white in the palette, as an earlier drawing may leave it
    pref.renduLisse = 1;  // as the plug-in draws: smooth lines
    TraceFondPorteeSolfege(staff, &area, 0, nullptr, 1, 0);
    pref.renduLisse = 0;
    TestImage image = ImageOfPixMap(GetGWorldPixMap(world));
    SetGWorld(before, device);
    DisposeGWorld(world);
    int dark = 0;
    for (int y = area.top; y < area.bottom; y++) {
        int n = 0;
        for (int x = area.left + 10; x < area.right - 10; x++) n += (image.at(x, y) & 0xFF) < 0x80;
        if (n > (area.right - area.left - 20) * 9 / 10) dark++;
    }
    EXPECT_GE(dark, 5) << "five dark staff lines";
}

// The plug-in's case: the first page drawn since start-up, no palette colour set yet (the
// remembered index is still its start value, read as the palette's light yellow), black in force as the page picture opens,
// smooth lines. The first staff's lines are dark: they take the staff's colour, not the
// remembered one (which turned them all but invisible while the staves after them, drawn once
// the notes had set a colour, came out right).
TEST_F(StaffDrawingTest, TheFirstStaffSinceStartUpDrawsDarkLines)
{
    Build(2, 4);
    LayOutForPrint();
    ASSERT_GE(Pages(), 1);
    // The plug-in's palette where it matters: white, then a very light yellow, black at the end.
    std::vector<RGBColor> colours(256, RGBColor{0, 0, 0});
    colours[0] = {0xFFFF, 0xFFFF, 0xFFFF};
    colours[1] = {0xFFFF, 0xFFFF, 0xCCCC};
    ASSERT_EQ(nullptr, TabRgbColor);
    TabRgbColor = colours.data();
    nbCouleursTabRgb = 256;
    const int16_t remembered = lastIdxForeColor;
    lastIdxForeColor = 0;
    pref.renduLisse = 1;
    TestImage page = Draw(1, "staves_first_staff_since_start_up.png");
    pref.renduLisse = 0;
    lastIdxForeColor = remembered;
    TabRgbColor = nullptr;
    nbCouleursTabRgb = 0;
    ASSERT_GT(page.width, 0);
    const Systeme* s = Music(0).front();
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        const PorteeSysteme* e = GetPorteeSysteme(s, k);
        const int base = e->aireTrace.top + Zoom(e->ligneBase);
        const int interline = 6 * GetDpiDest() / 72;
        int dark = 0;
        for (int y = base - 4 * interline - 1; y <= base + 1; y++) {
            int n = 0, total = 0;
            for (int x = s->aireTrace.left + Zoom(80); x < s->aireTrace.right - 10; x += 3, total++)
                n += (page.at(x, y) & 0xFF) < 0x80 ? 1 : 0;
            if (n > total * 3 / 4) dark++;
        }
        EXPECT_GE(dark, 5) << "five dark lines";
    }
}

// What the page adds around its staves: each staff's name in the rectangle the layout gave it,
// the full name on the first line and the short one after; and, when the engraving style asks for
// it, a line closing each system on its right from its first staff to its last.
TEST_F(StaffDrawingTest, PagesDrawStaffNamesAndTheClosingLine)
{
    Build(2, 24);
    for (int k = 0; k < 2; k++) {
        PorteeHandle staff = (*score)->portees[k];
        SetNomPortee(staff, k == 0 ? "Violin" : "Cello");
        SetNomAbregePortee(staff, k == 0 ? "Vn." : "Vc.");
        (*staff)->fichier.modeNom = 2;
    }
    MotGraphique((*score)->modeGraphique, 57) = 8;
    LayOutForPrint();
    ASSERT_GE(Music(0).size(), 2u);
    TestImage page = DrawCatching(1, "staves_names_closing_line.png");
    const auto systems = Music(0);   // drawing may lay the pages out again
    for (size_t j = 0; j < 2; j++) {
        SCOPED_TRACE(j);
        for (int k = 0; k < 2; k++) {
            const PorteeSysteme* e = GetPorteeSysteme(systems[j], k);
            ASSERT_FALSE(EmptyRect(&e->aireNom));
            // Drawn in the rectangle (the full name is the wider).
            int ink = 0;
            for (int y = e->aireNom.top; y < e->aireNom.bottom; y++)
                for (int x = e->aireNom.left; x < e->aireNom.right; x++) ink += (page.at(x, y) & 0xFF) < 0x80;
            EXPECT_GT(ink, 10) << k;
            if (j == 1) {
                const PorteeSysteme* f = GetPorteeSysteme(systems[0], k);
                EXPECT_GT(f->aireNom.right - f->aireNom.left, e->aireNom.right - e->aireNom.left);
            }
        }
        // Half-way between the two staves, at the system's right edge: the closing line only.
        const PorteeSysteme* a = GetPorteeSysteme(systems[j], 0);
        const PorteeSysteme* b = GetPorteeSysteme(systems[j], 1);
        const int y = (a->aireTrace.top + Zoom(a->ligneBase) + b->aireTrace.top + Zoom(b->ligneBase) - 24) / 2;
        int dark = 0;
        for (int x = systems[j]->aireTrace.right - Zoom(8); x <= systems[j]->aireTrace.right; x++)
            dark += (page.at(x, y) & 0xFF) < 0x80;
        EXPECT_GT(dark, 0) << "the closing line";
        EXPECT_GT(page.at(systems[j]->aireTrace.right - Zoom(30), y) & 0xFF, 0x80);
    }
    // Where the page is drawn larger than its layout, the names still end just left of the system
    // as drawn (they stood where the layout's own units put them, half-way across the margin).
    LayOutForPrint(144);
    DrawCatching(1, "staves_names_144dpi.png");
    const Systeme* first = Music(0).front();
    for (int k = 0; k < 2; k++) {
        const PorteeSysteme* e = GetPorteeSysteme(first, k);
        ASSERT_FALSE(EmptyRect(&e->aireNom));
        EXPECT_LE(e->aireNom.right, first->aireTrace.left) << k;
        EXPECT_GT(e->aireNom.right, first->aireTrace.left - Zoom(40)) << k;
    }
}

// The room a line keeps at its end for the next line's key change shows the change's courtesy
// signs right of the system's last bar line; runs of empty measures become numbered
// multi-measure rests when the page setup groups them.
TEST_F(StaffDrawingTest, CourtesyChangesAndGroupedMeasures)
{
    Build(1, 24, [](int, int m) { return m >= 2 && m < 7; });
    Setup()->groupeBarres = 1;
    LayOutForPrint();
    ASSERT_GE(Music(0).size(), 2u);
    const short next = Music(0)[1]->premiereMesure;
    PorteeHandle staff = (*score)->portees[0];
    Tonalite two;
    CvtTonaliteStdEnTonalite(2, 1, &two);
    Clef g;
    CvtTypeClefEnClefStandard(1, &g);
    const short k = InsereEltTabTonalite(staff, next, &two, &g, 2, 0, -1);
    ASSERT_GE(k, 0);
    int32_t nb = 0;
    GetEntreesTabTonalite(staff, &nb)[k].rappel = 2;
    Refresh();
    LayOutForPrint();
    ASSERT_GE(Music(0).size(), 2u);
    ASSERT_EQ(next, Music(0)[1]->premiereMesure) << "the change still starts the second line";
    TestImage page = DrawCatching(1, "staves_courtesy_and_grouped.png");
    const auto systems = Music(0);   // drawing may lay the pages out again
    // The F and C sharps stand right of the first line's end, in its reserve.
    const Systeme* first = systems[0];
    const PorteeSysteme* e = GetPorteeSysteme(first, 0);
    int ink = 0;
    for (int y = e->aireTrace.top; y < e->aireTrace.bottom; y++)
        for (int x = first->aireTrace.right + 1; x < page.width; x++) ink += (page.at(x, y) & 0xFF) < 0x80;
    EXPECT_GT(ink, 20) << "courtesy sharps after the line's end";
    int sharps = 0;
    for (const Glyph& gl : gDrawn)
        sharps += gl.code == kGlypheDiese && gl.x >= first->aireTrace.right && gl.y > first->aireTrace.top &&
                  gl.y < first->aireTrace.bottom;
    EXPECT_GE(sharps, 2);
    // The five empty measures, split by the line break, give one numbered rest per run.
    const EltMesure* t = *GetTabEltMesureEcran(score);
    int total = 0;
    for (int m = 0; m < (*score)->nbMesures; m++) {
        if (t[m].etatGroupe != 2) continue;
        int n = 1;
        while (m + n < (*score)->nbMesures && t[m + n].etatGroupe == 1) n++;
        total += n;
        bool numbered = false;
        for (const Glyph& gl : gDrawn) numbered = numbered || gl.code == uint8_t('0' + n);
        EXPECT_TRUE(numbered) << m;
    }
    EXPECT_EQ(5, total);
}

TEST_F(StaffDrawingTest, TheLastSignContinuesNoChord)
{
    Build(1, 2);
    PorteeHandle staff = (*score)->portees[0];
    Signe* signs = *(*staff)->signes;
    signs[(*staff)->nbSignes - 1].flags |= kFlagAccord;
    signs[0].flags |= kFlagAccord;
    LayOutForPrint();
    DrawCatching(1, "staves_last_sign.png");
    signs = *(*staff)->signes;
    EXPECT_EQ(0, signs[(*staff)->nbSignes - 1].flags & kFlagAccord);
    EXPECT_NE(0, signs[0].flags & kFlagAccord);
}

// The ribbon rectangle of a sign (what slurs are placed around): a head, rests growing with their
// flags, the one-measure repeat sign, the two-measure one across the bar line that ends its
// measure, and a sign drawn in pieces reaching its last piece.
TEST_F(StaffDrawingTest, RibbonRectanglesOfSigns)
{
    PorteeHandle staff = NewPortee(score, kPorteeSolfege);
    ASSERT_NE(nullptr, staff);
    EXPECT_EQ(VectCvtIndexNoteEnAireRuban, (*staff)->vecteurs.aireRubanNote);
    FillSigns(staff, {Note(67, kDureeNoire), Note(kSigneSilence, kDureeNoire / 2), Note(kSigneSilence, kDureeNoire / 4),
                      Note(kSigneSilence, kDureeNoire / 4), Note(kSigneSilence, 2 * kDureeNoire),
                      Note(int8_t(kCodeTypeRepetitionMesure), kDureeRonde),
                      Note(int8_t(kCodeTypeRepetitionDeuxMesures), kDureeRonde)});
    Refresh();
    // The ribbon's interline and head width as the ribbon sizes give them at 72 dpi.
    (*staff)->ruban.interligneRuban = 6.0f;
    (*staff)->ruban.largeurTeteRuban = 9;
    const float i = (*staff)->ruban.interligneRuban;
    const int32_t h = (*staff)->ruban.largeurTeteRuban;
    BigRect r[7];
    for (int k = 0; k < 7; k++) ASSERT_EQ(1, VectCvtIndexNoteEnAireRuban(staff, k, &r[k])) << k;
    BigRect none{};
    EXPECT_EQ(0, VectCvtIndexNoteEnAireRuban(staff, -1, &none));
    EXPECT_EQ(0, VectCvtIndexNoteEnAireRuban(staff, 7, &none));

    // The head: from its x over one head width, a third of an interline around its line.
    const int32_t y = CvtIndexNoteEnPosRubanLin(staff, 0);
    EXPECT_EQ(CvtIndexNoteEnPixelRubanSelonSensCorps(staff, 0), r[0].left);
    EXPECT_EQ(h, r[0].right - r[0].left);
    EXPECT_LT(r[0].top, y);
    EXPECT_GT(r[0].bottom, y);
    EXPECT_NEAR(3 + 2 * i / 3, r[0].bottom - r[0].top, 1.0);
    // A sixteenth rest is one interline taller and a third of a head wider than an eighth rest;
    // the two sixteenths alike.
    EXPECT_EQ(r[1].bottom, r[2].bottom);
    EXPECT_NEAR(i, (r[2].bottom - r[2].top) - (r[1].bottom - r[1].top), 1.0);
    EXPECT_EQ(h / 3, (r[2].right - r[2].left) - (r[1].right - r[1].left));
    EXPECT_EQ(r[2].bottom - r[2].top, r[3].bottom - r[3].top);
    // A half rest has no flag: as wide as a head.
    EXPECT_EQ(h, r[4].right - r[4].left);
    // Repeat signs: two interlines up from their line, two heads wide.
    EXPECT_EQ(2 * h, r[5].right - r[5].left);
    EXPECT_NEAR(2 * i, r[5].bottom - r[5].top, 1.0);
    const int32_t bar = CvtMesureEnPixelRubanDebutMesure(score, 3);
    EXPECT_EQ(bar - h, r[6].left);
    EXPECT_EQ(bar + h, r[6].right);

    // Drawn in pieces: the rectangle runs to the last piece's head.
    Signe& s = (*(*staff)->signes)[0];
    s.decalageTete = 4;
    s.decalageFin = 60;
    BigRect piece{};
    ASSERT_EQ(1, VectCvtIndexNoteEnAireRuban(staff, 0, &piece));
    EXPECT_EQ(r[0].left, piece.left);
    EXPECT_EQ(CvtMesureEnPixelRubanDebutMesure(score, 0) + 60 + h, piece.right);
}

// A measure whose background the staff hides shows no staff lines there, and no bar line where
// both sides are hidden, while its notes are drawn; the measures around it keep theirs.
TEST_F(StaffDrawingTest, AHiddenMeasureShowsItsNotesWithoutLines)
{
    Build(1, 4);
    PorteeHandle staff = (*score)->portees[0];
    int32_t nb = 0;
    ASSERT_NE(nullptr, GetEntreesTabTonalite(staff, &nb));
    Clef hidden = GetEntreesTabTonalite(staff, &nb)[0].clef;
    hidden.fondCache = 1;
    Clef shown = hidden;
    shown.fondCache = 0;
    ASSERT_GE(InsereEltTabTonalite(staff, 1, nullptr, &hidden, 0, 0, -1), 0);
    ASSERT_GE(InsereEltTabTonalite(staff, 2, nullptr, &shown, 0, 0, -1), 0);
    LayOutForPrint();
    ASSERT_EQ(1u, Music(0).size());
    TestImage page = Draw(1, "staves_hidden_measure.png");
    ASSERT_GT(page.width, 0);
    const Systeme* s = Music(0).front();
    const PorteeSysteme* e = GetPorteeSysteme(s, 0);
    const int base = e->aireTrace.top + Zoom(e->ligneBase);
    const int interline = 6 * GetDpiDest() / 72;
    auto x = [&](int m) {
        return s->aireTrace.left + CvtMesureEnPixelEcranDebutMesure(score, m) -
               CvtMesureEnPixelEcranDebutMesure(score, s->premiereMesure);
    };
    // Dark rows across the middle half of a measure, over the staff's lines.
    auto lines = [&](int m) {
        const int a = x(m) + (x(m + 1) - x(m)) / 4, b = x(m + 1) - (x(m + 1) - x(m)) / 4;
        int rows = 0;
        for (int y = base - 4 * interline - 1; y <= base + 1; y++) {
            int n = 0;
            for (int k = a; k < b; k++) n += (page.at(k, y) & 0xFF) < 0x80 ? 1 : 0;
            if (n > (b - a) * 9 / 10) rows++;
        }
        return rows;
    };
    auto ink = [&](int m) {
        int n = 0;
        for (int y = base - 6 * interline; y <= base + 2 * interline; y++)
            for (int k = x(m) + 2; k < x(m + 1) - 2; k++) n += (page.at(k, y) & 0xFF) < 0x80 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(5, lines(0));
    EXPECT_EQ(0, lines(1)) << "no lines in the hidden measure";
    EXPECT_EQ(5, lines(2));
    EXPECT_GT(ink(1), 4 * 20) << "its four notes are drawn";
}

}  // namespace
