// Mark drawing: every mark code drawn at a point, what it drew caught at the port (music glyphs and
// texts by the text procedure with the pen and colour they were drawn at, straight strokes by the
// line procedure) and the ink it left; the codes that draw nothing, the colours of hidden,
// greyed and staff-less marks, the trill's waves, when hidden marks show, the marks of a note and
// of a key change; and a page of marked notes written as PNG for a look.
#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/marks/mark_drawing.h"
#include "notation/marks/mark_placement.h"
#include "notation/pages/page_records.h"
#include "notation/staves/staff_types.h"
#include "notation/staves/stem_lengths.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "score/effect_records.h"
#include "score/key_clef_table.h"
#include "tests/notation/pages/page_fixture.h"
#include "toolbox/graphics/quickdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct DrawnRun {
    bool music;      // drawn in the music face
    std::string text;
    short x, y;      // the pen where it started
    short size;
    RGBColor colour;
};
struct Stroke {
    short x0, y0, x1, y1;
};
std::vector<DrawnRun> gRuns;
std::vector<Stroke> gLines;
short gMusicFont = 0;

void CatchText(short count, const void* text, Point numer, Point denom)
{
    CGrafPtr port;
    GetPort(&port);
    Point pen;
    GetPen(&pen);
    RGBColor c;
    GetForeColor(&c);
    gRuns.push_back({GetPortTextFont(port) == gMusicFont, std::string(static_cast<const char*>(text), size_t(count)),
                     pen.h, pen.v, GetPortTextSize(port), c});
    StdText(count, text, numer, denom);
}

void CatchLine(Point to)
{
    Point pen;
    GetPen(&pen);
    gLines.push_back({pen.h, pen.v, to.h, to.v});
    StdLine(to);
}

bool SameColour(const RGBColor& a, const RGBColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

RGBColor Palette(short index)
{
    RGBColor c;
    CvtIndexEnRGB(index, &c);
    return c;
}

constexpr int kX = 200, kY = 150;  // where the marks are drawn on the sheet

class MarkDrawingTest : public MusicFacePageTest {
protected:
    void SetUp() override
    {
        MusicFacePageTest::SetUp();
        savedMode_ = GModeGraphique;
        GetDefautModeGraphique(&GModeGraphique);
        SetDpiDest(144);
        const std::string plugin = (TestBuildFolder() / "bundle" / "Zelvane Music Plugin.rsrc").string();
        resources_ = OuvreResFile(plugin.c_str());
        ASSERT_GT(resources_, 0);
        InitPalette256Couleurs();
        staff = NewPortee(score, kPorteeSolfege);
        ASSERT_NE(nullptr, staff);
        (*staff)->affichage.tailleSymboles = 24;
    }
    void TearDown() override
    {
        GModeGraphique = savedMode_;
        DisposePalette256Couleurs();
        if (resources_ > 0) CloseResFile(resources_);
        MusicFacePageTest::TearDown();
    }

    static Mark Of(int code)
    {
        Mark m{};
        m.code = uint8_t(code);
        m.echelleImage = 1.0f;
        return m;
    }

    // Runs `draw` on a white sheet catching what it draws (in gRuns and gLines), the staff's
    // charset at its size selected first as the note pass does; the sheet's pixels.
    template <typename F>
    TestImage OnSheet(PorteeHandle on, F draw, const char* png = nullptr)
    {
        Rect bounds = {0, 0, 300, 400};
        GWorldPtr sheet = nullptr;
        CGrafPtr before = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&before, &device);
        EXPECT_EQ(noErr, NewGWorld(&sheet, 32, &bounds, nullptr, nullptr, 0));
        SetGWorld(sheet, nullptr);
        EraseRect(&bounds);
        CQDProcs procs;
        SetStdCProcs(&procs);
        procs.textProc = CatchText;
        procs.lineProc = CatchLine;
        SetPortGrafProcs(sheet, &procs);
        TextFontMusicale(on, Size());
        gMusicFont = GetPortTextFont(sheet);
        gRuns.clear();
        gLines.clear();
        ForeColor(blackColor);
        draw();
        RGBColor after;
        GetForeColor(&after);
        foreAfter = after;
        SetPortGrafProcs(sheet, nullptr);
        if (png != nullptr) {
            EXPECT_EQ(noErr, QDWritePortPNG(sheet, (TestImageFolder() + png).c_str()));
        }
        TestImage image = ImageOfPixMap(GetGWorldPixMap(sheet));
        SetGWorld(before, device);
        DisposeGWorld(sheet);
        return image;
    }
    // The mark drawn at (kX, kY), its note at (kX - 40, kY + 30).
    TestImage Draw(const Mark& m, PorteeHandle on, const ParamEffet* e = nullptr, const char* png = nullptr)
    {
        return OnSheet(on, [&] { TraceMark(on, kX - 40, kY + 30, kX, kY, &m, e, Size()); }, png);
    }

    short Size() const { return (*staff)->affichage.tailleSymboles; }

    // The width of a glyph in the staff's charset at its size, as the centred marks measure it.
    short Width(uint8_t glyph)
    {
        TextFontMusicale(staff, Size());
        return CharWidthCaractereMusical(glyph);
    }

    static long Ink(const TestImage& image)
    {
        long n = 0;
        for (uint32_t p : image.pixels)
            if ((p & 0xFFFFFF) != 0xFFFFFF) n++;
        return n;
    }

    // Pixels clearly green (QuickDraw's green).
    static long Green(const TestImage& image)
    {
        long n = 0;
        for (uint32_t p : image.pixels) {
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (g > 100 && r < 60 && b < 60) n++;
        }
        return n;
    }

    static std::string Music()
    {
        std::string s;
        for (const DrawnRun& r : gRuns)
            if (r.music) s += r.text;
        return s;
    }

    ModeGraphique savedMode_;
    short resources_ = 0;
    PorteeHandle staff = nullptr;
    RGBColor foreAfter{};
};

