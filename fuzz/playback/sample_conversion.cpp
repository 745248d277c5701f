// Sample records from outside (sound bases, score files) through every conversion: decoded,
// resampled, narrowed and coded again, never reading or writing past a handle.
#include "playback/sampler/samples.h"

#include "platform/core/memory.h"
#include "registration/layer_hooks.h"
#include "toolbox/alerts.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (ToolboxSetAlertEcho(false), true);
    (void)quiet;
    if (size < 2 || size > (1u << 20)) return 0;
    // The first two bytes choose the wanted width, rate and coding.
    short bits = (data[0] & 1) ? 8 : 16;
    uint32_t rate = (data[0] & 2) ? 0x56220000u : 0xAC440000u;
    uint16_t coding = data[1] & 0x3F;
    Handle h = NewHandleMem(uint32_t(size - 2), 0x66757A7A);
    if (h == nullptr) return 0;
    if (size > 2) std::memcpy(*h, data + 2, size - 2);
    if (Handle r = CvtBuffDigit(h, bits, rate, coding)) {
        if (Handle back = CvtBuffDigit(r, 16, 0xAC440000u, 0)) DisposeHandleMem(back);
        DisposeHandleMem(r);
    }
    DisposeHandleMem(h);
    return 0;
}
