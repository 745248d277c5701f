// Guessing the character set of a text whose set is not known: byte-order marks, UTF-16 by its
// zero bytes, a vote between code page 437, Windows-1252, MacRoman, Shift-JIS and UTF-8 from
// byte statistics, and the line-end bit.
#include "text/charsets/charsets.h"
#include "text/charsets/encoding_rules.h"

namespace {
// Weights of the bytes 0x80..0xFF: 1 typical of accented text in the set, 0 neutral, -2 (once
// -1) unlikely there.
const signed char tableMSDos[128] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0,         // 0x80
    0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, -2, 0, -2, 0, 0,       // 0x90
    1, 1, 1, 1, 1, 0, -2, -2, 0, -2, -2, -2, -2, -2, 0, 0,  // 0xA0
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,  // 0xB0
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,  // 0xC0
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,  // 0xD0
    // 0xE1 is the German sharp s in this set. Weighed -2 like the other bytes of its row, each
    // sharp s cancels two umlauts, and German text rich in it (size, sweet, feet: one o or u
    // umlaut and one sharp s each) loses the vote to MacRoman; neutral, its umlauts carry it.
    -2, 0, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,   // 0xE0
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,  // 0xF0
};

const signed char tableMac[128] = {
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1,                  // 0x80
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                  // 0x90
    -2, 0, -2, 0, 0, 0, -2, 0, 0, 0, 0, 0, 0, -2, 0, 0,              // 0xA0
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -1, -2, -2, -2, 0, 0,    // 0xB0
    0, 0, -2, -2, -2, -2, -2, 0, 0, 0, -2, 0, 0, 0, 0, 0,            // 0xC0
    -2, -2, 0, 0, 0, 0, -2, -2, 0, 0, -2, 0, -2, -2, -2, -2,         // 0xD0
    -2, 0, 0, 0, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                // 0xE0
    -2, 0, 0, 0, 0, -2, 0, 0, -2, -2, -2, -2, -2, 0, 0, -2,          // 0xF0
};

const signed char tableWin[128] = {
    1, -2, 0, -2, -2, -2, -2, -2, 0, -2, -2, 0, 0, -2, 0, -2,        // 0x80
    -2, 0, 0, 0, 0, 0, 0, -2, 0, 0, 0, -2, 1, -2, 0, 0,              // 0x90
    0, 0, -2, 0, -2, -2, 0, 0, -2, 0, -2, 0, -2, 0, 0, -2,           // 0xA0
    0, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, 0, -2, -2, -2, 0,     // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                  // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2, 0,                 // 0xD0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                  // 0xE0
    1, 1, 1, 1, 1, 1, 1, -2, 1, 1, 1, 1, 1, 1, 1, 1,                 // 0xF0
};

// A text is UTF-16 without a mark when at least one unit in this many has exactly one zero byte;
// a stray NUL in a longer 8-bit text is not enough.
constexpr long kUnitsPerZeroByte = 64;

// Line ends after the mark: CR LF adds 1, a CR followed by anything else takes 1.
long LineEndBit(const unsigned char* bytes, long length, long code, long mark)
{
    const unsigned char* text = bytes + mark;
    long size = length - mark, balance = 0;
    if (code == kCharsetUTF16BE || code == kCharsetUTF16LE) {
        long units = size / 2;
        if (units <= 1) return 0;
        bool little = code == kCharsetUTF16LE;
        auto unit = [&](long i) { return little ? text[2 * i] | text[2 * i + 1] << 8 : text[2 * i] << 8 | text[2 * i + 1]; };
        for (long i = 0; i + 1 < units; i++)
            if (unit(i) == 0x0D) balance += unit(i + 1) == 0x0A ? 1 : -1;
    } else {
        if (size <= 1) return 0;
        for (long i = 0; i + 1 < size; i++)
            if (text[i] == 0x0D) balance += text[i + 1] == 0x0A ? 1 : -1;
    }
    return balance > 0 ? kCharsetCRLF : 0;
}
}  // namespace

long EvalueCharsetBuffer(const void* buffer, long length, long* outMarkSize)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    if (bytes == nullptr || length < 0) length = 0;
    long code = -1, mark = 0;

    if (length > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        code = kCharsetUTF8, mark = 3;
    } else if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        code = kCharsetUTF16BE, mark = 2;
    } else if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        code = kCharsetUTF16LE, mark = 2;
    }

    if (code < 0) {
        long crlf = 0, evenZeros = 0, oddZeros = 0;
        long shiftJis = 0, utf8 = 0, dos = 0, win = 0, mac = 0;
        long continuations = 0;       // continuation bytes the last UTF-8 lead announced
        bool trailOfCode = false;     // this byte is the trail of a Shift-JIS code
        for (long i = 0; i < length; i++) {
            unsigned char b = bytes[i];
            if (b < 0x80) {
                if (b == 0x0D) crlf += i + 1 < length && bytes[i + 1] == 0x0A ? 1 : -1;
                // A zero byte beside a non-zero byte of the same unit; two zero bytes together
                // are padding, not text.
                if (b == 0) {
                    bool even = (i & 1) == 0;
                    long partner = even ? i + 1 : i - 1;
                    if (partner < length && bytes[partner] != 0) (even ? evenZeros : oddZeros)++;
                }
                continuations = 0;
                trailOfCode = false;
                continue;
            }
            // Shift-JIS: each lead byte must start a code of the table; the trail byte of a
            // code is not taken for a lead in its turn.
            if (trailOfCode) {
                trailOfCode = false;
            } else if (shiftJis >= 0 && IsShiftJisLead(b) && i + 1 < length) {
                if (ShiftJisCodeToUnit(uint16_t(b << 8 | bytes[i + 1])) >= 0) {
                    shiftJis++;
                    trailOfCode = true;
                } else {
                    shiftJis = -1;
                }
            }
            // UTF-8: every byte of a well-formed sequence counts; a continuation byte that no
            // lead announced, or a bad sequence, rules UTF-8 out.
            if (utf8 >= 0) {
                if (b < 0xC0) {
                    if (continuations > 0) {
                        continuations--;
                        utf8++;
                    } else {
                        utf8 = -1;
                    }
                } else {
                    UTF8Char c = DecodeUTF8Char(bytes + i, length - i);
                    if (c.valid) {
                        utf8++;
                        continuations = c.length - 1;
                    } else {
                        utf8 = -1;
                    }
                }
            }
            dos += tableMSDos[b - 0x80];
            win += tableWin[b - 0x80];
            mac += tableMac[b - 0x80];
        }

        long units = length / 2;
        long zeros = evenZeros >= oddZeros ? evenZeros : oddZeros;
        if (zeros > 0 && zeros * kUnitsPerZeroByte >= units) {
            code = evenZeros >= oddZeros ? kCharsetUTF16BE : kCharsetUTF16LE;
        } else {
            long top = win >= dos ? win : dos;
            code = win >= dos ? kCharsetWindows : kCharsetDOS;
            if (mac > top || (mac == top && crlf < 1)) code = kCharsetMacRoman;
            if (mac > top) top = mac;
            // A score below zero means a code or sequence that the set cannot hold.
            if (shiftJis >= 0 && shiftJis > top) code = kCharsetShiftJIS;
            if (utf8 >= 0 && utf8 > 2 * top) code = kCharsetUTF8;
        }
    }

    if (outMarkSize != nullptr) *outMarkSize = mark;
    return code | LineEndBit(bytes, length, code, mark);
}
