// Playing an event script on the browser's clock. A button going down, a move and a key are
// events sent to an instance; the buttons, the mouse point and the keys held are also the
// services record's fields, which the plug-in polls (it never gets the release or the modifiers
// as events). A plug-in waiting in a loop of its own polls with its clock running ahead of the
// browser's: the script's changes of state that are due by then (a move, the release, a key let
// go) are played at that poll, so the loop ends as it would under a user's hand.
#include "browser/browser.h"
#include "browser/browser_instance.h"

#include <algorithm>
#include <cstdio>

namespace {
HeadlessBrowser* gRunning = nullptr;
constexpr uint64_t kStepMicroseconds = 10000;  // as the page's run: 1/100 s
constexpr uint64_t kTickMicroseconds = 1000000 / 60;

bool ChangesStateOnly(ScriptVerb verb)
{
    return verb == ScriptVerb::Move || verb == ScriptVerb::Up || verb == ScriptVerb::Hold ||
           verb == ScriptVerb::Release || verb == ScriptVerb::Answer;
}

void SetKey(uint32_t keyMap[4], int code, bool down)
{
    if (code < 0 || code > 127) return;
    const uint32_t bit = uint32_t(1) << (code % 32);
    keyMap[code / 32] = down ? keyMap[code / 32] | bit : keyMap[code / 32] & ~bit;
}
}  // namespace

void HeadlessBrowser::LogEvent(uint64_t at, const std::string& what)
{
    if (options_.log) std::fprintf(stderr, "[event] %.3f %s\n", double(at) / 1e6, what.c_str());
}

HeadlessBrowser::Instance* HeadlessBrowser::InstanceAt(int x, int y)
{
    for (auto& instance : instances_)
        if (instance->created && x >= instance->x && y >= instance->y && x < instance->x + int(instance->window.width) &&
            y < instance->y + int(instance->window.height))
            return instance.get();
    return nullptr;
}

void HeadlessBrowser::SendMouse(Instance& instance, int32_t type, int secondary)
{
    NPCocoaEvent event = {};
    event.type = type;
    event.data.mouse.pluginX = double(services_.mouseX - instance.x);
    event.data.mouse.pluginY = double(services_.mouseY - instance.y);
    event.data.mouse.buttonNumber = secondary;
    event.data.mouse.clickCount = type == NPCocoaEventMouseDown || type == NPCocoaEventMouseUp ? 1 : 0;
    plugin_.event(&instance.npp, &event);
}

void HeadlessBrowser::ReleaseButtons(uint64_t at)
{
    clickHeld_ = false;
    if (services_.buttons == 0) return;
    services_.buttons = 0;
    LogEvent(at, "buttons up");
}

void HeadlessBrowser::PollInput(uint64_t programMicroseconds)
{
    if (gRunning != nullptr) gRunning->PlayStateChangesUntil(programMicroseconds);
}

// The changes of state due by `microseconds`, in the script's order: the first line that must
// be sent as an event ends them (it waits for the browser's clock).
void HeadlessBrowser::PlayStateChangesUntil(uint64_t microseconds)
{
    if (script_ == nullptr) return;
    if (clickHeld_ && clickUpAt_ <= microseconds) ReleaseButtons(clickUpAt_);
    for (size_t i = nextEvent_; i < script_->events.size(); i++) {
        const ScriptEvent& event = script_->events[i];
        if (scriptStart_ + event.microseconds > microseconds || clickHeld_) return;
        if (played_[i]) continue;
        if (!ChangesStateOnly(event.verb)) return;
        played_[i] = true;
        switch (event.verb) {
        case ScriptVerb::Move:
            services_.mouseX = event.x;
            services_.mouseY = event.y;
            break;
        case ScriptVerb::Up: services_.buttons = 0; break;
        case ScriptVerb::Hold: SetKey(services_.keyMap, event.keyCode, true); break;
        case ScriptVerb::Release: SetKey(services_.keyMap, event.keyCode, false); break;
        case ScriptVerb::Answer: answers_.push_back(event); break;
        default: break;
        }
        LogEvent(std::max(scriptStart_ + event.microseconds, clock_), event.text + " (polled)");
    }
}

void HeadlessBrowser::AdvanceTo(uint64_t microseconds)
{
    while (clock_ < microseconds) {
        FireTimers();
        DeliverDraws();
        clock_ = std::min(clock_ + kStepMicroseconds, microseconds);
    }
    if (clickHeld_ && clickUpAt_ <= clock_) ReleaseButtons(clickUpAt_);
}

