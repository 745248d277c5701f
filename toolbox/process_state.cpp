// The toolbox's process-wide state given back at shutdown, so that a program unloaded between
// uses leaves nothing behind.
#include "toolbox/process_state.h"

#include "toolbox/graphics/font_faces.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/text_runs.h"
#include "toolbox/resources.h"
#include "toolbox/sound/sound_sinks.h"

#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {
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
}
