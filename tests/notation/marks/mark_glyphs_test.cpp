// The mark primitives drawn with the music face at 144 dpi into a white sheet, every glyph, line,
// rectangle and polygon caught at the port's procedures: the technique texts and their arch,
// fingerings, string numbers, circles, the line shapes, tremolo strokes, the arpeggio (and the
// music-font size it leaves as it found it), picture marks and the labels beside a link. A sheet
// of every primitive is written as test-images/mark_glyphs.png for a look.
#include "notation/fonts/music_charsets.h"
#include "notation/fonts/music_fonts.h"
#include "notation/layout/graphic_mode.h"
#include "notation/marks/mark_glyphs.h"
#include "notation/marks/mark_placement.h"
#include "notation/staves/staff_types.h"
#include "notation/staves/stem_lengths.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/zoom.h"
#include "platform/core/memory.h"
#include "score/effect_records.h"
#include "score/partition.h"
#include "score/saturation.h"
#include "score/staff.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/support/image_compare.h"
#include "text/styled/text_edit.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Glyph {
    uint8_t code;
    short x, y;
    short size;
};
struct Stroke {
    Point from, to;
    Point pen;
};
struct Drawn {
    std::vector<Glyph> glyphs;
    std::vector<Stroke> lines;
    std::vector<Rect> frames;
    int polygons = 0;
    std::string Text() const
    {
        std::string s;
        for (const Glyph& g : glyphs) s += char(g.code);
        return s;
    }
};
Drawn gDrawn;

void CatchText(short count, const void* text, Point numer, Point denom)
{
    Point pen;
    GetPen(&pen);
    CGrafPtr port;
    GetPort(&port);
    const uint8_t* b = static_cast<const uint8_t*>(text);
    for (short k = 0; k < count; k++) gDrawn.glyphs.push_back({b[k], pen.h, pen.v, GetPortTextSize(port)});
    StdText(count, text, numer, denom);
}
void CatchLine(Point to)
{
    PenState pen;
    GetPenState(&pen);
    gDrawn.lines.push_back({pen.pnLoc, to, pen.pnSize});
    StdLine(to);
}
void CatchRect(GrafVerb verb, const Rect* r)
{
    if (verb == kQDGrafVerbFrame) gDrawn.frames.push_back(*r);
    StdRect(verb, r);
}
void CatchPoly(GrafVerb verb, PolyHandle poly)
{
    gDrawn.polygons++;
    StdPoly(verb, poly);
}

constexpr short kDpi = 144;

