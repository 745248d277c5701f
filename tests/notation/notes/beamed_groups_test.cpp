// Beamed groups drawn from the stem table: the beam line held to the staff's slope limit with the
// stems brought onto it, partial beams by the neighbours' counts and values, secondary breaks,
// hooked stems shown as grey crosses on screen, and a run longer than the table. One sheet of
// groups is written as PNG for a look.
#include "notation/notes/beamed_groups.h"
#include "tests/notation/notes/beam_fixture.h"

#include <cmath>

namespace {

class BeamedGroupTest : public NoteSheetTest {
protected:
    // The stem x of an up-stem entry once the group is drawn: the head's right edge less the stem.
    int StemX(int x) const { return x + tete - std::max(int(Zoom(3) / 4), 1); }

    // A run of notes of one direction at the x given, heads on the steps given; beamed to the next
    // except the last.
    void Run(std::initializer_list<std::tuple<int, int, int16_t, int32_t>> notes, bool bas)
    {
        size_t n = 0;
        for (auto [x, pas, barres, duree] : notes) {
            n++;
            Note(x, Pas(pas), barres, duree, bas, n < notes.size());
        }
    }
};

// Four eighths rising by a third each under a 25 % limit: the beam rises two interlines (4 notes x
// 25 / 50), the first stem is lengthened up to it and the middle ones meet it.
TEST_F(BeamedGroupTest, SlopeIsHeldToTheLimitAndStemsMeetTheBeam)
{
    staffRecord.affichage.penteMaxBarres = 25;
    Run({{100, 2, 1, 20160}, {160, 4, 1, 20160}, {220, 6, 1, 20160}, {280, 8, 1, 20160}}, false);
    TraceQueuePlusieursNote(staff, 0, 3, 1, nullptr);
    std::vector<BeamCaughtLine> beams = Beams();
    ASSERT_EQ(1u, beams.size());
    const BeamCaughtLine& b = beams[0];
    EXPECT_EQ(StemX(100), b.x0);
    EXPECT_EQ(StemX(280), b.x1);
    EXPECT_EQ(2 * int(interligne), b.y0 - b.y1);
    EXPECT_EQ(Pas(8) - int(3.5 * interligne), b.y1);  // the highest stem keeps its length
    std::vector<BeamCaughtLine> stems = Stems();
    ASSERT_EQ(4u, stems.size());
    for (const BeamCaughtLine& s : stems) {
        const double onBeam = b.y0 + double(b.y1 - b.y0) * (s.x0 - b.x0) / double(b.x1 - b.x0);
        EXPECT_NEAR(onBeam, s.y0 - 1, 1.0) << s.x0;
    }
    // Without a limit the beam follows the outer notes.
    nbQueue = 0;
    gCaughtLines.clear();
    staffRecord.affichage.penteMaxBarres = 100;
    Run({{100, 2, 1, 20160}, {160, 4, 1, 20160}, {220, 6, 1, 20160}, {280, 8, 1, 20160}}, false);
    TraceQueuePlusieursNote(staff, 0, 3, 1, nullptr);
    ASSERT_EQ(1u, Beams().size());
    EXPECT_EQ(3 * int(interligne), Beams()[0].y0 - Beams()[0].y1);
}

// Partial beams: min(dx / 3, partial length) long, toward the side the values point to.
TEST_F(BeamedGroupTest, PartialBeamsPointByNeighbours)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int16_t, int32_t>> notes;  // beams, base value
        int partial;     // entry with the partial beam
        int side;        // -1 left of its stem, +1 right
    } cases[] = {
        {"eighth 16th eighth", {{1, 20160}, {2, 10080}, {1, 20160}}, 1, -1},
        {"eighth 16th shorter eighth", {{1, 20160}, {2, 10080}, {1, 13440}}, 1, +1},
        {"dotted eighth and 16th", {{1, 20160}, {2, 10080}}, 1, -1},
        {"16th and dotted eighth", {{2, 10080}, {1, 20160}}, 0, +1},
    };
    const int dx = 60, L = std::min(dx / 3, int(Zoom(10)));
    for (const Case& c : cases) {
        nbQueue = 0;
        gCaughtLines.clear();
        for (size_t k = 0; k < c.notes.size(); k++)
            Note(100 + int(k) * dx, Pas(4), c.notes[k].first, c.notes[k].second, false, k + 1 < c.notes.size(), false);
        TraceQueuePlusieursNote(staff, 0, int16_t(c.notes.size() - 1), 1, nullptr);
        const int sx = StemX(100 + c.partial * dx);
        EXPECT_EQ(2, BeamsOver(sx + c.side * (L - 2))) << c.name;
        EXPECT_EQ(1, BeamsOver(sx + c.side * (L + 2))) << c.name;
        if (c.notes.size() == 3) {
            EXPECT_EQ(1, BeamsOver(sx - c.side * (L - 2))) << c.name;
        }
    }
}

