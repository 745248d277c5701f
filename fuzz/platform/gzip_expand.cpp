// Fuzz target for gzip expansion: the input is taken as a gzip file and expanded into a stream
// that counts what reaches it; the stream must be closed whatever the result.
#include "fuzz/memory_file.h"
#include "platform/codecs/archives.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
struct Sink {
    size_t bytes = 0;
    bool closed = false;
};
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

    Sink sink;
    cookie_io_functions_t io = {};
    io.write = [](void* cookie, const char*, size_t n) -> ssize_t {
        static_cast<Sink*>(cookie)->bytes += n;
        return ssize_t(n);
    };
    io.close = [](void* cookie) -> int {
        static_cast<Sink*>(cookie)->closed = true;
        return 0;
    };
    FILE* out = ::fopencookie(&sink, "w", io);
    if (out == nullptr) return 0;
    int result = ZLibDecompressWithHeader(path.c_str(), out);
    if (!sink.closed || result > 0 || result < -4) std::abort();
    if (sink.bytes > kTailleMaxEntreeZip) std::abort();  // the expansion is bounded
    return 0;
}
