// Fuzz target for the picture adaptation: the input, taken as the bytes of an embedded picture,
// is adapted; a copy that comes out must be a picture the player reads without leaving its data.
// A damaged picture gives no copy, never a read outside it, and frees every block it took.
#include "fuzz/drawing_world.h"
#include "platform/core/memory.h"
#include "platform/images/picture_adaptation.h"
#include "registration/layer_hooks.h"
#include "toolbox/memory_manager.h"
#include "toolbox/graphics/quickdraw.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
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
    SetGWorld(World(), nullptr);
    SysHandle source = NewHandle(Size(size));
    if (source == nullptr) return 0;
    if (size != 0) std::memcpy(*source, data, size);
    long before = LiveBlockCount();
    Handle copy = AdaptePicture(reinterpret_cast<PicHandle>(source), srcOr, 3);
    if (copy != nullptr) {
        uint32_t length = GetTailleHandle(copy);
        if (length < 40 || uint8_t((*copy)[10]) != 0x00 || uint8_t((*copy)[11]) != 0x11) std::abort();
        PicHandle picture = QDNewPictureFromData(*copy, long(length));
        if (picture != nullptr) {
            Rect whole = {0, 0, 32, 48};
            DrawPicture(picture, &whole);
            KillPicture(picture);
        }
        LibereHandle(&copy);
    }
    if (LiveBlockCount() != before) std::abort();
    DisposeHandle(source);
    return 0;
}
