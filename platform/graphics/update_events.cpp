// Pending updates and delays.
#include "platform/graphics/update_events.h"

#include "toolbox/events.h"

uint8_t isUpdateAllowed = 1;

void CarboniseValideUpdate()
{
    // The poll is what lets the system deliver pending updates (and, on the virtual clock, lets
    // time pass, so that loops waiting on the clock end).
    EventRecord event;
    if (isUpdateAllowed) EventAvail(everyEvent, &event);
}

void CarboniseDelay(long ticks)
{
    CarboniseValideUpdate();
    if (ticks > 0) Delay(static_cast<unsigned long>(ticks), nullptr);
}
