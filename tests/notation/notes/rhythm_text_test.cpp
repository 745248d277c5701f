// Rhythms drawn inside a text: heads, stems and the halves of a beam meeting half-way, rest glyphs
// by the style, an accidental in the room made for it, a tuplet number, straight flags, the pen
// left after the rhythm and the note drawing's tables given back; a line of rhythms as PNG.
#include "notation/notes/rhythm_text.h"
#include "notation/notes/tuplets.h"
#include "score/staff.h"
#include "toolbox/graphics/text.h"
#include "tests/notation/notes/beam_fixture.h"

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

}  // namespace