void HeadlessBrowser::PlayEvent(const ScriptEvent& event, std::string* error)
{
    std::string where;
    auto target = [&](Instance* instance) {
        where = instance != nullptr ? " -> instance " + std::to_string(instance->element + 1) : " -> no instance there";
    };
    switch (event.verb) {
    case ScriptVerb::Down:
    case ScriptVerb::Click: {
        services_.mouseX = event.x;
        services_.mouseY = event.y;
        Instance* instance = InstanceAt(event.x, event.y);
        target(instance);
        LogEvent(clock_, event.text + where);
        services_.buttons = event.secondary ? 2u : 1u;
        mouseInstance_ = instance;
        if (event.verb == ScriptVerb::Click) {
            clickHeld_ = true;
            clickUpAt_ = clock_ + uint64_t(event.ticks) * kTickMicroseconds;
        }
        if (instance != nullptr) {
            keyInstance_ = instance;
            SendMouse(*instance, NPCocoaEventMouseDown, event.secondary ? 1 : 0);
        }
        if (event.verb == ScriptVerb::Click) {
            // Held for its ticks on the clock (the plug-in's idle work sees the button down),
            // unless a loop of the plug-in's own has already seen it come up.
            if (clickHeld_) AdvanceTo(clickUpAt_);
            if (instance != nullptr) SendMouse(*instance, NPCocoaEventMouseUp, event.secondary ? 1 : 0);
        }
        return;
    }
    case ScriptVerb::Move: {
        services_.mouseX = event.x;
        services_.mouseY = event.y;
        Instance* instance = services_.buttons != 0 && mouseInstance_ != nullptr ? mouseInstance_ : InstanceAt(event.x, event.y);
        target(instance);
        LogEvent(clock_, event.text + where);
        if (instance != nullptr)
            SendMouse(*instance, services_.buttons != 0 ? NPCocoaEventMouseDragged : NPCocoaEventMouseMoved, 0);
        return;
    }
    case ScriptVerb::Up: {
        LogEvent(clock_, event.text);
        const bool secondary = (services_.buttons & 2) != 0;
        services_.buttons = 0;
        if (mouseInstance_ != nullptr) SendMouse(*mouseInstance_, NPCocoaEventMouseUp, secondary ? 1 : 0);
        mouseInstance_ = nullptr;
        return;
    }
    case ScriptVerb::Key: {
        Instance* instance = keyInstance_;
        if (instance == nullptr)
            for (auto& made : instances_)
                if (made->created) {
                    instance = made.get();
                    break;
                }
        target(instance);
        LogEvent(clock_, event.text + where);
        if (instance == nullptr) return;
        // Held while its event is handled, as a real key is.
        const bool wasHeld = (services_.keyMap[event.keyCode / 32] >> (event.keyCode % 32) & 1) != 0;
        SetKey(services_.keyMap, event.keyCode, true);
        NPCocoaEvent key = {};
        key.type = NPCocoaEventKeyDown;
        key.data.key.characters = event.characters.c_str();
        key.data.key.charactersIgnoringModifiers = event.characters.c_str();
        key.data.key.keyCode = uint16_t(event.keyCode);
        plugin_.event(&instance->npp, &key);
        if (!wasHeld) SetKey(services_.keyMap, event.keyCode, false);
        return;
    }
    case ScriptVerb::Hold:
    case ScriptVerb::Release:
        SetKey(services_.keyMap, event.keyCode, event.verb == ScriptVerb::Hold);
        LogEvent(clock_, event.text);
        return;
    case ScriptVerb::Shot: {
        DeliverDraws();
        std::string why;
        if (WritePagePNG(event.file, &why)) LogEvent(clock_, event.text + " written");
        else {
            LogEvent(clock_, event.text + ": " + why);
            if (error->empty()) *error = "line " + std::to_string(event.line) + ": " + why;
        }
        return;
    }
    case ScriptVerb::Answer:
        answers_.push_back(event);
        LogEvent(clock_, event.text + " queued");
        return;
    }
}

bool HeadlessBrowser::RunEvents(const EventScript& script, double seconds, std::string* error)
{
    error->clear();
    script_ = &script;
    played_.assign(script.events.size(), false);
    nextEvent_ = 0;
    gRunning = this;
    const bool bounded = seconds >= 0;
    const uint64_t start = clock_;
    scriptStart_ = start;
    const uint64_t end = bounded ? start + uint64_t(seconds * 1e6) : 0;
    for (; nextEvent_ < script.events.size(); nextEvent_++) {
        const ScriptEvent& event = script.events[nextEvent_];
        const uint64_t due = start + event.microseconds;
        if (bounded && due > end) {
            LogEvent(due, event.text + " (after the run's end: not played)");
            continue;
        }
        AdvanceTo(due);
        if (played_[nextEvent_]) continue;
        played_[nextEvent_] = true;
        PlayEvent(event, error);
    }
    if (bounded) AdvanceTo(end);
    if (clickHeld_) ReleaseButtons(clock_);
    DeliverDraws();
    gRunning = nullptr;
    script_ = nullptr;
    return error->empty();
}
