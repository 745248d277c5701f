// Hooks of the notation core that do nothing in this system, or return a constant.
#pragma once

// Called in the middle of the preference defaults; the full notation editor set more there.
void FixePrefStdLight();
