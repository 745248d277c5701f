/*
 * Decodes a UTF-8 string one character at a time into a vector of UTF-16 units.
 */
#include "singing/language/syllables_utf.h"

#include "text/charsets/charsets.h"

#include <cstring>

std::vector<uint16_t> VersUtf16(const char* texte)
{
    std::vector<uint16_t> r;
    if (texte == nullptr) return r;
    const size_t n = std::strlen(texte);
    for (size_t i = 0; i < n;) {
        UniChar u = 0;
        const long pris = UTFCharToUnicode(reinterpret_cast<const unsigned char*>(texte) + i, &u, long(n - i));
        // Without progress the loop would never end, so units decoded so far are returned.
        if (pris <= 0) break;
        r.push_back(u);
        i += size_t(pris);
    }
    return r;
}
