// The reading rules shared by the converters, the charset guess and the UTF-8 stepping: how a
// UTF-8 sequence is decoded and how a Shift-JIS code is formed and looked up.
#pragma once

#include "text/charsets/charset_tables.h"

#include <cstdint>

// The length a UTF-8 lead byte announces: 2 to 6; 1 for bytes below 0xC0 and for 0xFE and 0xFF.
inline int UTF8SequenceLength(unsigned char lead)
{
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    return 1;
}

struct UTF8Char {
    uint32_t value;  // a code point up to U+10FFFF, or U+FFFD
    int length;      // bytes taken, at least 1
    bool valid;      // false for every sequence that gives U+FFFD by a fault of the input
};

// Decodes the sequence at `p` (`available` >= 1). A byte below 0xC0 stands for itself, so a lone
// continuation byte reads U+0080..U+00BF; overlong forms are accepted. A sequence the input cuts
// short or with a byte that is not a continuation, and 0xFE and 0xFF, read U+FFFD and take one
// byte. Five- and six-byte forms and values above U+10FFFF read U+FFFD and take the whole sequence.
inline UTF8Char DecodeUTF8Char(const unsigned char* p, long available)
{
    unsigned char lead = p[0];
    if (lead < 0xC0) return {lead, 1, true};
    int length = UTF8SequenceLength(lead);
    if (length == 1 || length > available) return {0xFFFD, 1, false};
    uint32_t value = lead & (0x7Fu >> length);
    for (int k = 1; k < length; k++) {
        unsigned char c = p[k];
        if ((c & 0xC0) != 0x80) return {0xFFFD, 1, false};
        value = (value << 6) | (c & 0x3F);
    }
    if (length > 4 || value > 0x10FFFF) return {0xFFFD, length, false};
    return {value, length, true};
}

inline bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
inline bool IsSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

inline bool IsShiftJisLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
// A lead byte pairs only with a byte that can be a trail byte: a NUL or a control character after
// a lead (a terminator counted in the range) stays a byte of its own.
inline bool IsShiftJisTrail(unsigned char byte) { return byte >= 0x40; }

// The unit of a Shift-JIS code (one-byte codes below 256), or -1 when the table lacks it.
inline long ShiftJisCodeToUnit(uint16_t code) { return FindCharsetPair(Jis2UnicodeTab, kJis2UnicodeCount, code); }
