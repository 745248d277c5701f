// Fuzz target for Ogg Vorbis decoding from memory, into a handle cut to what was decoded and into
// one of a fixed capacity; once more as a digital track's chunk.
#include "platform/codecs/ogg_vorbis.h"
#include "platform/core/memory.h"
#include "platform/files/sample_streams.h"
#include "playback/tracks/track_decoders.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    for (long capacite : {-200000L, 1000L}) {
        Handle h = DecodeMemoryOgg(data, long(size), capacite, nullptr, nullptr, nullptr, nullptr);
        if (h != nullptr && (capacite > 0 ? GetTailleHandle(h) != uint32_t(capacite)
                                          : GetTailleHandle(h) > uint32_t(-capacite)))
            std::abort();
        LibereHandle(&h);
    }
    short flux = CreateFlux("FlxFuzz", 4096, 1);
    if (flux != 0) {
        if (DecodePisteOgg(flux, data, int32_t(size), 22050) && GetLengthFlux(flux) < 22050) std::abort();
        DisposeFlux(flux);
    }
    return 0;
}
