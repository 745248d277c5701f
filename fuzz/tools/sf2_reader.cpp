// The SoundFont reader on any bytes: it reads or refuses, never past the input.
#include "registration/layer_hooks.h"
#include "tools/sound_base/sf2.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sf2::SoundFont font;
    std::string error;
    if (sf2::Read(data, size, &font, &error)) {
        // Every region's sample is one the font has.
        for (const sf2::Preset& p : font.presets)
            for (const sf2::Region& r : p.regions)
                if (size_t(r.sample) >= font.samples.size()) __builtin_trap();
    }
    return 0;
}
