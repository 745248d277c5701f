// The headless browser: loads the plug-in library as a browser does, makes one instance per
// plug-in element of a page, streams each document to its instance in chunks, drives the
// plug-in's timers and draws on one virtual clock, and keeps every instance's picture in a
// framebuffer of its own, so that the page can be written out as one image.
#pragma once

#include "browser/event_script.h"
#include "browser/page.h"
#include "browser/page_scripts.h"
#include "browser/script_runtime.h"
#include "npapi/npapi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct BrowserOptions {
    std::string pluginPath;
    size_t chunkSize = 4096;   // bytes handed to each NPP_Write (16 MB at the most)
    double seconds = 1.0;      // virtual time run after the documents arrived
    bool log = true;           // status texts, URL requests and the browser's own notes on stderr
    // The most bytes a document may have; a bigger one (or one that grows past it) is refused.
    uint64_t maxDocumentBytes = uint64_t(256) << 20;
    // A page reads files only in its own folder and below, unless this lets it out.
    bool allowFileAccess = false;
    // What the page's navigator says (and the plug-in's user agent).
    std::string language = "en-US";
    std::string userAgent = "Mozilla/5.0 (X11; Linux x86_64) ZelvaneHeadless/1.0";
    // The processor time all the page's scripts may take.
    double scriptSeconds = 1.0;
};

// The most pixels a page may ask for, its elements and the margins between them together: each
// element costs its area three times over (the browser's framebuffer, the plug-in's offscreen and
// the page picture), so a page that asked for 16,383 x 16,383 would exhaust the memory. An
// element that would take the page past it is left out, with a note.
constexpr uint64_t kMaxPagePixels = uint64_t(1) << 24;

// Reads a file the browser was given or a page names: a regular file only (a folder, a device
// or a FIFO is refused at once, never waited on), of at most `maxBytes` bytes. False with
// `error` saying why.
bool ReadBoundedFile(const std::string& path, uint64_t maxBytes, std::string* data, std::string* error);

class HeadlessBrowser {
public:
    explicit HeadlessBrowser(BrowserOptions options);
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Loads the library and calls NP_Initialize and NP_GetEntryPoints. False with `error` set.
    bool Load(std::string* error);
    // Makes the page's instances (laid out one below the other), runs the page's scripts in page
    // order, streams the documents and runs the clock for the given time (the scripts' timers
    // on it). `pageFolder` resolves relative document and script references.
    bool Open(const Page& page, const std::string& pageFolder, std::string* error);
    // Runs the virtual clock: timers fire and pending draws are delivered.
    void Run(double seconds);
    // Plays an event script on the clock from its present instant (browser/event_run.cpp): the
    // run lasts to the last line, or `seconds` when not negative (lines past it are not played).
    // False with `error` set when a shot cannot be written; the run goes on.
    bool RunEvents(const EventScript& script, double seconds, std::string* error);
    // The answers the script queued and nothing has taken yet, by kind.
    const std::vector<ScriptEvent>& QueuedAnswers() const { return answers_; }
    // Stops the page's scripts, destroys every instance, then calls NP_Shutdown and unloads
    // the library. Scripting objects still referenced then are counted (LeakedObjects).
    void Close();
    // After Close: the scripting objects made during the run and never freed, and the releases
    // of objects that were not alive.
    size_t LeakedObjects() const { return leakedObjects_; }
    size_t BadReleases() const { return badReleases_; }
    // What the page's scripts gave, in order: "console TEXT", "script TEXT" (errors and stops)
    // and "open URL -> TARGET".
    const std::vector<std::string>& ScriptLog() const { return scriptLog_; }

    // The whole page as 32-bit pixels (0xAARRGGBB), row by row.
    int PageWidth() const { return pageWidth_; }
    int PageHeight() const { return pageHeight_; }
    std::vector<uint32_t> PagePixels() const;
    // Row y of the page (0 <= y < PageHeight()) into `row`, PageWidth() pixels.
    void PageRow(int y, uint32_t* row) const;
    bool WritePagePNG(const std::string& path, std::string* error) const;

