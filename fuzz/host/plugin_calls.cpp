// Sequences of plug-in calls as a careless or hostile browser could make them, on two instance
// slots: instances made (with a document name or none, embedded or full page) and destroyed at
// any point, windows of any size up to 2,048 pixels a side (none, empty, with a clip rectangle
// upside down), streams begun, written in pieces of the input, ended done or aborted and left
// open when their instance goes, prints of either kind, draw and mouse events, and the timer
// ticks a browser gives. Every instance left is destroyed at the end; a destroyed one must keep
// neither its private data nor a timer.
#include "fuzz/host/fuzzed_plugin.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const char* const kDocuments[] = {"score.abc", "score.xml", "score.mxl", "score.mus", "score.xmz", "score.zva", "score", ""};

using Input = FuzzedBytes;

struct Slot {
    NPP_t npp = {};
    bool alive = false;
    NPWindow window = {};
    bool hasWindow = false;
    NPStream stream = {};
    std::string url;
    bool streaming = false;
    uint32_t written = 0;
};

void New(const NPPluginFuncs& plugin, Slot& slot, Input& in)
{
    uint8_t how = in.Byte();
    std::string source = kDocuments[how & 7];
    std::vector<std::string> names = {"SRC"}, values = {source};
    if (how & 0x08) names.push_back("AUTOPLAY"), values.push_back("TRUE");
    if (how & 0x10) names.push_back("PAGE"), values.push_back("ON");
    if (how & 0x20) names.push_back("NUMPAGE"), values.push_back(std::to_string(in.Byte()));
    // Without the icon bar, whose shadowed icons take most of a redraw's time.
    if (how & 0x80) names.push_back("MENU"), values.push_back("OFF");
    std::vector<char*> argn, argv;
    for (size_t i = 0; i < names.size(); i++) {
        argn.push_back(names[i].data());
        argv.push_back(values[i].data());
    }
    slot = Slot();
    uint16_t mode = (how & 0x40) ? NP_FULL : NP_EMBED;
    slot.alive = plugin.newp(const_cast<char*>(kZvMimeType), &slot.npp, mode, int16_t(argn.size()), argn.data(),
                             argv.data(), nullptr) == NPERR_NO_ERROR;
}

void SetWindow(const NPPluginFuncs& plugin, Slot& slot, Input& in)
{
    uint8_t how = in.Byte();
    if (how & 1) {  // the browser takes the window away
        plugin.setwindow(&slot.npp, nullptr);
        slot.hasWindow = false;
        return;
    }
    NPWindow& w = slot.window;
    w = {};
    w.width = in.Word() % 2049;
    w.height = in.Word() % 2049;
    w.x = int32_t(in.Byte()) - 16;
    w.y = int32_t(in.Byte()) - 16;
    w.type = NPWindowTypeDrawable;
    if (how & 2) w.clipRect = {uint16_t(in.Word() % 2049), uint16_t(in.Word() % 2049), uint16_t(in.Word() % 2049),
                               uint16_t(in.Word() % 2049)};
    else w.clipRect = {0, 0, uint16_t(w.height), uint16_t(w.width)};
    plugin.setwindow(&slot.npp, &w);
    slot.hasWindow = true;
}

void BeginStream(const NPPluginFuncs& plugin, Slot& slot, Input& in)
{
    if (slot.streaming) return;
    uint8_t how = in.Byte();
    slot.url = std::string("http://example.org/") + kDocuments[how & 7];
    slot.stream = {};
    slot.stream.url = slot.url.c_str();
    slot.stream.end = (how & 8) ? 0 : in.Word();
    slot.written = 0;
    uint16_t type = NP_NORMAL;
    slot.streaming =
        plugin.newstream(&slot.npp, const_cast<char*>(kZvMimeType), &slot.stream, 0, &type) == NPERR_NO_ERROR;
}

void Write(const NPPluginFuncs& plugin, Slot& slot, Input& in)
{
    if (!slot.streaming) return;
    size_t n = in.Byte();
    n = n < in.size ? n : in.size;
    plugin.writeready(&slot.npp, &slot.stream);
    int32_t taken = plugin.write(&slot.npp, &slot.stream, int32_t(slot.written), int32_t(n),
                                 const_cast<uint8_t*>(in.data));
    in.data += n;
    in.size -= n;
    if (taken > 0) slot.written += uint32_t(taken);
}

