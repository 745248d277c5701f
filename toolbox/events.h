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
// (in global coordinates, with the button's state), or has the browser's input record read on
// every poll (ToolboxSetInputPoll).
void ToolboxSetMouse(Point globalWhere, Boolean buttonDown);
// The mouse in the current port's local coordinates.
void GetMouse(Point* where);
// True while a mouse button is down (the secondary one counts: a drag with it is still a drag).
Boolean Button();
// True while the button that went down is still down: the headless host queues no mouse-up
// event, so this is the button's state, polled.
Boolean StillDown();
// The buttons down: bit 0 the main one, bit 1 the secondary one.
uint32_t GetCurrentButtonState();

// The 128-bit map of the keys held, by classic virtual key code (code k is bit k % 32 of word
// k / 32). Command is 55, shift 56, control 59, keypad 5 is 87 and keypad 6 is 88.
typedef uint32_t KeyMap[4];
void GetKeys(KeyMap keys);
// True when the key of classic virtual key code `code` (0..127) is held in `keys`.
inline bool ToolboxKeyHeld(const KeyMap keys, int code)
{
    return code >= 0 && code < 128 && (keys[code / 32] >> (code % 32) & 1) != 0;
}

// Everything the program polls of its input, in one record.
struct ToolboxInput {
    Point where;     // global coordinates
    uint32_t buttons;  // bit 0 main, bit 1 secondary
    KeyMap keys;
};
// Sets the input the polls read (the tests; a host without a browser record).
void ToolboxSetInput(const ToolboxInput& input);
// A source read before every poll, or none: it fills `input` from the current state, which it
// may change (the browser's record, brought up to the program's clock).
typedef void (*ToolboxInputPoll)(ToolboxInput* input);
void ToolboxSetInputPoll(ToolboxInputPoll poll);
