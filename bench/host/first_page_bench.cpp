// Time from starting the plug-in to its first page on the screen: NP_Initialize, one instance,
// its window, a document streamed in and loaded, and the draw event that copies the area out.
// The aim is under 30 ms for a two-page MusicXML score once the fonts are cached (the first run
// of the process caches them). Shutting down is not timed.
#include "host/entry/entry_points.h"
#include "npapi/npapi.h"
#include "tests/host/quiet_browser.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A piano piece of 64 measures of quarter notes on two staves: two pages at the default layout.
std::string TwoPageScore()
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<score-partwise version=\"3.1\"><work><work-title>Two pages</work-title></work>"
        "<part-list><score-part id=\"P1\"><part-name>Piano</part-name></score-part></part-list><part id=\"P1\">";
    const char* steps = "CDEFGAB";
    for (int m = 1; m <= 64; m++) {
        xml += "<measure number=\"" + std::to_string(m) + "\">";
        if (m == 1)
            xml += "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                   "<beat-type>4</beat-type></time><staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line>"
                   "</clef><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>";
        for (int staff = 1; staff <= 2; staff++) {
            if (staff == 2) xml += "<backup><duration>4</duration></backup>";
            for (int n = 0; n < 4; n++) {
                int degree = (m * 4 + n) % 7;
                xml += std::string("<note><pitch><step>") + steps[degree] + "</step><octave>" +
                       (staff == 1 ? "5" : "3") + "</octave></pitch><duration>1</duration><voice>" +
                       std::to_string(staff) + "</voice><type>quarter</type><staff>" + std::to_string(staff) +
                       "</staff></note>";
            }
        }
        xml += "</measure>";
    }
    return xml + "</part></score-partwise>\n";
}

void BM_FirstPageDrawn(benchmark::State& state)
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    const std::string score = TwoPageScore();
    NPNetscapeFuncs functions = QuietBrowserFunctions();
    const int width = 800, height = 1000;
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (auto _ : state) {
        NPPluginFuncs plugin = {};
        plugin.size = sizeof plugin;
        if (NP_Initialize(&functions) != NPERR_NO_ERROR || NP_GetEntryPoints(&plugin) != NPERR_NO_ERROR) {
            state.SkipWithError("the plug-in does not start");
            break;
        }
        NPP_t npp = {};
        char srcName[] = "SRC";
        char srcValue[] = "two-pages.xml";
        char* names[] = {srcName};
        char* values[] = {srcValue};
        plugin.newp(const_cast<char*>(kZvMimeType), &npp, NP_EMBED, 1, names, values, nullptr);
        NPWindow window = {};
        window.width = width;
        window.height = height;
        window.clipRect = {0, 0, uint16_t(height), uint16_t(width)};
        plugin.setwindow(&npp, &window);
        QuietStream(plugin, &npp, srcValue, reinterpret_cast<const uint8_t*>(score.data()), score.size(),
                    score.size(), true);
        NPZvDrawContext context = {pixels.data(), width, height, width, 0xFF000000u};
        QuietDraw(plugin, &npp, &context);
        benchmark::DoNotOptimize(pixels.data());
        state.PauseTiming();
        NPSavedData* saved = nullptr;
        plugin.destroy(&npp, &saved);
        NP_Shutdown();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPageDrawn)->Unit(benchmark::kMillisecond);

}  // namespace