void EndStream(const NPPluginFuncs& plugin, Slot& slot, Input& in)
{
    if (!slot.streaming) return;
    static const NPReason kReasons[] = {NPRES_DONE, NPRES_NETWORK_ERR, NPRES_USER_BREAK, 77};
    plugin.destroystream(&slot.npp, &slot.stream, kReasons[in.Byte() & 3]);
    slot.streaming = false;
}

void Print(const NPPluginFuncs& plugin, Slot& slot, Input& in)
{
    NPPrint print = {};
    uint8_t how = in.Byte();
    print.mode = (how & 1) ? NP_FULL : NP_EMBED;
    if (print.mode == NP_FULL) print.print.fullPrint.printOne = NPBool(how >> 1 & 1);
    else print.print.embedPrint.window = slot.window;  // the port stays the instance's own
    print.print.embedPrint.window.window = nullptr;
    plugin.print(&slot.npp, &print);
}

void Event(const NPPluginFuncs& plugin, Slot& slot, Input& in)
{
    uint8_t how = in.Byte();
    if ((how & 3) == 0) {
        // A context of the window's size, or smaller when the window is larger than it.
        static std::vector<uint32_t> pixels(size_t(1024) * 1024);
        int width = slot.hasWindow ? int(std::min<uint32_t>(slot.window.width, 1024)) : 64;
        int height = slot.hasWindow ? int(std::min<uint32_t>(slot.window.height, 1024)) : 64;
        NPZvDrawContext context = {pixels.data(), width, height, width, 0xFF000000u};
        QuietDraw(plugin, &slot.npp, &context);
        return;
    }
    NPCocoaEvent event = {};
    static const int32_t kTypes[] = {NPCocoaEventMouseDown, NPCocoaEventMouseUp, NPCocoaEventMouseMoved,
                                     NPCocoaEventMouseDragged, NPCocoaEventScrollWheel, NPCocoaEventFocusChanged,
                                     NPCocoaEventMouseEntered, NPCocoaEventMouseExited};
    event.type = kTypes[(how >> 2) & 7];
    event.data.mouse.pluginX = double(int16_t(in.Word()));
    event.data.mouse.pluginY = double(int16_t(in.Word()));
    event.data.mouse.clickCount = in.Byte() & 3;
    event.data.mouse.deltaY = double(int8_t(in.Byte()));
    plugin.event(&slot.npp, &event);
}

void Destroy(const NPPluginFuncs& plugin, Slot& slot)
{
    NPSavedData* saved = nullptr;
    plugin.destroy(&slot.npp, &saved);
    if (slot.npp.pdata != nullptr || FuzzedTimersLeft(&slot.npp)) __builtin_trap();
    slot.alive = false;
    slot.streaming = false;  // the browser drops the streams of an instance it destroys
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NPPluginFuncs* plugin = FuzzedPlugin();
    if (plugin == nullptr || size > 8192) return 0;
    Input in = {data, size};
    Slot slots[2];
    for (int step = 0; step < 64 && in.size > 0; step++) {
        uint8_t op = in.Byte();
        Slot& slot = slots[op >> 7];
        if (!slot.alive) {
            if ((op & 15) == 0 || step == 0) New(*plugin, slot, in);
            continue;
        }
        switch (op & 15) {
        case 0: Destroy(*plugin, slot); break;
        case 1: case 2: SetWindow(*plugin, slot, in); break;
        case 3: BeginStream(*plugin, slot, in); break;
        case 4: case 5: case 6: Write(*plugin, slot, in); break;
        case 7: EndStream(*plugin, slot, in); break;
        case 8: Print(*plugin, slot, in); break;
        case 9: case 10: Event(*plugin, slot, in); break;
        default: FireFuzzedTimers(&slot.npp); break;
        }
    }
    for (Slot& slot : slots)
        if (slot.alive) Destroy(*plugin, slot);
    return 0;
}
