// The headless browser's side of the plug-in interface.
#include "browser/browser.h"
#include "browser/browser_instance.h"
#include "browser/png_writer.h"
#include "toolbox/files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
HeadlessBrowser* gBrowser = nullptr;
constexpr uint64_t kStepMicroseconds = 10000;  // the clock's step: 1/100 s
constexpr int kMargin = 10;
constexpr uint32_t kPageColour = 0xFFF4F4F4u;

void Log(const char* kind, const std::string& text)
{
    if (gBrowser != nullptr && gBrowser->Logging()) std::fprintf(stderr, "[%s] %s\n", kind, text.c_str());
}

// Opens a file for reading if it is a regular file of at most `maxBytes` bytes: the open does
// not wait (a FIFO without a writer would block it for ever), the kind is checked on the open
// file itself. The descriptor, or -1 with `error` set.
int OpenBoundedFile(const std::string& path, uint64_t maxBytes, uint64_t* size, std::string* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot be read (") + std::strerror(errno) + ")";
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = S_ISDIR(info.st_mode) ? "is a folder, not a document" : "is not a regular file";
        ::close(fd);
        return -1;
    }
    if (uint64_t(info.st_size) > maxBytes) {
        *error = "has " + std::to_string(info.st_size) + " bytes, more than the " + std::to_string(maxBytes) +
                 " a document may have (--max-document-bytes)";
        ::close(fd);
        return -1;
    }
    *size = uint64_t(info.st_size);
    return fd;
}

// Reads up to `n` bytes, again after an interruption. The count, or -1.
ssize_t ReadSome(int fd, char* buffer, size_t n)
{
    for (;;) {
        ssize_t got = ::read(fd, buffer, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}
}  // namespace

bool ReadBoundedFile(const std::string& path, uint64_t maxBytes, std::string* data, std::string* error)
{
    uint64_t size = 0;
    int fd = OpenBoundedFile(path, maxBytes, &size, error);
    if (fd < 0) return false;
    data->clear();
    data->reserve(size_t(size));
    char buffer[65536];
    // The file may change while it is read: never past the cap, whatever its size said.
    for (;;) {
        ssize_t got = ReadSome(fd, buffer, sizeof buffer);
        if (got <= 0) {
            ::close(fd);
            if (got < 0) *error = std::string("cannot be read (") + std::strerror(errno) + ")";
            return got == 0;
        }
        if (data->size() + size_t(got) > maxBytes) {
            ::close(fd);
            *error = "grew past the " + std::to_string(maxBytes) + " bytes a document may have";
            return false;
        }
        data->append(buffer, size_t(got));
    }
}

// The browser's services handed to the plug-in.
struct BrowserCallbacks {
    static HeadlessBrowser::Instance* Find(NPP npp)
    {
        if (gBrowser == nullptr) return nullptr;
        for (auto& instance : gBrowser->instances_)
            if (&instance->npp == npp) return instance.get();
        return nullptr;
    }

    static NPError GetURL(NPP, const char* url, const char* target)
    {
        Log("url", std::string(url != nullptr ? url : "") + " -> " + (target != nullptr ? target : ""));
        return NPERR_NO_ERROR;
    }
    static void Status(NPP, const char* message) { Log("status", message != nullptr ? message : ""); }
    static const char* UserAgent(NPP)
    {
        return gBrowser != nullptr ? gBrowser->options_.userAgent.c_str() : "Mozilla/5.0 ZelvaneHeadless/1.0";
    }
    static void* MemAlloc(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
    static void MemFree(void* p) { std::free(p); }
    static NPError GetValue(NPP, NPNVariable variable, void* value)
    {
        if (value == nullptr) return NPERR_INVALID_PARAM;
        switch (variable) {
        case NPNVsupportsCocoaBool:
        case NPNVsupportsCoreGraphicsBool: *static_cast<NPBool*>(value) = 1; return NPERR_NO_ERROR;
        case NPNVWindowNPObject:
            if (gBrowser == nullptr || gBrowser->window_ == nullptr) return NPERR_GENERIC_ERROR;
            *static_cast<NPObject**>(value) = script_runtime::Retain(gBrowser->window_);
            return NPERR_NO_ERROR;
        case NPNVjavascriptEnabledBool: *static_cast<NPBool*>(value) = 1; return NPERR_NO_ERROR;
        case NPNVzvHostServices:
            *static_cast<NPZvHostServices**>(value) = gBrowser != nullptr ? &gBrowser->services_ : nullptr;
            return NPERR_NO_ERROR;
        default: return NPERR_GENERIC_ERROR;
        }
    }
    static NPError SetValue(NPP npp, NPPVariable variable, void* value)
    {
        HeadlessBrowser::Instance* instance = Find(npp);
        if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
        auto v = reinterpret_cast<intptr_t>(value);
        if (variable == NPPVpluginEventModel) {
            instance->cocoa = v == NPEventModelCocoa;
            return instance->cocoa ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
        }
        if (variable == NPPVpluginDrawingModel) {
            instance->coreGraphics = v == NPDrawingModelCoreGraphics;
            return instance->coreGraphics ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
        }
        return NPERR_GENERIC_ERROR;
    }
    static void InvalidateRect(NPP npp, NPRect*)
    {
        if (HeadlessBrowser::Instance* instance = Find(npp)) instance->dirty = true;
    }
    static void ForceRedraw(NPP)
    {
        if (gBrowser != nullptr) gBrowser->DeliverDraws();
    }
    static uint32_t ScheduleTimer(NPP npp, uint32_t interval, NPBool repeat, void (*func)(NPP, uint32_t))
    {
        if (gBrowser == nullptr || func == nullptr) return 0;
        uint32_t id = gBrowser->nextTimer_++;
        gBrowser->timers_.push_back({npp, id, interval, repeat != 0, gBrowser->clock_, func});
        return id;
    }
    static void UnscheduleTimer(NPP npp, uint32_t id)
    {
        if (gBrowser == nullptr) return;
        auto& timers = gBrowser->timers_;
        timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const auto& t) { return t.npp == npp && t.id == id; }),
                     timers.end());
    }
    static uint64_t Microseconds() { return gBrowser != nullptr ? gBrowser->clock_ : 0; }
};

