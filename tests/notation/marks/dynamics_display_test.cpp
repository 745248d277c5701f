// Playback objects drawn on a staff: the music glyphs of every kind (caught at the port's text
// procedure), tempo marks with their note figure and value, texts with "$" codes, octave lines,
// the standard rectangles, and hairpins split where they cross a system break on a laid-out page
// (caught at the port's line procedure and written as PNG for a look).
#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/marks/dynamics_display.h"
#include "notation/notes/note_driver.h"
#include "platform/graphics/fonts.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/zoom.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"
#include "tests/notation/marks/catching_offscreen.h"
#include "tests/notation/marks/playback_object_records.h"
#include "tests/notation/pages/page_fixture.h"
#include "toolbox/graphics/png.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/shapes.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Run {
    bool music;
    std::string text;
};
struct Segment {
    Point from, to;
    RGBColor colour;
};
std::vector<Run> gRuns;
std::vector<Segment> gLines;

bool MusicFace(short font) { return font == quintaraPrint || IsFonteQuintaraScreen(font) != 0; }

void CatchText(short count, const void* text, Point numer, Point denom)
{
    CGrafPtr port;
    GetPort(&port);
    gRuns.push_back({MusicFace(GetPortTextFont(port)), std::string(static_cast<const char*>(text), size_t(count))});
    StdText(count, text, numer, denom);
}

void CatchLine(Point to)
{
    Point from;
    GetPen(&from);
    RGBColor c;
    GetForeColor(&c);
    gLines.push_back({from, to, c});
    StdLine(to);
}

std::string Joined(bool music)
{
    std::string s;
    for (const Run& r : gRuns)
        if (r.music == music) s += r.text;
    return s;
}

constexpr short kRed = 35;  // a palette colour of its own, told apart from the staff's black
constexpr short kBlue = 36;

class DynamicsDisplayTest : public MusicFacePageTest {
protected:
    // A new object on the staff, visible and in play.
    Dynamique& Add(PorteeHandle staff, int32_t kind, int32_t start, int32_t end, int32_t top = 60, int32_t bottom = 76)
    {
        Dynamique* d = AddPlaybackObject(staff, kind, start, end, top, bottom);
        EXPECT_NE(nullptr, d);
        return *d;
    }

    // Draws one object alone into an offscreen through the catching procedures.
    void DrawAlone(const Dynamique& d, Rect r = {40, 20, 80, 300})
    {
        CQDProcs procs;
        SetStdCProcs(&procs);
        procs.textProc = CatchText;
        procs.lineProc = CatchLine;
        CatchingOffscreen sheet(Rect{0, 0, 120, 400}, &procs);
        ASSERT_TRUE(sheet.Ready());
        gRuns.clear();
        gLines.clear();
        // Eight-bit text goes through the port's text procedure.
        SetUnicodeApplication(0);
        AfficheDynamique(nullptr, &d, &r);
        SetUnicodeApplication(1);
    }

    static Dynamique Record(int32_t kind, const char* text = "")
    {
        Dynamique d{};
        d.sorte = kind;
        d.style.tsFont = 3;
        d.style.tsSize = 12;
        d.valeurA = 100;
        std::snprintf(d.texte, sizeof d.texte, "%s", text);
        return d;
    }
};

