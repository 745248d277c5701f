// Fuzz target for the ZPAK decoder: the input is taken as a ZPAK stream and decoded from a fixed
// block into a fixed block, and once more byte by byte through caller operations into a handle
// when the stream announces a small enough output.
#include "platform/core/memory.h"
#include "platform/codecs/pack_stream.h"
#include "platform/codecs/zpak.h"
#include "registration/layer_hooks.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
constexpr uint32_t kMaxOutput = uint32_t(1) << 20;

struct Source {
    const uint8_t* data;
    uint32_t size;
};

int SourceGetChar(PackStream* s)
{
    auto* source = static_cast<Source*>(s->source);
    if (s->position >= source->size) return -1;
    return source->data[s->position++];
}

void SourceSeek(PackStream* s, uint32_t position) { s->position = position; }
}  // namespace

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24)) return 0;
    static std::vector<uint8_t> output(kMaxOutput);
    PackStream* in = InitPackStreamPtr(const_cast<uint8_t*>(data), uint32_t(size), 0, 0);
    PackStream* out = InitPackStreamPtr(output.data(), kMaxOutput, 0, 1);
    UnpackWholeStream(in, out);
    if (in->position > size || out->position > kMaxOutput) std::abort();
    DisposePackStream(in);
    DisposePackStream(out);

    // The announced byte count sits at bytes 6 to 9.
    uint32_t announced = size >= 10 ? (uint32_t(data[6]) << 24) | (uint32_t(data[7]) << 16) |
                                          (uint32_t(data[8]) << 8) | data[9]
                                    : 0;
    if (announced > kMaxOutput) return 0;
    Source source{data, uint32_t(size)};
    in = InitPackStreamVector(&source, uint32_t(size), SourceGetChar, nullptr, nullptr, nullptr, SourceSeek,
                              nullptr, nullptr, 0, 0);
    Handle h = NewHandleMem(0, FourCC('f', 'u', 'z', 'z'));
    out = InitPackStreamHandle(h, 0, 1);
    short ok = UnpackWholeStream(in, out);
    DisposePackStream(out);
    if (GetTailleHandle(h) > announced || (ok && GetTailleHandle(h) != announced)) std::abort();
    DisposeHandleMem(h);
    DisposePackStream(in);
    return 0;
}