class MarkGlyphsTest : public MusicFaceDrawingTest {
protected:
    MarkGlyphsTest() : MusicFaceDrawingTest(kDpi, 900, 420) {}
    void SetUp() override
    {
        MusicFaceDrawingTest::SetUp();
        RegisterTextEditPlatformHooks();
        GetDefautModeGraphique(&GModeGraphique);
        SetStdCProcs(&procs_);
        procs_.textProc = CatchText;
        procs_.lineProc = CatchLine;
        procs_.rectProc = CatchRect;
        procs_.polyProc = CatchPoly;
        SetPortGrafProcs(world, &procs_);
        gDrawn = Drawn{};
        ForeColor(33);
        PenNormal();
    }
    void TearDown() override
    {
        SetPortGrafProcs(world, nullptr);
        gCrochetsGraphiquesMarks = {};
        if (score != nullptr) DisposePartition(score);
        MusicFaceDrawingTest::TearDown();
    }
    PorteeHandle Staff()
    {
        if (score == nullptr) {
            score = NewPartition(nullptr);
            staff = score != nullptr ? NewPortee(score, kPorteeSolfege) : nullptr;
        }
        return staff;
    }
    // Dark pixels (the ink, weighed by darkness) in a rectangle of the sheet.
    double Ink(const Rect& r) const
    {
        TestImage image = ImageOfPixMap(GetGWorldPixMap(world));
        double sum = 0;
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, image.height); y++)
            for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, image.width); x++) {
                uint32_t p = image.at(x, y);
                sum += (255.0 - double(((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3.0) / 255.0;
            }
        return sum;
    }
    void Clear()
    {
        Rect all = {0, 0, 420, 900};
        SetPortGrafProcs(world, nullptr);
        EraseRect(&all);
        SetPortGrafProcs(world, &procs_);
        gDrawn = Drawn{};
    }

    CQDProcs procs_;
    PartitionHandle score = nullptr;
    PorteeHandle staff = nullptr;
};

int Z(int v) { return int(Zoom(v)); }

TEST_F(MarkGlyphsTest, TechniqueTextsFingeringsAndStringNumbers)
{
    // "H" with its arch: the text from x + Z(2), the arch under it (ink below the baseline).
    const short w = DrawTexteEffet(nullptr, 100, 100, "H", 12, 3, 0, 1);
    ASSERT_EQ("H", gDrawn.Text());
    EXPECT_EQ(100 + Z(2), gDrawn.glyphs[0].x);
    EXPECT_EQ(100, gDrawn.glyphs[0].y);
    EXPECT_EQ(Z(12), gDrawn.glyphs[0].size);
    EXPECT_EQ(TextWidth("H", 0, 1), w);
    EXPECT_GT(Ink(Rect{short(100 + Z(2)), 100, short(100 + Z(6)), short(100 + w + Z(4))}), 3.0) << "the arch";
    gDrawn = Drawn{};
    DrawTexteEffet(nullptr, 100, 160, "sl.", 12, 3, 0, 0);
    EXPECT_LT(Ink(Rect{short(160 + Z(2)), 100, short(160 + Z(6)), 140}), 0.5) << "no arch";

    // A fingering is centred on x, its middle on y.
    gDrawn = Drawn{};
    FontInfo info{};
    const short h = SetFontEffet(nullptr, nullptr, 10, 3, 0);
    GetFontInfo(&info);
    EXPECT_EQ(info.ascent + info.descent, h);
    const short wf = DrawPosDoigt(nullptr, 300, 100, "3", 10, 3, 0);
    ASSERT_EQ("3", gDrawn.Text());
    EXPECT_EQ(300 - wf / 2 + Z(2), gDrawn.glyphs[0].x);
    EXPECT_EQ(100 + h / 2, gDrawn.glyphs[0].y);

    // A string number is black on white in a ring as wide as the larger of the line height and
    // the text, whatever the colour in force.
    struct Case {
        const char* text;
        short size;
    } cases[] = {{"4", 8}, {"4444", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Clear();
        Rect ground{0, 380, 120, 520};  // a red ground shows the white disc
        ForeColor(205);
        PaintRect(&ground);
        const short line = SetFontEffet(nullptr, Staff(), c.size, 3, 0);
        const short tw = DrawNumString(Staff(), 450, 60, c.text, c.size, 3, 0);
        const int d = std::max<int>(line, tw);
        TestImage image = ImageOfPixMap(GetGWorldPixMap(world));
        // The ring's row through the centre: ink at about x ± d/2, white inside it.
        int left = -1, right = -1;
        for (int x = 380; x < 520; x++) {
            uint32_t p = image.at(x, 60);
            bool dark = ((p >> 16) & 255) < 128 && ((p >> 8) & 255) < 128;
            if (dark && left < 0) left = x;
            if (dark) right = x;
        }
        EXPECT_NEAR(d, right - left + 1, 2.5);
        EXPECT_EQ(0x00FFFFFFu, image.at(left + 3, 60) & 0xFFFFFF) << "white inside the ring";
        EXPECT_EQ(image.at(385, 5), image.at(left - 3, 60)) << "the ground outside it";
        EXPECT_NE(0xFFFFFFFFu, image.at(385, 5));
        RGBColor after;
        GetForeColor(&after);
        EXPECT_EQ(0, after.red) << "black is left in force";
    }
    ASSERT_NE(nullptr, Staff());
}

TEST_F(MarkGlyphsTest, CirclesAboveTwoPixelsLoseHalfAPixel)
{
    // The disc's ink is its area: a radius of 2 stays, 3 is drawn as 2.5.
    struct Case {
        float r, drawn;
    } cases[] = {{2.0f, 2.0f}, {3.0f, 2.5f}, {10.0f, 9.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        Clear();
        DrawCercle(100.0f, 100.0f, c.r, 1);
        const double area = 3.14159 * c.drawn * c.drawn;
        EXPECT_NEAR(area, Ink(Rect{80, 80, 120, 120}), area * 0.12);
    }
    // Stroked, a ring: its middle stays white.
    Clear();
    DrawCercle(100.0f, 100.0f, 10.0f, 0);
    EXPECT_LT(Ink(Rect{95, 95, 105, 105}), 0.5);
    EXPECT_GT(Ink(Rect{80, 80, 120, 120}), 40.0);
}

TEST_F(MarkGlyphsTest, LineShapesDrawTheirStrokes)
{
    const short s = 72;  // a = Z(4), v = Z(2) at 144 dpi
    const int a = Z(s / 18), v = Z(s / 36);
    struct Case {
        const char* name;
        void (*draw)(int32_t, int32_t, short);
        std::vector<std::pair<Point, Point>> strokes;  // (from, to), in Point's v, h order
    } cases[] = {
        {"plus", DrawPlus, {{{100, short(200 - a)}, {100, short(200 + a)}}, {{short(100 - a), 200}, {short(100 + a), 200}}}},
        {"inverted T", DrawTMont, {{{100, short(200 - v)}, {100, short(200 + v)}}, {{100, 200}, {short(100 - v), 200}}}},
        {"T", DrawTDesc, {{{100, short(200 - v)}, {100, short(200 + v)}}, {{100, 200}, {short(100 + v), 200}}}},
        {"arrow up", DrawArrowUp,
         {{{100, 200}, {short(100 - Z(10)), 200}},
          {{short(100 - Z(10)), 200}, {short(100 - Z(10) + Z(10) / 4), short(200 - Z(10) / 6)}},
          {{short(100 - Z(10)), 200}, {short(100 - Z(10) + Z(10) / 4), short(200 + Z(10) / 6)}}}},
        {"arrow down", DrawArrowDown,
         {{{short(100 - Z(10)), 200}, {100, 200}},
          {{100, 200}, {short(100 - Z(10) / 4), short(200 - Z(10) / 6)}},
          {{100, 200}, {short(100 - Z(10) / 4), short(200 + Z(10) / 6)}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDrawn = Drawn{};
        c.draw(200, 100, s);
        ASSERT_EQ(c.strokes.size(), gDrawn.lines.size());
        for (size_t k = 0; k < c.strokes.size(); k++) {
            EXPECT_EQ(c.strokes[k].first.h, gDrawn.lines[k].from.h) << k;
            EXPECT_EQ(c.strokes[k].first.v, gDrawn.lines[k].from.v) << k;
            EXPECT_EQ(c.strokes[k].second.h, gDrawn.lines[k].to.h) << k;
            EXPECT_EQ(c.strokes[k].second.v, gDrawn.lines[k].to.v) << k;
        }
    }

    // The arrows use the mark line width of the engraving style (7/576 inch), the golpe twice it.
    PenState pen;
    PenSizeZoom(7, 7, 576);
    GetPenState(&pen);
    const short markPen = pen.pnSize.h;
    PenSizeZoom(14, 14, 576);
    GetPenState(&pen);
    const short golpePen = pen.pnSize.h;
    PenNormal();
    gDrawn = Drawn{};
    DrawArrowUp(200, 100, s);
    EXPECT_EQ(markPen, gDrawn.lines[0].pen.h);
    DrawFlamencoGolpe(300, 100, s);
    ASSERT_EQ(1u, gDrawn.frames.size());
    EXPECT_EQ(300 - a, gDrawn.frames[0].left);
    EXPECT_EQ(100 - 2 * a, gDrawn.frames[0].top);
    EXPECT_EQ(300 + a, gDrawn.frames[0].right);
    EXPECT_EQ(100, gDrawn.frames[0].bottom);
    GetPenState(&pen);
    EXPECT_EQ(golpePen, pen.pnSize.h);

    // The muted-note cross: a pen of 2k pixels, left at 1 x 1.
    gDrawn = Drawn{};
    DrawNoteEtouffee(200, 100, 108);
    ASSERT_EQ(2u, gDrawn.lines.size());
    EXPECT_EQ(3, gDrawn.lines[0].pen.h);
    EXPECT_EQ(200 - int(1.5 * Z(2)), gDrawn.lines[0].from.h);
    EXPECT_EQ(200 + int(1.5 * Z(2)), gDrawn.lines[1].from.h);
    GetPenState(&pen);
    EXPECT_EQ(1, pen.pnSize.h);

    // The inverted down-bow: thin sides, a bottom bar 32/576 inch thick.
    gDrawn = Drawn{};
    DrawPontInverse(200, 100);
    ASSERT_EQ(3u, gDrawn.lines.size());
    EXPECT_EQ(Z(32 * 72 / 576), gDrawn.lines[1].pen.v);
    EXPECT_EQ(1, gDrawn.lines[0].pen.v);
    EXPECT_EQ(200 - Z(4) + Z(8), gDrawn.lines[1].to.h);

    // The bars over the strong accents and their glyphs.
    gDrawn = Drawn{};
    TextFontMusicale(nullptr, s);
    DrawTriangleMontantSurBarre(200, 100, s);
    DrawTriangleDescendantSousBarre(300, 100, s);
    EXPECT_EQ("\x5E\x76", gDrawn.Text());
    EXPECT_EQ(200 - Z(3), gDrawn.glyphs[0].x);
    EXPECT_EQ(100 + Z(6), gDrawn.glyphs[0].y);
    EXPECT_EQ(2u, gDrawn.lines.size());
}

TEST_F(MarkGlyphsTest, TremoloStrokesFollowTheStaffsBeamBytes)
{
    ASSERT_NE(nullptr, Staff());
    ASSERT_EQ(12, (*staff)->affichage.epaisseurBarre);
    ASSERT_EQ(6, (*staff)->affichage.ecartBarres);
    // At size 36 the bytes hold as they are: t = 12, g = 6, so the strokes are Z(18) x 72 / 576
    // pixels apart (4.5 here, rounded at each stroke), the first the lowest.
    DrawFrites(staff, 200, 100, 4, 36);
    ASSERT_EQ(4u, gDrawn.lines.size());
    const int offsets[] = {0, 5, 9, 14};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(200 - Z(4), gDrawn.lines[i].from.h);
        EXPECT_EQ(100 + Z(8) - offsets[i], gDrawn.lines[i].from.v) << i;
        EXPECT_EQ(200 + Z(4), gDrawn.lines[i].to.h);
        EXPECT_EQ(100 + Z(8) - offsets[i] - Z(4), gDrawn.lines[i].to.v);
        EXPECT_EQ(Zoom(12 * 72) / 576, gDrawn.lines[i].pen.v) << "12/576 inch high";
    }
    // Without a staff (legends) the strokes are smooth lines: ink, no pen lines.
    gDrawn = Drawn{};
    DrawFrites(nullptr, 400, 100, 3, 36);
    EXPECT_TRUE(gDrawn.lines.empty());
    EXPECT_GT(Ink(Rect{80, 380, 120, 420}), 10.0);
}

TEST_F(MarkGlyphsTest, ArpeggioRowsArrowAndTheMusicSizeItLeaves)
{
    ParamEffet record{};
    record.arpegeRangees = 4;
    const short s = 72;
    const double step = double(Z(68)) * s / 720.0;
    // The caller's charset size stands for a cue note's marks.
    TextFontMusicale(nullptr, 36);
    CGrafPtr port;
    GetPort(&port);
    const short before = GetPortTextSize(port);
    DrawArpeggio(200, 100, &record, s);
    ASSERT_EQ(std::string(4, '\x67'), gDrawn.Text());
    for (int r = 0; r < 4; r++) {
        EXPECT_EQ(200 + Z(s / 12), gDrawn.glyphs[r].x);
        EXPECT_NEAR(100 + (r + 2) * step, gDrawn.glyphs[r].y, 0.51) << r;
        EXPECT_EQ(Z(s), gDrawn.glyphs[r].size) << "the arpeggio's own size, not the stale one";
    }
    EXPECT_EQ(0, gDrawn.polygons);
    EXPECT_EQ(Zoom(36), curTailleFonteMusicale) << "the charset size is put back";
    EXPECT_EQ(before, GetPortTextSize(port));

    // Through a staff charset that keeps the music face for the arpeggio glyph, the glyph is drawn
    // at the charset size: the arpeggio's own, not the one the caller left.
    const short charset = ChargeFichierFonteMusicale("No Such Charset.set");
    ASSERT_GE(charset, 0);
    curIndexFonteMusicale = charset;
    curTailleFonteMusicale = Sature16(Zoom(36));
    gDrawn = Drawn{};
    DrawArpeggio(200, 100, &record, s);
    ASSERT_EQ(4u, gDrawn.glyphs.size());
    EXPECT_EQ(Z(s), gDrawn.glyphs[3].size);
    EXPECT_EQ(Zoom(36), curTailleFonteMusicale);
    curIndexFonteMusicale = -1;
    LibereFontesMusicales();

    // An arrow; with no rows only the arrow head is drawn.
    record.arpegeFleche = 1;
    for (int16_t sens : {0, 1}) {
        record.arpegeSens = sens;
        record.arpegeRangees = 0;
        gDrawn = Drawn{};
        DrawArpeggio(300, 100, &record, s);
        EXPECT_TRUE(gDrawn.glyphs.empty());
        EXPECT_EQ(1, gDrawn.polygons) << sens;
    }

    // Without a record, a zigzag of six strokes downwards.
    gDrawn = Drawn{};
    DrawArpeggio(400, 100, nullptr, s);
    ASSERT_EQ(6u, gDrawn.lines.size());
    EXPECT_EQ(400 - 2, gDrawn.lines[0].to.h);
    EXPECT_EQ(100 + 3 * 6, gDrawn.lines[5].to.v);
}

// A row count read from a file can reach 32767: the arpeggio draws the rows that can show on the
// sheet, every one of them down to its bottom edge, and no more.
TEST_F(MarkGlyphsTest, ALongArpeggioDrawsOnlyTheRowsThatCanShow)
{
    ParamEffet record{};
    record.arpegeRangees = 32767;
    record.arpegeFleche = 1;
    record.arpegeSens = 1;
    const short s = 72;
    const double step = double(Z(68)) * s / 720.0;
    CGrafPtr port;
    GetPort(&port);
    Rect sheet;
    GetPortBounds(port, &sheet);
    for (int y : {100, -2000}) {
        SCOPED_TRACE(y);
        gDrawn = Drawn{};
        DrawArpeggio(200, y, &record, s);
        ASSERT_FALSE(gDrawn.glyphs.empty());
        EXPECT_LT(gDrawn.glyphs.size(), size_t((sheet.bottom - sheet.top + 2 * Z(s)) / step) + 2);
        short lowest = -32768, highest = 32767;
        for (const Glyph& g : gDrawn.glyphs) {
            lowest = std::max(lowest, g.y);
            highest = std::min(highest, g.y);
        }
        EXPECT_GE(lowest, sheet.bottom) << "rows down to the sheet's bottom";
        EXPECT_LE(highest, std::max<int>(sheet.top, int(y + 2 * step) + 1)) << "and from its top or the first row";
        // Consecutive rows, one step apart.
        for (size_t k = 1; k < gDrawn.glyphs.size(); k++)
            EXPECT_NEAR(step, gDrawn.glyphs[k].y - gDrawn.glyphs[k - 1].y, 1.01);
        EXPECT_EQ(1, gDrawn.polygons) << "the arrow after the last row";
    }
}

TEST_F(MarkGlyphsTest, PictureMarksDrawTheStaffsGraphicObject)
{
    EXPECT_EQ(0, DrawMarkGraphiqueExterne(nullptr, 10, 20, 5, 0, 1.0f));
    static Rect drawnFrame;
    static short drawnRotation;
    gCrochetsGraphiquesMarks.getRecPict = [](PorteeHandle, int32_t id, Rect* frame) -> short {
        if (id != 5) return 0;
        *frame = Rect{0, 0, 30, 40};
        return 1;
    };
    gCrochetsGraphiquesMarks.affiche = [](PorteeHandle, int32_t, const Rect* frame, short rotation) {
        drawnFrame = *frame;
        drawnRotation = rotation;
    };
    ASSERT_NE(nullptr, Staff());
    EXPECT_EQ(0, DrawMarkGraphiqueExterne(staff, 10, 20, 6, 0, 1.0f));
    EXPECT_EQ(1, DrawMarkGraphiqueExterne(staff, 10, 20, 5, 45, 1.5f));
    EXPECT_EQ(10, drawnFrame.left);
    EXPECT_EQ(20, drawnFrame.top);
    EXPECT_EQ(10 + 60, drawnFrame.right);
    EXPECT_EQ(20 + 45, drawnFrame.bottom);
    EXPECT_EQ(45, drawnRotation);
}

TEST_F(MarkGlyphsTest, LinkLabelsStackAwayFromTheLink)
{
    ASSERT_NE(nullptr, Staff());
    std::vector<Signe> signs(1);
    RazNote(&signs[0], 60, kDureeNoire);
    ASSERT_TRUE(RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), int32_t(sizeof(Signe)) * kBlocSignes));
    (*(*staff)->signes)[0] = signs[0];
    (*staff)->nbSignes = 1;
    for (short code : {1, 6, 2, 3, 9, 4}) ASSERT_GE(AddMarkNote(staff, 0, code, 0, 0, 96), 0);
    ParamEffet* r = GetParamEffetIndexNote(staff, 0);
    ASSERT_NE(nullptr, r);
    reinterpret_cast<Mark*>(*r->marks)[3].cache = 1;  // the first "Sl" is hidden
    for (int k = 0; k < 6; k++) reinterpret_cast<Mark*>(*r->marks)[k].taille = 10;
    const short h = SetFontEffet(nullptr, staff, 10, 0, 0);

    struct Case {
        int16_t ratioY;
        int step;  // baseline change from one label to the next
    } cases[] = {{300, Z(3)}, {-300, -(h - Z(3))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratioY);
        GetParamEffetIndexNote(staff, 0)->liaison.ratioY = c.ratioY;
        gDrawn = Drawn{};
        AfficheLibEffetLiaisonTablature(staff, 0, &(*(*staff)->signes)[0], 200, 100);
        // Codes 6 and 9 have no label; the hidden mark is left out.
        ASSERT_EQ("HPOSl", gDrawn.Text());
        EXPECT_EQ(100 + c.step, gDrawn.glyphs[0].y);
        EXPECT_EQ(100 + 2 * c.step, gDrawn.glyphs[1].y);
        EXPECT_EQ(100 + 3 * c.step, gDrawn.glyphs[3].y);
        EXPECT_EQ(200 - TextWidth("H", 0, 1) / 2 + Z(2), gDrawn.glyphs[0].x) << "centred on x";
    }

    // A mark's own offset moves its label: up for a class without bit 64, as drawn.
    GetParamEffetIndexNote(staff, 0)->liaison.ratioY = 300;
    reinterpret_cast<Mark*>(*GetParamEffetIndexNote(staff, 0)->marks)[0].dy = 4;
    gDrawn = Drawn{};
    AfficheLibEffetLiaisonTablature(staff, 0, &(*(*staff)->signes)[0], 200, 100);
    EXPECT_EQ(100 + Z(3) - Z(4), gDrawn.glyphs[0].y) << "class 96 has bit 64: the offset counts upwards";
}

// Every primitive once, on a sheet written for a look: row 1 the texts (technique texts with
// and without arch, a fingering, two string numbers, a user text), row 2 the shapes, row 3 the
// tremolos, the arpeggio with its arrows and the circles.
TEST_F(MarkGlyphsTest, SheetOfEveryPrimitive)
{
    ASSERT_NE(nullptr, Staff());
    const short s = 72;
    TextFontMusicale(nullptr, s);
    int x = 40;
    DrawTexteEffet(nullptr, x, 70, "H", 12, 3, 0, 1);
    DrawTexteEffet(nullptr, x += 60, 70, "PO", 12, 3, 0, 1);
    DrawTexteEffet(nullptr, x += 80, 70, "sl.", 12, 3, 0, 0);
    DrawChoke(nullptr, x += 80, 70, 12, 3, 0, s);
    DrawPosDoigt(nullptr, x += 100, 60, "3", 12, 3, 0);
    DrawNumString(staff, x += 60, 60, "2", 10, 3, 0);
    DrawNumString(staff, x += 70, 60, "12", 10, 3, 0);
    DrawTexteEffetUser(nullptr, x += 60, 70, "dolce", 12, 3, 2, 0, 1);

    using Shape = void (*)(int32_t, int32_t, short);
    const Shape shapes[] = {DrawPlus, DrawTMont, DrawTDesc, DrawTriangleDroite, DrawMonteeVolume, DrawDescenteVolume,
                            DrawNoteEtouffee, DrawFlamencoGolpe, DrawArrowUp, DrawArrowDown,
                            DrawTriangleMontantSurBarre, DrawTriangleDescendantSousBarre};
    x = 40;
    for (Shape shape : shapes) {
        PenNormal();
        TextFontMusicale(nullptr, s);
        shape(x, 180, s);
        x += 60;
    }
    PenNormal();
    DrawLosange(x, 180);
    DrawPontInverse(x += 60, 180);

    x = 40;
    for (short n = 1; n <= 4; n++, x += 50) DrawFrites(staff, x, 300, n, s);
    // Legends pass a text-sized size.
    for (short n = 1; n <= 4; n++, x += 40) DrawFrites(nullptr, x, 300, n, 16);
    PenNormal();
    ParamEffet record{};
    record.arpegeRangees = 5;
    DrawArpeggio(x, 250, &record, s);
    record.arpegeFleche = 1;
    DrawArpeggio(x += 40, 250, &record, s);
    record.arpegeSens = 1;
    DrawArpeggio(x += 40, 250, &record, s);
    DrawArpeggio(x += 40, 250, nullptr, s);
    DrawCercle(float(x += 60), 300.0f, 3.0f, 1);
    DrawCercle(float(x += 30), 300.0f, 8.0f, 0);
    DrawHandDrum(staff, x += 40, 300, 12, 0);
    DrawHandDrum(staff, x += 30, 300, 12, 1);

    std::string path = TestImageFolder() + "mark_glyphs.png";
    EXPECT_EQ(noErr, QDWritePortPNG(world, path.c_str()));
    EXPECT_GT(gDrawn.glyphs.size(), 20u);
    EXPECT_GT(Ink(Rect{150, 0, 350, 900}), 200.0);
}

// A short staff at 144 dpi whose notes carry marks placed by the placement code (after the stems
// are known) and drawn with the primitives: staccato, tenuto, fermata, accent, fingering, string
// number, turn and arpeggio, stem up and stem down. Written as test-images/marks_on_staff.png.
TEST_F(MarkGlyphsTest, PlacedMarksOnASmallStaff)
{
    ASSERT_NE(nullptr, Staff());
    const short s = 72;
    Portee* p = *staff;
    p->ruban.aireRubanHaut = 0;
    p->ruban.decalageHaut = 100;
    p->ruban.interligneRuban = 9.0f;
    p->ruban.largeurTeteRuban = 11;
    p->miseEnPage.aireEcran = Rect{0, 0, 400, 900};
    p->miseEnPage.basLigneEcran = 260;
    p->miseEnPage.interligneEcran = 18.0f;
    TextFontMusicale(nullptr, s);
    const char head[2] = {char(kCodeNoireMusique), 0};
    const short W = TextWidthCaractereMusical(head);
    p->miseEnPage.largeurTeteEcran = W;
    InitPorteeSolfege(staff);

    struct Note {
        int8_t pitch;
        bool down;
        std::vector<std::pair<short, short>> marks;  // code, class
    } notes[] = {
        {69, false, {{60, 64}, {49, 128}}},   // A4: staccato under the head, fermata over the staff
        {69, true, {{60, 64}, {49, 128}}},    // the same stem down: mirrored, the fermata turned
        {76, true, {{94, 64}, {23, 0}}},      // E5: accent over the head, fingering 1
        {72, false, {{59, 64}, {88, 96}}},    // C5: tenuto, string 1 to the right
        {67, false, {{29, 128}}},             // G4: a turn over the staff
        {64, false, {{98, 32}}},              // E4: an arpeggio on the left
    };
    const int count = int(std::size(notes));
    ASSERT_TRUE(RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), int32_t(sizeof(Signe)) * kBlocSignes));
    (*staff)->nbSignes = count;
    for (int i = 0; i < count; i++) {
        Signe& n = (*(*staff)->signes)[i];
        RazNote(&n, notes[i].pitch, kDureeNoire);
        if (notes[i].down) n.flags |= 0x2000;
    }
    for (int i = 0; i < count; i++)
        for (auto [code, placement] : notes[i].marks) {
            const short j = AddMarkNote(staff, i, code, 0, 0, placement);
            ASSERT_GE(j, 0);
            Mark& m = reinterpret_cast<Mark*>(*GetParamEffetIndexNote(staff, i)->marks)[j];
            m.suitTige = code == 88 || code == 98 || code == 29 ? 0 : 1;
            EffetDefaut d{m.placement, m.suitTige, 0, 0};
            CalculePositionDefautEffetStandard(&d, code, 0);
            m.dx = int8_t(d.dx);
            m.dy = int8_t(d.dy);
        }
    GetParamEffetIndexNote(staff, 5)->arpegeRangees = 3;
    const uint8_t swap = pref.ornementsSuiventTige;
    pref.ornementsSuiventTige = 1;
    MuteOrnementsSelonSensTigeRange(staff, 0, count - 1);
    pref.ornementsSuiventTige = swap;

    // The staff and the notes.
    const int B = 260, I = 18;
    PenNormal();
    for (int l = 0; l < 5; l++) {
        MoveTo(20, short(B - l * I));
        LineTo(880, short(B - l * I));
    }
    std::vector<int> stemEnds;
    for (int i = 0; i < count; i++) {
        const Signe& n = (*(*staff)->signes)[i];
        const int x = 100 + 130 * i;
        const int step = n.hauteur == 69 ? 3 : n.hauteur == 76 ? 7 : n.hauteur == 72 ? 5 : n.hauteur == 67 ? 2 : 0;
        const int y = B - step * I / 2;
        const int S = GetTailleEcranTigeNote(staff, &n, i, 0);
        TextFontMusicale(nullptr, s);
        MoveTo(short(x), short(y));
        DrawCharMusical(kCodeNoireMusique);
        PenSize(2, 1);
        const int sx = notes[i].down ? x : x + W - 2;
        MoveTo(short(sx), short(y));
        LineTo(short(sx), short(notes[i].down ? y + S : y - S));
        PenNormal();
        stemEnds.push_back(notes[i].down ? y + S : y - S);

        const ParamEffet* r = GetParamEffetIndexNote(staff, i);
        for (short j = 0; j < GetNbMarks(r->marks); j++) {
            r = GetParamEffetIndexNote(staff, i);
            const Mark m = reinterpret_cast<const Mark*>(*r->marks)[j];
            const ParamEffet record = *r;
            int32_t mx = 0, my = 0;
            ASSERT_EQ(1, CalculePosEffet(1, staff, &n, i, j, x, y, 0, &mx, &my, n.indexParamEffet));
            TextFontMusicale(nullptr, s);
            gDrawn = Drawn{};
            const int b = Z(s / 18);
            switch (m.code) {
            case 60: DrawCercle(float(mx), float(my), float(10 * kDpi * s / (576 * 72)), 1); break;
            case 59: MoveTo(short(mx - b), short(my)); Line(short(2 * b), 0); break;
            case 49:
            case 50:
            case 29: {
                const uint8_t g = m.code == 49 ? 0x55 : m.code == 50 ? 0x75 : 0xF9;
                const char t[2] = {char(g), 0};
                MoveTo(short(mx - TextWidthCaractereMusical(t) / 2), short(m.code == 50 ? my - Z(4) : my));
                DrawCharMusical(g);
                if (m.code == 49) {
                    EXPECT_LT(gDrawn.glyphs.at(0).y, stemEnds.back()) << "over the stem's end";
                }
                if (m.code == 50) {
                    EXPECT_GT(gDrawn.glyphs.at(0).y - Z(4), stemEnds.back()) << "under the stem's end";
                }
                break;
            }
            case 94: DrawTriangleDroite(mx, my, s); break;
            case 23: DrawPosDoigt(staff, mx, my, "1", 0, 3, 0); break;
            case 88: DrawNumString(staff, mx, my, "1", 0, 3, 0); break;
            case 98: DrawArpeggio(mx, my, &record, s); break;
            default: ADD_FAILURE() << int(m.code);
            }
        }
    }
    EXPECT_EQ(50, reinterpret_cast<Mark*>(*GetParamEffetIndexNote(staff, 1)->marks)[1].code);
    std::string path = TestImageFolder() + "marks_on_staff.png";
    EXPECT_EQ(noErr, QDWritePortPNG(world, path.c_str()));
}

}  // namespace
