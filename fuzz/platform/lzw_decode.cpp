// Fuzz target for the LZW decoder: the input is taken as a code stream, decoded straight through
// the decoder, and once more as a coded stretch between plain bytes of the current file.
#include "platform/files/current_file.h"
#include "platform/files/lzw.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>

namespace {
// A safety net only: no code of a run stands for more than 4096 bytes.
constexpr size_t kMaxOutput = size_t(1) << 22;

void DecodeRaw(const uint8_t* data, size_t size)
{
    // An empty input still needs a stream: fmemopen wants at least one byte.
    FILE* f = size > 0 ? ::fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    if (f == nullptr) return;
    InitDecodeLZW(f);
    size_t n = 0;
    while (n < kMaxOutput && GetcLZW(f) != -1) n++;
    if (n < kMaxOutput && GetcLZW(f) != -1) std::abort();  // the end must stay
    EndDecodeLZW(f);
    std::fclose(f);
}

// The current file is opened by path: an anonymous in-memory file, named through /proc, leaves
// nothing behind however the fuzzer ends.
const std::string& ScratchFile()
{
    static std::string path = [] {
        int fd = ::memfd_create("zv-fuzz-lzw", 0);
        return fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : std::string();
    }();
    return path;
}

// The reader's road: a few plain bytes, the coded stretch (read whole, or left part-way so that
// the decoder has to give unread bytes back), then plain bytes again.
void DecodeThroughCurrentFile(const uint8_t* data, size_t size)
{
    const std::string& path = ScratchFile();
    if (path.empty()) return;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    size_t plain = size > 0 ? data[0] % 4 : 0;
    size_t stopAfter = size > 1 && (data[1] & 1) != 0 ? size_t(data[1]) * 8 : kMaxOutput;
    if (!SonarelOpenFile(path.c_str(), "rb")) return;
    for (size_t i = 0; i < plain; i++) ReadCar();
    SetLZWMode(1);
    for (size_t n = 0; n < stopAfter && ReadCar() != -1; n++) {
    }
    SetLZWMode(0);
    for (size_t n = 0; n < size + 8 && ReadCar() != -1; n++) {
    }
    CloseFile();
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
    DecodeRaw(data, size);
    DecodeThroughCurrentFile(data, size);
    return 0;
}
