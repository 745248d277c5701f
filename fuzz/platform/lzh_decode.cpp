// Fuzz target for the LZH block decoder: the input is taken as a compressed block (its expanded
// size cut down to 1 MB so that the output stays bounded), and as raw -lh5- data decoded into a
// fixed 64 KB block.
#include "platform/codecs/lzh.h"
#include "platform/core/memory.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
constexpr uint32_t kMaxExpanded = uint32_t(1) << 20;
constexpr uint32_t kRawOutput = uint32_t(1) << 16;
}  // namespace

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24)) return 0;
    std::vector<uint8_t> block(data, data + size);
    if (size >= 4) {
        uint32_t expanded = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
        expanded %= kMaxExpanded + 1;
        for (int i = 0; i < 4; i++) block[size_t(i)] = uint8_t(expanded >> (24 - 8 * i));
        Handle h = UnZip(block.data(), uint32_t(block.size()));
        if (h != nullptr && GetTailleHandle(h) != expanded) std::abort();
        DisposeHandleMem(h);
    }

    static std::vector<uint8_t> output(kRawOutput + 1);
    output[kRawOutput] = 0xA5;
    uint32_t written = DecodeAR(0, block.data(), uint32_t(block.size()), 0, output.data(), kRawOutput);
    if (written > kRawOutput || output[kRawOutput] != 0xA5) std::abort();
    return 0;
}
