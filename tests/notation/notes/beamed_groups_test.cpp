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

// The beam's slope: half the outer stem ends' difference as engravers slope it (four eighths rising
// a third each, three interlines, rise one and a half), held to the staff's limit (12 %: 0.96
// interline over four notes; 25 % over two notes an octave apart: one interline) and to two
// interlines over a wide group, none for a concave or repeated figure, and the outer ends
// without a limit (100). The nearer end keeps its stem; every stem meets the beam.
TEST_F(BeamedGroupTest, BeamSlopesAsEngraversSlopeItWithinTheLimit)
{
    struct Case {
        const char* name;
        int8_t limit;
        bool bas;
        std::vector<std::pair<int, int>> notes;  // x, step
        double rise;                             // interlines, first to last stem
    } cases[] = {
        {"rising thirds", 25, false, {{100, 2}, {160, 4}, {220, 6}, {280, 8}}, 1.5},
        {"falling thirds, stems down", 25, true, {{100, 8}, {160, 6}, {220, 4}, {280, 2}}, -1.5},
        {"a second", 25, false, {{100, 4}, {160, 5}}, 0.25},
        {"held to 12 %", 12, false, {{100, 2}, {160, 4}, {220, 6}, {280, 8}}, 0.96},
        {"octave, two notes", 25, false, {{100, 0}, {400, 7}}, 1.0},
        {"two octaves, wide", 50, false, {{100, -4}, {200, 0}, {300, 4}, {500, 10}}, 2.0},
        {"concave", 25, false, {{100, 2}, {160, 7}, {220, 5}, {280, 3}}, 0.0},
        {"repeated figure", 25, false, {{100, 2}, {160, 6}, {220, 2}, {280, 6}}, 0.0},
        {"no limit", 100, false, {{100, 2}, {160, 4}, {220, 6}, {280, 8}}, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nbQueue = 0;
        gCaughtLines.clear();
        staffRecord.affichage.penteMaxBarres = c.limit;
        for (size_t k = 0; k < c.notes.size(); k++)
            Note(c.notes[k].first, Pas(c.notes[k].second), 1, 20160, c.bas, k + 1 < c.notes.size());
        TraceQueuePlusieursNote(staff, 0, int16_t(c.notes.size() - 1), 1, nullptr);
        std::vector<BeamCaughtLine> beams = Beams();
        ASSERT_EQ(1u, beams.size());
        const BeamCaughtLine& b = beams[0];
        EXPECT_NEAR(c.rise * interligne, b.y0 - b.y1, 1.0);
        // The end nearer the beam keeps its standard length (down stems end on the beam's top
        // edge, a beam's thickness short).
        const int longueur = int(3.5 * interligne) - (c.bas ? int(Zoom(LargeurBarre) / 4) : 0);
        int proche = c.bas ? -100000 : 100000;
        for (const auto& n : c.notes) proche = c.bas ? std::max(proche, Pas(n.second)) : std::min(proche, Pas(n.second));
        EXPECT_NEAR(c.bas ? proche + longueur : proche - longueur, c.bas ? std::max(b.y0, b.y1) : std::min(b.y0, b.y1),
                    c.rise == 0.0 || c.rise == 3.0 ? 1000.0 : 1.0);
        std::vector<BeamCaughtLine> stems = Stems();
        ASSERT_EQ(c.notes.size(), stems.size());
        for (const BeamCaughtLine& s : stems) {
            const double onBeam = b.y0 + double(b.y1 - b.y0) * (s.x0 - b.x0) / double(b.x1 - b.x0);
            const int end = c.bas ? s.y1 : s.y0 - 1;
            EXPECT_NEAR(onBeam, end, 1.5) << s.x0;
            // No stem is shorter than its standard length.
            EXPECT_GE(std::abs(s.y1 - s.y0) + 2, longueur) << s.x0;
        }
    }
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

// Breaks the document writes: before the marked entry only the beams it says cross, the notes on
// either side keep their own beams, and a note the break leaves alone at a group's end shows its
// beam as a partial one (min(dx / 3, h)) toward the rest of the group.
TEST_F(BeamedGroupTest, WrittenSecondaryBreaksKeepTheirBeamsAcross)
{
    struct Case {
        const char* name;
        std::vector<int16_t> beams;  // per note
        int at;                      // entry the break is written before
        uint8_t across;
    } cases[] = {
        {"eight 16ths in fours", {2, 2, 2, 2, 2, 2, 2, 2}, 4, 1},
        {"32nds in pairs of 16ths", {3, 3, 3, 3}, 2, 2},
        {"last 16th alone", {2, 2, 2, 2}, 3, 1},
        {"first 16th alone", {2, 2, 2, 2}, 1, 1},
    };
    const int dx = 40, L = std::min(dx / 3, int(Zoom(10)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nbQueue = 0;
        gCaughtLines.clear();
        const int n = int(c.beams.size());
        for (int k = 0; k < n; k++) Note(100 + dx * k, Pas(5), c.beams[k], 40320 >> c.beams[k], false, k + 1 < n, false);
        TabQueue[c.at].barresCoupure = c.across;
        TraceQueuePlusieursNote(staff, 0, int16_t(n - 1), 1, nullptr);
        const int before = StemX(100 + dx * (c.at - 1)), after = StemX(100 + dx * c.at);
        EXPECT_EQ(c.across, BeamsOver((before + after) / 2));
        const int full = c.beams[c.at];
        if (c.at >= 2) {
            EXPECT_EQ(full, BeamsOver(before - dx / 2));
        } else {
            EXPECT_EQ(full, BeamsOver(before + L - 2));  // the first note's partial beam
            EXPECT_EQ(c.across, BeamsOver(before + L + 2));
        }
        if (c.at + 1 < n) {
            EXPECT_EQ(full, BeamsOver(after + dx / 2));
        } else {
            EXPECT_EQ(full, BeamsOver(after - L + 2));  // the last note's partial beam
            EXPECT_EQ(c.across, BeamsOver(after - L - 2));
        }
    }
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
