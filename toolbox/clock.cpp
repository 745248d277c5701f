// The real and virtual clocks and the work bound to virtual instants.
#include "toolbox/clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

Steady::time_point Origin()
{
    static const Steady::time_point origin = Steady::now();
    return origin;
}
// Take the origin while the loading thread runs the static initialisers.
const bool kOriginTaken = (Origin(), true);

std::atomic<bool> gVirtual{false};
std::atomic<uint64_t> gVirtualNow{0};

struct Registered {
    int identifier;
    ToolboxClockDriver driver;
};

// Held while registered work runs, so that a removal from another thread waits for it; recursive
// because the work may remove itself.
std::recursive_mutex gDriversLock;
std::vector<Registered> gDrivers;
int gNextIdentifier = 1;

uint64_t RealNow()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - Origin()).count());
}

}  // namespace

uint64_t ToolboxClockNanoseconds()
{
    return gVirtual.load(std::memory_order_acquire) ? gVirtualNow.load(std::memory_order_acquire) : RealNow();
}

uint32_t TickCount() { return uint32_t(ToolboxClockNanoseconds() * 60 / 1000000000ULL); }

void Microseconds(UnsignedWide* result)
{
    if (result == nullptr) return;
    uint64_t us = ToolboxClockNanoseconds() / 1000;
    result->hi = uint32_t(us >> 32);
    result->lo = uint32_t(us);
}

void ToolboxUseVirtualClock(bool virtualClock, uint64_t startNanoseconds)
{
    gVirtualNow.store(startNanoseconds, std::memory_order_release);
    gVirtual.store(virtualClock, std::memory_order_release);
}

bool ToolboxIsVirtualClock() { return gVirtual.load(std::memory_order_acquire); }

void ToolboxClockWaitUntil(uint64_t deadline)
{
    if (!ToolboxIsVirtualClock()) {
        uint64_t now = RealNow();
        if (deadline > now) std::this_thread::sleep_for(std::chrono::nanoseconds(deadline - now));
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(gDriversLock);
    for (;;) {
        // The earliest work not after the deadline; among equal instants, the first registered.
        uint64_t best = UINT64_MAX;
        size_t chosen = gDrivers.size();
        for (size_t i = 0; i < gDrivers.size(); i++) {
            uint64_t instant = gDrivers[i].driver.nextInstant(gDrivers[i].driver.context);
            if (instant < best) {
                best = instant;
                chosen = i;
            }
        }
        if (chosen == gDrivers.size() || best > deadline) break;
        // Work is never due in the past: the clock does not go back.
        if (best > gVirtualNow.load(std::memory_order_relaxed)) gVirtualNow.store(best, std::memory_order_release);
        ToolboxClockDriver driver = gDrivers[chosen].driver;
        driver.run(driver.context);
    }
    if (deadline > gVirtualNow.load(std::memory_order_relaxed)) gVirtualNow.store(deadline, std::memory_order_release);
}

void ToolboxClockWait(uint64_t nanoseconds) { ToolboxClockWaitUntil(ToolboxClockNanoseconds() + nanoseconds); }

int ToolboxAddClockDriver(const ToolboxClockDriver& driver)
{
    std::lock_guard<std::recursive_mutex> guard(gDriversLock);
    int identifier = gNextIdentifier++;
    gDrivers.push_back({identifier, driver});
    return identifier;
}

void ToolboxRemoveClockDriver(int identifier)
{
    std::lock_guard<std::recursive_mutex> guard(gDriversLock);
    for (size_t i = 0; i < gDrivers.size(); i++) {
        if (gDrivers[i].identifier == identifier) {
            gDrivers.erase(gDrivers.begin() + long(i));
            return;
        }
    }
}
