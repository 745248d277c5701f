// Character sets and encoded strings: the charset codes, the pool of conversion buffers every
// conversion returns its result in, and the conversions between code page 437, Windows-1252,
// MacRoman, HTML text, UTF-8, Shift-JIS and UTF-16.
//
// UTF-16 here is real UTF-16: a character above U+FFFF is a surrogate pair, which UTF-8 writers
// write as one four-byte sequence and 8-bit writers as one '?'. A lone surrogate is written as
// '?' (as a numeric entity in HTML text).
#pragma once

#include <cstdint>

typedef uint16_t UniChar;

// Charset codes: the low 6 bits name the set, the two bits above them the line ends.
constexpr long kCharsetDOS = 0;        // code page 437
constexpr long kCharsetWindows = 1;    // Windows-1252
constexpr long kCharsetMacRoman = 2;
constexpr long kCharsetHTML = 3;       // 7-bit text with entities
constexpr long kCharsetUTF8 = 4;
constexpr long kCharsetShiftJIS = 5;
constexpr long kCharsetUTF16BE = 6;    // and every set from 8 to 63
constexpr long kCharsetUTF16LE = 7;
constexpr long kCharsetMask = 0x3F;
constexpr long kCharsetCRLF = 0x40;      // lines end with CR LF (0: with CR)
constexpr long kCharsetLineEnds = 0xC0;  // on a source: detect; on a target: keep the source's

// The conversion buffer pool: four 1024-byte blocks, else the heap. Main thread only. Size 0
// (or less) gives null; a block that cannot be had gives null. Giving back a pool block that is
// already free, or a pointer into the middle of one, does nothing; a block given back after its
// slot went to a new user frees it under that user, so every caller gives a block back once.
char* NewEncodedStr(long size, uint32_t tag);
void DisposeEncodedStr(void* block);

// Range conversions: (source, start offset and count in source units, out count in result units,
// which may be null). The result is a pool buffer holding exactly the converted units; null when
// the count is 0 or a buffer cannot be had (the out count then reads 0). The UTF-16 sides are
// arrays of host-order units.
UniChar* MacRomanTextToUnicode(const char* source, long start, long count, long* outCount);
char* UnicodeTextToMacRoman(const UniChar* source, long start, long count, long* outCount);
UniChar* UTFTextToUnicode(const char* source, long start, long count, long* outCount);
char* UnicodeTextToUTF(const UniChar* source, long start, long count, long* outCount);
char* UnicodeTextToShiftJis(const UniChar* source, long start, long count, long* outCount);
char* UnicodeTextToHTML(const UniChar* source, long start, long count, long* outCount);
UniChar* HTMLTextToUnicode(const char* source, long start, long count, long* outCount);
char* MacRomanTextToUTF(const char* source, long start, long count, long* outCount);
char* WindowsTextToUTF(const char* source, long start, long count, long* outCount);
char* ShiftJisTextToUTF(const char* source, long start, long count, long* outCount);
char* UTFTextToMacRoman(const char* source, long start, long count, long* outCount);
char* UTFTextToWindows(const char* source, long start, long count, long* outCount);

// Any charset code to any other, with line ends; `count` is in source units. The result is a
// pool buffer: bytes, or for the UTF-16 codes 16-bit units stored in that code's byte order
// (big-endian for 6 and 8 to 63, little-endian for 7), as in a file. Null for a count of 0 or
// when memory fails (the out count then reads 0).
char* ChangeTextEncoding(const void* source, long start, long count, long sourceCode, long targetCode,
                         long* outCount);
// A NUL-terminated UTF-8 string, NUL included, to `targetCode`.
char* UTFToStr(const char* text, long targetCode, long* outCount);
// In place, NUL-terminated. The buffer of the one-argument `MacRomanToUTF` must hold the UTF-8
// form (up to three bytes per character and the NUL); with `bufferSize` the result is cut at a
// character so that it fits, NUL included. `UTFToMacRoman` never lengthens the string.
char* MacRomanToUTF(char* text);
char* MacRomanToUTF(char* text, long bufferSize);
char* UTFToMacRoman(char* text);
// Decodes the UTF-8 sequence at `bytes` into one unit and returns the bytes it took (0, with a
// unit of 0, when `available` is below 1). A character above U+FFFF, which needs two units, gives
// U+FFFD for its whole sequence.
long UTFCharToUnicode(const unsigned char* bytes, UniChar* outUnit, long available);

// The set assumed for the bytes from 0x7F up in HTML text: 1 Windows-1252 (the initial value),
// 2 MacRoman, 4 UTF-8, anything else: the byte is the unit of the same value.
extern long Default8BitHTMLEncoding;
void SetHTMLDefault8BitEncoding(long code);

// The charset code of a buffer's bytes (with kCharsetCRLF when its lines end with CR LF), and
// the length of its byte-order mark (3, 2 or 0) when `outMarkSize` is not null.
long EvalueCharsetBuffer(const void* bytes, long length, long* outMarkSize);