HeadlessBrowser::HeadlessBrowser(BrowserOptions options) : options_(std::move(options)) {}

HeadlessBrowser::~HeadlessBrowser() { Close(); }

bool HeadlessBrowser::Load(std::string* error)
{
    gBrowser = this;
    // Unloaded at Close as a browser unloads a plug-in between uses: the plug-in gives back its
    // process-wide state at NP_Shutdown, and a second load starts from a fresh copy.
    library_ = dlopen(options_.pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        *error = std::string("cannot load the plug-in: ") + dlerror();
        return false;
    }
    auto initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(library_, "NP_Initialize"));
    auto entryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(library_, "NP_GetEntryPoints"));
    if (initialize == nullptr || entryPoints == nullptr || dlsym(library_, "NP_Shutdown") == nullptr) {
        *error = "the library is not a plug-in (NP_Initialize, NP_GetEntryPoints or NP_Shutdown missing)";
        return false;
    }
    functions_ = {};
    functions_.size = sizeof functions_;
    functions_.version = 27;
    functions_.geturl = BrowserCallbacks::GetURL;
    functions_.status = BrowserCallbacks::Status;
    functions_.uagent = BrowserCallbacks::UserAgent;
    functions_.memalloc = BrowserCallbacks::MemAlloc;
    functions_.memfree = BrowserCallbacks::MemFree;
    functions_.getvalue = BrowserCallbacks::GetValue;
    functions_.setvalue = BrowserCallbacks::SetValue;
    functions_.invalidaterect = BrowserCallbacks::InvalidateRect;
    functions_.forceredraw = BrowserCallbacks::ForceRedraw;
    functions_.scheduletimer = BrowserCallbacks::ScheduleTimer;
    functions_.unscheduletimer = BrowserCallbacks::UnscheduleTimer;
    script_runtime::Fill(&functions_);
    liveAtLoad_ = script_runtime::LiveObjects();
    badAtLoad_ = script_runtime::BadReleases();
    windowInfo_.language = options_.language;
    windowInfo_.userAgent = options_.userAgent;
    windowInfo_.open = [](const std::string& url, const std::string& target) {
        if (gBrowser != nullptr) gBrowser->ScriptLine("open", url + " -> " + target);
    };
    window_ = script_runtime::CreateWindowObject(&windowInfo_);
    services_ = {};
    services_.size = uint16_t(sizeof services_);
    services_.version = kZvHostServicesPopupVersion;
    services_.microseconds = BrowserCallbacks::Microseconds;
    services_.pollInput = PollInput;
    services_.answer = TakeAnswer;
    services_.popup = TakePopup;
    plugin_ = {};
    plugin_.size = sizeof plugin_;
    if (initialize(&functions_) != NPERR_NO_ERROR) {
        *error = "NP_Initialize failed";
        return false;
    }
    initialized_ = true;
    if (entryPoints(&plugin_) != NPERR_NO_ERROR || plugin_.newp == nullptr) {
        *error = "NP_GetEntryPoints failed";
        return false;
    }
    return true;
}

