// Fuzz target for the graphics read from resources: colour icons ('cicn'), palettes ('pltt') and
// colour patterns ('ppat'). The input is the data of one resource that a hand-laid resource file
// offers under all three types, so each reader sees the same bytes; whatever it makes is drawn
// into a small offscreen and disposed of, and every block taken is given back.
#include "fuzz/drawing_world.h"
#include "registration/layer_hooks.h"
#include "toolbox/files.h"
#include "toolbox/graphics/images.h"
#include "toolbox/graphics/palettes.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/shapes.h"
#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr short kId = 128;
// Resources of up to this size: the readers' own checks are what is fuzzed, not the file's.
constexpr size_t kMostData = 60000;

void Put16(std::string& s, unsigned v)
{
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v >> 16);
    Put16(s, v & 0xFFFF);
}

// The classic layout: header, the one resource's data, and a map of three types whose single
// references all point at that data.
std::string ResourceFile(const uint8_t* data, size_t size)
{
    const uint32_t dataOffset = 256, dataLength = uint32_t(4 + size);
    const char* types[] = {"cicn", "pltt", "ppat"};
    const unsigned typeList = 28, refLists = 2 + 3 * 8;
    const uint32_t mapLength = typeList + refLists + 3 * 12;
    std::string file;
    Put32(file, dataOffset);
    Put32(file, dataOffset + dataLength);
    Put32(file, dataLength);
    Put32(file, mapLength);
    file.resize(dataOffset, '\0');
    Put32(file, uint32_t(size));
    file.append(reinterpret_cast<const char*>(data), size);
    std::string map(16 + 4 + 2 + 2, '\0');
    Put16(map, typeList);
    Put16(map, mapLength);  // no names
    Put16(map, 3 - 1);
    for (int t = 0; t < 3; t++) {
        map.append(types[t], 4);
        Put16(map, 0);
        Put16(map, refLists + 12 * t);
    }
    for (int t = 0; t < 3; t++) {
        Put16(map, kId);
        Put16(map, 0xFFFF);
        Put32(map, 0);  // attributes 0, data at 0
        Put32(map, 0);
    }
    return file + map;
}

// An anonymous in-memory file named through /proc: nothing is left behind.
const FSRef* Scratch(const std::string& bytes)
{
    static int fd = ::memfd_create("zv-fuzz-rsrc-graphics", 0);
    static FSRef ref = [] {
        FSRef r = {};
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        std::strncpy(r.path, path.c_str(), sizeof r.path - 1);
        return r;
    }();
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return nullptr;
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) return nullptr;
    return &ref;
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
    if (size > kMostData) return 0;
    const FSRef* ref = Scratch(ResourceFile(data, size));
    if (ref == nullptr) return 0;
    short file = -1;
    if (FSOpenResourceFile(ref, fsRdPerm, &file) != noErr || file <= 0) std::abort();  // well-formed by making
    GWorldPtr world = FuzzDrawingWorld(40, 32);
    SetGWorld(world, nullptr);

    CIconHandle icon = GetCIcon(kId);
    if (icon != nullptr) {
        Rect natural = (*icon)->iconPMap.bounds;
        if (natural.top != 0 || natural.left != 0 || natural.right < 0 || natural.bottom < 0) std::abort();
        Rect into = {2, 2, 30, 38};
        PlotCIcon(&into, icon);
        Rect small = {0, 0, 3, 5};
        PlotCIcon(&small, icon);
        DisposeCIcon(icon);
    }

    PaletteHandle palette = GetNewPalette(kId);
    if (palette != nullptr) {
        short entries = GetPaletteSize(palette);
        if (entries < 0 || (entries > 0 && size_t(entries) * 16 + 16 > size)) std::abort();  // only the entries the data holds
        RGBColor colour;
        for (short e = 0; e < entries && e < 300; e++) GetEntryColor(palette, e, &colour);
        GetEntryColor(palette, entries, &colour);  // one past the last: no read outside
        DisposePalette(palette);
    }

    PixPatHandle pattern = GetPixPat(kId);
    if (pattern != nullptr) {
        Rect r = {0, 0, 32, 40};
        FillCRect(&r, pattern);
        PenPixPat(pattern);
        Rect frame = {4, 4, 20, 30};
        PaintRect(&frame);
        PenNormal();
        PixPatHandle copy = NewPixPat();
        if (copy != nullptr) {
            CopyPixPat(pattern, copy);
            FillCRect(&r, copy);
            DisposePixPat(copy);
        }
        DisposePixPat(pattern);
    }
    CloseResFile(file);
    return 0;
}
