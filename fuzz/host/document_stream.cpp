// Documents from outside streamed into an instance as a page would send them: the first byte
// chooses the document's extension (and so its reader), the second the chunk size and whether
// the stream announces its length; the rest is the document. Each input makes an instance, streams
// the document, draws the instance and destroys it; the plug-in is started once. The window is
// given once the stream has ended: with a window, every write redraws the progress title, which
// held a run to a dozen inputs a second; the one draw at the end draws what was read.
#include "fuzz/host/fuzzed_plugin.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
const char* const kExtensions[] = {"mus", "xml", "mxl", "xmz", "abc", "zva", "zvt", "txt"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NPPluginFuncs* plugin = FuzzedPlugin();
    if (plugin == nullptr || size < 2) return 0;
    std::string name = std::string("document.") + kExtensions[data[0] % 8];
    size_t chunk = 64 + size_t(data[1] & 0x7F) * 61;
    bool announce = (data[1] & 0x80) == 0;
    data += 2;
    size -= 2;

    NPP_t npp = {};
    char srcName[] = "SRC";
    char pageName[] = "PAGE";
    char pageValue[] = "on";
    char* names[] = {srcName, pageName};
    char* values[] = {name.data(), pageValue};
    if (plugin->newp(const_cast<char*>(kZvMimeType), &npp, NP_EMBED, 2, names, values, nullptr) != NPERR_NO_ERROR)
        return 0;
    // A small window: the draw's cost is its pixels' (the offscreen is made, erased and copied out
    // whole), while the drawing code it runs is the same at any size.
    static FuzzedWindow shown(96, 72);

    QuietStream(*plugin, &npp, name.c_str(), data, size, chunk, announce);
    plugin->setwindow(&npp, &shown.window);
    QuietDraw(*plugin, &npp, &shown.context);
    NPSavedData* saved = nullptr;
    plugin->destroy(&npp, &saved);
    if (npp.pdata != nullptr) __builtin_trap();
    return 0;
}
