// Fuzz target for the BMP decoder: the input, taken as the bytes of a BMP picture held in a
// handle, is decoded into an offscreen and drawn into a small world. A damaged picture must end
// with a message in the error buffer, never outside its data, and free every block it took.
#include "platform/images/bmp.h"
#include "platform/core/memory.h"
#include "platform/graphics/offscreens.h"
#include "registration/layer_hooks.h"
#include "toolbox/graphics/quickdraw.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
GWorldPtr World()
{
    static GWorldPtr world = [] {
        GWorldPtr w = nullptr;
        Rect bounds = {0, 0, 32, 48};
        if (NewGWorld(&w, 32, &bounds, nullptr, nullptr, 0) != noErr) std::abort();
        return w;
    }();
    return world;
}
}  // namespace

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetGWorld(World(), nullptr);
    long before = LiveBlockCount();
    char error[kTailleErreurBMP];
    GWorldPtr image = DecodeBMPToOffscreen(data, long(size), error);
    if (image == nullptr && error[0] == 0) std::abort();
    QorbClosePortOffscreen(image);

    Handle h = NewHandleMem(uint32_t(size), FourCC('f', 'u', 'z', 'z'));
    if (h == nullptr) return 0;
    if (size != 0) std::memcpy(*h, data, size);
    Rect destination = {2, 3, 30, 45};
    if (!DrawBMP(h, &destination, 0, error, 0) && error[0] == 0) std::abort();
    DisposeHandleMem(h);
    if (LiveBlockCount() != before) std::abort();
    return 0;
}
