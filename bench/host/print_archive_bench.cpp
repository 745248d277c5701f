// Printing a long score and opening a large score archive, as the plug-in does them for a page,
// and a page script reading a property of an instance's object. Aims: under 40 ms a printed page
// of a 20-page score (the "s/page" counter); a 50-entry archive opened (its play list built and
// its first entry read) under 5 ms; a property read under 20 us (the "s/read" counter).
#include "bench/host/piano_score.h"
#include "browser/page_scripts.h"
#include "browser/script_runtime.h"
#include "host/entry/entry_points.h"
#include "host/instances/instance.h"
#include "host/playlist/play_list.h"
#include "host/print/print.h"
#include "npapi/npapi.h"
#include "host/loading/document_loading.h"
#include "host/streams/streams.h"
#include "tests/host/quiet_browser.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string gPrintAnswer;

int32_t Answer(const char*, char* words, uint32_t size)
{
    std::snprintf(words, size, "%s", gPrintAnswer.c_str());
    return 1;
}

// The plug-in started behind a browser that answers every dialog with `gPrintAnswer`, one
// instance with `score` streamed in under `name`.
struct Session {
    NPNetscapeFuncs functions = QuietBrowserFunctions();
    NPZvHostServices services = {};
    NPPluginFuncs plugin = {};
    NPP_t npp = {};
    bool ok = false;

    Session(const char* name, const std::string& score)
    {
        setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
        services.size = sizeof services;
        services.version = kZvHostServicesAnswerVersion;
        services.microseconds = [] { return uint64_t(0); };
        services.answer = Answer;
        functions.getvalue = [](NPP, NPNVariable variable, void* value) {
            if (variable != NPNVzvHostServices) return quiet_browser::GetValue(nullptr, variable, value);
            *static_cast<NPZvHostServices**>(value) = Current();
            return NPERR_NO_ERROR;
        };
        Current() = &services;
        // The browser's scripting calls, so that the instance makes its scriptable object.
        script_runtime::Fill(&functions);
        plugin.size = sizeof plugin;
        if (NP_Initialize(&functions) != NPERR_NO_ERROR || NP_GetEntryPoints(&plugin) != NPERR_NO_ERROR) return;
        char srcName[] = "SRC";
        std::string src = name;
        char* names[] = {srcName};
        char* values[] = {src.data()};
        if (plugin.newp(const_cast<char*>(kZvMimeType), &npp, NP_EMBED, 1, names, values, nullptr) != NPERR_NO_ERROR)
            return;
        ok = QuietStream(plugin, &npp, name, reinterpret_cast<const uint8_t*>(score.data()), score.size(), score.size(),
                         true);
    }
    ~Session()
    {
        NPSavedData* saved = nullptr;
        if (npp.pdata != nullptr) plugin.destroy(&npp, &saved);
        NP_Shutdown();
        Current() = nullptr;
    }
    static NPZvHostServices*& Current()
    {
        static NPZvHostServices* current = nullptr;
        return current;
    }
    PlugInInstance* Instance() const { return static_cast<PlugInInstance*>(npp.pdata); }
};

void BM_PrintTwentyPages(benchmark::State& state)
{
    Session session("twenty.xml", PianoScore(20 * 32, "Twenty pages"));
    if (!session.ok || session.Instance()->pageCount < 20) {
        state.SkipWithError("the score does not load into twenty pages");
        return;
    }
    const std::string pdf = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/zv-print-bench-" +
                            std::to_string(getpid()) + ".pdf";
    gPrintAnswer = pdf + " pages 1-20";
    for (auto _ : state) PlugInPrint(session.Instance());
    std::remove(pdf.c_str());
    state.counters["s/page"] =
        benchmark::Counter(double(state.iterations()) * 20, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PrintTwentyPages)->Unit(benchmark::kMillisecond);

void Be16(std::string* out, uint32_t v)
{
    out->push_back(char(v >> 8));
    out->push_back(char(v));
}

void Be32(std::string* out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(char(v >> shift));
}

void BM_OpenFiftyEntryArchive(benchmark::State& state)
{
    const std::string score = PianoScore(16, "Entry");
    std::string archive = "zva ";
    Be16(&archive, 256);
    Be32(&archive, 50);
    for (int k = 0; k < 50; k++) {
        const std::string name = "entry" + std::to_string(k) + ".xml";
        Be16(&archive, uint32_t(name.size()));
        archive += name;
        Be32(&archive, 60);
        Be32(&archive, uint32_t(score.size()));
        archive += score;
    }
    Session session("list.zva", archive);
    PlugInInstance* instance = session.Instance();
    if (!session.ok || instance->playList == nullptr || instance->playList->count != 50) {
        state.SkipWithError("the archive does not load");
        return;
    }
    // Opened as at the first read: the list built from the archive, then the first entry read.
    for (auto _ : state) {
        PlugInDisposeDoc(instance);
        ClrPlayList(instance->playList);
        DisposePlayList(instance->playList);
        instance->playList = nullptr;
        if (!PlugBeginFile(instance)) {
            state.SkipWithError("the archive does not open again");
            break;
        }
        PlugEndFile(instance);
        benchmark::DoNotOptimize(instance->playList);
    }
}
BENCHMARK(BM_OpenFiftyEntryArchive)->Unit(benchmark::kMicrosecond);

// A page script reading "playedposition" of a loaded score's object, a thousand times a run: the
// interpreter's lookup, the object's class hooks, the identifier and the text given back.
void BM_ScriptPropertyRead(benchmark::State& state)
{
    Session session("scale.xml", PianoScore(16, "Scale"));
    NPObject* object = nullptr;
    if (!session.ok || session.plugin.getvalue(&session.npp, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR ||
        object == nullptr) {
        state.SkipWithError("the instance gives no scriptable object");
        return;
    }
    {
        PageScriptHost host;
        host.budgetSeconds = 1e9;
        std::vector<PageScriptEmbed> embeds(1);
        embeds[0].npp = &session.npp;
        embeds[0].object = object;
        PageScripts scripts(host, std::move(embeds));
        const std::string script =
            "var s = document.embeds[0], p; for (var i = 0; i < 1000; i++) p = s.playedposition; if (p != '-1') throw p;";
        for (auto _ : state)
            if (!scripts.Run("bench", script)) {
                state.SkipWithError("the script failed");
                break;
            }
    }
    state.counters["s/read"] =
        benchmark::Counter(double(state.iterations()) * 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScriptPropertyRead)->Unit(benchmark::kMicrosecond);

}  // namespace