TEST_F(DynamicsDisplayTest, EveryKindDrawsItsGlyphs)
{
    struct Case {
        int32_t kind;
        const char* glyphs;
    } cases[] = {
        {3, "\xB8"},          {4, "\xB9"},          {5, "\x70"},          {6, "\x50"},      {7, "\x46"},
        {8, "\x66"},          {9, "\xC4"},          {10, "\xEC"},         {11, "\x53"},     {12, "\x66\x7A"},
        {13, "\x66\x70"},     {14, "\x66\xB9"},     {15, "\x53\x7A"},     {16, "\x53\x66\x7A"},
        {17, "\x53\xB9"},     {18, "\xC3"},         {19, "\xD7"},         {20, "\xC1\xB0"}, {21, "\xC1\xB0"},
        {23, "\xA1"},         {24, "\x2A"},         {25, "\x53\x70"},     {26, "\xB8\xB8"}, {27, "\xB8\xB9"},
        {28, "\xB9\xB9"},     {29, "\xEC\xEC"},     {30, "\xEC\xC4"},     {31, "\xC4\xC4"}, {32, "\xF3\x66"},
        {33, "\xF3\x66\x7A"}, {0, "\xFF"},          {34, "\xFF"},         {1, ""},          {2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        DrawAlone(Record(c.kind));
        EXPECT_EQ(c.glyphs, Joined(true));
        // Only the two-octave lines add a word: the small "ma" or "mb".
        EXPECT_EQ(c.kind == 20 ? "ma" : c.kind == 21 ? "mb" : "", Joined(false));
    }
    // The hairpins are two lines each, meeting at the narrow end.
    DrawAlone(Record(1));
    ASSERT_EQ(2u, gLines.size());
    EXPECT_EQ(gLines[0].from.h, gLines[1].from.h);
    EXPECT_EQ(gLines[0].from.v, gLines[1].from.v) << "a crescendo opens from one point";
    EXPECT_NE(gLines[0].to.v, gLines[1].to.v);
    DrawAlone(Record(2));
    ASSERT_EQ(2u, gLines.size());
    EXPECT_EQ(gLines[0].to.v, gLines[1].to.v) << "a decrescendo closes to one point";
    // A hairpin with a text shows its text instead.
    DrawAlone(Record(1, "cresc."));
    EXPECT_EQ("cresc.", Joined(false));
    EXPECT_TRUE(gLines.empty());
}

TEST_F(DynamicsDisplayTest, TempoMarksShowTheirFigureAndValue)
{
    struct Figure {
        int32_t duration;
        uint8_t glyph;
        bool dotted;
    } figures[] = {
        {60480, 'q', true},  {40320, 'q', false}, {241920, 'w', true}, {999999, 'w', true}, {161280, 'w', false},
        {20160, 'e', false}, {3780, 0xC6, true},  {2520, 0xC6, false}, {2519, 0x3B, false}, {0, 0x3B, false},
    };
    for (const Figure& f : figures) {
        bool dotted = !f.dotted;
        EXPECT_EQ(f.glyph, FigureTempo(f.duration, &dotted)) << f.duration;
        EXPECT_EQ(f.dotted, dotted) << f.duration;
    }

    struct Case {
        int32_t reference;
        int16_t value;
        int32_t placement;
        const char* music;
        const char* plain;
    } cases[] = {
        {60480, 96, 1, "q.", "Allegro = 96"},
        {40320, 0, 1, "q", "Allegro= ?"},
        {80640, 60, 2, "h", "Allegro = 60"},
        {40320, 60, 0, "", "Allegro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        Dynamique d = Record(22, "Allegro");
        d.valeur32 = uint32_t(c.reference);
        d.valeurs[1] = c.value;
        d.valeur16 = c.placement;
        d.octets[1] = 1;  // continuation line
        DrawAlone(d);
        EXPECT_EQ(c.music, Joined(true));
        EXPECT_EQ(c.plain, Joined(false));
        // The continuation line runs on the baseline, after the value or up to the figure.
        ASSERT_EQ(1u, gLines.size());
        EXPECT_EQ(gLines[0].from.v, gLines[0].to.v);
        EXPECT_LT(gLines[0].from.h, gLines[0].to.h);
        if (c.placement == 2) EXPECT_LT(gLines[0].to.h, 300 - 30) << "the line stops before the figure";
        else EXPECT_EQ(300 - Zoom(1), gLines[0].to.h);
    }
}

// A tempo text's "$(...)" rhythm is drawn as notes, not as its code, and the figure and value
// follow it.
TEST_F(DynamicsDisplayTest, TempoTextsDrawTheirRhythms)
{
    Dynamique d = Record(22, "Swing $(8 8)");
    DrawAlone(d);
    EXPECT_EQ("Swing ", Joined(false));
    const std::string music = Joined(true);
    EXPECT_EQ(2, std::count(music.begin(), music.end(), char(0xCF))) << "two heads";
    EXPECT_EQ(2, std::count(music.begin(), music.end(), 'j')) << "two flags";
    d = Record(22, "$(4) feel");
    d.valeur32 = 40320;
    d.valeurs[1] = 120;
    d.valeur16 = 1;
    DrawAlone(d);
    EXPECT_EQ(" feel = 120", Joined(false));
    EXPECT_EQ("\xCFq", Joined(true).substr(0, 1) + Joined(true).substr(Joined(true).size() - 1));

    // For a look, at print resolution: the rhythm's heads on the text's baseline, the figure after.
    const short dpi = GetDpiDest();
    SetDpiDest(144);
    const ModeGraphique mode = GModeGraphique;  // stems and ties take the style's widths
    GetDefautModeGraphique(&GModeGraphique);
    {
        CatchingOffscreen sheet(Rect{0, 0, 200, 900}, nullptr);
        ASSERT_TRUE(sheet.Ready());
        Dynamique a = Record(22, "Swing $([8 8]) = $([8:3 8:3 8:3])");
        Rect ra = {20, 20, 90, 880};
        AfficheDynamique(nullptr, &a, &ra);
        Dynamique b = Record(22, "Andante $(4_8 8)");
        b.valeur32 = 60480;
        b.valeurs[1] = 72;
        b.valeur16 = 1;
        b.octets[1] = 1;
        Rect rb = {110, 20, 180, 880};
        AfficheDynamique(nullptr, &b, &rb);
        CGrafPtr port = nullptr;
        GetGWorld(&port, nullptr);
        EXPECT_EQ(noErr, QDWritePortPNG(port, (TestImageFolder() + "tempo_rhythms.png").c_str()));
    }
    SetDpiDest(dpi);
    GModeGraphique = mode;
}

TEST_F(DynamicsDisplayTest, TextCodesDrawGlyphsAndDottedLines)
{
    struct Case {
        const char* text;
        const char* music;
        const char* plain;
    } cases[] = {
        {"$P$L", "\x70", ""},
        {"poco $f$q piu", "\x66", "poco  piu"},  // unknown codes are dropped with their "$"
        {"($X)", "\x53\x66\x7A", "()"},         // the object's own glyphs (an sffz)
        {"$M$F", "\xBD\x66", ""},
        {"sub. $Z", "\x7A", "sub. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DrawAlone(Record(16, c.text));
        EXPECT_EQ(c.music, Joined(true));
        EXPECT_EQ(c.plain, Joined(false));
    }
    // "$L" is a dotted line from after the glyph to the rectangle's right edge, on one baseline.
    DrawAlone(Record(5, "$P$L"));
    ASSERT_GT(gLines.size(), 10u);
    int right = 0;
    for (const Segment& s : gLines) {
        EXPECT_EQ(gLines[0].from.v, s.from.v);
        right = std::max<int>(right, std::max(s.from.h, s.to.h));
    }
    EXPECT_GE(right, 300 - Zoom(4));
    EXPECT_LE(right, 300);
    EXPECT_GT(gLines[0].from.h, 20 + Zoom(2)) << "the line starts after the glyph";
}

TEST_F(DynamicsDisplayTest, OctaveLinesAreDashedAndHookedAtTheirEnd)
{
    struct Case {
        int32_t kind;
        int hook;  // the last stroke's direction: down +1, up -1
    } cases[] = {{18, 1}, {19, -1}, {20, 1}, {21, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        DrawAlone(Record(c.kind));
        ASSERT_GT(gLines.size(), 10u);
        const Segment& last = gLines.back();
        EXPECT_EQ(last.from.h, last.to.h);
        EXPECT_EQ(c.hook * Zoom(4), last.to.v - last.from.v);
        for (size_t k = 0; k + 1 < gLines.size(); k++) {
            EXPECT_EQ(Zoom(6), gLines[k].to.h - gLines[k].from.h) << "dash " << k;
            EXPECT_EQ(gLines[k].from.v, gLines[k].to.v);
        }
        EXPECT_LE(last.to.h, 300);
        EXPECT_GT(last.to.h, 300 - 3 * Zoom(6));
    }
}

TEST_F(DynamicsDisplayTest, StandardRectanglesByKind)
{
    Rect r;
    Dynamique d = Record(1);
    ASSERT_EQ(1, GetRectStdDynamique(nullptr, &d, &r));
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(12, r.bottom);
    EXPECT_EQ(50, r.right);
    d = Record(8);
    GetRectStdDynamique(nullptr, &d, &r);
    EXPECT_EQ(20, r.bottom);
    EXPECT_GT(r.right, 12) << "the letter's width and 12";
    const int f = r.right;
    d = Record(12);
    GetRectStdDynamique(nullptr, &d, &r);
    EXPECT_GT(r.right, f) << "fz is wider than f";
    d = Record(18);
    GetRectStdDynamique(nullptr, &d, &r);
    EXPECT_GT(r.right, 12 + 16);
    // The playback layer reaches it through the score model.
    ASSERT_NE(nullptr, gScoreUpcalls.getRectStdDynamique);
    d = Record(2);
    gScoreUpcalls.getRectStdDynamique(nullptr, &d, &r);
    EXPECT_EQ(12, r.bottom);
}

TEST_F(DynamicsDisplayTest, HairpinsSplitAtSystemBreaks)
{
    // A palette in which only the hairpins' colour is red.
    std::vector<RGBColor> palette(256, RGBColor{0, 0, 0});
    palette[kRed] = RGBColor{0xFFFF, 0, 0};
    palette[kBlue] = RGBColor{0, 0, 0xFFFF};
    palette[247] = RGBColor{0xBBBB, 0xBBBB, 0xBBBB};
    RGBColor* savedTable = TabRgbColor;
    const short savedCount = nbCouleursTabRgb;
    TabRgbColor = palette.data();
    nbCouleursTabRgb = 256;
    struct Restore {
        RGBColor* t;
        short n;
        ~Restore() { TabRgbColor = t, nbCouleursTabRgb = n; }
    } restore{savedTable, savedCount};
    Build(1, 16);
    PorteeHandle staff = (*score)->portees[0];
    LayOutForPrint();
    ASSERT_GE(Music(0).size(), 2u);
    const short b = Music(0)[1]->premiereMesure;  // the second system's first measure
    ASSERT_GE(b, 3);
    // A crescendo from two measures before the break to two after it, a decrescendo within the
    // second system, marks, an octave line, a tempo mark and a text with a dotted line.
    Dynamique& cresc = Add(staff, 1, CvtMesureEnTemps(score, b - 1) + kDureeNoire, CvtMesureEnTemps(score, b + 1));
    cresc.valeurs[0] = kRed;
    const int32_t q = kDureeNoire;
    Add(staff, 5, 0, q);
    Add(staff, 7, q * 4, q * 5);
    Add(staff, 16, q * 6, q * 7);
    Dynamique& dim = Add(staff, 2, CvtMesureEnTemps(score, b + 2), CvtMesureEnTemps(score, b + 3) + 2 * kDureeNoire);
    dim.valeurs[0] = kRed;
    Add(staff, 18, q * 2, q * 8, -20, -4);
    ASSERT_GE(Music(0).size(), 3u);
    const short c = Music(0)[2]->premiereMesure;
    Dynamique& dim2 = Add(staff, 2, CvtMesureEnTemps(score, c - 1) + kDureeNoire, CvtMesureEnTemps(score, c + 1));
    dim2.valeurs[0] = kBlue;
    Dynamique& tempo = Add(staff, 22, q * 8, q * 12, -40, -24);
    std::snprintf(tempo.texte, sizeof tempo.texte, "Allegro");
    tempo.valeur32 = 60480;
    tempo.valeurs[1] = 96;
    tempo.valeur16 = 1;
    Dynamique& swing = Add(staff, 22, CvtMesureEnTemps(score, b + 3), CvtMesureEnTemps(score, b + 5), -40, -24);
    std::snprintf(swing.texte, sizeof swing.texte, "Swing $([8 8]) = $([8:3 8:3 8:3])");
    Dynamique& text = Add(staff, 5, CvtMesureEnTemps(score, b + 5), CvtMesureEnTemps(score, b + 7));
    std::snprintf(text.texte, sizeof text.texte, "sempre $P$L");
    Add(staff, 23, CvtMesureEnTemps(score, b), CvtMesureEnTemps(score, b) + q, 80, 96);
    Add(staff, 24, CvtMesureEnTemps(score, b + 1), CvtMesureEnTemps(score, b + 1) + q, 80, 96);

    CQDProcs procs;
    SetStdCProcs(&procs);
    procs.lineProc = CatchLine;
    gLines.clear();
    TestImage page = Draw(1, "dynamics.png", &procs);
    ASSERT_GT(page.width, 0);

    // Each system draws every piece of a split hairpin (the clip keeps its own): two pieces of
    // two lines for the crescendo on the first system, then again on the second, then the
    // decrescendo's.
    std::vector<Segment> red;
    for (const Segment& s : gLines)
        if (s.colour.red == 0xFFFF && s.colour.green == 0) red.push_back(s);
    ASSERT_GE(red.size(), 8u);
    const PorteeSysteme* s1 = GetPorteeSysteme(Music(0)[0], 0);
    const PorteeSysteme* s2 = GetPorteeSysteme(Music(0)[1], 0);
    // On the first system: closed at the object's left, ending before the system's end.
    const Segment &a0 = red[0], &a1 = red[1];
    EXPECT_EQ(a0.from.h, a1.from.h);
    EXPECT_EQ(a0.from.v, a1.from.v);
    EXPECT_LT(a0.from.v, s2->aireTrace.top) << "on the first system";
    EXPECT_NEAR(s1->aireTrace.right, a0.to.h, 40) << "at the system's end";
    const int h1 = std::abs(a1.to.v - a0.to.v) + 2 * Zoom(2);
    const int full = std::abs(red[3].to.v - red[2].to.v);
    EXPECT_LT(h1, full + 2 * Zoom(2)) << "lower than the whole at the break";
    // On the second system: the second piece opens by max(4, (h - 4) * 0.75) after the clef and
    // reaches the object's full height at its end.
    const Segment &b0 = red[6], &b1 = red[7];
    EXPECT_GT(b0.from.v, s2->aireTrace.top);
    EXPECT_EQ(b0.from.h, b1.from.h);
    EXPECT_GT(b0.from.h, s2->aireTrace.left + 20) << "after the clef";
    EXPECT_LT(b0.from.h, s2->aireTrace.left + 120);
    const int opening = std::abs(b1.from.v - b0.from.v);
    const int expected = std::max<int>(Zoom(4), int(float(h1 - Zoom(4)) * 0.75f));
    EXPECT_NEAR(expected, opening, 1);
    EXPECT_EQ(full, std::abs(b1.to.v - b0.to.v));

    // The decrescendo over the next break: its last piece, drawn first, closes at the object's
    // right; the piece before the break keeps the object's full height at its left and stays
    // open at the break by max(4, (h - 4) * 0.75), h being the last piece's height there.
    std::vector<Segment> blue;
    for (const Segment& s : gLines)
        if (s.colour.blue == 0xFFFF && s.colour.red == 0) blue.push_back(s);
    // Each system draws every piece at its own place (the clip keeps its own): the second
    // system's pass draws the last piece past its right edge, then the piece before the break;
    // the third system's pass draws the last piece after its clef.
    ASSERT_GE(blue.size(), 8u);
    const Segment &d0 = blue[4], &d1 = blue[5], &d2 = blue[2], &d3 = blue[3];
    const Systeme* s3 = Music(0)[2];
    EXPECT_EQ(d0.from.h, d1.from.h);
    EXPECT_EQ(d0.to.v, d1.to.v) << "closed at the right";
    EXPECT_GT(d0.from.v, GetPorteeSysteme(s3, 0)->aireTrace.top) << "on the third system";
    EXPECT_GT(d0.from.h, s3->aireTrace.left + 20) << "after the clef";
    EXPECT_LT(d0.from.h, s3->aireTrace.left + 120);
    EXPECT_LT(d2.from.v, GetPorteeSysteme(s3, 0)->aireTrace.top) << "on the second system";
    EXPECT_NEAR(s2->aireTrace.right, d2.to.h, 40) << "at the system's end";
    const int hd = std::abs(d1.from.v - d0.from.v) + 2 * Zoom(2);
    const int od = std::max<int>(Zoom(4), int(float(hd - Zoom(4)) * 0.75f));
    EXPECT_NEAR(od, std::abs(d3.to.v - d2.to.v), 1);
    EXPECT_EQ(full, std::abs(d3.from.v - d2.from.v));
}

}  // namespace

namespace {

// The systems of a page find the records they show from the staff's records sorted once for the
// page; they show what a look at every record shows, in the table's order, for records long and
// short, ending before they start, edited in place between pages, and pages in any order.
TEST_F(DynamicsDisplayTest, SystemsOfAPageShowWhatEveryRecordShows)
{
    Build(1, 24);
    PorteeHandle staff = (*score)->portees[0];
    LayOutForPrint();
    std::mt19937 random(2153);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const int32_t mesure = CvtMesureEnTemps(score, 1), total = CvtMesureEnTemps(score, 24);
    auto temps = [&](Dynamique& d) {
        d.tempsDebut = pick(total);
        const int32_t span = pick(6) == 0 ? pick(total) : pick(mesure);
        d.tempsFin = pick(10) == 0 ? d.tempsDebut - 1 - pick(mesure) : d.tempsDebut + span;
    };
    for (int k = 0; k < 80; k++) temps(Add(staff, 1 + pick(2), 0, 0));
    CQDProcs procs;
    SetStdCProcs(&procs);
    procs.lineProc = CatchLine;
    CatchingOffscreen sheet(Rect{0, 0, 1200, 1700}, &procs);
    ASSERT_TRUE(sheet.Ready());
    auto lines = [](const std::vector<Segment>& v) {
        std::vector<std::vector<int>> r;
        for (const Segment& s : v) r.push_back({s.from.h, s.from.v, s.to.h, s.to.v});
        return r;
    };
    // A first drawing brings the layout's tables up to date.
    AfficheDynamiquesPortee(staff, nullptr, -1, 0, total);
    size_t montres = 0;
    for (int page = 0; page < 8; page++) {
        // Between pages a few records move, as edits move them, in place.
        Dynamique* records = reinterpret_cast<Dynamique*>(*(*staff)->dynamiques);
        for (int k = 0; k < 3; k++) temps(records[pick((*staff)->nbDynamiques)]);
        std::vector<std::pair<int32_t, int32_t>> systemes;
        for (int k = 0; k < 6; k++) {
            const int m = pick(22);
            systemes.push_back({CvtMesureEnTemps(score, m), CvtMesureEnTemps(score, m + 1 + pick(2)) - 1});
        }
        std::vector<std::vector<std::vector<int>>> seuls;
        for (auto [de, a] : systemes) {
            gLines.clear();
            AfficheDynamiquesPortee(staff, nullptr, -1, de, a);
            seuls.push_back(lines(gLines));
            montres += gLines.size();
        }
        OuvrePageSignes();
        for (size_t k = 0; k < systemes.size(); k++) {
            gLines.clear();
            AfficheDynamiquesPortee(staff, nullptr, -1, systemes[k].first, systemes[k].second);
            EXPECT_EQ(seuls[k], lines(gLines)) << "page " << page << ", system " << k;
        }
        FermePageSignes();
    }
    EXPECT_GT(montres, 100u);
}

}  // namespace
