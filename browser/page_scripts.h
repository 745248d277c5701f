// The page's scripts, run by the MuJS interpreter on the browser's main thread: the window (the
// global object) with `navigator`, `open`, `console.log` and the timers on the browser's clock,
// and `document.embeds` / `document.getElementById` giving each instance's scriptable object.
// An instance's object is a MuJS user object whose property reads, writes and deletions go to
// the object's class (a method read gives a function that invokes it). Errors are logged with
// their line and end only the script that raised them. The scripts of a page have a budget of
// processor time and memory in all: a script past it is stopped, and the page's scripts with it.
#pragma once

#include "npapi/npapi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct PageScriptHost {
    std::string language = "en-US";
    std::string userAgent;
    // Each line the scripts give: kind "console" (console.log), "script" (an error, a stop) or
    // "open" (window.open).
    std::function<void(const char* kind, const std::string& text)> log;
    double budgetSeconds = 1.0;                // processor time for all the page's scripts
    size_t budgetBytes = size_t(64) << 20;     // the interpreter's memory at any time
};

// An instance as the page's scripts see it: its element's id and its scriptable object (the
// scripts hold one reference to it, released when they stop unless `owned` is false).
struct PageScriptEmbed {
    std::string id;
    NPP npp = nullptr;
    NPObject* object = nullptr;
    bool owned = true;
};

class PageScripts {
public:
    PageScripts(PageScriptHost host, std::vector<PageScriptEmbed> embeds);
    ~PageScripts();
    PageScripts(const PageScripts&) = delete;
    PageScripts& operator=(const PageScripts&) = delete;

    // Runs one script of the page: `name` is what errors cite, `firstLine` the page's line on
    // which its text begins. False when it raised an error or was stopped.
    bool Run(const std::string& name, const std::string& text, int firstLine = 1);
    // The browser's clock, from which new timers count.
    void SetClock(uint64_t microseconds);
    // Calls the timers due at `microseconds` of the browser's clock, each once (one that a timer
    // sets meanwhile waits for the next call).
    void FireTimers(uint64_t microseconds);
    // Ends the interpreter and releases every object the scripts held.
    void Stop();

    bool Stopped() const;
    size_t TimerCount() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The most timers a page may have waiting at once; a further one is refused (its id is 0).
constexpr size_t kMaxPageTimers = 1000;
