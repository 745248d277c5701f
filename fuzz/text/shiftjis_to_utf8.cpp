// Fuzz target for the Shift-JIS reader: the input is read to UTF-8, and to UTF-16 and written
// back as Shift-JIS.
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
    const char* text = reinterpret_cast<const char*>(data);
    long length = long(size);
    long bytes = 0;
    char* utf8 = ShiftJisTextToUTF(text, 0, length, &bytes);
    if (bytes > 3 * length) std::abort();
    DisposeEncodedStr(utf8);

    long units = 0;
    char* unicode = ChangeTextEncoding(text, 0, length, kCharsetShiftJIS, kCharsetUTF16LE, &units);
    if (units > length) std::abort();
    long back = 0;
    char* sjis = ChangeTextEncoding(unicode, 0, units, kCharsetUTF16LE, kCharsetShiftJIS, &back);
    if (back > 2 * units) std::abort();
    DisposeEncodedStr(sjis);
    DisposeEncodedStr(unicode);
    return 0;
}
