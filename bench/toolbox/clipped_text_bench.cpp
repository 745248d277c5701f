// Text under clip regions: 10,000 notehead-sized glyphs drawn over a page-sized offscreen whose
// clip is a rectangle, an oval (one rectangle per row) and an oval with holes. Each text call
// clips only to the part of the region it meets, so the three should cost about the same.
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {
enum class Clip { rectangle, oval, ovalWithHoles };

void DrawNoteheads(benchmark::State& state, Clip kind)
{
    CGrafPtr saved = nullptr;
    GetGWorld(&saved, nullptr);
    GWorldPtr world = nullptr;
    Rect bounds = {0, 0, 3000, 2000};
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr || world == nullptr) {
        state.SkipWithError("no offscreen");
        return;
    }
    SetGWorld(world, nullptr);
    RgnHandle clip = NewRgn();
    Rect inner = {100, 100, 2900, 1900};
    if (kind == Clip::rectangle) {
        RectRgn(clip, &inner);
    } else {
        OpenRgn();
        FrameOval(&inner);
        CloseRgn(clip);
        if (kind == Clip::ovalWithHoles) {
            RgnHandle hole = NewRgn();
            for (short k = 0; k < 12; k++) {
                Rect h = {short(300 + 200 * k), short(400 + 50 * k), short(400 + 200 * k), short(700 + 50 * k)};
                OpenRgn();
                FrameOval(&h);
                CloseRgn(hole);
                DiffRgn(clip, hole, clip);
            }
            DisposeRgn(hole);
        }
    }
    SetClip(clip);
    TextFont(1);
    TextSize(24);
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> x(0, 1990), y(10, 2999);
    std::vector<Point> at(10000);
    for (Point& p : at) p = {short(y(rng)), short(x(rng))};
    const char notehead = char(0xA5);  // the bullet: about a notehead's size and shape
    for (auto _ : state) {
        for (const Point& p : at) {
            MoveTo(p.h, p.v);
            DrawText(&notehead, 0, 1);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(at.size()));
    DisposeRgn(clip);
    SetGWorld(saved, nullptr);
    DisposeGWorld(world);
}

void BM_NoteheadsUnderARectangle(benchmark::State& state) { DrawNoteheads(state, Clip::rectangle); }
void BM_NoteheadsUnderAnOval(benchmark::State& state) { DrawNoteheads(state, Clip::oval); }
void BM_NoteheadsUnderAnOvalWithHoles(benchmark::State& state) { DrawNoteheads(state, Clip::ovalWithHoles); }
}  // namespace

BENCHMARK(BM_NoteheadsUnderARectangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteheadsUnderAnOval)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteheadsUnderAnOvalWithHoles)->Unit(benchmark::kMillisecond);
