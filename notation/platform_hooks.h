// What the notation layer provides to the platform layer below it.
#pragma once

// Fills the platform's table of upward calls with this layer's entries.
void RegisterNotationPlatformHooks();
