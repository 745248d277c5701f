// The fixed tables of the character sets and of case mapping, generated into
// text/charsets/charset_tables.cpp by tools/gen_charset_tables.py. Pair tables end with an end pair that
// the counts leave out; the "by unit" tables are sorted by their first field for a binary search.
#pragma once

#include "text/charsets/charsets.h"

struct CharsetPair {
    uint16_t key;
    uint16_t value;
};

extern const UniChar MacRoman2UnicodeTable[128];  // bytes 0x80..0xFF
extern const UniChar Windows2UnicodeTable[129];   // bytes 0x7F..0xFF
extern const UniChar MSDos2UnicodeTable[128];     // bytes 0x80..0xFF

// {unit, byte}, sorted by unit.
extern const CharsetPair MacRomanFromUnicodeTable[];
extern const long kMacRomanFromUnicodeCount;
extern const CharsetPair WindowsFromUnicodeTable[];
extern const long kWindowsFromUnicodeCount;
extern const CharsetPair MSDosFromUnicodeTable[];
extern const long kMSDosFromUnicodeCount;

// {Shift-JIS code, unit} in ascending order of the code, ended by {0xFFFF, 0xFFFF}.
//
// 7145 pairs, where the table our files were first written against has 7355: the same 163
// one-byte codes, JIS X 0208 for the lead bytes 0x81 to 0x84 and 0x88 to 0xEA, the circled
// numbers 1 to 20 at 0x8540 and the NEC row of lead byte 0x87 as Windows writes it. Left out are
// that table's 55 two-byte pairs that give U+FFFD (a code missing here reads U+FFFD just the
// same, and U+FFFD is written as 0xFF either way), and its 155 vendor additions in the rows of
// the lead bytes 0x85 to 0x88 and 0xEB to 0xED, which the data this table is made from does not
// give: those codes read as U+FFFD, and their units are written as JIS X 0208 has them, or as
// '?'. The rows 0x86 and 0xEB to 0xED are therefore empty here.
extern const CharsetPair Jis2UnicodeTab[];
extern const long kJis2UnicodeCount;
// {unit, code} sorted by unit; a unit held by several codes keeps the lowest code.
extern const CharsetPair Unicode2JisTab[];
extern const long kUnicode2JisCount;

// {lower case, upper case} sorted by lower case, ended by {0, 0}.
extern const CharsetPair UnicodeMinToMaj[];
extern const long kUnicodeMinToMajCount;
// {upper case, lower case} sorted by upper case, ended by {0, 0}.
extern const CharsetPair UnicodeMajToMin[];
extern const long kUnicodeMajToMinCount;

// The value of the pair whose key is `key` in a table sorted by key, or -1.
long FindCharsetPair(const CharsetPair* table, long count, uint16_t key);