// How a glyph mark sits on its point: the glyph drawn from (x + dx, y + dy) in points, or centred
// on x at height y + dy.
struct GlyphCase {
    int code;
    uint8_t glyph;
    bool centred;
    int dx, dy;
};
const GlyphCase kGlyphMarks[] = {
    {8, 0x96, false, 2, 0},   {9, 0x97, false, 2, 0},   {10, 0x98, false, 2, 0},  {14, 0xDB, false, -3, 4},
    {15, 0xB2, false, -3, 4}, {19, 0x67, false, 2, 2},  {28, 0x7E, true, 0, 2},   {29, 0xF9, true, 0, 0},
    {30, 0x54, true, 0, 0},   {36, 0x6D, true, 0, 4},   {37, 0x4D, true, 0, 4},   {38, 0xB5, true, 0, 4},
    {39, 0xA0, true, 0, 4},   {44, 0xB3, false, -4, 2}, {45, 0x94, true, 0, 0},   {46, 0x95, true, 0, 0},
    {49, 0x55, true, 0, 0},   {50, 0x75, true, 0, -4},  {55, 0x5E, false, -3, 4}, {56, 0x76, false, -3, 4},
    {71, 0xE8, false, -3, 4}, {72, 0xAC, false, -3, 4}, {77, 0x8E, false, -2, 0}, {78, 0x91, false, -2, 0},
    {79, 0x92, false, -2, 0}, {80, 0x8F, false, -2, 0}, {81, 0x90, false, -2, 0}, {82, 0x93, false, -2, 0},
    {95, 0x2C, false, 0, 0},  {101, 0x89, false, 0, 0}, {102, 0x8A, false, 0, 0},
};

TEST_F(MarkDrawingTest, EveryCodeDrawsItsOwnGlyphsOrNone)
{
    // At 144 dpi every point is two pixels.
    ASSERT_EQ(2, Zoom(1));
    for (int code = 0; code <= 109; code++) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        ParamEffet e{};
        e.longueurTrille = 1;
        Draw(Of(code), staff, &e);
        const GlyphCase* g = nullptr;
        for (const GlyphCase& c : kGlyphMarks)
            if (c.code == code) g = &c;
        if (code >= 31 && code <= 34) {
            // The trills: "tr", the accidental of 32 to 34, one wave.
            const char* accidental[] = {"", "\x69", "\x49", "\xE9"};
            EXPECT_EQ(std::string("\x60") + accidental[code - 31] + "\x4E", Music());
            ASSERT_FALSE(gRuns.empty());
            EXPECT_EQ(kX, gRuns[0].x);
            EXPECT_EQ(kY, gRuns[0].y);
            continue;
        }
        if (code == 70 || code == 69) continue;  // their wedge glyph comes with the bar shapes
        if (g == nullptr) {
            EXPECT_EQ("", Music()) << "no music glyph";
            continue;
        }
        ASSERT_EQ(1u, gRuns.size());
        EXPECT_TRUE(gRuns[0].music);
        EXPECT_EQ(std::string(1, char(g->glyph)), gRuns[0].text);
        const int x = g->centred ? kX - Width(g->glyph) / 2 : kX + 2 * g->dx;
        EXPECT_EQ(x, gRuns[0].x);
        EXPECT_EQ(kY + 2 * g->dy, gRuns[0].y);
    }
}

TEST_F(MarkDrawingTest, EmptyAndUnknownCodesDrawNothingButTheirOutline)
{
    for (int code : {0, 47, 48, 114, 180, 255}) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        Mark m = Of(code);
        EXPECT_EQ(0, Ink(Draw(m, staff)));
        EXPECT_TRUE(gRuns.empty());
        EXPECT_TRUE(gLines.empty());
        // With a second text the mark's area is still outlined, in green; never without a staff.
        std::strcpy(m.texte2, "x");
        const TestImage framed = Draw(m, staff);
        EXPECT_GT(Ink(framed), 0);
        EXPECT_EQ(Ink(framed), Green(framed));
        EXPECT_EQ(0, Ink(Draw(m, nullptr)));
    }
}

// A mark whose texts fill their fields without an end (a list not built by the model's own calls)
// is read no further than its fields.
TEST_F(MarkDrawingTest, TextsWithoutTheirEndStayWithinTheirFields)
{
    for (int code : {1, 99, 100}) {
        SCOPED_TRACE(code);
        Mark m = Of(code);
        m.taille = 10;
        std::memset(m.texte, 'x', sizeof m.texte);
        std::memset(m.texte2, 'y', sizeof m.texte2);
        EXPECT_GT(Ink(Draw(m, staff)), 0);
        EXPECT_EQ('x', m.texte[kTailleTexteMark - 1]) << "the caller's mark is left as it was";
    }
}

