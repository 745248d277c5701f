// Fuzz target for the font equivalence file: the input is the file's text; the table it builds
// is then asked for a few names, and the choice of a family made for them.
#include "platform/graphics/fonts.h"
#include "registration/layer_hooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    FontEQProcessPreferenceFile(text.c_str());
    for (int i = 0; i < nbFNEq; i++) {
        const FontEQEntry& e = reinterpret_cast<const FontEQEntry*>(*tabFNEq)[i];
        if (strnlen(e.name, sizeof e.name) == sizeof e.name) std::abort();
        if (strnlen(e.replacement, sizeof e.replacement) == sizeof e.replacement) std::abort();
        char chosen[256];
        short family = 0;
        GetClosestIDFontFromName(e.name, &family, chosen);
        if (strnlen(chosen, sizeof chosen) == sizeof chosen) std::abort();
    }
    char out[256] = "";
    FontEQName("Default", out);
    FontEQProcessPreferenceFile("");
    return 0;
}
