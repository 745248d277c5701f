// The system clock: `TickCount` (1/60 s), `Microseconds`, and the waits that pace the idle timer.
//
// The clock is real by default: the monotonic clock, counted from the moment the program
// started. A driver (the headless browser, the offline renderer, tests) may switch it to a
// virtual clock that moves only when told to: waiting on it runs, in order, the work registered
// for the instants the wait passes (the audio output consuming its buffers), the clock reading
// each of those instants meanwhile, so that a run repeats to the sample.
//
// Any thread may read the clock. Waits and the driver registrations belong to the thread that
// drives the program (the main thread).
#pragma once

#include <cstdint>

struct UnsignedWide {
    uint32_t hi;
    uint32_t lo;
};

// Sixtieths of a second since the clock started.
uint32_t TickCount();
// Microseconds since the clock started, as a 64-bit value split in two words.
void Microseconds(UnsignedWide* result);

// Nanoseconds since the clock started.
uint64_t ToolboxClockNanoseconds();

// Switches to the virtual clock, reading `startNanoseconds`, or back to the real one. Switch
// before any sound channel opens.
void ToolboxUseVirtualClock(bool virtualClock, uint64_t startNanoseconds = 0);
bool ToolboxIsVirtualClock();

// Waits until the clock reads `deadline` nanoseconds (nothing when it already does). The real
// clock sleeps; the virtual clock runs the registered work due before the deadline and then
// reads the deadline.
void ToolboxClockWaitUntil(uint64_t deadlineNanoseconds);
void ToolboxClockWait(uint64_t nanoseconds);

// Work bound to instants of the virtual clock.
struct ToolboxClockDriver {
    // The next instant at which there is work, in clock nanoseconds; UINT64_MAX for none.
    uint64_t (*nextInstant)(void* context);
    // Does the work due at that instant; the clock reads it meanwhile.
    void (*run)(void* context);
    void* context;
};

// Registers work (an identifier above 0) and removes it. Removal waits for work in progress on
// another thread, so that the context may be freed once it returns.
int ToolboxAddClockDriver(const ToolboxClockDriver& driver);
void ToolboxRemoveClockDriver(int identifier);
