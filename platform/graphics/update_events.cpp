// Pending updates and delays.
#include "platform/graphics/update_events.h"

#include <chrono>
#include <thread>

uint8_t isUpdateAllowed = 1;

void CarboniseValideUpdate()
{
    // The headless host delivers no events of its own between calls: there is nothing pending to
    // let through while the program works.
}

void CarboniseDelay(long ticks)
{
    CarboniseValideUpdate();
    if (ticks > 0) std::this_thread::sleep_for(std::chrono::microseconds(ticks * 1000000L / 60));
}
