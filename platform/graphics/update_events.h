// Letting pending update events through during long work.
#pragma once

#include <cstdint>

extern uint8_t isUpdateAllowed;  // 1 at start; nothing clears it

// Gives pending updates their turn while isUpdateAllowed is set.
void CarboniseValideUpdate();
// The same, then waits `ticks` sixtieths of a second when positive.
void CarboniseDelay(long ticks);
