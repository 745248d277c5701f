// Event polls and tick waits on the program's clock.
#include "toolbox/events.h"

#include "toolbox/clock.h"
#include "toolbox/graphics/ports.h"

namespace {
// The first instant at which TickCount reads `tick`.
uint64_t TickStart(uint64_t tick) { return (tick * 1000000000ULL + 59) / 60; }
ToolboxInput gInput = {};
ToolboxInputPoll gPoll = nullptr;

const ToolboxInput& Polled()
{
    if (gPoll != nullptr) gPoll(&gInput);
    return gInput;
}
}  // namespace

void ToolboxSetMouse(Point globalWhere, Boolean buttonDown)
{
    gInput.where = globalWhere;
    gInput.buttons = buttonDown ? 1 : 0;
}

void ToolboxSetInput(const ToolboxInput& input) { gInput = input; }

void ToolboxSetInputPoll(ToolboxInputPoll poll) { gPoll = poll; }

void GetMouse(Point* where)
{
    if (where == nullptr) return;
    *where = Polled().where;
    GlobalToLocal(where);
}

Boolean Button() { return (Polled().buttons & 3) != 0; }

Boolean StillDown() { return Button(); }

uint32_t GetCurrentButtonState() { return Polled().buttons & 3; }

void GetKeys(KeyMap keys)
{
    if (keys == nullptr) return;
    const ToolboxInput& input = Polled();
    for (int i = 0; i < 4; i++) keys[i] = input.keys[i];
}

Boolean EventAvail(EventMask, EventRecord* event)
{
    if (ToolboxIsVirtualClock()) ToolboxClockWaitUntil(TickStart(uint64_t(TickCount()) + 1));
    if (event != nullptr) *event = EventRecord{nullEvent, 0, TickCount(), Point{0, 0}, 0};
    return false;
}

void Delay(unsigned long ticks, unsigned long* finalTicks)
{
    // Counted from the tick now showing, as the classic wait does: the wait ends at the first
    // instant at which the count has moved on by `ticks`.
    if (ticks > 0) {
        ToolboxClockWaitUntil(TickStart(uint64_t(TickCount()) + ticks));
    }
    if (finalTicks != nullptr) *finalTicks = TickCount();
}
