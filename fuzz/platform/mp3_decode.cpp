// Fuzz target for MP3 decoding from memory: the input is scanned for frames and decoded to a
// callback that checks every granule's channel count; once more as a digital track's chunk.
#include "platform/codecs/mpeg_audio.h"
#include "platform/files/sample_streams.h"
#include "playback/tracks/track_decoders.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdlib>

namespace {
int Granule(const int16_t* samples, short channels)
{
    if (samples == nullptr || channels < 1 || channels > 2) std::abort();
    volatile int16_t last = samples[576 * channels - 1];
    (void)last;
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    long rate = 0;
    short stereo = 0;
    MP3DecodeMemory(data, long(size), Granule, &rate, &stereo);
    short flux = CreateFlux("FlxFuzz", 4096, 1);
    if (flux != 0) {
        // A decoded chunk takes what it declares.
        if (DecodePisteMp3(flux, data, int32_t(size), 44100) && GetLengthFlux(flux) < 44100) std::abort();
        DisposeFlux(flux);
    }
    return 0;
}
