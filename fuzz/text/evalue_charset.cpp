// Fuzz target for the charset guess, followed by what the encoded-text loader does with it:
// skip the byte-order mark and convert the rest to UTF-8.
#include "registration/layer_hooks.h"
#include "text/charsets/charsets.h"

#include <cstdint>
#include <cstdlib>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    long mark = -1;
    long code = EvalueCharsetBuffer(data, long(size), &mark);
    if ((code & ~(kCharsetMask | kCharsetCRLF)) != 0 || (code & kCharsetMask) > kCharsetUTF16LE) std::abort();
    if (mark != 0 && mark != 2 && mark != 3) std::abort();
    if (mark > long(size)) std::abort();
    long units = long(size) - mark;
    if ((code & kCharsetMask) >= kCharsetUTF16BE) units /= 2;
    long count = 0;
    char* text = ChangeTextEncoding(data + mark, 0, units, code, kCharsetUTF8 | kCharsetLineEnds, &count);
    DisposeEncodedStr(text);
    return 0;
}
