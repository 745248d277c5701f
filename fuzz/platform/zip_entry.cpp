// Fuzz target for zip entry extraction: the input is taken as a zip archive, and every entry it
// lists (up to a few, through the archive walk) is extracted by name, as are a name it does not
// hold and a folder's name.
#include "fuzz/memory_file.h"
#include "platform/codecs/archives.h"
#include "platform/core/memory.h"
#include "registration/layer_hooks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// The first few entries, as the archive walk gives them.
std::vector<std::string> EntryNames(const std::string& path)
{
    std::vector<std::string> names;
    char reason[300];
    ParcourtEntreesZip(
        path.c_str(),
        [](const char* name, void* context) {
            auto* list = static_cast<std::vector<std::string>*>(context);
            list->push_back(name);
            return list->size() < 4;
        },
        &names, reason, sizeof reason);
    return names;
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
    if (!WriteMemoryFile(data, size)) return 0;
    const std::string& path = MemoryFilePath();

    std::vector<std::string> names = EntryNames(path);
    names.push_back("score.xml");
    names.push_back("META-INF/");
    long live = LiveBlockCount();
    for (const std::string& name : names) {
        Handle h = UnzipFile(path.c_str(), name.c_str());
        if (h != nullptr && GetTailleHandle(h) > kTailleMaxEntreeZip) std::abort();
        DisposeZipHandle(h);
    }
    if (LiveBlockCount() != live) std::abort();  // a failed extraction leaves no handle behind
    return 0;
}
