// The Event Manager as far as the program polls it: whether an event is waiting, and waits of a
// number of ticks. The headless host queues no events of its own, so a poll finds none. On the
// virtual clock a poll also lets one tick pass: a loop that polls until the clock reads an
// instant (a modal wait, a pause between two redraws) ends as it would on a real machine,
// instead of spinning on a clock that never moves.
#pragma once

#include "toolbox/mac_types.h"

#include <cstdint>

typedef uint16_t EventMask;
typedef uint16_t EventKind;
typedef uint16_t EventModifiers;

enum : EventKind {
    nullEvent = 0,
    mouseDown = 1,
    mouseUp = 2,
    keyDown = 3,
    keyUp = 4,
    autoKey = 5,
    updateEvt = 6,
};

enum : EventMask {
    mDownMask = 1 << mouseDown,
    mUpMask = 1 << mouseUp,
    keyDownMask = 1 << keyDown,
    keyUpMask = 1 << keyUp,
    autoKeyMask = 1 << autoKey,
    updateMask = 1 << updateEvt,
    everyEvent = 0xFFFF,
};

struct EventRecord {
    EventKind what;
    uint32_t message;
    uint32_t when;
    Point where;
    EventModifiers modifiers;
};

// True when an event of a kind in `mask` is waiting; it stays queued. `event` (when given)
// receives it, or a null event stamped with the current tick.
Boolean EventAvail(EventMask mask, EventRecord* event);
// Waits `ticks` sixtieths of a second on the program's clock; `finalTicks` (when given) receives
// the tick count at the end.
void Delay(unsigned long ticks, unsigned long* finalTicks);

// The mouse as the program polls it. The host sets it from the events the browser passes on
// (in global coordinates, with the button's state); the headless browser never moves it.
void ToolboxSetMouse(Point globalWhere, Boolean buttonDown);
// The mouse in the current port's local coordinates.
void GetMouse(Point* where);
// True while the mouse button is down.
Boolean Button();