TEST_F(MarkDrawingTest, MarksTakeTheirColourTheStaffsOrGrey)
{
    const short staffColour = 5, own = 9;
    struct Case {
        const char* what;
        bool withStaff;
        int16_t staffColour;
        int32_t merge;
        uint8_t hidden;
        int16_t colour;
        short expected;
    } cases[] = {
        {"own colour", true, staffColour, 0, 0, own, own},
        {"the staff's", true, staffColour, 0, 0, 0, staffColour},
        {"black on a staff without colour", true, 0, 0, 0, 0, 255},
        {"hidden", true, staffColour, 0, 1, own, kCouleurMarkGrisee},
        {"greyed staff", true, staffColour, 1, 0, own, kCouleurMarkGrisee},
        {"no staff", false, 0, 0, 0, 0, kCouleurMarkSansPortee},
        {"no staff, own colour", false, 0, 0, 0, own, own},
    };
    for (short a : {own, staffColour, short(255), kCouleurMarkGrisee, kCouleurMarkSansPortee})
        for (short b : {own, staffColour, short(255), kCouleurMarkGrisee, kCouleurMarkSansPortee})
            ASSERT_EQ(a == b, SameColour(Palette(a), Palette(b))) << a << " and " << b << " tell apart";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (*staff)->fichier.couleurs[1] = c.staffColour;
        (*staff)->modeFusion = c.merge;
        Mark m = Of(49);
        m.cache = c.hidden;
        m.couleur = c.colour;
        Draw(m, c.withStaff ? staff : nullptr);
        ASSERT_EQ(1u, gRuns.size());
        EXPECT_TRUE(SameColour(Palette(c.expected), gRuns[0].colour));
        // The colour in force before is back.
        EXPECT_TRUE(SameColour(RGBColor{0, 0, 0}, foreAfter));
    }
    (*staff)->fichier.couleurs[1] = 0;
    (*staff)->modeFusion = 0;
}

TEST_F(MarkDrawingTest, TrillLinesHaveTheirRecordsNumberOfWaves)
{
    const short wave = Width(0x4E), tr = Width(0x60);
    for (int16_t n : {int16_t(0), int16_t(1), int16_t(3), int16_t(-4), int16_t(30000)}) {
        SCOPED_TRACE(n);
        ParamEffet e{};
        e.longueurTrille = n;
        Draw(Of(31), staff, &e);
        const int expected = std::clamp<int>(n, 0, kMaxVaguesTrille);
        ASSERT_EQ(size_t(1 + expected), gRuns.size());
        for (int i = 1; i <= expected; i++) {
            EXPECT_EQ("\x4E", gRuns[size_t(i)].text);
            // Each wave overlaps the one before by 9 points.
            EXPECT_EQ(kX + tr + (i - 1) * (wave - 18), gRuns[size_t(i)].x);
            EXPECT_EQ(kY, gRuns[size_t(i)].y);
        }
    }
    // A trill of a bar line has no effect record: one wave.
    Draw(Of(31), staff, nullptr);
    EXPECT_EQ("\x60\x4E", Music());
}

