// Fuzz target for the tutorial download: the input's first two bytes seed the sizes of the
// browser writes the rest arrives in; every frame received is then read and its background and
// cursor decoded. Pictures are capped so that one input stays quick.
#include "host/tutorial/tutorial_format.h"
#include "host/tutorial/tutorial_frames.h"
#include "fuzz/private_folder.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {
std::string folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    folder = MakePrivateFolder("tutorial_stream");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (folder.empty() || size < 2 || size > (1u << 20)) return 0;
    uint32_t seed = uint32_t(data[0]) << 8 | data[1];
    data += 2, size -= 2;

    Projet project{};
    if (!ZvtStartProject(&project, (folder + "t.zvt").c_str())) return 0;
    FILE* download = std::fopen((folder + "t.zvr").c_str(), "wb+");
    if (download == nullptr) {
        ZvtEndProject(&project);
        return 0;
    }
    for (size_t at = 0; at < size;) {
        seed = seed * 1103515245u + 12345u;
        size_t chunk = 1 + (seed >> 16) % 97;
        if (chunk > size - at) chunk = size - at;
        std::fwrite(data + at, 1, chunk, download);
        at += chunk;
        if (ZvtAssembleBlocks(&project, download, nullptr) == 0) break;
    }
    if (int32_t(project.width) * project.height <= 256 * 256) {
        for (int16_t i = 0; i < project.received; ++i) {
            Frame frame;
            if (GetFrameZvt(&project, i, &frame, false) == 0) continue;
            GWorldPtr world = DoGetBackgroundOffscreen(&project, i);
            frame = *GetFramePtr(&project, i);
            DisplayCursorOnOffscreen(world, frame.cursor, &frame.cursorStart);
            QorbClosePortOffscreen(world);
        }
    }
    std::fclose(download);
    ZvtEndProject(&project);
    return 0;
}
