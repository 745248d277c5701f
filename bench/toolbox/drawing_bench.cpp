// Drawing speed of the QuickDraw stand-in: many short lines into a page-sized offscreen (the
// staff lines, stems and beams of a score page), plain and with a thicker pen, and a full-page
// copy. The page budget, text included, is well under half a second for 100,000 lines.
#include "toolbox/graphics/quickdraw.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {
struct Page {
    GWorldPtr world = nullptr;
    CGrafPtr saved = nullptr;
    Page()
    {
        GetGWorld(&saved, nullptr);
        Rect bounds = {0, 0, 3000, 2000};
        NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
        SetGWorld(world, nullptr);
    }
    ~Page()
    {
        SetGWorld(saved, nullptr);
        DisposeGWorld(world);
    }
};

// Segments 1 to 40 pixels long in every direction, spread over the page.
std::vector<Rect> Segments(size_t count)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> x(0, 1999), y(0, 2999), d(-40, 40);
    std::vector<Rect> segments(count);
    for (Rect& s : segments) {
        s.left = short(x(rng));
        s.top = short(y(rng));
        s.right = short(s.left + d(rng));
        s.bottom = short(s.top + d(rng));
    }
    return segments;
}

void DrawLines(benchmark::State& state, short pen)
{
    Page page;
    if (page.world == nullptr) {
        state.SkipWithError("no offscreen");
        return;
    }
    std::vector<Rect> segments = Segments(100000);
    PenSize(pen, pen);
    for (auto _ : state) {
        for (const Rect& s : segments) {
            MoveTo(s.left, s.top);
            LineTo(s.right, s.bottom);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(segments.size()));
}

void BM_HundredThousandLines(benchmark::State& state) { DrawLines(state, 1); }
void BM_HundredThousandThickLines(benchmark::State& state) { DrawLines(state, 3); }

void BM_PageCopy(benchmark::State& state)
{
    Page page;
    GWorldPtr other = nullptr;
    Rect bounds = {0, 0, 3000, 2000};
    if (page.world == nullptr || NewGWorld(&other, 32, &bounds, nullptr, nullptr, 0) != noErr) {
        state.SkipWithError("no offscreen");
        return;
    }
    for (auto _ : state)
        CopyBits(GetPortBitMapForCopyBits(other), GetPortBitMapForCopyBits(page.world), &bounds, &bounds, srcCopy, nullptr);
    DisposeGWorld(other);
}
}  // namespace

BENCHMARK(BM_HundredThousandLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredThousandThickLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageCopy)->Unit(benchmark::kMillisecond);
