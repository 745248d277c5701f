// The styled text engine on a long text: 100 KB in 2000 style runs (four fonts and sizes, words
// and paragraphs of a few hundred bytes) laid out in a column and drawn in a screen-sized view.
#include "platform/graphics/unicode_text.h"
#include "platform/core/upcalls.h"
#include "platform/graphics/zoom.h"
#include "registration/layer_hooks.h"
#include "text/charsets/platform_hooks.h"
#include "text/styled/text_edit.h"
#include "toolbox/graphics/fonts.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kBytes = 100 * 1024;
constexpr int kRuns = 2000;

struct LongText {
    GWorldPtr world = nullptr;
    CGrafPtr saved = nullptr;
    ExtendedTEHandle te = nullptr;
    LongText()
    {
        const char* folders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2",
                                 "/usr/share/fonts/truetype/vlgothic"};
        ToolboxSetFontFolders(folders, 3);
        RegisterLayerHooks();
        SetUnicodeApplication(1);
        SetDpiDest(72);
        GetGWorld(&saved, nullptr);
        Rect bounds = {0, 0, 1000, 800};
        NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
        SetGWorld(world, nullptr);
        TextFont(kFontIDTimes);
        TextSize(12);
        Rect box = {0, 20, 1000, 620};
        te = ExtendedTEStylNew(&box, &box);
        const char* words[] = {"allegro ", "ma ", "non ", "troppo ", "the ", "quick ", "fugue ", "returns ", "da capo "};
        std::string text;
        for (int i = 0; int(text.size()) < kBytes; i++) {
            text += words[i % 9];
            if (i % 60 == 59) text += "\r";
        }
        text.resize(kBytes);
        ExtendedTEFastAddData(text.data(), int32_t(text.size()), te);
        const TextStyle styles[] = {{kFontIDTimes, 0, 12, {0, 0, 0}},
                                    {kFontIDGeneva, 1, 14, {0xDDDD, 0, 0}},
                                    {kFontIDTimes, 2, 18, {0, 0, 0x9999}},
                                    {kFontIDCourier, 0, 10, {0, 0x8000, 0}}};
        int32_t step = kBytes / kRuns;
        for (int r = 0; r < kRuns; r++)
            ExtendedTESetStyleRange(15, &styles[r % 4], r * step, (r + 1) * step, (*te)->styles);
    }
    ~LongText()
    {
        ExtendedTEDispose(te);
        SetGWorld(saved, nullptr);
        DisposeGWorld(world);
    }
};

LongText& Text()
{
    static LongText text;
    return text;
}

void BM_LayOutLongStyledText(benchmark::State& state)
{
    LongText& t = Text();
    for (auto _ : state) {
        ExtendedTECalText(t.te);
        benchmark::DoNotOptimize((*t.te)->nLines);
    }
    state.counters["lines"] = double((*t.te)->nLines);
    state.counters["runs"] = double(StyleHead((*t.te)->styles)->nRuns);
}
BENCHMARK(BM_LayOutLongStyledText)->Unit(benchmark::kMillisecond);

void BM_DrawLongStyledTextView(benchmark::State& state)
{
    LongText& t = Text();
    ExtendedTECalText(t.te);
    for (auto _ : state) ExtendedTEUpdate(&(*t.te)->viewRect, t.te);
}
BENCHMARK(BM_DrawLongStyledTextView)->Unit(benchmark::kMillisecond);

void BM_LayOutAndDrawLongStyledText(benchmark::State& state)
{
    LongText& t = Text();
    for (auto _ : state) {
        ExtendedTECalText(t.te);
        ExtendedTEUpdate(&(*t.te)->viewRect, t.te);
    }
}
BENCHMARK(BM_LayOutAndDrawLongStyledText)->Unit(benchmark::kMillisecond);

}  // namespace
