// Small operations on zero-terminated UTF-16 strings (also against MacRoman strings), on single
// characters (case, right-to-left class) and on UTF-8 text (stepping between characters).
#pragma once

#include "text/charsets/charsets.h"

// Zero-terminated strings of host-order UTF-16 units.
long UnicodeStrLen(const UniChar* s);
// 0 when both strings hold the same units up to the same terminator, else 1.
short UnicodeStrCmp(const UniChar* a, const UniChar* b);
UniChar* UnicodeStrCpy(UniChar* dest, const UniChar* s);
UniChar* UnicodeStrCat(UniChar* dest, const UniChar* s);
// The same with a NUL-terminated MacRoman string, each byte read as its Unicode character.
short UnicodeStrCmpRoman(const UniChar* s, const char* roman);
UniChar* UnicodeStrCpyRoman(UniChar* dest, const char* roman);
UniChar* UnicodeStrCatRoman(UniChar* dest, const char* roman);
// The first occurrence of `byte` in the NUL-terminated `text`; null when absent and for 0.
char* RomanStrChrUnicode(const char* text, unsigned char byte);

// Case: upper case is the title-case form of the letter (a digraph capitalises as one letter);
// lower case is the letter's own lower-case form. Units without one give themselves.
UniChar UnicodeCharMajuscule(UniChar unit);
UniChar UnicodeCharMinuscule(UniChar unit);
void UnicodeTextToMinuscule(UniChar* units, long start, long count);

// 0 left-to-right; 2 Hebrew; 1 the right-to-left scripts written with joined forms (Arabic,
// Syriac, Thaana and the Arabic presentation forms).
short UniCharRLType(UniChar unit);

// Byte offsets in UTF-8 text of `length` bytes: where the character after the one at `offset`
// starts (never beyond `length`), and where the character before `offset` starts.
long UTFNextChar(const char* text, long offset, long length);
long UTFPrevChar(const char* text, long offset, long length);
