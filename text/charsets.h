// Character sets and encoded strings: the charset codes, the pool of conversion buffers every
// conversion returns its result in, and the conversions between code page 437, Windows-1252,
// MacRoman, HTML text, UTF-8, Shift-JIS and UTF-16.
#pragma once

#include <cstdint>

typedef uint16_t UniChar;

// Charset codes: the low 6 bits name the set, the two bits above them the line ends.
enum : long {
    kCharsetDOS = 0,        // code page 437
    kCharsetWindows = 1,    // Windows-1252
    kCharsetMacRoman = 2,
    kCharsetHTML = 3,       // 7-bit text with entities
    kCharsetUTF8 = 4,
    kCharsetShiftJIS = 5,
    kCharsetUTF16BE = 6,
    kCharsetUTF16LE = 7,
    kCharsetMask = 0x3F,
    kCharsetCRLF = 0x40,    // lines end with CR LF (0: with CR)
    kCharsetLineEnds = 0xC0,  // on a source: detect; on a target: keep the source's
};

// The conversion buffer pool: four 1024-byte blocks, else the heap.
char* NewEncodedStr(long size, uint32_t tag);
void DisposeEncodedStr(void* block);

// Range conversions: (source, start offset and count in source units, out count in result units).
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
// pool buffer (bytes, or 16-bit units for the UTF-16 codes).
char* ChangeTextEncoding(const void* source, long start, long count, long sourceCode, long targetCode,
                         long* outCount);
char* UTFToStr(const char* text, long targetCode, long* outCount);
// In place, NUL-terminated; the buffer of `MacRomanToUTF` holds the longer UTF-8 form.
char* MacRomanToUTF(char* text);
char* UTFToMacRoman(char* text);
long UTFCharToUnicode(const unsigned char* bytes, UniChar* outUnit, long available);

extern long Default8BitHTMLEncoding;
void SetHTMLDefault8BitEncoding(long code);

// The charset code of a buffer's bytes (with kCharsetCRLF when its lines end with CR LF), and
// the length of its byte-order mark.
long EvalueCharsetBuffer(const void* bytes, long length, long* outMarkSize);
