// Calls from the platform layer into subsystems built above it. The platform cannot include
// those folders, so the layers that provide the calls fill this table at start-up; an empty
// entry is skipped.
#pragma once

#include <cstdint>

struct PlatformUpcalls {
    // Chooses the user sound folder once the application and preferences folders are known.
    void (*initCheminDigitUser)();

    // Character sets (the text layer): the conversion buffer pool, any conversion between charset
    // codes, and the guess of a buffer's charset.
    char* (*newEncodedStr)(long size, uint32_t tag);
    void (*disposeEncodedStr)(void* block);
    char* (*changeTextEncoding)(const void* source, long start, long count, long sourceCode, long targetCode,
                                long* outCount);
    long (*evalueCharsetBuffer)(const void* bytes, long length, long* outMarkSize);
};

extern PlatformUpcalls gPlatformUpcalls;
