// What the text layer provides to the platform layer below it.
#pragma once

// Fills the platform's table of upward calls with the character-set services.
void RegisterTextPlatformHooks();
