// Fuzz target for the UTF-8 reader: the input is read to UTF-16 and written back, converted in
// place to MacRoman, and stepped through character by character both ways.
#include "registration/layer_hooks.h"
#include "text/charsets/charsets.h"
#include "text/charsets/unicode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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
    long units = 0;
    UniChar* unicode = UTFTextToUnicode(text, 0, length, &units);
    if (size > 0 && unicode == nullptr) std::abort();
    if (units > length) std::abort();
    long bytes = 0;
    char* back = UnicodeTextToUTF(unicode, 0, units, &bytes);
    if (bytes > 3 * units) std::abort();
    // Written UTF-8 reads back to the same units, except the lone surrogates written as '?'.
    long again = 0;
    UniChar* reread = UTFTextToUnicode(back, 0, bytes, &again);
    if (again != units) std::abort();
    for (long i = 0; i < units; i++) {
        bool paired = (unicode[i] >= 0xD800 && unicode[i] <= 0xDBFF && i + 1 < units && unicode[i + 1] >= 0xDC00 &&
                       unicode[i + 1] <= 0xDFFF) ||
                      (unicode[i] >= 0xDC00 && unicode[i] <= 0xDFFF && i > 0 && unicode[i - 1] >= 0xD800 &&
                       unicode[i - 1] <= 0xDBFF);
        bool lone = unicode[i] >= 0xD800 && unicode[i] <= 0xDFFF && !paired;
        if (reread[i] != (lone ? '?' : unicode[i])) std::abort();
    }
    DisposeEncodedStr(reread);
    DisposeEncodedStr(back);
    DisposeEncodedStr(unicode);

    UniChar unit = 0;
    if (size > 0 && UTFCharToUnicode(data, &unit, length) < 1) std::abort();

    std::vector<char> copy(text, text + size);
    copy.push_back(0);
    size_t before = std::strlen(copy.data());
    if (std::strlen(UTFToMacRoman(copy.data())) > before) std::abort();

    for (long offset = 0; offset < length;) {
        long next = UTFNextChar(text, offset, length);
        if (next <= offset || next > length) std::abort();
        offset = next;
    }
    for (long offset = length; offset > 0;) {
        long previous = UTFPrevChar(text, offset, length);
        if (previous >= offset || previous < 0) std::abort();
        offset = previous;
    }
    return 0;
}
