// Records the main thread's identity once, at load time.
#include "toolbox/threads.h"

#include <atomic>
#include <thread>

namespace {
std::thread::id& MainThreadId()
{
    static std::thread::id id = std::this_thread::get_id();
    return id;
}
// Touch the identity while the loading thread runs the static initialisers.
const bool kMainThreadSeen = (MainThreadId(), true);
}  // namespace

void ToolboxSetMainThread() { MainThreadId() = std::this_thread::get_id(); }

bool ToolboxIsMainThread() { return std::this_thread::get_id() == MainThreadId(); }
