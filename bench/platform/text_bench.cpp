// Text drawing speed: 100,000 glyphs into a page-sized offscreen, as QuickDraw text (a score
// page's lyrics, numbers and marks in short runs) and as Unicode runs through the shared layout,
// and measuring. Together with the lines of drawing_bench.cpp a page stays under half a second.
#include "platform/graphics/unicode_text.h"
#include "platform/core/upcalls.h"
#include "registration/layer_hooks.h"
#include "text/charsets/platform_hooks.h"
#include "toolbox/graphics/fonts.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int kGlyphs = 100000;
constexpr int kRun = 20;  // glyphs per call, a word or two

struct Page {
    GWorldPtr world = nullptr;
    CGrafPtr saved = nullptr;
    Page()
    {
        const char* folders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2",
                                 "/usr/share/fonts/truetype/vlgothic"};
        ToolboxSetFontFolders(folders, 3);
        GetGWorld(&saved, nullptr);
        Rect bounds = {0, 0, 3000, 2000};
        NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
        SetGWorld(world, nullptr);
        TextFont(kFontIDTimes);
        TextSize(12);
    }
    ~Page()
    {
        SetGWorld(saved, nullptr);
        DisposeGWorld(world);
    }
};

// Runs placed in rows over the page.
template <typename Draw>
void Fill(Draw draw)
{
    short h = 10, v = 20;
    for (int i = 0; i < kGlyphs / kRun; i++) {
        MoveTo(h, v);
        draw();
        h = short(h + 190);
        if (h > 1800) {
            h = 10;
            v = short(v + 14);
            if (v > 2980) v = 20;
        }
    }
}

void BM_HundredThousandQuickDrawGlyphs(benchmark::State& state)
{
    Page page;
    const char* text = "Allegro ma non tr\x8Fp";  // 20 bytes
    for (auto _ : state) Fill([&] { DrawText(text, 0, kRun); });
    state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
}

void BM_HundredThousandUnicodeGlyphs(benchmark::State& state)
{
    Page page;
    PlatformUpcalls saved = gPlatformUpcalls;
    RegisterLayerHooks();
    SetUnicodeApplication(1);
    const char* text = "Allegro ma non tr\xC3\xA8po";  // 20 characters
    long length = long(std::strlen(text));
    for (auto _ : state) Fill([&] { UTFDrawText(page.world, text, 0, length, 0); });
    state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
    gPlatformUpcalls = saved;
}

void BM_TextWidth(benchmark::State& state)
{
    Page page;
    const char* text = "Allegro ma non tr\x8Fp";
    for (auto _ : state) benchmark::DoNotOptimize(TextWidth(text, 0, kRun));
    state.SetItemsProcessed(int64_t(state.iterations()) * kRun);
}
}  // namespace

BENCHMARK(BM_HundredThousandQuickDrawGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredThousandUnicodeGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextWidth);
