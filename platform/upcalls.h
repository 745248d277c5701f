// Calls from the platform layer into subsystems built above it. The platform cannot include
// those folders, so the layers that provide the calls fill this table at start-up; an empty
// entry is skipped.
#pragma once

struct PlatformUpcalls {
    // Chooses the user sound folder once the application and preferences folders are known.
    void (*initCheminDigitUser)();
};

extern PlatformUpcalls gPlatformUpcalls;
