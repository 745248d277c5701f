// The plug-in as the host fuzz targets drive it: started once per process from the installation
// folder the build made, on the "null" sound back end, behind a browser that answers every
// service and keeps the timers it is asked for, so that a target can fire them as a browser's
// event loop does.
#pragma once

#ifdef ZV_FUZZED_PLUGIN_SCRIPTING
#include "browser/script_runtime.h"
#endif
#include "host/entry/entry_points.h"
#include "npapi/npapi.h"
#include "tests/host/quiet_browser.h"
#include "toolbox/alerts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The fuzzer's input read a byte at a time; zeros once it runs out, so that every call sequence
// ends.
struct FuzzedBytes {
    const uint8_t* data;
    size_t size;
    uint8_t Byte()
    {
        if (size == 0) return 0;
        size--;
        return *data++;
    }
    // Two bytes, the first the low one.
    uint16_t Word()
    {
        const uint16_t low = Byte();
        return uint16_t(low | (Byte() << 8));
    }
};

struct FuzzedTimer {
    NPP npp;
    uint32_t id;
    void (*func)(NPP, uint32_t);
};

inline std::vector<FuzzedTimer>& FuzzedTimers()
{
    static std::vector<FuzzedTimer> timers;
    return timers;
}

namespace fuzzed_plugin {
inline uint32_t Schedule(NPP npp, uint32_t, NPBool, void (*func)(NPP, uint32_t))
{
    static uint32_t next = 1;
    if (func == nullptr) return 0;
    FuzzedTimers().push_back({npp, next, func});
    return next++;
}
inline void Unschedule(NPP npp, uint32_t id)
{
    auto& timers = FuzzedTimers();
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const FuzzedTimer& t) { return t.npp == npp && t.id == id; }),
                 timers.end());
}
inline bool Start(NPPluginFuncs* plugin)
{
    static NPNetscapeFuncs functions;
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    // Every stream is written to a cache file of the temporary folder and removed with its
    // instance: in memory, that costs a fifth less of an input than on a disk.
    struct stat shm;
    if (std::getenv("TMPDIR") == nullptr && ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) &&
        ::access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 0);
    setenv("ZELVANE_SOUND", "null", 1);  // a page that plays computes its sound and throws it away
    ToolboxSetAlertEcho(false);         // every document that does not load is reported by an alert
    functions = QuietBrowserFunctions();
#ifdef ZV_FUZZED_PLUGIN_SCRIPTING
    // The target of page scripts gives the plug-in the browser's scripting calls.
    script_runtime::Fill(&functions);
#endif
    functions.scheduletimer = Schedule;
    functions.unscheduletimer = Unschedule;
    plugin->size = sizeof *plugin;
    if (NP_Initialize(&functions) != NPERR_NO_ERROR) return false;
    // The plug-in gives back what it made for the process (its private temporary folder among
    // them) at NP_Shutdown, as a browser unloading it calls it, not at the process's exit.
    std::atexit([] { NP_Shutdown(); });
    return NP_GetEntryPoints(plugin) == NPERR_NO_ERROR;
}
}  // namespace fuzzed_plugin

// The plug-in's handlers, or null when it did not start.
inline const NPPluginFuncs* FuzzedPlugin()
{
    static NPPluginFuncs plugin;
    static const bool started = fuzzed_plugin::Start(&plugin);
    return started ? &plugin : nullptr;
}

// Fires once each timer the instance has (a timer may remove itself or others meanwhile).
inline void FireFuzzedTimers(NPP npp)
{
    std::vector<FuzzedTimer> due;
    for (const FuzzedTimer& t : FuzzedTimers())
        if (t.npp == npp) due.push_back(t);
    for (const FuzzedTimer& t : due) {
        const auto& timers = FuzzedTimers();
        bool still = std::any_of(timers.begin(), timers.end(),
                                 [&](const FuzzedTimer& s) { return s.npp == t.npp && s.id == t.id; });
        if (still) t.func(t.npp, t.id);
    }
}

// A destroyed instance's timers must be gone: a browser would fire them on a freed instance.
inline bool FuzzedTimersLeft(NPP npp)
{
    const auto& timers = FuzzedTimers();
    return std::any_of(timers.begin(), timers.end(), [&](const FuzzedTimer& t) { return t.npp == npp; });
}

// A window of a given size and a drawing context over pixels of the same size, as a browser
// gives an instance.
struct FuzzedWindow {
    std::vector<uint32_t> pixels;
    NPZvDrawContext context;
    NPWindow window = {};
    FuzzedWindow(int width, int height) : pixels(size_t(width) * size_t(height))
    {
        context = {pixels.data(), width, height, width, 0xFF000000u};
        window.width = uint32_t(width);
        window.height = uint32_t(height);
        window.clipRect = {0, 0, uint16_t(height), uint16_t(width)};
        window.type = NPWindowTypeDrawable;
    }
};
