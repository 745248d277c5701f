// The fuzz input as a file that readers open by path: an anonymous in-memory file, named through
// /proc, leaves nothing behind however the fuzzer ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>

// The path of this process's scratch file (empty when none can be made).
inline const std::string& MemoryFilePath()
{
    static std::string path = [] {
        int fd = ::memfd_create("zv-fuzz", 0);
        return fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : std::string();
    }();
    return path;
}

// Replaces the scratch file's content with the input; false when that cannot be done.
inline bool WriteMemoryFile(const uint8_t* data, size_t size)
{
    const std::string& path = MemoryFilePath();
    if (path.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}