namespace {
double MsDepuis(std::chrono::steady_clock::time_point debut)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
}
}  // namespace

bool HeadlessBrowser::PlugInStageTimes(double* importMs, double* layoutMs) const
{
    using StageTimesFunc = void (*)(double*, double*);
    auto f = library_ != nullptr ? reinterpret_cast<StageTimesFunc>(dlsym(library_, "ZV_GetStageTimes")) : nullptr;
    if (f == nullptr) return false;
    f(importMs, layoutMs);
    return true;
}

bool HeadlessBrowser::Open(const Page& page, const std::string& pageFolder, std::string* error)
{
    const auto debut = std::chrono::steady_clock::now();
    if (!initialized_) {
        *error = "the plug-in is not loaded";
        return false;
    }
    // The elements stand one below the other, as blocks of a page do.
    int y = kMargin, width = 0;
    for (size_t i = 0; i < page.elements.size(); i++) {
        const PageElement& element = page.elements[i];
        int w = element.width > 0 ? element.width : 600;
        int h = element.height > 0 ? element.height : 400;
        const int pageWidth = std::max(width, w) + 2 * kMargin;
        if (uint64_t(pageWidth) * uint64_t(y + h + kMargin) > kMaxPagePixels) {
            Fail("element " + std::to_string(i + 1) + " (" + std::to_string(w) + " x " + std::to_string(h) +
                 ") left out: a page may ask for " + std::to_string(kMaxPagePixels) + " pixels in all");
            continue;
        }
        auto instance = std::make_unique<Instance>();
        instance->element = i;
        instance->x = kMargin;
        instance->y = y;
        instance->pixels.assign(size_t(w) * size_t(h), 0xFFFFFFFFu);
        instance->context = {instance->pixels.data(), w, h, w, 0xFFFFFFFFu};
        instance->window.x = instance->x;
        instance->window.y = instance->y;
        instance->window.width = uint32_t(w);
        instance->window.height = uint32_t(h);
        instance->window.clipRect = {uint16_t(instance->y), uint16_t(instance->x), uint16_t(instance->y + h),
                                     uint16_t(instance->x + w)};
        instance->window.type = NPWindowTypeDrawable;
        y += h + kMargin;
        width = std::max(width, w);
        instances_.push_back(std::move(instance));
    }
    pageWidth_ = width + 2 * kMargin;
    pageHeight_ = std::max(y, 2 * kMargin);

    for (auto& made : instances_) {
        Instance& instance = *made;
        const PageElement& element = page.elements[instance.element];
        std::vector<char*> names, values;
        for (const auto& [name, value] : element.arguments) {
            names.push_back(const_cast<char*>(name.c_str()));
            values.push_back(const_cast<char*>(value.c_str()));
        }
        uint16_t mode = page.elements.size() == 1 && page.title == element.source ? NP_FULL : NP_EMBED;
        NPError result = plugin_.newp(const_cast<char*>(kZvMimeType), &instance.npp, mode, int16_t(names.size()),
                                      names.data(), values.data(), nullptr);
        if (result != NPERR_NO_ERROR) {
            Fail("element " + std::to_string(instance.element + 1) + ": NPP_New failed with " + std::to_string(result));
            continue;
        }
        instance.created = true;
        plugin_.setwindow(&instance.npp, &instance.window);
    }
    RunPageScripts(page, pageFolder);
    for (auto& made : instances_) {
        Instance& instance = *made;
        const std::string& source = page.elements[instance.element].source;
        if (!instance.created || source.empty()) continue;
        std::string path = ResolveDocumentPath(source, pageFolder);
        std::string refusal;
        if (path.empty()) refusal = "names no local file";
        else if (!options_.allowFileAccess && !IsInsideFolder(path, pageFolder))
            refusal = "lies outside the page's folder (--allow-file-access lets a page read it)";
        StreamDocument(instance, path, path.empty() ? source : "file://" + path, refusal);
        DeliverDraws();
    }
    Run(options_.seconds);
    openMs_ += MsDepuis(debut);
    return true;
}

