// Fuzz target for frame pictures: the input's first four bytes give a picture's width and height
// (each at most 64) and the rest is taken as a frame's pixel block, packed and as it stands, and
// as a cursor image over a rectangle from the same four bytes.
#include "host/tutorial/tutorial_frames.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 20)) return 0;
    const int32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    const Rect cursor{int16_t(int8_t(data[2]) / 2), int16_t(int8_t(data[3]) / 2),
                      int16_t(int8_t(data[2]) / 2 + data[3] % 40), int16_t(int8_t(data[3]) / 2 + data[2] % 40)};
    data += 4, size -= 4;
    const int32_t count = width * height;
    std::vector<uint16_t> pixels(size_t(count) + 1, 0xA5A5);
    for (int32_t flags : {0, kZvtFlagRle}) {
        if (ZvtUnpackPixels(data, uint32_t(size), flags, count, pixels.data()) && pixels[size_t(count)] != 0xA5A5)
            std::abort();
    }
    std::vector<uint32_t> picture(size_t(count) + 1, 0x5A5A5A5A);
    ZvtExpandPixels(pixels.data(), width, height, picture.data(), long(width) * 4);
    ZvtDrawCursor(picture.data(), long(width) * 4, width, height, data, uint32_t(size), cursor);
    if (picture[size_t(count)] != 0x5A5A5A5A) std::abort();
    return 0;
}
