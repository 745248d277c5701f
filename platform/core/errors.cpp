// Alerts and traces.
#include "platform/core/errors.h"

#include "toolbox/alerts.h"
#include "toolbox/threads.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

int16_t IsPlugTrace = 0;
uint8_t FichierTropRecent = 0;

namespace {
constexpr short kAlertMessages = 300;
constexpr int kWarningNewerVersion = 261;

std::mutex gQueueLock;
std::deque<std::string> gQueued;

std::string FormatV(const char* format, va_list args)
{
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Covers a format failure as well as an empty result. Otherwise "abc" measures 3, is written
    // into 4 bytes with its terminator, and is cut back to 3.
    if (needed <= 0) return std::string();
    std::string text(size_t(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(needed));
    return text;
}

// Makes a length-prefixed string, cut to 255 characters.
void ToPascal(const std::string& text, Str255 out)
{
    size_t n = text.size() < 255 ? text.size() : 255;
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
}

short ShowAlert(const std::string& message)
{
    PlugTrace("Collapse : %s", message.c_str());
    Str255 text;
    ToPascal(message, text);
    ParamText(text, nullptr, nullptr, nullptr);
    return Alert(kAlertMessages, nullptr);
}
}  // namespace

// Takes one message at a time, oldest first, and returns when the queue is empty; on another
// thread it leaves the queue as it is.
void FlushCollapseQueue()
{
    if (!ToolboxIsMainThread()) return;
    for (;;) {
        std::string message;
        {
            std::lock_guard<std::mutex> guard(gQueueLock);
            if (gQueued.empty()) return;
            message = std::move(gQueued.front());
            gQueued.pop_front();
        }
        // Shown after the guard's scope has ended: gQueueLock is not recursive, and other threads
        // can queue messages while the alert waits.
        ShowAlert(message);
    }
}

short Collapse(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message = FormatV(format, args);
    va_end(args);
    if (!ToolboxIsMainThread()) {
        std::lock_guard<std::mutex> guard(gQueueLock);
        gQueued.push_back(std::move(message));
        // The 1 returned here is fixed, not an item the user chose.
        return 1;
    }
    // Older queued messages are shown first, so alerts keep the order of their reports.
    FlushCollapseQueue();
    return ShowAlert(message);
}

void BigBadError(const char* source, int code) { Collapse("BIG_BAD_ERROR %s %d", source, code); }

void Avertissement(long, long, const char* format, ...)
{
    if (!IsPlugTrace) return;
    char text[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PlugTrace("-- AVERTISSEMENT -- %s", text);
}

void PlugTrace(const char* format, ...)
{
    if (!IsPlugTrace) return;
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    Str255 message;
    ToPascal(text, message);
    DebugStr(message);
}

void AvertissementVrac(int code)
{
    PlugTrace("-- AVERTISSEMENT %d --", code);
    if (code == kWarningNewerVersion) FichierTropRecent = 1;
}

void ErreurGrave(const char* message)
{
    // The text goes through "%s" so that a percent sign in it is shown and not read as a format.
    Collapse("%s", message != nullptr && message[0] != 0 ? message : "A fatal error stopped the operation.");
}

namespace {
std::mutex gFatalLock;
std::string gFatalCause;

// The words of the fatal codes the layers give, worded as the cause of a failed operation.
std::string FatalCodeWords(int code)
{
    switch (code) {
    case 331:
        return "the score file is damaged (its check block does not match)";
    case 405:
        return "no memory for the zeros that fill a temporary file";
    case 443:
        return "it is not a score file of this system";
    default:
        return "fatal error " + std::to_string(code);
    }
}
}  // namespace

void ErreurGraveVrac(int code)
{
    // The words are built and traced before the lock is taken, so it covers only the store. A
    // later code replaces an earlier one.
    std::string words = FatalCodeWords(code);
    PlugTrace("-- FATAL %d -- %s", code, words.c_str());
    std::lock_guard<std::mutex> guard(gFatalLock);
    gFatalCause = std::move(words);
}

std::string DerniereErreurGrave()
{
    std::lock_guard<std::mutex> guard(gFatalLock);
    // The copy is made under the lock, so another thread's change cannot disturb the caller's
    // string.
    return gFatalCause;
}

void OublieErreurGrave()
{
    std::lock_guard<std::mutex> guard(gFatalLock);
    gFatalCause.clear();
}

void InformationDebrayableVrac(int code) { PlugTrace("-- INFORMATION %d --", code); }
