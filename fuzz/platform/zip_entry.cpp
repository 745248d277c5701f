// Fuzz target for zip entry extraction: the input is taken as a zip archive, and every entry it
// lists (up to a few) is extracted by name, as are a name it does not hold and a folder's name.
#include "fuzz/memory_file.h"
#include "platform/codecs/archives.h"
#include "platform/core/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unzip.h>
#include <vector>

namespace {
std::vector<std::string> EntryNames(const std::string& path)
{
    std::vector<std::string> names;
    unzFile zip = unzOpen(path.c_str());
    if (zip == nullptr) return names;
    for (int err = unzGoToFirstFile(zip); err == UNZ_OK && names.size() < 4; err = unzGoToNextFile(zip)) {
        char name[300];
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        name[std::min<size_t>(info.size_filename, sizeof name - 1)] = 0;
        names.push_back(name);
    }
    unzClose(zip);
    return names;
}
}  // namespace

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
