// Fuzz target for the picture player: the input, taken as the bytes of a picture, is played into
// a small offscreen world stretched to the world's size and at its own frame. A damaged picture
// must end with the picture result code, never outside its data, and leave the port as it was.
//
// Text opcodes are read but their text is not drawn: drawing text is the text stand-in's, and its
// font list (read once per process) would be counted against the first input here.
#include "fuzz/drawing_world.h"
#include "registration/layer_hooks.h"
#include "toolbox/graphics/pictures.h"
#include "toolbox/graphics/quickdraw.h"

#include <cstdint>
#include <cstdlib>

namespace {
GWorldPtr World() { return FuzzDrawingWorld(64, 48); }

void Check()
{
    OSErr err = QDError();
    if (err != noErr && err != pictureDataErr && err != cNoMemErr) std::abort();
    if (GetPortPenVisibility(World()) != 0) std::abort();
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
    PicHandle picture = QDNewPictureFromData(data, long(size));
    if (picture == nullptr) return 0;
    Rect whole = {0, 0, 48, 64};
    DrawPicture(picture, &whole);
    Check();
    Rect frame;
    QDGetPictureBounds(picture, &frame);
    DrawPicture(picture, &frame);
    Check();
    KillPicture(picture);
    return 0;
}
