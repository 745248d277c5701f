// Fuzz target for the Rice block decoder: the first two bytes give the value count (up to 4096)
// and the signed flag, the rest is the block.
#include "platform/codecs/rice.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 20)) return 0;
    uint32_t count = (uint32_t(data[0]) << 4) | (data[1] >> 4);
    Boolean signedValues = data[1] & 1;
    std::vector<int32_t> values(count + 1, 0);
    values[count] = 0x5A5A5A5A;
    RiceDecodeBlock(data + 2, uint32_t(size - 2), values.data(), count, signedValues);
    if (values[count] != 0x5A5A5A5A) std::abort();
    return 0;
}