void HeadlessBrowser::Fail(const std::string& what)
{
    failures_.push_back(what);
    Log("browser", what);
}

void HeadlessBrowser::StreamDocument(Instance& instance, const std::string& path, const std::string& url,
                                     std::string refusal)
{
    uint64_t size = 0;
    int fd = -1;
    if (refusal.empty()) fd = OpenBoundedFile(path, options_.maxDocumentBytes, &size, &refusal);
    if (fd >= 0) Log("browser", "stream " + url + " (" + std::to_string(size) + " bytes)");

    NPStream stream = {};
    stream.url = url.c_str();
    stream.end = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
    uint16_t type = NP_NORMAL;
    if (plugin_.newstream(&instance.npp, const_cast<char*>(kZvMimeType), &stream, 0, &type) != NPERR_NO_ERROR) {
        if (fd >= 0) ::close(fd);
        Fail(url + ": the plug-in refused the stream");
        return;
    }
    // The file is read a chunk at a time, as it is handed on, and never past the size it had
    // when opened.
    NPReason reason = NPRES_DONE;
    constexpr size_t kLargestChunk = size_t(16) << 20;
    std::vector<char> buffer(std::clamp<size_t>(options_.chunkSize, 1, kLargestChunk));
    for (uint64_t at = 0; fd >= 0 && at < size && refusal.empty();) {
        ssize_t got = ReadSome(fd, buffer.data(), size_t(std::min<uint64_t>(buffer.size(), size - at)));
        if (got <= 0) {
            refusal = got < 0 ? std::string("cannot be read (") + std::strerror(errno) + ")" : "ended before its size";
            break;
        }
        for (size_t done = 0; done < size_t(got);) {
            int32_t ready = plugin_.writeready(&instance.npp, &stream);
            size_t n = std::min(size_t(got) - done, size_t(std::max<int32_t>(ready, 1)));
            int32_t taken = plugin_.write(&instance.npp, &stream, int32_t(at), int32_t(n), buffer.data() + done);
            if (taken <= 0) {
                refusal = "the plug-in stopped taking its data";
                break;
            }
            done += size_t(taken);
            at += uint64_t(taken);
        }
    }
    if (fd >= 0) ::close(fd);
    if (!refusal.empty()) reason = NPRES_NETWORK_ERR;
    // The plug-in answers the end of a complete stream with an error when it cannot load the
    // document (it has said why in its alert).
    NPError loaded = plugin_.destroystream(&instance.npp, &stream, reason);
    if (!refusal.empty()) Fail(url + " " + refusal);
    else if (loaded != NPERR_NO_ERROR) Fail(url + ": the plug-in could not load the document");
}

