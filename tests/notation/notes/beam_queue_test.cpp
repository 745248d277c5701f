// The stem table and the beam strokes: a full table takes no entry and changes none, a fresh
// entry says it has no tuplet, and the beam stack's lines, pen, gaps and height by count,
// direction, slope and stem width.
#include "notation/notes/beam_queue.h"
#include "tests/notation/notes/beam_fixture.h"

#include <cstring>

namespace {

class BeamQueueTest : public NoteSheetTest {};

TEST_F(BeamQueueTest, FullTableTakesNoEntryButKeepsTheMode)
{
    for (int k = 0; k < kTailleTabQueue; k++)
        ASSERT_EQ(k, AjouteQueue(10, int16_t(k), 1, 20160, 0, 1, 1, 0, 2, 0, 0, 0, k, 3, 100, false, nullptr));
    std::vector<Queue> avant(TabQueue, TabQueue + kTailleTabQueue);
    EXPECT_EQ(-1, AjouteQueue(10, 999, 0, 40320, 1, 0, 0, 0, 4, 0, 0, 0, 999, 3, 100, false, nullptr));
    EXPECT_EQ(kTailleTabQueue, nbQueue);
    EXPECT_EQ(4, curModeDecoupeDemiTemps);
    EXPECT_EQ(0, std::memcmp(avant.data(), TabQueue, sizeof(Queue) * kTailleTabQueue));
    // Without a table nothing is added either.
    DisposeTabQueue();
    EXPECT_EQ(-1, AjouteQueue(10, 0, 1, 20160, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3, 100, false, nullptr));
    EXPECT_EQ(1, curModeDecoupeDemiTemps);
    DisposeTabQueue();  // a second release is harmless
}

TEST_F(BeamQueueTest, FreshEntrySaysNoTupletAndTracksTheSmallestBeamCount)
{
    // Bytes left from an earlier use of the slot.
    std::memset(&TabQueue[0].nuplet, 0xFF, sizeof(Nuplet));
    Signe signe{};
    ASSERT_EQ(0, AjouteQueue(12, 40, 2, 10080, 1, 1, 1, 1, 0, 1, 0, 1, 7, 5, 80, false, &signe));
    const Queue& q = TabQueue[0];
    EXPECT_EQ(0, NupletN(q.nuplet));
    EXPECT_EQ(0, q.nuplet.options & (kNupletRatio | kNupletCourbe));
    EXPECT_NE(0, q.nuplet.options & kNupletCrochet);
    EXPECT_EQ(int8_t(-1), q.nuplet.dx);  // the other bytes are the slot's
    EXPECT_EQ(999999, q.yMin);
    EXPECT_EQ(-999999, q.yMax);
    EXPECT_EQ(0, q.dxTige);
    EXPECT_EQ(&signe, q.signe);
    EXPECT_EQ(5, q.couleur);
    EXPECT_EQ(2, minBarresInTabQueue);
    AjouteQueue(12, 60, 3, 5040, 1, 0, 0, 0, 0, 0, 0, 0, 8, 5, 100, false, nullptr);
    EXPECT_EQ(2, minBarresInTabQueue);
    AjouteQueue(12, 80, 1, 20160, 1, 0, 0, 0, 0, 0, 0, 0, 9, 5, 100, true, nullptr);
    EXPECT_EQ(1, minBarresInTabQueue);
    EXPECT_EQ(kCouleurNoire, TabQueue[2].couleur);
    // A new pass starts again from the first entry's count.
    nbQueue = 0;
    AjouteQueue(12, 40, 4, 2520, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5, 100, false, nullptr);
    EXPECT_EQ(4, minBarresInTabQueue);
}

// The stack height is h per beam (less one with the stack going up) and p per gap.
TEST_F(BeamQueueTest, StackHeightAndLinesByCountAndDirection)
{
    int16_t h = 0, p = 0;
    PrepareTraceBarres(12, 6, false, &h, &p);
    EXPECT_EQ(6, h);  // 12 quarter points at 144 dpi
    EXPECT_EQ(3, p);
    struct Case {
        int16_t nombre, haut;
        int lignes;
        int hauteur;
    } cases[] = {{3, 0, 3, 3 * 6 + 2 * 3}, {3, 1, 3, 2 * 6 + 2 * 3}, {1, 0, 1, 6}, {1, 1, 1, 0},
                 {0, 0, 1, 6}, {0, 1, 1, 0}, {-1, 0, 0, 0}};
    for (const Case& c : cases) {
        gCaughtLines.clear();
        EXPECT_EQ(c.hauteur, TraceBarres(12, 6, c.nombre, 100, 50, 200, 50, c.haut)) << c.nombre << " " << c.haut;
        ASSERT_EQ(size_t(c.lignes), gCaughtLines.size()) << c.nombre;
        for (int k = 0; k < c.lignes; k++) {
            const BeamCaughtLine& l = gCaughtLines[size_t(k)];
            EXPECT_EQ(100, l.x0);
            EXPECT_EQ(200, l.x1);
            EXPECT_EQ(50 + (c.haut ? -1 : 1) * k * (6 + 3), l.y0) << k;
            // A count of 0 is one thin line of 2 quarter points.
            EXPECT_EQ(c.nombre == 0 ? 1 : 6, l.penV);
        }
    }
    // The pen is left at one pixel.
    PenState pen;
    GetPenState(&pen);
    EXPECT_EQ(1, pen.pnSize.h);
    EXPECT_EQ(1, pen.pnSize.v);
}

// A sloped stack is spread by the stem width times twice the slope; a vertical or flat one is not;
// a style without stem width narrows the gap instead; a tiny gap is still one pixel.
TEST_F(BeamQueueTest, GapFollowsSlopeAndStemWidth)
{
    auto gap = [&](int16_t ecart, int16_t x2, int16_t y2) {
        gCaughtLines.clear();
        TraceBarres(12, ecart, 2, 100, 100, x2, y2, 0);
        EXPECT_EQ(2u, gCaughtLines.size());
        return gCaughtLines.size() == 2 ? gCaughtLines[1].y0 - gCaughtLines[0].y0 - 6 : -1;
    };
    EXPECT_EQ(3, gap(6, 200, 100));       // flat
    EXPECT_EQ(3, gap(6, 100, 160));       // vertical: no allowance
    EXPECT_EQ(4, gap(6, 200, 150));       // slope 1/2: 6 + 2 * 3 * 0.5 = 9 quarter points, 18 / 4 pixels
    EXPECT_EQ(1, gap(1, 200, 100));       // one quarter point zooms to less than a pixel
    MotGraphique(GModeGraphique, kGraphiqueLargeurTige) = 0;
    EXPECT_EQ(2, gap(6, 200, 150));       // 6 - 2 * 0.5 = 5 quarter points
    int16_t h = 0;
    PrepareTraceBarres(12, 6, true, &h, nullptr);
    EXPECT_EQ(6, h);  // the reported height is the full beam's even for a thin stroke
    EXPECT_EQ(1, GetLastPnSizeV());
}

// The smooth path stacks the same beams in floating point: 3 beams of 6 pixels and 2 gaps of 3.
TEST_F(BeamQueueTest, SmoothStackHasTheSameHeight)
{
    pref.renduLisse = 1;
    EXPECT_EQ(3 * 6 + 2 * 3, TraceBarres(12, 6, 3, 100, 50, 200, 50, 0));
    EXPECT_EQ(2 * 6 + 2 * 3, TraceBarres(12, 6, 3, 100, 50, 200, 50, 1));
    EXPECT_EQ(0, TraceBarres(12, 6, -1, 100, 50, 200, 50, 0));
    pref.renduLisse = 0;
}

// Flags as strokes: a down stem's go up from its end, an up stem's go down, one step apart.
TEST_F(BeamQueueTest, FlagStrokesStepAwayFromTheStemEnd)
{
    ASSERT_EQ(0, AjouteQueue(int16_t(tete), 100, 2, 10080, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 100, false, nullptr));
    const int pas = int(Zoom(72) / 15);
    EXPECT_EQ(144 / 15, pas);
    TraceCrochetHautCommeBarrePortee(staff, &TabQueue[0], 110, 60, 3);
    ASSERT_EQ(3u, gCaughtLines.size());
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(60 + k * pas, gCaughtLines[size_t(k)].y0);
        EXPECT_EQ(110 + 144 / 10, gCaughtLines[size_t(k)].x1);
        EXPECT_EQ(6, gCaughtLines[size_t(k)].penV);
    }
    gCaughtLines.clear();
    TabQueue[0].taille = 50;
    TraceCrochetBasCommeBarre(staff, &TabQueue[0], 110, 160, 2);
    ASSERT_EQ(2u, gCaughtLines.size());
    EXPECT_EQ(160 - pas / 2, gCaughtLines[1].y0);
    EXPECT_EQ(110 + 72 / 10, gCaughtLines[1].x1);
}

}  // namespace
