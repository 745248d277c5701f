// Event sequences as a user's hands and a browser could give them to an instance that shows a
// score: mouse downs, moves and drags anywhere in or out of the area, releases, key downs of any
// character and any key code (auto-repeated or not), keys held and let go in the polled key map
// (shift, control, command, the keypad's 5 and 6), the buttons polled main or secondary, draws
// and the idle timer. On the virtual clock: a loop of the program's that waits for a release
// moves the clock, never the wall. The instance is destroyed at the end, its timer with it.
#include "fuzz/host/fuzzed_plugin.h"
#include "toolbox/clock.h"
#include "toolbox/events.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const char kScore[] = "X:1\nT:Events\nM:4/4\nL:1/4\nK:G\nGABc|dedB|cBAG|\"D7\"A2 D2|GABc|dedB|cAFA|G4|]\n";
const int kKeys[] = {55, 56, 59, 87, 88};

struct Input : FuzzedBytes {
    int16_t Coordinate() { return int16_t(int(Word()) % 700 - 50); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NPPluginFuncs* plugin = FuzzedPlugin();
    if (plugin == nullptr || size > 4096) return 0;
    static const bool virtualClock = (ToolboxUseVirtualClock(true, 0), true);
    (void)virtualClock;
    ToolboxSetInput(ToolboxInput{});
    NPP_t npp = {};
    char name[] = "SRC", value[] = "events.abc";
    char* argn[] = {name};
    char* argv[] = {value};
    if (plugin->newp(const_cast<char*>(kZvMimeType), &npp, NP_EMBED, 1, argn, argv, nullptr) != NPERR_NO_ERROR)
        return 0;
    FuzzedWindow window(600, 400);
    plugin->setwindow(&npp, &window.window);
    QuietStream(*plugin, &npp, "events.abc", reinterpret_cast<const uint8_t*>(kScore), sizeof kScore - 1, 4096, true);
    QuietDraw(*plugin, &npp, &window.context);

    Input in = {data, size};
    ToolboxInput input = {};
    char characters[2] = {0, 0};
    for (int step = 0; step < 48 && in.size > 0; step++) {
        const uint8_t op = in.Byte();
        NPCocoaEvent event = {};
        switch (op & 7) {
        case 0:
        case 1: {  // a button goes down at a point, or the mouse moves there
            input.where = Point{in.Coordinate(), in.Coordinate()};
            if ((op & 7) == 0) input.buttons = (op & 8) ? 2 : 1;
            ToolboxSetInput(input);
            event.type = (op & 7) == 0 ? NPCocoaEventMouseDown : (input.buttons ? NPCocoaEventMouseDragged : NPCocoaEventMouseMoved);
            event.data.mouse.pluginX = input.where.h;
            event.data.mouse.pluginY = input.where.v;
            event.data.mouse.buttonNumber = (op & 8) ? 1 : 0;
            event.data.mouse.clickCount = 1;
            plugin->event(&npp, &event);
            break;
        }
        case 2:  // the buttons come up
            input.buttons = 0;
            ToolboxSetInput(input);
            event.type = NPCocoaEventMouseUp;
            plugin->event(&npp, &event);
            break;
        case 3: {  // a key typed
            characters[0] = char(in.Byte() & 0x7F);
            event.type = NPCocoaEventKeyDown;
            event.data.key.characters = characters;
            event.data.key.charactersIgnoringModifiers = characters;
            event.data.key.isARepeat = NPBool(op >> 3 & 1);
            event.data.key.keyCode = uint16_t(in.Byte());
            plugin->event(&npp, &event);
            break;
        }
        case 4: {  // a key held or let go
            const int code = kKeys[(op >> 3) % 5];
            const uint32_t bit = 1u << (code % 32);
            input.keys[code / 32] = (op & 0x80) ? input.keys[code / 32] & ~bit : input.keys[code / 32] | bit;
            ToolboxSetInput(input);
            break;
        }
        case 5: QuietDraw(*plugin, &npp, &window.context); break;
        default:
            ToolboxClockWait(uint64_t(in.Byte()) * 10000000ULL);
            FireFuzzedTimers(&npp);
            break;
        }
    }
    // Every key and button up before the instance goes, as a user's hands leave the machine.
    ToolboxSetInput(ToolboxInput{});
    FireFuzzedTimers(&npp);
    NPSavedData* saved = nullptr;
    plugin->destroy(&npp, &saved);
    if (npp.pdata != nullptr || FuzzedTimersLeft(&npp)) __builtin_trap();
    return 0;
}