void HeadlessBrowser::DeliverDraws()
{
    for (auto& instance : instances_) {
        if (!instance->created || !instance->dirty) continue;
        instance->dirty = false;
        NPCocoaEvent event = {};
        event.type = NPCocoaEventDrawRect;
        event.version = 0;
        event.data.draw.context = &instance->context;
        event.data.draw.x = 0;
        event.data.draw.y = 0;
        event.data.draw.width = instance->window.width;
        event.data.draw.height = instance->window.height;
        plugin_.event(&instance->npp, &event);
    }
}

void HeadlessBrowser::FireTimers()
{
    // A timer may schedule or remove timers while it runs: the due ones are taken first.
    std::vector<Timer> due;
    for (Timer& timer : timers_)
        if (timer.due <= clock_) {
            due.push_back(timer);
            timer.due += uint64_t(std::max<uint32_t>(timer.interval, 1)) * 1000;
        }
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [&](const Timer& t) {
                                     return !t.repeat && std::any_of(due.begin(), due.end(),
                                                                     [&](const Timer& d) { return d.id == t.id; });
                                 }),
                  timers_.end());
    for (const Timer& timer : due) timer.func(timer.npp, timer.id);
    if (scripts_ != nullptr) scripts_->FireTimers(clock_);
}

namespace {
// The version after " AppleWebKit/" in a user agent, 0 when it says none.
long WebKitVersion(const std::string& agent)
{
    const size_t at = agent.find(" AppleWebKit/");
    return at == std::string::npos ? 0 : std::strtol(agent.c_str() + at + 13, nullptr, 10);
}

// A script file is written by hand: a megabyte is far more than one needs.
constexpr uint64_t kLargestScriptFile = uint64_t(1) << 20;
}  // namespace

void HeadlessBrowser::ScriptLine(const char* kind, const std::string& text)
{
    scriptLog_.push_back(std::string(kind) + " " + text);
    Log(kind, text);
}

void HeadlessBrowser::RunPageScripts(const Page& page, const std::string& pageFolder)
{
    if (page.scripts.empty()) return;
    // Each instance's object, in page order (null for one that could not be made). The early
    // WebKit browsers took it without a reference of their own, and gave none back.
    const long webkit = WebKitVersion(options_.userAgent);
    const bool owned = !(webkit >= 1 && webkit <= 419);
    std::vector<PageScriptEmbed> embeds;
    for (auto& made : instances_) {
        PageScriptEmbed embed;
        embed.id = page.elements[made->element].id;
        embed.npp = &made->npp;
        embed.owned = owned;
        NPObject* object = nullptr;
        if (made->created && plugin_.getvalue != nullptr &&
            plugin_.getvalue(&made->npp, NPPVpluginScriptableNPObject, &object) == NPERR_NO_ERROR)
            embed.object = object;
        embeds.push_back(embed);
    }
    PageScriptHost host;
    host.language = options_.language;
    host.userAgent = options_.userAgent;
    host.budgetSeconds = options_.scriptSeconds;
    host.log = [this](const char* kind, const std::string& text) { ScriptLine(kind, text); };
    scripts_ = std::make_unique<PageScripts>(std::move(host), std::move(embeds));
    scripts_->SetClock(clock_);
    for (const PageScript& script : page.scripts) {
        if (script.source.empty()) {
            scripts_->Run("page", script.text, script.line);
            continue;
        }
        const std::string path = ResolveDocumentPath(script.source, pageFolder);
        std::string text, error;
        if (path.empty()) error = "names no local file";
        else if (!options_.allowFileAccess && !IsInsideFolder(path, pageFolder))
            error = "lies outside the page's folder (--allow-file-access lets a page read it)";
        else ReadBoundedFile(path, kLargestScriptFile, &text, &error);
        if (!error.empty()) {
            ScriptLine("script", script.source + " " + error);
            continue;
        }
        scripts_->Run(script.source, text, 1);
    }
}

