// The toolbox's process-wide state given back at shutdown, so that a program unloaded between
// uses leaves nothing behind.
#include "toolbox/process_state.h"

#include "toolbox/graphics/font_faces.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text_runs.h"
#include "toolbox/resources.h"
#include "toolbox/sound/sound_sinks.h"

#include <algorithm>
#include <cairo.h>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <vector>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {
std::mutex gHandlersLock;
bool gReleaseAtShutdown = false;
std::vector<void (*)()> gHandlersWaiting;   // run by ToolboxReleaseProcessState
std::vector<void (*)()> gHandlersAtExit;    // given to the C library's exit

// Loads the library holding a function once more, never to be unloaded; a function linked into
// the program itself leaves it as it is.
void KeepLoaded(void* function)
{
    if (function == nullptr) return;
    Dl_info info;
    if (dladdr(function, &info) == 0 || info.dli_fname == nullptr) return;
    if (void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
}
}  // namespace

void ToolboxKeepLibrariesLoaded()
{
    KeepLoaded(reinterpret_cast<void*>(&cairo_create));
    KeepLoaded(reinterpret_cast<void*>(&FcInit));
    KeepLoaded(reinterpret_cast<void*>(&FT_Init_FreeType));
    // The sound library keeps its parsed configuration for the process, like the drawing ones.
    if (void* alsa = AlsaLibraryFunction()) KeepLoaded(alsa);
}

void ToolboxReleaseProcessState()
{
    // Text first: its options and faces are looked up through the registry.
    ZReleaseTextRunState();
    ZReleaseFontRegistry();
    QDReleaseMainDevice();
    ToolboxReleaseResources();
    // Last registered, first run; a handler may register again while it runs.
    std::vector<void (*)()> handlers;
    {
        std::lock_guard<std::mutex> guard(gHandlersLock);
        handlers.swap(gHandlersWaiting);
    }
    for (auto h = handlers.rbegin(); h != handlers.rend(); ++h) (*h)();
}

void ToolboxReleaseAtShutdown()
{
    std::lock_guard<std::mutex> guard(gHandlersLock);
    gReleaseAtShutdown = true;
}

void ToolboxAtExit(void (*handler)())
{
    if (handler == nullptr) return;
    std::lock_guard<std::mutex> guard(gHandlersLock);
    std::vector<void (*)()>& list = gReleaseAtShutdown ? gHandlersWaiting : gHandlersAtExit;
    if (std::find(list.begin(), list.end(), handler) != list.end()) return;
    list.push_back(handler);
    if (!gReleaseAtShutdown) std::atexit(handler);
}
