// Events and idle work. The shortcut table, the mouse tracking and the idle steps of the
// interface come with the events part of the host; until then an update event redraws the
// area and every other event is left to the browser.
#include "host/events/events.h"

#include "host/drawing/area.h"
#include "host/commands/play.h"
#include "host/entry/entry_points.h"
#include "host/instances/instance.h"
#include "toolbox/clock.h"

// stub: the mouse-down, key-down and auto-key dispatch (shortcut table, clicks) is missing
int16_t MyNPP_HandleEvent(PlugInInstance* instance, NPClassicEvent* event)
{
    if (instance == nullptr || event == nullptr) return 0;
    if (event->what == 6) {
        PlugInRedrawInstance(instance);
        return 1;
    }
    if (event->what == 0) {
        PlugInIdle(instance);
        return 1;
    }
    return 0;
}

// stub: the idle steps (play-list chaining, singing slices, meters, still-down polling, help,
// keyboard) are missing; only the end of the music is seen to
void PlugInIdle(PlugInInstance* instance)
{
    // Under the headless browser the program's clock is the browser's: it catches up here, and
    // the sound due meanwhile is computed on the way.
    if (browserHostServices != nullptr && ToolboxIsVirtualClock())
        ToolboxClockWaitUntil(browserHostServices->microseconds() * 1000);
    PlugInFinMusique(instance);
}

// stub: the millisecond tables of the position bar are not copied yet
void PlugCalculeCvtSec(PlugInInstance*) {}

// stub: the heard position comes with the playing cursor
int32_t PlugCalculePosTempsJoue(PlugInInstance*) { return -1; }
