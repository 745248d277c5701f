// Rhythms drawn inside a text: heads, stems and the halves of a beam meeting half-way, rest glyphs
// by the style, an accidental in the room made for it, a tuplet number, straight flags, the pen
// left after the rhythm and the note drawing's tables given back; a line of rhythms as PNG. The
// rhythm code of texts read into signs, texts drawn with their rhythms, a tie between two of them.
#include "notation/notes/rhythm_text.h"
#include "notation/staves/staff_texts.h"
#include "notation/notes/tuplets.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/unicode_text.h"
#include "platform/graphics/zoom.h"
#include "score/staff.h"
#include "tests/support/image_compare.h"
#include "text/styled/styled_strings.h"
#include "toolbox/graphics/text.h"
#include "tests/notation/notes/beam_fixture.h"

#include <cstring>

namespace {

class RhythmTextTest : public NoteSheetTest {
protected:
    void TearDown() override
    {
        LibereHandle(&signes);
        NoteSheetTest::TearDown();
    }
    // Signs of (pitch or -1 for a rest, duration, beam to next).
    void Signes(std::initializer_list<std::tuple<int, int32_t, bool>> liste)
    {
        LibereHandle(&signes);
        signes = NewHandleMemClear(uint32_t(sizeof(Signe) * liste.size()), FourCC('t', 'e', 's', 't'));
        ASSERT_NE(nullptr, signes);
        Signe* s = reinterpret_cast<Signe*>(*signes);
        for (auto [h, d, b] : liste) {
            RazNote(s, int8_t(h), d);
            s->longueurTige = 100;
            s->orthographe = 2;
            if (b) s->flags |= 0x4000;
            s++;
        }
        n = int16_t(liste.size());
    }
    Signe& S(int k) { return reinterpret_cast<Signe*>(*signes)[k]; }
    void Draw(int x, int y, int16_t straight = 0)
    {
        MoveTo(short(x), short(y));
        TraceSignesRhythmicPattern(signes, n, 12, 6, straight);
    }
    std::vector<BeamCaughtGlyph> Glyphs(uint8_t code) const
    {
        std::vector<BeamCaughtGlyph> r;
        for (const BeamCaughtGlyph& g : gCaughtGlyphs)
            if (g.code == code) r.push_back(g);
        return r;
    }
    Handle signes = nullptr;
    int16_t n = 0;
};

// A quarter and two beamed eighths: three stems, the eighths' beam in two halves meeting half-way.
TEST_F(RhythmTextTest, BeamHalvesMeetHalfWay)
{
    Signes({{60, 40320, false}, {60, 20160, true}, {60, 20160, false}});
    Draw(100, 200);
    std::vector<BeamCaughtLine> stems = Stems();
    ASSERT_EQ(3u, stems.size());
    std::vector<BeamCaughtLine> beams = Beams();
    ASSERT_EQ(2u, beams.size());
    EXPECT_EQ(beams[0].x0, beams[1].x0);
    EXPECT_EQ(beams[0].y0, beams[1].y0);
    EXPECT_LT(beams[0].x1, beams[0].x0);  // toward the first eighth's stem
    EXPECT_GT(beams[1].x1, beams[1].x0);
    EXPECT_NEAR(stems[1].x0, beams[0].x1, 2);
    EXPECT_NEAR(stems[2].x0, beams[1].x1, 2);
    EXPECT_TRUE(Glyphs(0x6A).empty());  // beamed notes and the quarter have no flag
}

TEST_F(RhythmTextTest, RestGlyphsFollowTheStyle)
{
    Signes({{-1, 40320, false}, {-1, 60480, false}, {-1, 30000, false}});
    Draw(100, 200);
    EXPECT_EQ(2u, Glyphs(0xCE).size());  // a dotted quarter's base is a quarter
    EXPECT_EQ(1u, Glyphs(0x2E).size());
    gCaughtGlyphs.clear();
    GModeGraphique.drapeaux[3] = 1;
    Signes({{-1, 40320, false}});
    Draw(100, 200);
    EXPECT_EQ(1u, Glyphs(0xD5).size());
}

TEST_F(RhythmTextTest, AccidentalStandsInTheRoomMadeForIt)
{
    Signes({{61, 40320, false}});
    S(0).orthographe = 1;
    Draw(100, 200);
    std::vector<BeamCaughtGlyph> diese = Glyphs(0x23);
    ASSERT_EQ(1u, diese.size());
    EXPECT_EQ(100 + 1, diese[0].x);  // the head's width less one before the moved head
    EXPECT_EQ(200 - Zoom(2), diese[0].y);
    std::vector<BeamCaughtLine> stems = Stems();
    ASSERT_EQ(1u, stems.size());
    EXPECT_GT(stems[0].x0, 100 + tete);
}

TEST_F(RhythmTextTest, TupletNumberStraightFlagsAndThePenAfter)
{
    Signes({{60, 13440, true}, {60, 13440, true}, {60, 13440, false}});
    for (int k = 0; k < 3; k++) {
        S(k).nuplet[0] = 0x32;
        S(k).nuplet[1] = kNupletCrochet;
        S(k).nuplet[4] = 5;
    }
    S(2).miseEnPage2[0] = 7;
    // A note pass's table is given back as it was.
    ASSERT_TRUE(AlloueTabQueue());
    Queue* avant = TabQueue;
    nbQueue = 3;
    Draw(100, 200);
    EXPECT_EQ(avant, TabQueue);
    EXPECT_EQ(3, nbQueue);
    EXPECT_EQ(1u, Glyphs(ChiffreTuplet[3]).size());
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(200, pen.v);
    EXPECT_GT(pen.h, 100 + 3 * tete);

    gCaughtLines.clear();
    Signes({{60, 10080, false}});
    Draw(400, 200, 1);
    int horizontales = 0;
    for (const BeamCaughtLine& l : gCaughtLines)
        if (l.y0 == l.y1 && l.x1 > l.x0) horizontales++;
    EXPECT_EQ(2, horizontales);
    EXPECT_TRUE(Glyphs(0x6B).empty());
}

TEST_F(RhythmTextTest, LineOfRhythms)
{
    SetPortGrafProcs(world, nullptr);
    TextFont(0);
    TextSize(24);
    MoveTo(40, 200);
    DrawText("Swing ", 0, 6);
    SetPortGrafProcs(world, &procs);
    Signes({{60, 20160, true}, {60, 20160, false}, {-1, 40320, false}, {60, 60480, false}, {60, 10080, false},
            {60, 13440, true}, {60, 13440, true}, {60, 13440, false}});
    for (int k = 5; k < 8; k++) {
        S(k).nuplet[0] = 0x32;
        S(k).nuplet[1] = kNupletCrochet;
        S(k).nuplet[4] = 5;
    }
    Point pen;
    GetPen(&pen);
    Draw(pen.h, 200);
    SetPortGrafProcs(world, nullptr);
    // The rhythm leaves the music font current: the text sets its own again.
    TextFont(0);
    TextSize(24);
    DrawText(" feel", 0, 5);
    SetPortGrafProcs(world, &procs);
    Write("rhythm-text.png");
    EXPECT_EQ(7u + 2u, Stems().size());  // seven stems and the bracket's two hooks
}


// The code of a rhythm read into signs: durations, dots, tuplets, rests, accidentals, the
// marks that end a sign, brackets, sizes, heads and colours.
TEST(RhythmCode, SignsFromTheCode)
{
    struct Case {
        const char* code;
        std::vector<int32_t> durees;
    } cases[] = {
        {"4 8 8", {40320, 20160, 20160}},
        {"4.", {60480}},
        {"2..", {141120}},
        {"8:3", {13440}},
        {"4:3:2+4", {26880, 40320}},
        {"16:5:4", {8064}},
        {"0 1 128 3 256", {322560, 161280, 1260, 40320, 40320}},
        {"4:0", {40320}},           // no tuplet of nothing
        {"4:3:0", {26880}},         // nor in the time of nothing: as if not given
        {"4:99:1", {2688}},         // held to what the descriptor keeps: 15 in the time of 1
        {"  4  ", {40320}},         // spaces alone end no sign
        {"R4 #8", {40320, 20160}},
        {"", {}},
        {"#", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        int16_t n = -1;
        RythmeTexte r;
        Handle h = LitSignesRythme(c.code, int32_t(std::strlen(c.code)), 1.0f, &r, &n);
        ASSERT_EQ(c.durees.size(), size_t(n));
        EXPECT_EQ(n == 0, h == nullptr);
        for (int16_t k = 0; k < n; k++) EXPECT_EQ(c.durees[size_t(k)], reinterpret_cast<Signe*>(*h)[k].duree) << k;
        LibereHandle(&h);
    }

    int16_t n = 0;
    RythmeTexte r;
    const char* code = "R4 #8:3/ b[8 8_] S3Hc4 x4 W2G1B Cff0000 d4 -3n4";
    Handle h = LitSignesRythme(code, int32_t(std::strlen(code)), 0.5f, &r, &n);
    ASSERT_EQ(8, n);
    const Signe* s = reinterpret_cast<Signe*>(*h);
    EXPECT_EQ(kSigneSilence, s[0].hauteur);
    EXPECT_EQ(60, s[1].hauteur);
    EXPECT_EQ(2, s[0].orthographe) << "no accidental";
    EXPECT_EQ(1, s[1].orthographe);
    EXPECT_EQ(0x30 | 2, s[1].nuplet[0]);
    EXPECT_EQ(0x40 | 0x08, s[1].nuplet[1]) << "a bracket, and the slash breaks the beam";
    EXPECT_EQ(3, s[2].orthographe);
    EXPECT_EQ(0x4000, s[2].flags & 0x4000);
    EXPECT_EQ(-1, s[2].indexParamEffet);
    EXPECT_EQ(1, s[3].indexParamEffet) << "tied to the next";
    EXPECT_EQ(0x4000, s[3].flags & 0x4000);
    EXPECT_EQ(0, s[4].flags & 0x4000) << "the bracket closed";
    EXPECT_EQ(37, s[3].longueurTige) << "three quarters of the half scale";
    EXPECT_EQ(75, s[4].longueurTige);
    EXPECT_EQ(2, s[4].affichage1) << "head c";
    EXPECT_EQ(4, s[5].orthographe);
    EXPECT_EQ(5, s[6].orthographe);
    const RGBColor rouge = {0xFFFF, 0, 0};
    EXPECT_EQ(CvtRGBEnIndexProche(&rouge), int16_t(s[6].affichage3));
    EXPECT_EQ(0, int16_t(s[5].affichage3));
    EXPECT_EQ(-3, int8_t(s[7].miseEnPage1[4]));
    EXPECT_EQ(0, s[7].orthographe);
    EXPECT_EQ(5, r.epaisseurBarre);
    EXPECT_EQ(3, r.ecartBarre);
    EXPECT_EQ(1, r.groupe);
    LibereHandle(&h);

    // A ratio shows both numbers; a lone accidental is told without a sign.
    h = LitSignesRythme("8:3:2", 5, 1.0f, &r, &n);
    ASSERT_EQ(1, n);
    EXPECT_EQ(0x40 | 0x80, reinterpret_cast<Signe*>(*h)[0].nuplet[1]);
    LibereHandle(&h);
    EXPECT_EQ(nullptr, LitSignesRythme("#", 1, 1.0f, &r, &n));
    EXPECT_EQ(1, r.alteration);
    // Digits held: a run of digits ends as a value with no table entry.
    h = LitSignesRythme("99999999999999999999", 20, 1.0f, &r, &n);
    ASSERT_EQ(1, n);
    EXPECT_EQ(40320, reinterpret_cast<Signe*>(*h)[0].duree);
    LibereHandle(&h);
}

class RhythmInTextTest : public NoteSheetTest {
protected:
    void SetUp() override
    {
        NoteSheetTest::SetUp();
        if (HasFatalFailure()) return;
        SetUnicodeApplication(0);  // eight-bit text goes through the port's text procedure
        style = {};
        style.tsFont = 3;
        style.tsSize = 14;
    }
    void TearDown() override
    {
        SetUnicodeApplication(1);
        NoteSheetTest::TearDown();
    }
    int32_t Draw(const char* text, Rect r = {100, 40, 200, 900})
    {
        return DrawTextWithRhythmicPattern(&style, text, int32_t(std::strlen(text)), &r, 1.0f);
    }
    std::string Letters() const
    {
        std::string t;
        for (const BeamCaughtGlyph& g : gCaughtGlyphs)
            if (g.code >= 'A' && g.code <= 'z' && g.code != 'j' && g.code != 'k') t += char(g.code);
        return t;
    }
    size_t Count(uint8_t code) const
    {
        size_t n = 0;
        for (const BeamCaughtGlyph& g : gCaughtGlyphs) n += g.code == code;
        return n;
    }
    TextStyle style{};
};

// A free text keeps its rhythm code for the rhythm drawing, and says it holds one; "$$(" is a
// dollar and a bracket, no rhythm.
TEST(FreeTextRhythm, CodeKeptForTheRhythmDrawing)
{
    const TexteLibreDeveloppe d = DeveloppeTexteLibre("Swing $(8 8) $$x");
    EXPECT_EQ("Swing $(8 8) $x", d.texte);
    EXPECT_TRUE(d.rythme);
    EXPECT_EQ("a $(4", DeveloppeTexteLibre("a $(4").texte);
    EXPECT_FALSE(DeveloppeTexteLibre("cost $$(4)").rythme);
}

TEST_F(RhythmInTextTest, TextsGoOnAfterTheirRhythms)
{
    const int32_t largeur = Draw("Swing $(8 8) feel");
    EXPECT_EQ("Swingfeel", Letters());
    EXPECT_EQ(2u, Count(kCodeNoireMusique));
    EXPECT_EQ(2u, Count(0x6A)) << "two flagged eighths";
    // The text after the rhythm starts right of the second head, on the line the text began.
    short yS = 0, xF = 0, yF = 0, xTete = 0;
    for (const BeamCaughtGlyph& g : gCaughtGlyphs) {
        if (g.code == 'S') yS = g.y;
        if (g.code == 'f') xF = g.x, yF = g.y;
        if (g.code == kCodeNoireMusique) xTete = g.x;
    }
    EXPECT_EQ(yS, yF);
    EXPECT_GT(xF, xTete);
    EXPECT_GT(largeur, xF - 40);
    // The baseline sits the descent above the box's bottom, raised for small type.
    FontInfo fi;
    TextFont(3);
    TextSize(short(Zoom(14)));
    GetFontInfo(&fi);
    const int attendu = 200 - fi.descent - (fi.ascent / 4 < Zoom(8) ? Zoom(8) - fi.ascent / 4 : 0);
    EXPECT_EQ(attendu, yS);

    // A carriage return starts a line lower at the box's left; a lone sharp is drawn as a sign;
    // a text without rhythms is drawn whole; an unclosed rhythm runs to the end.
    gCaughtGlyphs.clear();
    Draw("A\rB $(#) C $(4");
    short yA = 0, yB = 0, xB = 0;
    for (const BeamCaughtGlyph& g : gCaughtGlyphs) {
        if (g.code == 'A') yA = g.y;
        if (g.code == 'B') yB = g.y, xB = g.x;
    }
    EXPECT_GT(yB, yA);
    EXPECT_EQ(40, xB);
    EXPECT_EQ(1u, Count(0x23));
    EXPECT_EQ(1u, Count(kCodeNoireMusique));
    EXPECT_EQ("ABC", Letters());
    gCaughtGlyphs.clear();
    EXPECT_GT(Draw("Adagio"), 0);
    EXPECT_EQ("Adagio", Letters());
    EXPECT_EQ(0, DrawTextWithRhythmicPattern(&style, "x", 0, nullptr, 1.0f));
}

// A tie in a rhythm joins the two heads under them: ink between the heads below the baseline
// that the untied pair does not have.
TEST_F(RhythmInTextTest, TiesJoinTheHeadsBelow)
{
    auto encre = [&](const char* text) {
        Rect all = {0, 0, 420, 1000};
        EraseRect(&all);
        gCaughtGlyphs.clear();
        Draw(text);
        std::vector<short> x;
        for (const BeamCaughtGlyph& g : gCaughtGlyphs)
            if (g.code == kCodeNoireMusique) x.push_back(g.x);
        EXPECT_EQ(2u, x.size());
        const short y = gCaughtGlyphs.empty() ? 0 : gCaughtGlyphs.front().y;
        TestImage im = ImageOfPixMap(GetGWorldPixMap(world));
        int n = 0;
        // Between the heads' middles, from just under the baseline to a head height lower.
        for (int yy = y + 2; yy < y + tete; yy++)
            for (int xx = x.front() + tete / 2 + 2; x.size() == 2 && xx < x.back() + tete / 2 - 2; xx++)
                n += ((im.at(xx, yy) >> 8) & 0xFF) < 160;
        return n;
    };
    const int lie = encre("$(4_4)");
    Write("rhythm-text-tie.png");
    const int libre = encre("$(4 4)");
    EXPECT_GT(lie, libre + 20);
}

}  // namespace