void HeadlessBrowser::Run(double seconds)
{
    // Invalidated areas are drawn once the time has run, as a browser paints the last state of
    // an area changed several times between its frames: nothing reads the page meanwhile, and
    // each draw copied the whole area (five copies of an 820 x 1,020 area a shot). A plug-in
    // that asks for its drawing at once (NPN_ForceRedraw) still gets it then.
    uint64_t end = clock_ + uint64_t(std::max(0.0, seconds) * 1e6);
    while (clock_ < end) {
        FireTimers();
        clock_ += kStepMicroseconds;
    }
    DeliverDraws();
}

void HeadlessBrowser::Close()
{
    if (library_ == nullptr) {
        gBrowser = gBrowser == this ? nullptr : gBrowser;
        return;
    }
    // The scripts give back the instances' objects before the instances go.
    scripts_.reset();
    for (auto& instance : instances_)
        if (instance->created) {
            NPSavedData* saved = nullptr;
            plugin_.destroy(&instance->npp, &saved);
            instance->created = false;
        }
    if (initialized_) {
        auto shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(library_, "NP_Shutdown"));
        if (shutdown != nullptr) shutdown();
        initialized_ = false;
    }
    timers_.clear();
    script_runtime::Release(window_);
    window_ = nullptr;
    // Every object made since the load must be gone once the plug-in has shut down.
    leakedObjects_ = script_runtime::LiveObjects() - std::min(liveAtLoad_, script_runtime::LiveObjects());
    badReleases_ = script_runtime::BadReleases() - badAtLoad_;
    if (leakedObjects_ > 0)
        Log("script", std::to_string(leakedObjects_) + " scripting object(s) still referenced at shutdown");
    if (badReleases_ > 0) Log("script", std::to_string(badReleases_) + " release(s) of objects that were not alive");
    dlclose(library_);
    library_ = nullptr;
    if (gBrowser == this) gBrowser = nullptr;
}

void HeadlessBrowser::PageRow(int y, uint32_t* row) const
{
    std::fill_n(row, size_t(pageWidth_), kPageColour);
    for (const auto& instance : instances_) {
        const int w = int(instance->window.width), h = int(instance->window.height);
        const int inside = y - instance->y;
        if (inside < 0 || inside >= h || instance->x >= pageWidth_) continue;
        std::copy_n(instance->pixels.data() + size_t(inside) * size_t(w), std::min(w, pageWidth_ - instance->x),
                    row + instance->x);
    }
}

std::vector<uint32_t> HeadlessBrowser::PagePixels() const
{
    std::vector<uint32_t> page(size_t(pageWidth_) * size_t(pageHeight_));
    for (int y = 0; y < pageHeight_; y++) PageRow(y, page.data() + size_t(y) * size_t(pageWidth_));
    return page;
}

// The first answer the script queued for a dialog of that kind; the plug-in asks when it shows
// the dialog, so an answer waits however long the dialog takes to come.
int32_t HeadlessBrowser::TakeAnswer(const char* kind, char* words, uint32_t size)
{
    if (gBrowser == nullptr || kind == nullptr || words == nullptr || size == 0) return 0;
    std::vector<ScriptEvent>& queued = gBrowser->answers_;
    for (auto it = queued.begin(); it != queued.end(); ++it) {
        if (it->kind != kind) continue;
        std::string text;
        for (const std::string& word : it->arguments) text += (text.empty() ? "" : " ") + word;
        if (text.size() >= size) {
            Log("dialog", std::string(kind) + ": the answer \"" + text + "\" is too long; cancelled");
            queued.erase(it);
            return 0;
        }
        std::memcpy(words, text.c_str(), text.size() + 1);
        Log("dialog", std::string(kind) + ": " + text);
        queued.erase(it);
        return 1;
    }
    Log("dialog", std::string(kind) + ": no answer queued; cancelled");
    return 0;
}