    uint64_t Microseconds() const { return clock_; }
    size_t InstanceCount() const { return instances_.size(); }
    bool Logging() const { return options_.log; }
    // What went wrong for the page's elements, one text each, in page order: a document that
    // could not be streamed or that the plug-in could not load, an element left out.
    const std::vector<std::string>& Failures() const { return failures_; }
    // The wall-clock milliseconds Open took (the instances made, the documents streamed, read,
    // prepared and drawn, the clock's run), for --timings.
    double OpenMilliseconds() const { return openMs_; }
    // The milliseconds the plug-in says it spent reading documents and preparing them for their
    // first view; false when it does not say.
    bool PlugInStageTimes(double* importMs, double* layoutMs) const;

    struct Instance;

private:
    // Streams the file at `path` (empty when the reference names no local file) to the
    // instance; `refusal`, when not empty, is why the browser will not read it. A failure
    // ends that stream with an error and is noted; the page goes on.
    void StreamDocument(Instance& instance, const std::string& path, const std::string& url, std::string refusal);
    void Fail(const std::string& what);
    void DeliverDraws();
    void FireTimers();
    void RunPageScripts(const Page& page, const std::string& pageFolder);
    void ScriptLine(const char* kind, const std::string& text);

    // The script's side (browser/event_run.cpp).
    static void PollInput(uint64_t programMicroseconds);
    static int32_t TakeAnswer(const char* kind, char* words, uint32_t size);
    static int32_t TakePopup(int32_t menuID, const char* const* items, const uint8_t* flags, uint32_t count,
                             uint32_t opening);
    void PlayStateChangesUntil(uint64_t microseconds);
    void PlayEvent(const ScriptEvent& event, std::string* error);
    void ReleaseButtons(uint64_t at);
    void AdvanceTo(uint64_t microseconds);
    Instance* InstanceAt(int x, int y);
    void SendMouse(Instance& instance, int32_t type, int secondary);
    void LogEvent(uint64_t at, const std::string& what);

    friend struct BrowserCallbacks;
    const EventScript* script_ = nullptr;
    size_t nextEvent_ = 0;
    uint64_t scriptStart_ = 0;  // the clock when the script began: its times count from there
    std::vector<bool> played_;
    Instance* mouseInstance_ = nullptr;  // the one that took the button's going down
    Instance* keyInstance_ = nullptr;    // the last one clicked: keys go to it
    bool clickHeld_ = false;             // a click's button is down until clickUpAt_
    uint64_t clickUpAt_ = 0;
    std::vector<ScriptEvent> answers_;
    BrowserOptions options_;
    void* library_ = nullptr;
    NPNetscapeFuncs functions_ = {};
    NPPluginFuncs plugin_ = {};
    NPZvHostServices services_ = {};
    bool initialized_ = false;
    uint64_t clock_ = 0;
    std::vector<std::unique_ptr<Instance>> instances_;
    std::vector<std::string> failures_;
    double openMs_ = 0;
    int pageWidth_ = 0;
    int pageHeight_ = 0;
    struct Timer {
        NPP npp;
        uint32_t id;
        uint32_t interval;
        bool repeat;
        uint64_t due;
        void (*func)(NPP, uint32_t);
    };
    std::vector<Timer> timers_;
    uint32_t nextTimer_ = 1;
    std::unique_ptr<PageScripts> scripts_;
    script_runtime::WindowInfo windowInfo_;
    NPObject* window_ = nullptr;
    size_t liveAtLoad_ = 0;
    size_t badAtLoad_ = 0;
    size_t leakedObjects_ = 0;
    size_t badReleases_ = 0;
    std::vector<std::string> scriptLog_;
};

bool WritePNG(const std::string& path, const uint32_t* pixels, int width, int height, std::string* error);
