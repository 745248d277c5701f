// Fuzz target for the HTML text reader: the first byte chooses the set of the bytes from 0x7F
// up, the rest is read to UTF-16; what the HTML writer makes of those units must read back to
// exactly the same units.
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
    if (size == 0) return 0;
    static const long kEncodings[] = {kCharsetWindows, kCharsetMacRoman, kCharsetUTF8, 0};
    SetHTMLDefault8BitEncoding(kEncodings[data[0] % 4]);
    const char* text = reinterpret_cast<const char*>(data + 1);
    long length = long(size - 1);
    long units = 0;
    UniChar* unicode = HTMLTextToUnicode(text, 0, length, &units);
    if (units > length) std::abort();
    if (unicode != nullptr) {
        long bytes = 0;
        char* html = UnicodeTextToHTML(unicode, 0, units, &bytes);
        long again = 0;
        UniChar* reread = HTMLTextToUnicode(html, 0, bytes, &again);
        if (again != units) std::abort();
        for (long i = 0; i < units; i++)
            if (reread[i] != unicode[i]) std::abort();
        DisposeEncodedStr(reread);
        DisposeEncodedStr(html);
        DisposeEncodedStr(unicode);
    }
    SetHTMLDefault8BitEncoding(kCharsetWindows);
    return 0;
}
