// The effect presets of a sound base ('FXpr' tag text) read into a parameter block, and the block
// held to the ranges the mixing channels take: no read past the text, no hang, no block left.
#include "playback/mixer/effect_commands.h"
#include "playback/mixer/effect_objects.h"

#include "platform/core/memory.h"
#include "registration/layer_hooks.h"
#include "toolbox/alerts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    ToolboxSetAlertEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18)) return 0;
    const long blocs = LiveBlockCount();
    FXParam p;
    if (ChargeFXTagParamOctets(data, uint32_t(size), &p) != 1) std::abort();
    const FXParam b = BorneParamFX(p);
    if (b.flangerDelaiMax < 0 || b.periodeLFO < 1 || b.resonanceFixe > 100) std::abort();
    if (LiveBlockCount() != blocs) std::abort();
    return 0;
}
