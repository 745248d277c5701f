// Fuzz target for the general converter: the first two bytes choose the source and target codes
// (set and line-end bits), the third the start offset; the rest is the text. The result is then
// converted once more, back to the source's set.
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
    if (size < 3) return 0;
    long sourceCode = data[0], targetCode = data[1];
    SetHTMLDefault8BitEncoding((data[0] & 0x30) == 0x30 ? kCharsetUTF8 : kCharsetWindows);
    const uint8_t* text = data + 3;
    long length = long(size - 3);
    bool wide = (sourceCode & kCharsetMask) >= kCharsetUTF16BE;
    long units = wide ? length / 2 : length;
    long start = units > 0 ? data[2] % (units + 1) : 0;
    long count = -1;
    char* result = ChangeTextEncoding(text, start, units - start, sourceCode, targetCode, &count);
    if ((result == nullptr) != (units - start == 0)) std::abort();
    if (result != nullptr) {
        long back = -1;
        char* again = ChangeTextEncoding(result, 0, count, targetCode, sourceCode & kCharsetMask, &back);
        DisposeEncodedStr(again);
        DisposeEncodedStr(result);
    }
    SetHTMLDefault8BitEncoding(kCharsetWindows);
    return 0;
}