// The script's answer to a pop-up menu, logged with the menu's items; a menu without an answer
// queued is cancelled.
int32_t HeadlessBrowser::TakePopup(int32_t menuID, const char* const* items, const uint8_t* flags, uint32_t count,
                                   uint32_t opening)
{
    if (gBrowser == nullptr || (count > 0 && (items == nullptr || flags == nullptr))) return 0;
    std::vector<PopupItem> menu(count);
    for (uint32_t i = 0; i < count; i++) {
        menu[i].text = items[i] != nullptr ? items[i] : "";
        menu[i].checked = (flags[i] & kZvPopupItemChecked) != 0;
        menu[i].enabled = (flags[i] & kZvPopupItemDisabled) == 0;
    }
    const std::string head =
        "popup " + std::to_string(menuID) + " [" + PopupItemsText(menu) + "] at " + std::to_string(opening) + ": ";
    std::vector<ScriptEvent>& queued = gBrowser->answers_;
    auto it = std::find_if(queued.begin(), queued.end(), [](const ScriptEvent& e) { return e.kind == "popup"; });
    if (it == queued.end()) {
        Log("dialog", head + "no answer queued; cancelled");
        return 0;
    }
    std::string why;
    const uint32_t chosen = PopupChoice(it->arguments, menu, &why);
    queued.erase(it);
    Log("dialog", head + (chosen != 0 ? std::to_string(chosen) + " " + menu[chosen - 1].text : why));
    return int32_t(chosen);
}

namespace {
bool WritePNGFile(const std::string& path, bool coded, int width, int height, const std::vector<uint8_t>& bytes,
                  std::string* error)
{
    if (width <= 0 || height <= 0 || !coded) {
        *error = width <= 0 || height <= 0 ? "the page is empty" : "the page is too large for a picture";
        return false;
    }
    // The picture is written beside its name, under a hidden name locked while it is written,
    // and takes its name once whole: a run killed meanwhile, or a full disk, leaves the earlier
    // picture as it was, and the next picture written there removes what the killed run left.
    // It is not waited on to reach the disk: a picture is made again by running again.
    std::string partial;
    FILE* file = ToolboxOpenReplacement(path, &partial);
    if (file != nullptr) {
        const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (ToolboxFinishOutputReplacement(file, partial, path, whole)) return true;
    }
    *error = "cannot write " + path;
    return false;
}
}  // namespace

bool HeadlessBrowser::WritePagePNG(const std::string& path, std::string* error) const
{
    // The page's rows are put together one at a time, in two rows that take turns, as the coder
    // asks for them: the whole page would be megabytes written once, only to be read once.
    std::vector<uint8_t> bytes;
    bool coded = false;
    if (pageWidth_ > 0 && pageHeight_ > 0) {
        std::vector<uint32_t> rows(2 * size_t(pageWidth_));
        coded = EncodePagePNGRows(
            [&](int y) {
                uint32_t* row = rows.data() + size_t(y & 1) * size_t(pageWidth_);
                PageRow(y, row);
                return row;
            },
            pageWidth_, pageHeight_, &bytes);
    }
    return WritePNGFile(path, coded, pageWidth_, pageHeight_, bytes, error);
}

bool WritePNG(const std::string& path, const uint32_t* pixels, int width, int height, std::string* error)
{
    std::vector<uint8_t> bytes;
    const bool coded = width > 0 && height > 0 && EncodePagePNG(pixels, width, height, &bytes);
    return WritePNGFile(path, coded, width, height, bytes, error);
}
