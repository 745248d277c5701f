// Operations on UTF-16 strings, on MacRoman strings compared with them, on single characters
// (case and right-to-left class), and stepping through UTF-8 text.
#include "text/charsets/unicode.h"

#include "text/charsets/charset_tables.h"
#include "text/charsets/encoding_rules.h"

namespace {
inline UniChar RomanUnit(unsigned char byte) { return byte < 0x80 ? byte : MacRoman2UnicodeTable[byte - 0x80]; }

inline bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte < 0xC0; }

// Where the sequence of the lead at `p` ends: p plus its length, or p + 1 when that passes
// `length` or the byte announces no sequence.
long SequenceEnd(const unsigned char* text, long p, long length)
{
    int n = UTF8SequenceLength(text[p]);
    return p + n <= length ? p + n : p + 1;
}
}  // namespace

long UnicodeStrLen(const UniChar* s)
{
    long n = 0;
    while (s[n] != 0) n++;
    return n;
}

short UnicodeStrCmp(const UniChar* a, const UniChar* b)
{
    for (long i = 0;; i++) {
        if (a[i] != b[i]) return 1;
        if (a[i] == 0) return 0;
    }
}

UniChar* UnicodeStrCpy(UniChar* dest, const UniChar* s)
{
    long i = 0;
    do {
        dest[i] = s[i];
    } while (s[i++] != 0);
    return dest;
}

UniChar* UnicodeStrCat(UniChar* dest, const UniChar* s)
{
    UnicodeStrCpy(dest + UnicodeStrLen(dest), s);
    return dest;
}

short UnicodeStrCmpRoman(const UniChar* s, const char* roman)
{
    const unsigned char* r = reinterpret_cast<const unsigned char*>(roman);
    for (long i = 0;; i++) {
        if (s[i] != RomanUnit(r[i])) return 1;
        if (s[i] == 0) return 0;
    }
}

UniChar* UnicodeStrCpyRoman(UniChar* dest, const char* roman)
{
    const unsigned char* r = reinterpret_cast<const unsigned char*>(roman);
    long i = 0;
    do {
        dest[i] = RomanUnit(r[i]);
    } while (r[i++] != 0);
    return dest;
}

UniChar* UnicodeStrCatRoman(UniChar* dest, const char* roman)
{
    UnicodeStrCpyRoman(dest + UnicodeStrLen(dest), roman);
    return dest;
}

char* RomanStrChrUnicode(const char* text, unsigned char byte)
{
    if (byte == 0) return nullptr;
    for (const char* p = text; *p != 0; p++)
        if (static_cast<unsigned char>(*p) == byte) return const_cast<char*>(p);
    return nullptr;
}

UniChar UnicodeCharMajuscule(UniChar unit)
{
    long upper = FindCharsetPair(UnicodeMinToMaj, kUnicodeMinToMajCount, unit);
    return upper >= 0 ? UniChar(upper) : unit;
}

UniChar UnicodeCharMinuscule(UniChar unit)
{
    long lower = FindCharsetPair(UnicodeMajToMin, kUnicodeMajToMinCount, unit);
    return lower >= 0 ? UniChar(lower) : unit;
}

void UnicodeTextToMinuscule(UniChar* units, long start, long count)
{
    if (units == nullptr || start < 0) return;
    for (long i = start; i < start + count; i++) units[i] = UnicodeCharMinuscule(units[i]);
}

short UniCharRLType(UniChar unit)
{
    if (unit >= 0x0590 && unit <= 0x05FF) return 2;
    if ((unit >= 0x0600 && unit <= 0x06FF) || (unit >= 0x0700 && unit <= 0x074F) || (unit >= 0x0780 && unit <= 0x07BF) ||
        (unit >= 0xFB50 && unit <= 0xFDFF) || (unit >= 0xFE70 && unit <= 0xFEFF))
        return 1;
    return 0;
}

long UTFNextChar(const char* text, long offset, long length)
{
    if (offset >= length) return length < 0 ? 0 : length;
    if (offset < 0) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    unsigned char b = s[offset];
    if (b < 0x80) return offset + 1;
    if (b >= 0xC0) return SequenceEnd(s, offset, length);
    // Inside a character: its lead lies among the six bytes before, never the text's first one.
    if (offset < 2) return offset + 1;
    for (long p = offset - 1; p >= offset - 6 && p >= 1; p--) {
        if (IsContinuation(s[p])) continue;
        if (s[p] < 0x80) return offset + 1;
        long end = SequenceEnd(s, p, length);
        return end > offset + 1 ? end : offset + 1;
    }
    return offset + 1;
}

long UTFPrevChar(const char* text, long offset, long length)
{
    if (offset > length) offset = length;  // never read past the text
    if (offset < 1) return offset < 0 ? 0 : offset;
    if (offset == 1) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    long p = offset - 1;
    if (!IsContinuation(s[p])) return p;
    // The byte that may lead the character: the first non-continuation byte among the five
    // before p, the text's first byte when the search reaches it, else the byte at p - 6.
    long q = p - 1;
    for (int looked = 1;; looked++, q--) {
        if (q <= 0) {
            q = 0;
            break;
        }
        if (!IsContinuation(s[q])) break;
        if (looked == 5) {
            q = p - 6;
            break;
        }
    }
    if (s[q] < 0xC0 || s[q] >= 0xFE) return p;
    return SequenceEnd(s, q, length) > p ? q : p;
}
