// Alert records and the debugger output.
#include "toolbox/alerts.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {
// Keeps the alert texts, the answering handler, the echo switches and the optional records in one
// shared state guarded by a mutex. ParamText stores the texts, and Alert copies them into a
// record, then echoes and answers it after releasing the lock. DebugStr follows the same pattern
// for debugger lines.
struct AlertState {
    std::mutex lock;
    std::string params[4];
    std::vector<AlertRecord> recorded;
    std::vector<std::string> debugOutput;
    AlertAnswerProc handler = nullptr;
    bool echo = true;
    bool debugEcho = true;
    bool recording = false;
};

// Built on first use, so it is ready even for calls made during static initialisation.
AlertState& State()
{
    static AlertState state;
    return state;
}

// The caller must hold the lock. At the limit the oldest entry goes first, so with 1024 entries
// the next one replaces entry 0 and the size stays at 1024.
template <typename T>
void Keep(std::vector<T>& record, T item)
{
    if (record.size() >= kToolboxRecordLimit) record.erase(record.begin());
    record.push_back(std::move(item));
}

// The first byte holds the length, so a text has at most 255 characters and needs no closing zero.
// Null gives an empty text.
std::string FromPascal(ConstStringPtr p)
{
    if (p == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}
}  // namespace

void ParamText(ConstStringPtr p0, ConstStringPtr p1, ConstStringPtr p2, ConstStringPtr p3)
{
    AlertState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.params[0] = FromPascal(p0);
    s.params[1] = FromPascal(p1);
    s.params[2] = FromPascal(p2);
    s.params[3] = FromPascal(p3);
}

short Alert(short alertID, void* /*filterProc*/)
{
    AlertState& s = State();
    AlertRecord record;
    AlertAnswerProc handler;
    bool echo;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        record.alertID = alertID;
        for (int i = 0; i < 4; i++) record.params[i] = s.params[i];
        if (s.recording) Keep(s.recorded, record);
        // The handler is copied and called outside the lock. The mutex is not recursive, so a
        // handler that calls ParamText or Alert would otherwise block itself.
        handler = s.handler;
        echo = s.echo;
    }
    if (echo) std::fprintf(stderr, "alert %d: %s\n", alertID, record.params[0].c_str());
    return handler != nullptr ? handler(record) : 1;
}

void DebugStr(ConstStringPtr message)
{
    AlertState& s = State();
    std::string text = FromPascal(message);
    bool echo;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.recording) Keep(s.debugOutput, text);
        echo = s.debugEcho;
    }
    if (echo) std::fprintf(stderr, "%s\n", text.c_str());
}

void ToolboxSetAlertHandler(AlertAnswerProc handler)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().handler = handler;
}

void ToolboxSetAlertEcho(bool echo)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().echo = echo;
}

void ToolboxSetRecording(bool on)
{
    AlertState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.recording = on;
    if (!on) {
        // Give the memory back too, so that a process that recorded once holds nothing after.
        std::vector<AlertRecord>().swap(s.recorded);
        std::vector<std::string>().swap(s.debugOutput);
    }
}

void ToolboxSetDebugEcho(bool echo)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().debugEcho = echo;
}

// Returns a copy taken under the lock, so the caller can read it while other threads go on
// recording.
std::vector<AlertRecord> ToolboxRecordedAlerts()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().recorded;
}

void ToolboxClearRecordedAlerts()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().recorded.clear();
}

std::vector<std::string> ToolboxRecordedDebugOutput()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().debugOutput;
}

void ToolboxClearRecordedDebugOutput()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().debugOutput.clear();
}
