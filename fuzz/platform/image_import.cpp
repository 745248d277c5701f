// Fuzz target for the image importers (PNG, JPEG, GIF, TIFF and BMP), the format sniffing, the
// natural size and the turning of an image by the angle its score object gives. The input's first
// two bytes are that angle (big-endian whole degrees), the rest the image file's bytes. A natural
// size must be within the importers' limits and be the decoded offscreen's size; a turned image
// must cover the turned rectangle; every block taken is given back.
#include "fuzz/drawing_world.h"
#include "platform/core/memory.h"
#include "platform/curves/rotated_rects.h"
#include "platform/images/platform_images.h"
#include "registration/layer_hooks.h"
#include "toolbox/graphics/images.h"
#include "toolbox/graphics/quickdraw.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// Decoding and turning are linear in the pixels: past this many the input only has its size read,
// so that an input's time goes to the readers rather than to filling a large offscreen.
constexpr long kMostPixelsDecoded = 512L * 512;

GWorldPtr World() { return FuzzDrawingWorld(48, 32); }
}  // namespace

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    short angle = short((data[0] << 8) | data[1]);
    const uint8_t* image = data + 2;
    size_t length = size - 2;

    QDImageFormat format = QDSniffImage(image, length);
    short width = -1, height = -1;
    OSErr err = QDImageNaturalSize(image, length, &width, &height);
    if (err == noErr) {
        if (width < 1 || height < 1 || width > kQDImageMaxSide || height > kQDImageMaxSide) std::abort();
        if (long(width) * long(height) > kQDImageMaxPixels) std::abort();
        if (format == kQDImageUnknown || format == kQDImageBMP) std::abort();
    } else if (err != kQDImageFormatErr && err != kQDImageDataErr) {
        std::abort();
    }
    bool small = err == noErr ? long(width) * long(height) <= kMostPixelsDecoded : length <= 4096;
    if (!small || length == 0) return 0;

    SetGWorld(World(), nullptr);
    long before = LiveBlockCount();
    Handle handle = NewHandleMem(uint32_t(length), FourCC('F', 'u', 'z', 'z'));
    if (handle == nullptr) return 0;
    std::memcpy(*handle, image, length);
    GWorldPtr straight = ConvertDataToOffscreen(0, handle, 0, 0);
    Rect area;
    GetAireImage(straight, &area);
    if (straight != nullptr && err == noErr && (area.right - area.left != width || area.bottom - area.top != height))
        std::abort();
    if (straight != nullptr && angle != 0) {
        GWorldPtr turned = ConvertDataToOffscreen(0, handle, 0, angle);
        if (turned == nullptr) std::abort();  // the same image decoded once already
        Rect turnedArea, expected;
        GetAireImage(turned, &turnedArea);
        Rect natural = {0, 0, short(area.bottom - area.top), short(area.right - area.left)};
        OffscreenGetRotatedBoundRect(&natural, float(angle), &expected);
        if (turnedArea.right - turnedArea.left != expected.right || turnedArea.bottom - turnedArea.top != expected.bottom)
            std::abort();
        Rect into = {2, 2, 30, 46};
        DrawOffscreenImage(turned, &into, 1);
        DisposeImage(&turned);
    }
    if (straight != nullptr) {
        Rect into = {0, 0, 32, 48};
        DrawOffscreenImage(straight, &into, 0);
    }
    DisposeImage(&straight);
    LibereHandle(&handle);
    if (LiveBlockCount() != before) std::abort();
    return 0;
}