// Thirty-seconds with a secondary break in mode 4: only the main beam crosses the break.
TEST_F(BeamedGroupTest, SecondaryBreakLeavesOneBeamAcross)
{
    for (int k = 0; k < 8; k++) Note(100 + 40 * k, Pas(5), 3, 5040, false, k < 7, false);
    TabQueue[4].debutDecoupe = 1;
    minNbBarresDecoupe = 1;
    for (int16_t mode : {4, 1, 0}) {
        curModeDecoupeDemiTemps = mode;
        gCaughtLines.clear();
        for (int k = 0; k < 8; k++) TabQueue[k].yMin = Pas(5) - int(3.5 * interligne);
        TraceQueuePlusieursNote(staff, 0, 7, 1, nullptr);
        const int across = (StemX(220) + StemX(260)) / 2;
        const int inside = (StemX(140) + StemX(180)) / 2;
        EXPECT_EQ(mode == 4 ? 1 : 3, BeamsOver(across)) << mode;  // mode 1: the table's smallest count, 3
        EXPECT_EQ(3, BeamsOver(inside)) << mode;
        // Three beams need the stems one beam and gap longer.
        EXPECT_EQ(Pas(5) - int(3.5 * interligne) - Zoom(LargeurBarre + EcartBarre) / 4, TabQueue[0].yMin);
    }
    curModeDecoupeDemiTemps = 0;
    minNbBarresDecoupe = 0;
}

// A hooked chord's stem is a grey cross on screen; with draw 0 only the crosses are drawn.
TEST_F(BeamedGroupTest, HookedStemsAreMarkedAndDrawZeroOnlyMarks)
{
    Run({{100, 3, 1, 20160}, {160, 4, 1, 20160}, {220, 5, 1, 20160}}, true);
    TabQueue[2].accrocheSource = 1;
    TraceQueuePlusieursNote(staff, 0, 2, 1, nullptr);
    auto grey = [](const BeamCaughtLine& l) { return l.colour.red == 0xC000 && l.colour.green == 0xC000; };
    int greyLines = 0;
    for (const BeamCaughtLine& l : gCaughtLines)
        if (grey(l)) {
            greyLines++;
            EXPECT_NEAR(TabQueue[2].x, (l.x0 + l.x1) / 2, 1);  // down stems stand at the head's left edge
            EXPECT_NEAR(TabQueue[2].yBarre, (l.y0 + l.y1) / 2, 1);
        }
    EXPECT_EQ(2, greyLines);
    EXPECT_EQ(2u, Stems().size());
    EXPECT_EQ(1u, Beams().size());

    nbQueue = 0;
    gCaughtLines.clear();
    Run({{100, 3, 2, 10080}, {160, 4, 2, 10080}}, false);
    TraceQueuePlusieursNote(staff, 0, 1, 0, nullptr);
    EXPECT_EQ(4u, gCaughtLines.size());
    for (const BeamCaughtLine& l : gCaughtLines) EXPECT_TRUE(grey(l));
}

// A run longer than the table: the entries past it are never added nor read.
TEST_F(BeamedGroupTest, RunLongerThanTheTableStopsAtIt)
{
    int added = 0;
    for (int k = 0; k < 257; k++)
        if (Note(10 + k * 3, Pas(4), 1, 20160, false, true, false) >= 0) added++;
    EXPECT_EQ(kTailleTabQueue, added);
    TraceQueuePlusieursNote(staff, 0, 400, 1, nullptr);
    EXPECT_EQ(size_t(kTailleTabQueue), Stems().size());
    EXPECT_EQ(1u, Beams().size());
}

// A sheet of groups: rising and falling, up and down stems, partial beams, 32nds with a break.
TEST_F(BeamedGroupTest, SheetOfGroups)
{
    Lignes(20, 980);
    staffRecord.affichage.penteMaxBarres = 50;
    Run({{40, 2, 1, 20160}, {80, 4, 1, 20160}, {120, 6, 1, 20160}, {160, 8, 1, 20160}}, false);
    Run({{210, 9, 1, 20160}, {250, 5, 2, 10080}, {290, 3, 1, 20160}}, true);
    Run({{350, 4, 1, 20160}, {410, 6, 2, 10080}}, false);
    Run({{470, 2, 2, 10080}, {500, 3, 2, 10080}, {530, 4, 2, 10080}, {560, 5, 2, 10080}}, false);
    int16_t debut = nbQueue;
    for (int k = 0; k < 8; k++) Note(620 + 36 * k, Pas(k % 2 == 0 ? 7 : 8), 3, 5040, true, k < 7);
    TabQueue[debut + 4].debutDecoupe = 1;
    curModeDecoupeDemiTemps = 4;
    minNbBarresDecoupe = 1;
    TraceQueuePlusieursNote(staff, 0, int16_t(nbQueue - 1), 1, nullptr);
    curModeDecoupeDemiTemps = 0;
    minNbBarresDecoupe = 0;
    Write("beamed-groups.png");
    EXPECT_EQ(size_t(nbQueue), Stems().size());
}

}  // namespace
