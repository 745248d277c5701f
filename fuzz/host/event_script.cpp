// The headless browser's event script reader: any text either gives a script whose every line
// holds what a run may play (times in order and within a day, points on the page's pixels, key
// codes of the 128-bit map, clicks held a bounded time) or is refused with the line it stopped
// at; nothing is kept of a refused script.
#include "browser/event_script.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    EventScript script;
    std::string error;
    if (!ParseEventScript(text, &script, &error)) {
        if (error.rfind("line ", 0) != 0 || !script.events.empty()) std::abort();
        return 0;
    }
    uint64_t previous = 0;
    int line = 0;
    for (const ScriptEvent& event : script.events) {
        if (event.microseconds < previous || event.microseconds > uint64_t(kScriptLongestSeconds * 1e6) + 1)
            std::abort();
        if (event.line <= line) std::abort();
        if (event.x < 0 || event.x > 32767 || event.y < 0 || event.y > 32767) std::abort();
        if (event.ticks < 1 || event.ticks > kScriptLongestClickTicks) std::abort();
        const bool keyed = event.verb == ScriptVerb::Key || event.verb == ScriptVerb::Hold || event.verb == ScriptVerb::Release;
        if (keyed != (event.keyCode >= 0) || event.keyCode > 127) std::abort();
        if (event.verb == ScriptVerb::Key && event.characters.empty()) std::abort();
        // A pop-up's answer chooses an enabled item of the menu or none.
        if (event.verb == ScriptVerb::Answer && event.kind == "popup") {
            static const std::vector<PopupItem> menu = {{"All", true, true}, {"Piano", false, true}, {"Harp", false, false}};
            std::string why;
            const uint32_t chosen = PopupChoice(event.arguments, menu, &why);
            if (chosen > menu.size() || (chosen == 0) == why.empty() || (chosen != 0 && !menu[chosen - 1].enabled))
                std::abort();
        }
        previous = event.microseconds;
        line = event.line;
    }
    return 0;
}
