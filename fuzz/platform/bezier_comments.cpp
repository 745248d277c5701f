// Fuzz target for the Bezier comments of pictures: the first byte chooses the form of the rest.
// 'c': one comment text, read for a replay (then closed with a stop comment) and for a replay into
// a recording port; anything else: the bytes of a picture replayed with the Bezier procedures.
// A damaged comment is read within its bytes; a damaged picture stops where the damage starts.
#include "fuzz/drawing_world.h"
#include "platform/curves/bezier_shapes.h"
#include "registration/layer_hooks.h"
#include "toolbox/graphics/quickdraw.h"

#include <cstdint>
#include <cstdlib>

namespace {
GWorldPtr World() { return FuzzDrawingWorld(64, 48); }

void Halve(float* x, float* y)
{
    *x *= 0.5f;
    *y *= 0.5f;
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
    if (size < 1) return 0;
    SetGWorld(World(), nullptr);
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const long length = long(size - 1);
    if (data[0] == 'c') {
        BzProcessBezierCommand(rest, length, false, Halve);
        BzProcessBezierCommand("STOP", 4, false, Halve);
        Rect frame = {0, 0, 48, 64};
        PicHandle recording = OpenPicture(&frame);
        if (recording != nullptr) {
            BzProcessBezierCommand(rest, length, true, Halve);
            ClosePicture();
            KillPicture(recording);
        }
        return 0;
    }
    PicHandle picture = QDNewPictureFromData(rest, length);
    if (picture == nullptr) return 0;
    Rect whole = {0, 0, 48, 64};
    QorbDrawPicture(picture, &whole);
    if (GetPortPenVisibility(World()) != 0) std::abort();
    KillPicture(picture);
    return 0;
}