TEST_F(MarkDrawingTest, VsAndBarsAreDrawnStrokeByStroke)
{
    // s = 24: a single V u = Z(2), double V u = Z(1), triple V u = Z(1); a bar b = Z(1).
    struct Case {
        int code;
        std::vector<Stroke> strokes;
    } cases[] = {
        {13, {{kX - 4, kY, kX, kY + 4}, {kX, kY + 4, kX + 4, kY}}},
        {21, {{kX - 4, kY, kX - 2, kY + 2}, {kX - 2, kY + 2, kX, kY}, {kX, kY, kX + 2, kY + 2}, {kX + 2, kY + 2, kX + 4, kY}}},
        {35,
         {{kX - 6, kY, kX - 4, kY + 2},
          {kX - 4, kY + 2, kX - 2, kY},
          {kX - 2, kY, kX, kY + 2},
          {kX, kY + 2, kX + 2, kY},
          {kX + 2, kY, kX + 4, kY + 2},
          {kX + 4, kY + 2, kX + 6, kY}}},
        {59, {{kX - 2, kY, kX + 2, kY}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_GT(Ink(Draw(Of(c.code), staff)), 0);
        ASSERT_EQ(c.strokes.size(), gLines.size());
        for (size_t i = 0; i < gLines.size(); i++) {
            EXPECT_EQ(c.strokes[i].x0, gLines[i].x0);
            EXPECT_EQ(c.strokes[i].y0, gLines[i].y0);
            EXPECT_EQ(c.strokes[i].x1, gLines[i].x1);
            EXPECT_EQ(c.strokes[i].y1, gLines[i].y1);
        }
    }
}

TEST_F(MarkDrawingTest, FingeringsAndLettersAreCentredTexts)
{
    struct Case {
        int code;
        const char* text;
    } cases[] = {{16, "T"}, {17, "S"}, {18, "P"}, {22, "0"}, {23, "1"}, {24, "2"}, {25, "3"}, {26, "4"},
                 {27, "5"}, {83, "p"}, {84, "i"}, {85, "m"}, {86, "a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Mark m = Of(c.code);
        m.taille = 12;
        Draw(m, staff);
        ASSERT_EQ(1u, gRuns.size());
        EXPECT_FALSE(gRuns[0].music);
        EXPECT_EQ(c.text, gRuns[0].text);
        EXPECT_EQ(24, gRuns[0].size) << "12 points at 144 dpi";
        // Centred on x (within its own width), its baseline half a line under y.
        EXPECT_LT(gRuns[0].x, kX + Zoom(2));
        EXPECT_GT(gRuns[0].x, kX - Zoom(12));
        EXPECT_GT(gRuns[0].y, kY);
        EXPECT_LT(gRuns[0].y, kY + Zoom(12));
    }
}

TEST_F(MarkDrawingTest, StringNumbersAreBlackInARingWhateverTheMarksColour)
{
    for (int code = 87; code <= 93; code++) {
        SCOPED_TRACE(code);
        Mark m = Of(code);
        m.taille = 10;
        m.couleur = 5;
        const TestImage sheet = Draw(m, staff, nullptr, code == 90 ? "mark_string_number.png" : nullptr);
        ASSERT_EQ(1u, gRuns.size());
        EXPECT_EQ(std::string(1, char('0' + code - 87)), gRuns[0].text);
        EXPECT_TRUE(SameColour(RGBColor{0, 0, 0}, gRuns[0].colour));
        // The ring: ink left and right of the digit at its height, none in the mark's colour.
        int left = 0, right = 0;
        for (int x = kX - Zoom(14); x < kX - Zoom(4); x++) left += (sheet.at(x, kY) & 0xFFFFFF) != 0xFFFFFF;
        for (int x = kX + Zoom(4); x < kX + Zoom(14); x++) right += (sheet.at(x, kY) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_GT(left, 0);
        EXPECT_GT(right, 0);
    }
}

TEST_F(MarkDrawingTest, TremolosArpeggiosAndWedgesOverBars)
{
    // Tremolos: one stroke rising to the right per stroke of the code.
    for (int code = 51; code <= 54; code++) {
        SCOPED_TRACE(code);
        EXPECT_GT(Ink(Draw(Of(code), staff)), 0);
        ASSERT_EQ(size_t(code - 50), gLines.size());
        for (const Stroke& l : gLines) {
            EXPECT_GT(l.x1, l.x0);
            EXPECT_LT(l.y1, l.y0);
        }
        for (size_t i = 1; i < gLines.size(); i++) EXPECT_LT(gLines[i].y0, gLines[i - 1].y0) << "the first the lowest";
    }
    // The arpeggio: its glyph once a row of its record, a zigzag without a record.
    for (int16_t rows : {int16_t(0), int16_t(3), int16_t(6)}) {
        SCOPED_TRACE(rows);
        ParamEffet e{};
        e.arpegeRangees = rows;
        Draw(Of(98), staff, &e);
        EXPECT_EQ(std::string(size_t(rows), '\x67'), Music());
    }
    Draw(Of(98), staff, nullptr);
    EXPECT_EQ("", Music());
    EXPECT_EQ(6u, gLines.size());
    // The bar over a strong accent and over its downward form.
    Draw(Of(70), staff);
    EXPECT_EQ("\x5E", Music());
    EXPECT_EQ(1u, gLines.size());
    Draw(Of(69), staff);
    EXPECT_EQ("\x76", Music());
}

TEST_F(MarkDrawingTest, APictureMarkWithoutItsObjectShowsG)
{
    Mark m = Of(106);
    m.idGraphique = 12345;
    Draw(m, staff);
    ASSERT_EQ(1u, gRuns.size());
    EXPECT_FALSE(gRuns[0].music);
    EXPECT_EQ("G", gRuns[0].text);
    EXPECT_EQ(kX - 6 + Zoom(2), gRuns[0].x);
    EXPECT_EQ(kY + 4, gRuns[0].y);
}

TEST_F(MarkDrawingTest, UserTextsWithLeaderPointBackAtTheirNote)
{
    pref.renduLisse = 0;  // pen lines, caught one by one
    (*staff)->miseEnPage.interligneEcran = 12.0f;
    Mark m = Of(100);
    m.taille = 12;
    std::strcpy(m.texte, "espr.");
    const int ty = kY - Zoom(12) / 2;
    // Far from its note (drawn from (kX - 40, kY + 30)): a line ending Z(9) before the text, which
    // starts at kX + Z(9), and a tail Z(6) long towards it.
    const TestImage drawn = Draw(m, staff, nullptr, "mark_leader.png");
    ASSERT_EQ(2u, gLines.size());
    EXPECT_EQ(kX, gLines[0].x1);
    EXPECT_EQ(ty, gLines[0].y1);
    const double ax = kX - 40 + 0.75 * 12, ay = kY + 30;
    const double d = std::hypot(gLines[0].x0 - ax, gLines[0].y0 - ay);
    EXPECT_NEAR(12.0, d, 1.5) << "the line starts one interline from the note";
    EXPECT_EQ(kX, gLines[1].x0);
    EXPECT_EQ(kX + Zoom(6), gLines[1].x1);
    EXPECT_EQ(ty, gLines[1].y1);
    // The text's ink starts right of its left edge, around its point.
    long text = 0;
    for (int y = kY - Zoom(14); y < kY + Zoom(4); y++)
        for (int x = kX + Zoom(9); x < kX + Zoom(60); x++) text += (drawn.at(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(text, 40);
    // Close to its note: a short line and no tail.
    OnSheet(staff, [&] { TraceMark(staff, kX - 9, ty, kX, kY, &m, nullptr, Size()); });
    EXPECT_EQ(1u, gLines.size());
    // Without a staff the line starts at the note's point itself.
    OnSheet(nullptr, [&] { TraceMark(nullptr, kX - 40, kY + 30, kX, kY, &m, nullptr, Size()); });
    ASSERT_EQ(2u, gLines.size());
    EXPECT_EQ(kX - 40, gLines[0].x0);
    EXPECT_EQ(kY + 30, gLines[0].y0);
    EXPECT_EQ(kX + Zoom(9), gLines[0].x1);
}

TEST_F(MarkDrawingTest, HiddenMarksShowInTheRibbonAndWithGuidesOnly)
{
    EtatPagesDocument* etat = GetEtatPagesDocument(&doc);
    ASSERT_NE(nullptr, etat);
    struct Case {
        int32_t mode;
        uint8_t guides;
        short shown;
    } cases[] = {{0, 0, 1}, {1, 0, 0}, {1, 1, 1}, {2, 1, 0}, {3, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " guides " << int(c.guides));
        (*score)->modeEcran = c.mode;
        etat->afficheReperes = c.guides;
        EXPECT_EQ(c.shown, IsTraceEffetsInvisibles(score));
    }
    (*score)->modeEcran = 0;
}

// ---- Marks on a page ----

class MarkedPageTest : public MarkDrawingTest {
protected:
    void SetUp() override
    {
        MarkDrawingTest::SetUp();
        (*staff)->affichage.tailleSymboles = 72;  // the size of a new staff
    }
    // One treble staff of quarter notes, laid out for print at 144 dpi.
    PorteeHandle Notes(const std::vector<Signe>& signs)
    {
        PorteeHandle s = staff;
        FillSigns(s, signs);
        Refresh();
        return s;
    }
    // A mark of the code at the class, not following the stem unless asked; with `defaults` the
    // offsets a new mark of that class gets, else none.
    void Add(int32_t i, int code, uint8_t classe, bool suitTige = false, bool defaults = false)
    {
        EffetDefaut d{classe, 0, 0, 0};
        if (defaults) CalculePositionDefautEffetStandard(&d, short(code), 0);
        ASSERT_GE(AddMarkNote(staff, i, short(code), d.dx, d.dy, classe), 0);
        ParamEffet* e = GetParamEffetIndexNote(staff, i);
        ASSERT_NE(nullptr, e);
        reinterpret_cast<Mark*>(*e->marks)[GetNbMarks(e->marks) - 1].suitTige = suitTige ? 1 : 0;
    }
    TestImage DrawPage(const std::string& name)
    {
        LayOutForPrint();
        (*score)->resolutionImpression = 144;
        SetModeEcran(score, 2);
        RecalculeMiseEnPage(&doc);
        CalculeAiresGlobalePageDocument(&doc);
        InitAiresEcranImpression(&doc);
        EXPECT_GE(Pages(), 1);
        CQDProcs procs;
        SetStdCProcs(&procs);
        procs.textProc = CatchText;
        procs.lineProc = CatchLine;
        gMusicFont = quintaraPrint;
        gRuns.clear();
        gLines.clear();
        return PageLayoutTest::Draw(1, name, &procs);
    }
    // The filled heads drawn, in the order of their notes.
    static std::vector<DrawnRun> Heads()
    {
        std::vector<DrawnRun> r;
        for (const DrawnRun& d : gRuns)
            if (d.music && d.text == "\xCF") r.push_back(d);
        return r;
    }
    // The runs of a glyph, and the head nearest each.
    static std::vector<DrawnRun> Glyphs(uint8_t glyph)
    {
        std::vector<DrawnRun> r;
        for (const DrawnRun& d : gRuns)
            if (d.music && d.text.find(char(glyph)) != std::string::npos) r.push_back(d);
        return r;
    }
    // The box of the pixels that differ between two pages (empty when none does).
    static Rect Changed(const TestImage& before, const TestImage& after)
    {
        Rect box = {32767, 32767, -1, -1};
        for (int y = 0; y < after.height; y++)
            for (int x = 0; x < after.width; x++)
                if (after.at(x, y) != before.at(x, y)) {
                    box.top = short(std::min<int>(box.top, y));
                    box.left = short(std::min<int>(box.left, x));
                    box.bottom = short(std::max<int>(box.bottom, y + 1));
                    box.right = short(std::max<int>(box.right, x + 1));
                }
        return box;
    }
    // The head of the same system nearest a run.
    static const DrawnRun* Nearest(const std::vector<DrawnRun>& heads, const DrawnRun& d)
    {
        const DrawnRun* best = nullptr;
        for (const DrawnRun& h : heads)
            if (std::abs(h.y - d.y) < Zoom(60) && (best == nullptr || std::abs(h.x - d.x) < std::abs(best->x - d.x)))
                best = &h;
        return best;
    }
};

TEST_F(MarkedPageTest, GlyphMarksSitAboveAndBelowTheirNotes)
{
    // Each glyph mark twice on its own G: above the note and below it.
    std::vector<int> codes;
    for (const GlyphCase& g : kGlyphMarks) codes.push_back(g.code);
    for (int code : {31, 32, 33, 34}) codes.push_back(code);
    std::vector<Signe> signs(codes.size(), Note(67, kDureeNoire));
    while (signs.size() % 4 != 0) signs.push_back(Note(67, kDureeNoire));
    Notes(signs);
    for (size_t i = 0; i < codes.size(); i++) {
        Add(int32_t(i), codes[i], kPlaceSurNote);
        Add(int32_t(i), codes[i], kPlaceSousNote);
    }
    DrawPage("marks_glyphs.png");
    const std::vector<DrawnRun> heads = Heads();
    ASSERT_EQ(signs.size(), heads.size());
    for (size_t i = 0; i < codes.size(); i++) {
        const int code = codes[i];
        SCOPED_TRACE(testing::Message() << "code " << code);
        uint8_t glyph = 0x60;
        for (const GlyphCase& g : kGlyphMarks)
            if (g.code == code) glyph = g.glyph;
        int above = 0, below = 0;
        for (const DrawnRun& d : Glyphs(glyph)) {
            if (Nearest(heads, d) != &heads[i]) continue;
            EXPECT_LT(std::abs(d.x - heads[i].x), 3 * Zoom(6)) << "beside its note";
            if (d.y < heads[i].y) above++;
            if (d.y > heads[i].y) below++;
        }
        EXPECT_EQ(1, above);
        EXPECT_EQ(1, below);
    }
}

// Every mark code on its own note where a new mark of that code goes (its standard class, side
// and offsets), written as PNG for a look: the page a user sees after adding each mark once.
TEST_F(MarkedPageTest, EveryCodeAtItsStandardPlace)
{
    const PrefStruct saved = pref;
    FixePrefStd();
    std::vector<EffetDefaut> standard(pref.tabEffetDefaut, pref.tabEffetDefaut + kNbEffetsDefaut);
    pref = saved;
    std::vector<Signe> signs;
    for (int code = 1; code <= 109; code++) {
        Signe n = Note(int8_t(code % 2 == 0 ? 67 : 74), kDureeNoire);
        if (code % 2 != 0) n.flags |= 0x2000;  // every other note stem down
        signs.push_back(n);
    }
    while (signs.size() % 4 != 0) signs.push_back(Note(67, kDureeNoire));
    Notes(signs);
    for (int code = 1; code <= 109; code++) {
        EffetDefaut d = standard[size_t(code)];
        CalculePositionDefautEffetStandard(&d, short(code), 0);
        const int32_t i = code - 1;
        ASSERT_GE(AddMarkNote(staff, i, short(code), d.dx, d.dy, d.classe), 0);
        ParamEffet* e = GetParamEffetIndexNote(staff, i);
        Mark& m = reinterpret_cast<Mark*>(*e->marks)[0];
        m.suitTige = d.suitTige;
        if (code == 99 || code == 100) std::strcpy(m.texte, code == 99 ? "dolce" : "espr.");
    }
    const TestImage page = DrawPage("marks_every_code.png");
    EXPECT_GT(Ink(page), 0);
    // The glyph marks show once each.
    for (const GlyphCase& g : kGlyphMarks) {
        SCOPED_TRACE(g.code);
        EXPECT_FALSE(Glyphs(g.glyph).empty());
    }
}

// Every code that draws, put over the staff on one note and under it on another, once the marks
// are moved clear of their notes as after a stem change: the ink each adds in its note's column
// lies wholly above the stem's end or wholly under the head. Left out: the arpeggio (it runs down
// beside its chord) and the leader of a user text (it points back at its note), the codes that
// draw nothing or are never placed, and the codes whose exact area is smaller than what they
// draw (the push is measured on that area, so they are left touching): over the staff the
// slides 4 and 5, the choke 7, glyph 0x95 (46), four tremolo strokes (54) and the microtonal
// accidental 78; under it "H" with its arch (1), glyph 0x94 (45), 54, the microtonal accidentals
// 77, 79 and 80 and the caesura (96).
TEST_F(MarkedPageTest, EveryCodeStaysClearAboveOrBelowItsNote)
{
    std::vector<int> codes;
    for (int code = 1; code <= 109; code++)
        if (code != 11 && code != 47 && code != 48 && code != 98 && code != 100) codes.push_back(code);
    std::vector<Signe> signs(codes.size(), Note(67, kDureeNoire));
    while (signs.size() % 4 != 0) signs.push_back(Note(67, kDureeNoire));
    Notes(signs);
    const TestImage bare = DrawPage("marks_clear_bare.png");
    const std::vector<DrawnRun> heads = Heads();
    ASSERT_EQ(signs.size(), heads.size());
    const float interligne = (*staff)->miseEnPage.interligneEcran;
    const int tete = (*staff)->miseEnPage.largeurTeteEcran;
    const int stemEnd = int(GetTailleEcranTigeNote(staff, &signs[0], 0, 0));
    const uint8_t swap = pref.ornementsSuiventTige;
    pref.ornementsSuiventTige = 1;
    for (uint8_t classe : {kPlaceSurPortee, kPlaceSousPortee}) {
        SCOPED_TRACE(classe == kPlaceSurPortee ? "above" : "below");
        for (size_t i = 0; i < codes.size(); i++) {
            Add(int32_t(i), codes[i], classe, false, false);
            Mark& m = reinterpret_cast<Mark*>(*GetParamEffetIndexNote(staff, int32_t(i))->marks)[0];
            if (codes[i] == 99) std::strcpy(m.texte, "dolce");
        }
        MuteOrnementsSelonSensTigeRange(staff, 0, int32_t(signs.size()) - 1);
        const TestImage page = DrawPage(classe == kPlaceSurPortee ? "marks_clear_above.png" : "marks_clear_below.png");
        const std::set<int> touching = classe == kPlaceSurPortee ? std::set<int>{4, 5, 7, 46, 54, 78}
                                                                  : std::set<int>{1, 45, 54, 77, 79, 80, 96};
        for (size_t i = 0; i < codes.size(); i++) {
            SCOPED_TRACE(codes[i]);
            if (touching.count(codes[i]) != 0) continue;
            const DrawnRun& h = heads[i];
            // The head's own column, between the heads beside it.
            const int left = h.x - Zoom(2), right = h.x + tete + Zoom(2);
            const int headBottom = int(h.y + interligne / 2);
            long on = 0;
            for (int y = std::max(0, int(h.y) - stemEnd - Zoom(60)); y < std::min(page.height, int(h.y) + Zoom(60)); y++)
                for (int x = std::max(0, left); x < std::min(page.width, right); x++) {
                    if (page.at(x, y) == bare.at(x, y)) continue;
                    // Above: nothing from the stem's end down; below: nothing from the head up.
                    if (classe == kPlaceSurPortee ? y >= int(h.y) - stemEnd - Zoom(1) : y < headBottom) on++;
                }
            EXPECT_EQ(0, on) << "ink on the head or the stem";
        }
        SuppprimeToutesMarkNotesPortee(staff);
    }
    pref.ornementsSuiventTige = swap;
}

// Several marks on one chord, each in its own place (a fermata over the staff, an arpeggio left of
// the heads, an accent under the lowest head, a fingering and a string number beside them), after
// the stems are known and the marks moved clear of them: no two marks' ink boxes meet. Each mark's
// ink is found by drawing it alone against the bare chord.
TEST_F(MarkedPageTest, MarksStackedOnAChordStayApart)
{
    Notes({Note(67, kDureeNoire, true), Note(71, kDureeNoire, true), Note(74, kDureeNoire), Note(67, kDureeNoire),
           Note(67, kDureeNoire), Note(67, kDureeNoire)});
    struct Placed {
        int32_t sign;
        int code;
        uint8_t classe;
    } marks[] = {{2, 49, kPlaceSurPortee}, {0, 98, kPlaceGaucheTete}, {0, 94, kPlaceSousNote}, {2, 23, kPlaceDroiteTete},
                 {0, 88, kPlaceDroiteTete}};
    const uint8_t swap = pref.ornementsSuiventTige;
    pref.ornementsSuiventTige = 1;  // marks are moved as the stems are set
    const TestImage bare = DrawPage("marks_chord_bare.png");
    std::vector<Rect> boxes;
    for (const Placed& p : marks) {
        SCOPED_TRACE(p.code);
        Add(p.sign, p.code, p.classe, false, true);
        MuteOrnementsSelonSensTigeRange(staff, 0, 5);
        const TestImage one = DrawPage("marks_chord_one.png");
        const Rect box = Changed(bare, one);
        EXPECT_GT(box.right, box.left) << "the mark shows";
        boxes.push_back(box);
        SuppprimeToutesMarkNotesPortee(staff);
    }
    for (size_t i = 0; i < boxes.size(); i++)
        for (size_t j = i + 1; j < boxes.size(); j++) {
            Rect common;
            EXPECT_FALSE(SectRect(&boxes[i], &boxes[j], &common))
                << "marks " << marks[i].code << " and " << marks[j].code << " overlap";
        }
    for (const Placed& p : marks) Add(p.sign, p.code, p.classe, false, true);
    MuteOrnementsSelonSensTigeRange(staff, 0, 5);
    const TestImage all = DrawPage("marks_chord.png");
    EXPECT_GT(Ink(all), Ink(bare));
    pref.ornementsSuiventTige = swap;
}

// A mark over or under the staff, on any note of a chord, is moved clear of the chord's own stem:
// the stem runs from the far head past the near one, so it ends beyond where a stem of the marked
// note alone would. Each case's mark ink (the page with it against the bare page) meets nothing
// drawn before, with half an interline to spare on the stem's side.
TEST_F(MarkedPageTest, StaffMarksClearTheStemOfTheirWholeChord)
{
    struct Case {
        const char* name;
        int8_t pitches[3];  // the chord, lowest first
        bool stemDown;
        int32_t marked;     // which of its notes holds the mark
        int code;
        uint8_t classe;
    } cases[] = {
        {"fermata on the lowest note", {67, 71, 74}, false, 0, 49, kPlaceSurPortee},
        {"fermata on the middle note", {67, 71, 74}, false, 1, 49, kPlaceSurPortee},
        {"fermata on the top note", {67, 71, 74}, false, 2, 49, kPlaceSurPortee},
        {"under-staff fermata on the top note", {72, 76, 79}, true, 2, 50, kPlaceSousPortee},
        {"under-staff fermata on the lowest note", {72, 76, 79}, true, 0, 50, kPlaceSousPortee},
    };
    const uint8_t swap = pref.ornementsSuiventTige;
    pref.ornementsSuiventTige = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Signe> signs;
        for (int k = 0; k < 3; k++) {
            Signe n = Note(c.pitches[k], kDureeNoire, k < 2);
            if (c.stemDown) n.flags |= 0x2000;
            signs.push_back(n);
        }
        for (int k = 0; k < 3; k++) signs.push_back(Note(67, kDureeNoire));
        Notes(signs);
        const TestImage bare = DrawPage("marks_chord_stem_bare.png");
        Add(c.marked, c.code, c.classe, false, true);
        MuteOrnementsSelonSensTigeRange(staff, 0, int32_t(signs.size()) - 1);
        const TestImage marked = DrawPage(std::string("marks_chord_stem_") + char('a' + (&c - cases)) + ".png");
        const Rect box = Changed(bare, marked);
        ASSERT_GT(box.right, box.left) << "the mark shows";
        const int spare = int((*staff)->miseEnPage.interligneEcran / 2);
        const int top = c.classe == kPlaceSousPortee ? box.top - spare : box.top;
        const int bottom = c.classe == kPlaceSurPortee ? box.bottom + spare : box.bottom;
        long met = 0;
        for (int y = std::max(0, top); y < std::min(bare.height, bottom); y++)
            for (int x = box.left; x < box.right; x++)
                if ((bare.at(x, y) & 0xFFFFFF) != 0xFFFFFF) met++;
        EXPECT_EQ(0, met) << "the mark meets the chord's stem or the staff";
        SuppprimeToutesMarkNotesPortee(staff);
    }
    pref.ornementsSuiventTige = swap;
}

// Glyph marks follow the size of a cue note; bars, dots and the other shapes keep the staff's.
TEST_F(MarkedPageTest, CueNotesHaveSmallerGlyphMarksButFullSizeShapes)
{
    Signe cue = Note(67, kDureeNoire);
    cue.longueurTige = 60;  // drawn at 60 %
    Notes({Note(67, kDureeNoire), cue, Note(67, kDureeNoire), Note(67, kDureeNoire)});
    for (int32_t i : {0, 1}) {
        Add(i, 49, kPlaceSurPortee);
        Add(i, 59, kPlaceSousNote);
    }
    DrawPage("marks_cue.png");
    const std::vector<DrawnRun> fermatas = Glyphs(0x55);
    ASSERT_EQ(2u, fermatas.size());
    EXPECT_EQ(Zoom(72), std::max(fermatas[0].size, fermatas[1].size));
    EXPECT_EQ(Zoom(72 * 60 / 100), std::min(fermatas[0].size, fermatas[1].size));
    // Both tenuto bars are 2 Z(s/18) long at the staff's size.
    int bars = 0;
    for (const Stroke& l : gLines)
        if (l.y0 == l.y1 && std::abs(l.x1 - l.x0) == 2 * Zoom(72 / 18)) bars++;
    EXPECT_EQ(2, bars);
}

// The marks of a key change are drawn from just after its bar line, their height given in tenths
// of an interline above the bottom line; hidden ones are left out when printing.
TEST_F(MarkedPageTest, KeyChangeMarksAreDrawnAtTheirBarLine)
{
    std::vector<Signe> signs(8, Note(67, kDureeNoire));
    Notes(signs);
    const short k = NewParamEffet(staff);
    ASSERT_GE(k, 0);
    ParamEffet e;
    ASSERT_EQ(1, GetDataParamEffet(staff, k, &e));
    Mark m = Of(49);
    m.dy = 60;  // six interlines up: over the staff
    ASSERT_GE(AjouteMarkParamEffet(&e, &m), 0);
    Mark hidden = Of(101);
    hidden.cache = 1;
    ASSERT_GE(AjouteMarkParamEffet(&e, &hidden), 0);
    ASSERT_EQ(1, SetDataParamEffet(staff, k, &e));
    DeleteDataParamEffetPtr(&e);
    Tonalite two;
    CvtTonaliteStdEnTonalite(2, 1, &two);
    ASSERT_GE(InsereEltTabTonalite(staff, 1, &two, nullptr, 2, 0, k), 0);
    Refresh();
    DrawPage("marks_key_change.png");
    const std::vector<DrawnRun> fermatas = Glyphs(0x55);
    ASSERT_EQ(1u, fermatas.size());
    EXPECT_TRUE(Glyphs(0x89).empty()) << "hidden";
    const std::vector<DrawnRun> heads = Heads();
    ASSERT_EQ(8u, heads.size());
    // Between the last note of the first measure and the first of the second, over the staff.
    EXPECT_GT(fermatas[0].x, heads[3].x);
    EXPECT_LT(fermatas[0].x, heads[4].x);
    // The G's head sits one interline over the bottom line.
    const float interligne = (*staff)->miseEnPage.interligneEcran;
    ASSERT_GT(interligne, 4.0f);
    EXPECT_NEAR(heads[4].y - 5 * interligne, fermatas[0].y, 2.0);
}

TEST_F(MarkedPageTest, FollowsStemMarksMirrorForStemDownNotes)
{
    // The same fermata stored for a stem-up note above it: on a stem-down note it goes below.
    Signe down = Note(67, kDureeNoire);
    down.flags |= 0x2000;
    Notes({Note(67, kDureeNoire), down, Note(67, kDureeNoire), Note(67, kDureeNoire)});
    Add(0, 49, kPlaceSurNote, true);
    Add(1, 49, kPlaceSurNote, true);
    Add(2, 49, kPlaceSurNote, false);
    DrawPage("marks_mirrored.png");
    const std::vector<DrawnRun> heads = Heads();
    ASSERT_EQ(4u, heads.size());
    const std::vector<DrawnRun> fermatas = Glyphs(0x55);
    ASSERT_EQ(3u, fermatas.size());
    for (const DrawnRun& f : fermatas) {
        const DrawnRun* h = Nearest(heads, f);
        if (h == &heads[1])
            EXPECT_GT(f.y, h->y) << "mirrored below";
        else
            EXPECT_LT(f.y, h->y) << "above";
    }
}

TEST_F(MarkedPageTest, HiddenAndRefusedMarksAreLeftOut)
{
    Notes({Note(67, kDureeNoire), Note(67, kDureeNoire), Note(67, kDureeNoire), Note(67, kDureeNoire)});
    Add(0, 49, kPlaceSurNote);
    Add(1, 49, kPlaceSurNote);
    reinterpret_cast<Mark*>(*GetParamEffetIndexNote(staff, 1)->marks)[0].cache = 1;
    // A muted-note mark is never placed, so never drawn; technique marks of a note starting a link
    // are left to the link's labels.
    Add(2, 11, kPlaceSurNote);
    Add(3, 8, kPlaceDroiteTete);
    GetParamEffetIndexNote(staff, 3)->liaison.idSource = 7;
    DrawPage("marks_hidden.png");
    EXPECT_EQ(1u, Glyphs(0x55).size()) << "printing leaves hidden marks out";
    EXPECT_TRUE(Glyphs(0x96).empty());
}

}  // namespace
