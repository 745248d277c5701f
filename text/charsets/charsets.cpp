// Character sets and encoded strings: the pool of conversion buffers, the reader and writer of
// each character set, the general converter with its line-end handling, and the in-place string
// conversions between MacRoman and UTF-8.
#include "text/charsets/charsets.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "text/charsets/charset_tables.h"
#include "text/charsets/encoding_rules.h"

#include <climits>
#include <cstring>

long Default8BitHTMLEncoding = kCharsetWindows;

namespace {
constexpr uint32_t kTagUnicode = FourCC('E', 'n', 'U', 'n');  // UTF-16 results and intermediates
constexpr uint32_t kTagBytes = FourCC('E', 'n', 'B', 'y');    // byte results
constexpr uint32_t kTagLines = FourCC('E', 'n', 'L', 'n');    // text with its line ends changed

// The pool. Its blocks are static storage: they exist for the life of the program, never fail,
// and are never counted as heap blocks.
constexpr long kSlotSize = 1024;
constexpr int kSlotCount = 4;

struct EncodedStrSlot {
    uint8_t busy;
    char* block;
    uint32_t tag;  // of the current user, for the debugger
};

alignas(16) char gPoolArea[kSlotSize * kSlotCount];
EncodedStrSlot staticBuffer[kSlotCount] = {
    {0, gPoolArea, 0},
    {0, gPoolArea + kSlotSize, 0},
    {0, gPoolArea + 2 * kSlotSize, 0},
    {0, gPoolArea + 3 * kSlotSize, 0},
};

constexpr UniChar kReplacement = 0xFFFD;
constexpr UniChar kCR = 0x0D;
constexpr UniChar kLF = 0x0A;

// Worst-case growth of each writer, in result bytes per UTF-16 unit.
constexpr long kUTF8PerUnit = 3;
constexpr long kShiftJisPerUnit = 2;
constexpr long kHTMLPerUnit = 9;  // "&#65535;", or "&" a name of up to 7 letters ";"

// --- 8-bit sets ---------------------------------------------------------------------------

struct EightBitSet {
    UniChar toUnit[256];
    UniChar firstMapped;  // units below it are written as their own byte
    const CharsetPair* fromUnit;
    long fromCount;
    // The UTF-8 form of each byte, its bytes in memory order in a word, for the direct path.
    uint32_t utf8[256];
    uint8_t utf8Length[256];
    bool asciiIdentity;  // bytes below 0x80 are their own UTF-8 form
};

int PutUTF8(uint32_t value, unsigned char* out)
{
    if (value < 0x80) {
        out[0] = uint8_t(value);
        return 1;
    }
    if (value < 0x800) {
        out[0] = uint8_t(0xC0 | (value >> 6));
        out[1] = uint8_t(0x80 | (value & 0x3F));
        return 2;
    }
    if (value < 0x10000) {
        if (IsSurrogate(value)) {
            out[0] = '?';
            return 1;
        }
        out[0] = uint8_t(0xE0 | (value >> 12));
        out[1] = uint8_t(0x80 | ((value >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (value & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (value >> 18));
    out[1] = uint8_t(0x80 | ((value >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((value >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (value & 0x3F));
    return 4;
}

void FillEightBitSet(EightBitSet& set, const UniChar* upper, int firstByte, const CharsetPair* fromUnit,
                     long fromCount)
{
    for (int b = 0; b < 256; b++) set.toUnit[b] = b < firstByte ? UniChar(b) : upper[b - firstByte];
    set.firstMapped = UniChar(firstByte);
    set.fromUnit = fromUnit;
    set.fromCount = fromCount;
    set.asciiIdentity = firstByte >= 0x80;
    for (int b = 0; b < 256; b++) {
        unsigned char bytes[4] = {0, 0, 0, 0};
        set.utf8Length[b] = uint8_t(PutUTF8(set.toUnit[b], bytes));
        std::memcpy(&set.utf8[b], bytes, 4);
    }
}

// Index: the charset code (0 code page 437, 1 Windows-1252, 2 MacRoman).
const EightBitSet& EightBit(long code)
{
    static const EightBitSet* sets = [] {
        static EightBitSet all[3];
        FillEightBitSet(all[kCharsetDOS], MSDos2UnicodeTable, 0x80, MSDosFromUnicodeTable, kMSDosFromUnicodeCount);
        FillEightBitSet(all[kCharsetWindows], Windows2UnicodeTable, 0x7F, WindowsFromUnicodeTable,
                        kWindowsFromUnicodeCount);
        FillEightBitSet(all[kCharsetMacRoman], MacRoman2UnicodeTable, 0x80, MacRomanFromUnicodeTable,
                        kMacRomanFromUnicodeCount);
        return all;
    }();
    return sets[code];
}

bool IsEightBit(long set) { return set == kCharsetDOS || set == kCharsetWindows || set == kCharsetMacRoman; }

// --- UTF-16 units ----------------------------------------------------------------------------

// Writes a code point as one unit or a surrogate pair; returns the units written.
inline long PutUnits(uint32_t value, UniChar* out)
{
    if (value < 0x10000) {
        out[0] = UniChar(value);
        return 1;
    }
    value -= 0x10000;
    out[0] = UniChar(0xD800 + (value >> 10));
    out[1] = UniChar(0xDC00 + (value & 0x3FF));
    return 2;
}

// The character at units[*i] (a valid surrogate pair is one character); advances *i past it.
inline uint32_t NextChar(const UniChar* units, long n, long* i)
{
    uint32_t c = units[(*i)++];
    if (IsHighSurrogate(c) && *i < n && IsLowSurrogate(units[*i])) c = 0x10000 + ((c - 0xD800) << 10) + (units[(*i)++] - 0xDC00);
    return c;
}

// --- readers: `n` source units to UTF-16, at most one unit per source unit --------------------

long DecodeEightBit(const EightBitSet& set, const unsigned char* s, long n, UniChar* out)
{
    for (long i = 0; i < n; i++) out[i] = set.toUnit[s[i]];
    return n;
}

long DecodeUTF8(const unsigned char* s, long n, UniChar* out)
{
    long w = 0;
    for (long i = 0; i < n;) {
        if (s[i] < 0x80) {
            out[w++] = s[i++];
            continue;
        }
        UTF8Char c = DecodeUTF8Char(s + i, n - i);
        i += c.length;
        w += PutUnits(c.value, out + w);
    }
    return w;
}

long DecodeShiftJis(const unsigned char* s, long n, UniChar* out)
{
    long w = 0;
    for (long i = 0; i < n;) {
        unsigned char b = s[i];
        if (b < 0x20) {
            out[w++] = b;
            i++;
            continue;
        }
        uint16_t code = b;
        if (IsShiftJisLead(b) && i + 1 < n && IsShiftJisTrail(s[i + 1])) {
            code = uint16_t(b << 8 | s[i + 1]);
            i += 2;
        } else {
            i++;
        }
        long unit = ShiftJisCodeToUnit(code);
        out[w++] = unit >= 0 ? UniChar(unit) : kReplacement;
    }
    return w;
}

struct HTMLEntity {
    UniChar unit;
    char name[8];
};

const HTMLEntity HTML2UnicodeTab[] = {
    {34, "quot"}, {38, "amp"}, {39, "apos"}, {60, "lt"}, {62, "gt"}, {160, "nbsp"}, {192, "Agrave"},
    {224, "agrave"}, {193, "Aacute"}, {225, "aacute"}, {194, "Acirc"}, {226, "acirc"}, {195, "Atilde"},
    {227, "atilde"}, {196, "Auml"}, {228, "auml"}, {197, "Aring"}, {229, "aring"}, {198, "AElig"},
    {230, "aelig"}, {199, "Ccedil"}, {231, "ccedil"}, {208, "ETH"}, {240, "eth"}, {200, "Egrave"},
    {232, "egrave"}, {201, "Eacute"}, {233, "eacute"}, {202, "Ecirc"}, {234, "ecirc"}, {203, "Euml"},
    {235, "euml"}, {204, "Igrave"}, {236, "igrave"}, {205, "Iacute"}, {237, "iacute"}, {206, "Icirc"},
    {238, "icirc"}, {207, "Iuml"}, {239, "iuml"}, {181, "micro"}, {209, "Ntilde"}, {241, "ntilde"},
    {210, "Ograve"}, {242, "ograve"}, {211, "Oacute"}, {243, "oacute"}, {212, "Ocirc"}, {244, "ocirc"},
    {213, "Otilde"}, {245, "otilde"}, {214, "Ouml"}, {246, "ouml"}, {216, "Oslash"}, {248, "oslash"},
    {223, "szlig"}, {222, "THORN"}, {254, "thorn"}, {217, "Ugrave"}, {249, "ugrave"}, {218, "Uacute"},
    {250, "uacute"}, {219, "Ucirc"}, {251, "ucirc"}, {220, "Uuml"}, {252, "uuml"}, {221, "Yacute"},
    {253, "yacute"}, {255, "yuml"}, {168, "uml"}, {175, "macr"}, {180, "acute"}, {184, "cedil"},
    {161, "iexcl"}, {191, "iquest"}, {183, "middot"}, {166, "brvbar"}, {171, "laquo"}, {187, "raquo"},
    {182, "para"}, {167, "sect"}, {169, "copy"}, {174, "reg"}, {185, "sup1"}, {178, "sup2"}, {179, "sup3"},
    {173, "shy"}, {215, "times"}, {247, "divide"}, {188, "frac14"}, {189, "frac12"}, {190, "frac34"},
    {170, "ordf"}, {186, "ordm"}, {172, "not"}, {176, "deg"}, {177, "plusmn"}, {164, "curren"},
    {162, "cent"}, {163, "pound"}, {165, "yen"}, {916, "Delta"}, {402, "fnof"}, {937, "Omega"},
    {338, "OElig"}, {339, "oelig"}, {352, "Scaron"}, {353, "scaron"}, {376, "Yuml"}, {305, "inodot"},
    {710, "circ"}, {711, "caron"}, {728, "breve"}, {729, "dot"}, {730, "ring"}, {731, "ogon"},
    {732, "tilde"}, {733, "dblac"}, {8211, "ndash"}, {8212, "mdash"}, {8224, "dagger"}, {8225, "Dagger"},
    {8226, "bull"}, {8230, "hellip"}, {8216, "lsquo"}, {8217, "rsquo"}, {8218, "lsquor"}, {8220, "ldquo"},
    {8221, "rdquo"}, {8222, "ldquor"}, {8249, "lsaquo"}, {8250, "rsaquo"}, {8364, "euro"}, {8482, "trade"},
    {8730, "radic"}, {8734, "infin"}, {8747, "int"}, {8706, "part"}, {8773, "ap"}, {8800, "ne"},
    {8804, "le"}, {8805, "ge"}, {931, "sum"}, {8240, "permil"}, {8719, "prod"}, {960, "pi"}, {9674, "loz"},
    {0, ""},
};

// The value of an entity name (the bytes between '&' and the byte after the name), 0 for none.
// A number is read as a signed 16-bit value, except that 65536 to 1114111 name the characters
// beyond U+FFFF.
uint32_t EntityValue(const unsigned char* name, long length)
{
    if (name[0] == '#') {
        long k = 1;
        bool negative = false;
        if (k < length && (name[k] == '-' || name[k] == '+')) negative = name[k++] == '-';
        long value = 0;
        for (; k < length && name[k] >= '0' && name[k] <= '9'; k++) value = value * 10 + (name[k] - '0');
        if (negative) value = -value;
        if (value >= 0x10000 && value <= 0x10FFFF) return uint32_t(value);
        return uint16_t(value);
    }
    for (const HTMLEntity* e = HTML2UnicodeTab; e->unit != 0; e++)
        if (long(std::strlen(e->name)) == length && std::memcmp(e->name, name, size_t(length)) == 0) return e->unit;
    return 0;
}

inline unsigned char LowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

long DecodeHTML(const unsigned char* s, long n, UniChar* out)
{
    const long eightBit = Default8BitHTMLEncoding;
    const EightBitSet* table =
        eightBit == kCharsetWindows || eightBit == kCharsetMacRoman ? &EightBit(eightBit) : nullptr;
    long w = 0;
    for (long i = 0; i < n;) {
        unsigned char b = s[i];
        if (b == '&' && i + 1 < n && s[i + 1] != ';') {
            // The name runs to a ';' or for 7 bytes; it needs a byte after it.
            long name = i + 1, end = name;
            while (end < n && end - name < 7 && s[end] != ';') end++;
            if (end < n) {
                uint32_t value = EntityValue(s + name, end - name);
                if (value != 0) {
                    w += PutUnits(value, out + w);
                    i = end + 1;
                    continue;
                }
            }
            out[w++] = '&';
            i++;
            continue;
        }
        if (b == '<' && i + 3 < n && LowerAscii(s[i + 1]) == 'b' && LowerAscii(s[i + 2]) == 'r' && s[i + 3] == '>') {
            out[w++] = kCR;
            i += 4;
            continue;
        }
        if (b < 0x7F) {
            out[w++] = b;
            i++;
        } else if (table != nullptr) {
            out[w++] = table->toUnit[b];
            i++;
        } else if (eightBit == kCharsetUTF8) {
            UTF8Char c = DecodeUTF8Char(s + i, n - i);
            i += c.length;
            w += PutUnits(c.value, out + w);
        } else {
            out[w++] = b;
            i++;
        }
    }
    return w;
}

void DecodeUTF16(const unsigned char* s, long n, bool littleEndian, UniChar* out)
{
    if (littleEndian)
        for (long i = 0; i < n; i++) out[i] = UniChar(s[2 * i] | s[2 * i + 1] << 8);
    else
        for (long i = 0; i < n; i++) out[i] = UniChar(s[2 * i] << 8 | s[2 * i + 1]);
}

// `count` source units from `start` on, as UTF-16 in a new pool buffer; null when memory fails.
UniChar* DecodeToUnicode(const unsigned char* source, long start, long count, long set, long* outUnits)
{
    *outUnits = 0;
    if (count <= 0 || count > LONG_MAX / 2) return nullptr;
    UniChar* units = reinterpret_cast<UniChar*>(NewEncodedStr(count * 2, kTagUnicode));
    if (units == nullptr) return nullptr;
    if (set >= kCharsetUTF16BE) {
        DecodeUTF16(source + 2 * start, count, set == kCharsetUTF16LE, units);
        *outUnits = count;
        return units;
    }
    const unsigned char* s = source + start;
    if (IsEightBit(set))
        *outUnits = DecodeEightBit(EightBit(set), s, count, units);
    else if (set == kCharsetHTML)
        *outUnits = DecodeHTML(s, count, units);
    else if (set == kCharsetUTF8)
        *outUnits = DecodeUTF8(s, count, units);
    else
        *outUnits = DecodeShiftJis(s, count, units);
    return units;
}

// --- writers: UTF-16 to a target set ---------------------------------------------------------

long EncodeEightBit(const EightBitSet& set, const UniChar* units, long n, unsigned char* out)
{
    long w = 0;
    for (long i = 0; i < n;) {
        UniChar unit = units[i];
        if (unit < set.firstMapped) {
            out[w++] = uint8_t(unit);
            i++;
            continue;
        }
        uint32_t c = NextChar(units, n, &i);
        long byte = c < 0x10000 ? FindCharsetPair(set.fromUnit, set.fromCount, uint16_t(c)) : -1;
        out[w++] = byte >= 0 ? uint8_t(byte) : '?';
    }
    return w;
}

long EncodeUTF8(const UniChar* units, long n, unsigned char* out)
{
    long w = 0;
    for (long i = 0; i < n;) {
        if (units[i] < 0x80) {
            out[w++] = uint8_t(units[i++]);
            continue;
        }
        w += PutUTF8(NextChar(units, n, &i), out + w);
    }
    return w;
}

long EncodeShiftJis(const UniChar* units, long n, unsigned char* out)
{
    long w = 0;
    for (long i = 0; i < n;) {
        uint32_t c = NextChar(units, n, &i);
        if (c < 0x20) {
            out[w++] = uint8_t(c);
            continue;
        }
        long code = c < 0x10000 ? FindCharsetPair(Unicode2JisTab, kUnicode2JisCount, uint16_t(c)) : -1;
        if (code < 0) {
            out[w++] = '?';
        } else if (code > 0xFF) {
            out[w++] = uint8_t(code >> 8);
            out[w++] = uint8_t(code);
        } else {
            out[w++] = uint8_t(code);
        }
    }
    return w;
}

inline bool HTMLEscaped(UniChar unit) { return unit == '"' || unit == '&' || unit == '<' || unit == '>' || unit > 0x7E; }

const char* HTMLName(UniChar unit)
{
    for (const HTMLEntity* e = HTML2UnicodeTab; e->unit != 0; e++)
        if (e->unit == unit) return e->name;
    return nullptr;
}

// The result size of the HTML writer: a byte per unit, 8 more for each escaped unit and 3 more
// for each CR, which becomes "<br>".
long HTMLSize(const UniChar* units, long n)
{
    long size = n;
    for (long i = 0; i < n; i++) {
        if (units[i] == kCR)
            size += 3;
        else if (HTMLEscaped(units[i]))
            size += 8;
    }
    return size;
}

long PutNumericEntity(uint32_t value, unsigned char* out)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    long w = 0;
    out[w++] = '&';
    out[w++] = '#';
    while (n > 0) out[w++] = uint8_t(digits[--n]);
    out[w++] = ';';
    return w;
}

long EncodeHTML(const UniChar* units, long n, unsigned char* out)
{
    long w = 0;
    for (long i = 0; i < n;) {
        UniChar unit = units[i];
        if (unit == kCR) {
            std::memcpy(out + w, "<br>", 4);
            w += 4;
            i++;
            continue;
        }
        if (!HTMLEscaped(unit)) {
            out[w++] = uint8_t(unit);
            i++;
            continue;
        }
        uint32_t c = NextChar(units, n, &i);
        if (c >= 0x10000) {
            // The reader takes names of at most 7 bytes: "#" and six digits. The few characters
            // past U+F423F (private use planes) go as their two units.
            if (c < 1000000) {
                w += PutNumericEntity(c, out + w);
            } else {
                w += PutNumericEntity(units[i - 2], out + w);
                w += PutNumericEntity(units[i - 1], out + w);
            }
            continue;
        }
        if (const char* name = HTMLName(UniChar(c))) {
            size_t length = std::strlen(name);
            out[w++] = '&';
            std::memcpy(out + w, name, length);
            w += long(length);
            out[w++] = ';';
        } else {
            w += PutNumericEntity(c, out + w);
        }
    }
    return w;
}

void EncodeUTF16(const UniChar* units, long n, bool littleEndian, unsigned char* out)
{
    for (long i = 0; i < n; i++) {
        unsigned char high = uint8_t(units[i] >> 8), low = uint8_t(units[i]);
        out[2 * i] = littleEndian ? low : high;
        out[2 * i + 1] = littleEndian ? high : low;
    }
}

// `n` units as `set` in a new pool buffer; *outCount in bytes, or in units for the UTF-16 sets.
char* EncodeFromUnicode(const UniChar* units, long n, long set, long* outCount)
{
    *outCount = 0;
    long perUnit = set >= kCharsetUTF16BE  ? 2
                   : IsEightBit(set)       ? 1
                   : set == kCharsetHTML   ? kHTMLPerUnit
                   : set == kCharsetUTF8   ? kUTF8PerUnit
                                           : kShiftJisPerUnit;
    if (n <= 0 || n > LONG_MAX / perUnit) return nullptr;
    long size = set == kCharsetHTML ? HTMLSize(units, n) : n * perUnit;
    char* result = NewEncodedStr(size, kTagBytes);
    if (result == nullptr) return nullptr;
    unsigned char* out = reinterpret_cast<unsigned char*>(result);
    if (set >= kCharsetUTF16BE) {
        EncodeUTF16(units, n, set == kCharsetUTF16LE, out);
        *outCount = n;
    } else if (IsEightBit(set)) {
        *outCount = EncodeEightBit(EightBit(set), units, n, out);
    } else if (set == kCharsetHTML) {
        *outCount = EncodeHTML(units, n, out);
    } else if (set == kCharsetUTF8) {
        *outCount = EncodeUTF8(units, n, out);
    } else {
        *outCount = EncodeShiftJis(units, n, out);
    }
    return result;
}

// --- the direct path from an 8-bit set to UTF-8 ------------------------------------------------

inline bool AllAscii(const unsigned char* s)
{
    uint64_t word;
    std::memcpy(&word, s, 8);
    return (word & 0x8080808080808080ull) == 0;
}

// The same result as reading the bytes to UTF-16 and writing that as UTF-8, in one step: the
// result is measured first, then every byte is written from its precomputed UTF-8 form, eight
// bytes at a time.
char* EightBitToUTF8(const EightBitSet& set, const unsigned char* s, long count, long* outCount)
{
    if (outCount != nullptr) *outCount = 0;
    if (s == nullptr || count <= 0 || count > LONG_MAX / kUTF8PerUnit) return nullptr;
    const uint8_t* length = set.utf8Length;
    const bool ascii = set.asciiIdentity;
    long size = 0, i = 0;
    for (; i + 8 <= count; i += 8) {
        if (ascii && AllAscii(s + i)) {
            size += 8;
            continue;
        }
        const unsigned char* p = s + i;
        size += length[p[0]] + length[p[1]] + length[p[2]] + length[p[3]] + length[p[4]] + length[p[5]] +
                length[p[6]] + length[p[7]];
    }
    for (; i < count; i++) size += length[s[i]];

    char* result = NewEncodedStr(size, kTagBytes);
    if (result == nullptr) return nullptr;
    unsigned char* out = reinterpret_cast<unsigned char*>(result);
    long w = 0;
    i = 0;
    // Each byte's form is stored as a whole word, of which only its length counts: eight bytes
    // need at most 7 * 3 + 4 bytes of room.
    for (; i + 8 <= count && w + 25 <= size; i += 8) {
        if (ascii && AllAscii(s + i)) {
            std::memcpy(out + w, s + i, 8);
            w += 8;
            continue;
        }
        for (int k = 0; k < 8; k++) {
            unsigned char b = s[i + k];
            std::memcpy(out + w, &set.utf8[b], 4);
            w += length[b];
        }
    }
    for (; i < count; i++) {
        unsigned char b = s[i];
        std::memcpy(out + w, &set.utf8[b], length[b]);
        w += length[b];
    }
    if (outCount != nullptr) *outCount = w;
    return result;
}

bool BytesHaveCRLF(const unsigned char* s, long n)
{
    const unsigned char* end = s + n;
    for (const unsigned char* p = s; p < end;) {
        p = static_cast<const unsigned char*>(std::memchr(p, kCR, size_t(end - p)));
        if (p == nullptr || p + 1 >= end) return false;
        if (p[1] == kLF) return true;
        p++;
    }
    return false;
}

bool UnitsHaveCRLF(const UniChar* units, long n)
{
    for (long i = 0; i + 1 < n; i++)
        if (units[i] == kCR && units[i + 1] == kLF) return true;
    return false;
}

// CR LF to CR, in place; returns the new count.
long JoinCRLF(UniChar* units, long n)
{
    long w = 0;
    for (long i = 0; i < n; i++) {
        units[w++] = units[i];
        if (units[i] == kCR && i + 1 < n && units[i + 1] == kLF) i++;
    }
    return w;
}

// CR to CR LF, into a new buffer that replaces *units; false when memory fails.
bool SplitCR(UniChar** units, long* n)
{
    long crs = 0;
    for (long i = 0; i < *n; i++) crs += (*units)[i] == kCR;
    if (crs == 0) return true;
    if (*n > LONG_MAX / 2 - crs) return false;
    UniChar* wide = reinterpret_cast<UniChar*>(NewEncodedStr((*n + crs) * 2, kTagLines));
    if (wide == nullptr) return false;
    long w = 0;
    for (long i = 0; i < *n; i++) {
        wide[w++] = (*units)[i];
        if ((*units)[i] == kCR) wide[w++] = kLF;
    }
    DisposeEncodedStr(*units);
    *units = wide;
    *n = w;
    return true;
}

inline long SetOf(long code)
{
    long set = code & kCharsetMask;
    return set > kCharsetUTF16LE ? kCharsetUTF16BE : set;
}

UniChar* DecodeRange(const char* source, long start, long count, long set, long* outCount)
{
    long n = 0;
    UniChar* units = source != nullptr && start >= 0
                         ? DecodeToUnicode(reinterpret_cast<const unsigned char*>(source), start, count, set, &n)
                         : nullptr;
    if (outCount != nullptr) *outCount = n;
    return units;
}

char* EncodeRange(const UniChar* source, long start, long count, long set, long* outCount)
{
    long n = 0;
    char* result = source != nullptr && start >= 0 ? EncodeFromUnicode(source + start, count, set, &n) : nullptr;
    if (outCount != nullptr) *outCount = n;
    return result;
}
}  // namespace

// --- the pool --------------------------------------------------------------------------------

char* NewEncodedStr(long size, uint32_t tag)
{
    if (size <= 0) return nullptr;
    if (size <= kSlotSize) {
        for (EncodedStrSlot& slot : staticBuffer) {
            if (slot.busy == 0) {
                slot.busy = 1;
                slot.tag = tag;
                return slot.block;
            }
        }
    }
    if (uint64_t(size) > UINT32_MAX) return nullptr;
    return NewPtrMem(uint32_t(size), tag);
}

void DisposeEncodedStr(void* block)
{
    if (block == nullptr) return;
    uintptr_t address = reinterpret_cast<uintptr_t>(block), area = reinterpret_cast<uintptr_t>(gPoolArea);
    if (address >= area && address < area + sizeof(gPoolArea)) {
        // A slot is freed only by the block it handed out, and only while it is busy, so a block
        // given back twice before its slot is taken again does nothing. Once the slot has a new
        // user, a late second give-back cannot be told from that user's own: the pointer is all
        // a caller hands back, and it is the same for every user of the slot.
        uintptr_t offset = address - area;
        EncodedStrSlot& slot = staticBuffer[offset / kSlotSize];
        if (offset % kSlotSize != 0 || slot.busy == 0) {
            PlugTrace("DisposeEncodedStr: block %p is not a busy buffer", block);
            return;
        }
        slot.busy = 0;
        slot.tag = 0;
        return;
    }
    DisposePtrMem(block);
}

// --- range conversions -----------------------------------------------------------------------

UniChar* MacRomanTextToUnicode(const char* source, long start, long count, long* outCount)
{
    return DecodeRange(source, start, count, kCharsetMacRoman, outCount);
}

char* UnicodeTextToMacRoman(const UniChar* source, long start, long count, long* outCount)
{
    return EncodeRange(source, start, count, kCharsetMacRoman, outCount);
}

UniChar* UTFTextToUnicode(const char* source, long start, long count, long* outCount)
{
    return DecodeRange(source, start, count, kCharsetUTF8, outCount);
}

char* UnicodeTextToUTF(const UniChar* source, long start, long count, long* outCount)
{
    return EncodeRange(source, start, count, kCharsetUTF8, outCount);
}

char* UnicodeTextToShiftJis(const UniChar* source, long start, long count, long* outCount)
{
    return EncodeRange(source, start, count, kCharsetShiftJIS, outCount);
}

char* UnicodeTextToHTML(const UniChar* source, long start, long count, long* outCount)
{
    return EncodeRange(source, start, count, kCharsetHTML, outCount);
}

UniChar* HTMLTextToUnicode(const char* source, long start, long count, long* outCount)
{
    return DecodeRange(source, start, count, kCharsetHTML, outCount);
}

char* MacRomanTextToUTF(const char* source, long start, long count, long* outCount)
{
    if (source == nullptr || start < 0) {
        if (outCount != nullptr) *outCount = 0;
        return nullptr;
    }
    return EightBitToUTF8(EightBit(kCharsetMacRoman), reinterpret_cast<const unsigned char*>(source) + start, count,
                          outCount);
}

char* WindowsTextToUTF(const char* source, long start, long count, long* outCount)
{
    if (source == nullptr || start < 0) {
        if (outCount != nullptr) *outCount = 0;
        return nullptr;
    }
    return EightBitToUTF8(EightBit(kCharsetWindows), reinterpret_cast<const unsigned char*>(source) + start, count,
                          outCount);
}

char* ShiftJisTextToUTF(const char* source, long start, long count, long* outCount)
{
    return ChangeTextEncoding(source, start, count, kCharsetShiftJIS, kCharsetUTF8, outCount);
}

char* UTFTextToMacRoman(const char* source, long start, long count, long* outCount)
{
    return ChangeTextEncoding(source, start, count, kCharsetUTF8, kCharsetMacRoman, outCount);
}

char* UTFTextToWindows(const char* source, long start, long count, long* outCount)
{
    return ChangeTextEncoding(source, start, count, kCharsetUTF8, kCharsetWindows, outCount);
}

// --- the general converter -------------------------------------------------------------------

char* ChangeTextEncoding(const void* source, long start, long count, long sourceCode, long targetCode,
                         long* outCount)
{
    long ignored = 0;
    if (outCount == nullptr) outCount = &ignored;
    *outCount = 0;
    if (source == nullptr || count <= 0 || start < 0) return nullptr;
    const unsigned char* bytes = static_cast<const unsigned char*>(source);
    long sourceSet = SetOf(sourceCode), targetSet = SetOf(targetCode);
    long sourceEnds = sourceCode & kCharsetLineEnds, targetEnds = targetCode & kCharsetLineEnds;

    // 8-bit text to UTF-8 with its line ends kept goes in one step. CR and LF are the same
    // bytes and units in every 8-bit set, so the line ends can be looked for in the bytes.
    if (IsEightBit(sourceSet) && targetSet == kCharsetUTF8) {
        if (sourceEnds == kCharsetLineEnds) sourceEnds = BytesHaveCRLF(bytes + start, count) ? kCharsetCRLF : 0;
        if (targetEnds == kCharsetLineEnds || targetEnds == sourceEnds)
            return EightBitToUTF8(EightBit(sourceSet), bytes + start, count, outCount);
    }

    long n = 0;
    UniChar* units = DecodeToUnicode(bytes, start, count, sourceSet, &n);
    if (units == nullptr) return nullptr;

    if (sourceEnds == kCharsetLineEnds) sourceEnds = UnitsHaveCRLF(units, n) ? kCharsetCRLF : 0;
    if (targetEnds != kCharsetLineEnds && targetEnds != sourceEnds) {
        if (sourceEnds == kCharsetCRLF) {
            n = JoinCRLF(units, n);
        } else if (!SplitCR(&units, &n)) {
            DisposeEncodedStr(units);
            return nullptr;
        }
    }

    char* result = EncodeFromUnicode(units, n, targetSet, outCount);
    DisposeEncodedStr(units);
    return result;
}

char* UTFToStr(const char* text, long targetCode, long* outCount)
{
    if (text == nullptr) {
        if (outCount != nullptr) *outCount = 0;
        return nullptr;
    }
    long length = long(std::strlen(text));
    long ends = length >= 2 && std::strstr(text, "\r\n") != nullptr ? kCharsetCRLF : 0;
    return ChangeTextEncoding(text, 0, length + 1, kCharsetUTF8 | ends, targetCode, outCount);
}

// --- in-place string conversions ---------------------------------------------------------------

namespace {
// Converts the first `count` bytes of `text` to UTF-8 of `size` bytes in place, from the end
// backwards: each byte's form is at least as long as the byte, so no byte is overwritten before
// it has been read.
void EightBitToUTF8InPlace(const EightBitSet& set, unsigned char* text, long count, long size)
{
    text[size] = 0;
    long w = size;
    for (long i = count - 1; i >= 0; i--) {
        unsigned char b = text[i];
        int length = set.utf8Length[b];
        w -= length;
        std::memcpy(text + w, &set.utf8[b], size_t(length));
    }
}
}  // namespace

char* MacRomanToUTF(char* text)
{
    if (text == nullptr) return text;
    const EightBitSet& set = EightBit(kCharsetMacRoman);
    unsigned char* s = reinterpret_cast<unsigned char*>(text);
    long count = long(std::strlen(text)), size = 0;
    for (long i = 0; i < count; i++) size += set.utf8Length[s[i]];
    EightBitToUTF8InPlace(set, s, count, size);
    return text;
}

char* MacRomanToUTF(char* text, long bufferSize)
{
    if (text == nullptr || bufferSize <= 0) return text;
    const EightBitSet& set = EightBit(kCharsetMacRoman);
    unsigned char* s = reinterpret_cast<unsigned char*>(text);
    long length = long(strnlen(text, size_t(bufferSize))), count = 0, size = 0;
    while (count < length && size + set.utf8Length[s[count]] <= bufferSize - 1) size += set.utf8Length[s[count++]];
    EightBitToUTF8InPlace(set, s, count, size);
    return text;
}

char* UTFToMacRoman(char* text)
{
    if (text == nullptr) return text;
    const EightBitSet& set = EightBit(kCharsetMacRoman);
    unsigned char* s = reinterpret_cast<unsigned char*>(text);
    long n = long(std::strlen(text)), w = 0;
    // Every character takes at least one byte and gives one, so writing never passes reading.
    for (long r = 0; r < n;) {
        if (s[r] < 0x80) {
            s[w++] = s[r++];
            continue;
        }
        UTF8Char c = DecodeUTF8Char(s + r, n - r);
        r += c.length;
        uint32_t value = c.value;
        if (IsHighSurrogate(value) && r < n) {
            // Two three-byte forms of a surrogate pair are one character, as in UTF-16.
            UTF8Char next = DecodeUTF8Char(s + r, n - r);
            if (IsLowSurrogate(next.value)) {
                r += next.length;
                value = 0x10000;
            }
        }
        long byte = value < 0x10000 ? FindCharsetPair(set.fromUnit, set.fromCount, uint16_t(value)) : -1;
        s[w++] = byte >= 0 ? uint8_t(byte) : '?';
    }
    s[w] = 0;
    return text;
}

long UTFCharToUnicode(const unsigned char* bytes, UniChar* outUnit, long available)
{
    UniChar unit = 0;
    long taken = 0;
    if (bytes != nullptr && available >= 1) {
        UTF8Char c = DecodeUTF8Char(bytes, available);
        unit = c.value < 0x10000 ? UniChar(c.value) : kReplacement;
        taken = c.length;
    }
    if (outUnit != nullptr) *outUnit = unit;
    return taken;
}

void SetHTMLDefault8BitEncoding(long code) { Default8BitHTMLEncoding = code; }

long FindCharsetPair(const CharsetPair* table, long count, uint16_t key)
{
    long low = 0, high = count;
    while (low < high) {
        long mid = low + (high - low) / 2;
        if (table[mid].key < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low < count && table[low].key == key ? table[low].value : -1;
}
