// Documents from outside streamed into an instance as a page would send them: the first byte
// chooses the document's extension (and so its reader), the second the chunk size and whether
// the stream announces its length; the rest is the document. Each input makes an instance, streams
// the document, draws the instance and destroys it; the plug-in is started once. The window is
// given once the stream has ended: with a window, every write redraws the progress title, which
// held a run to a dozen inputs a second; the one draw at the end draws what was read.
#include "host/entry/entry_points.h"
#include "npapi/npapi.h"
#include "tests/host/quiet_browser.h"
#include "toolbox/alerts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kExtensions[] = {"mus", "xml", "mxl", "xmz", "abc", "zva", "zvt", "txt"};

NPNetscapeFuncs gFunctions;
NPPluginFuncs gPlugin;

bool Start()
{
    setenv("ZELVANE_HOME", ZV_BUNDLE_DIR, 1);
    ToolboxSetAlertEcho(false);  // every document that does not load is reported by an alert
    gFunctions = QuietBrowserFunctions();
    gPlugin.size = sizeof gPlugin;
    return NP_Initialize(&gFunctions) == NPERR_NO_ERROR && NP_GetEntryPoints(&gPlugin) == NPERR_NO_ERROR;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = Start();
    if (!started || size < 2) return 0;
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
    if (gPlugin.newp(const_cast<char*>(kZvMimeType), &npp, NP_EMBED, 2, names, values, nullptr) != NPERR_NO_ERROR)
        return 0;
    // A small window: the draw's cost is its pixels' (the offscreen is made, erased and copied out
    // whole), while the drawing code it runs is the same at any size.
    const int width = 96, height = 72;
    static std::vector<uint32_t> pixels(size_t(width) * height);
    NPZvDrawContext context = {pixels.data(), width, height, width, 0xFF000000u};
    NPWindow window = {};
    window.width = width;
    window.height = height;
    window.clipRect = {0, 0, uint16_t(height), uint16_t(width)};

    QuietStream(gPlugin, &npp, name.c_str(), data, size, chunk, announce);
    gPlugin.setwindow(&npp, &window);
    QuietDraw(gPlugin, &npp, &context);
    NPSavedData* saved = nullptr;
    gPlugin.destroy(&npp, &saved);
    if (npp.pdata != nullptr) __builtin_trap();
    return 0;
}
