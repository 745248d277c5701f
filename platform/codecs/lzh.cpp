// The -lh5- decoder, with its state in module variables (one decode at a time, main thread).
//
// Everything the data says is checked before use: table counts against the alphabets, zero runs
// against the count of lengths, code lengths against 16 bits, and every code table must form a
// complete prefix code (neither over-subscribed nor incomplete), so that table lookups and tree
// walks stay inside their arrays. The bit input supplies zero bits past the packed data (the
// decoder looks 16 bits ahead), but data whose codes go on into those bits is cut short and fails.
#include "platform/codecs/lzh.h"

#include "platform/core/memory.h"
#include "toolbox/alerts.h"
#include "toolbox/mac_types.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
constexpr uint32_t kTagUnZip = FourCC('u', 'z', 'i', 'p');

constexpr int kDicBits = 13;
constexpr uint32_t kDicSize = 1u << kDicBits;
constexpr int kMaxMatch = 256;
constexpr int kThreshold = 3;                      // the shortest match
constexpr int NC = 255 + kMaxMatch + 2 - kThreshold;  // 510 literal/length symbols
constexpr int NP = kDicBits + 1;                   // 14 position symbols
constexpr int NT = 16 + 3;                         // 19 code-length symbols
constexpr int NPT = NT > NP ? NT : NP;
constexpr int CBIT = 9;                            // width of the literal/length count
constexpr int TBIT = 5;                            // width of the code-length count
constexpr int PBIT = 4;                            // width of the position count
constexpr int kBitBufSize = 16;                    // bits looked ahead
constexpr int kCTableBits = 12;
constexpr int kPTableBits = 8;
constexpr int kMaxCodeLength = 16;

struct DecoderState {
    // Bit input: `bitbuf` holds the next 16 bits, `subbitbuf` the byte being shifted in.
    uint32_t bitbuf;
    uint32_t subbitbuf;
    int bitcount;
    uint64_t bitsUsed;  // bits taken by the decoder (not those only looked ahead)

    // Source and destination.
    Boolean sourceIsStream;
    const uint8_t* sourceBytes;
    FILE* sourceFile;
    uint32_t sourceLimit;  // bytes the source holds (less when a stream ends early)
    uint32_t bytesRead;
    Boolean destinationIsStream;
    uint8_t* destinationBytes;
    FILE* destinationFile;
    uint32_t destinationLimit;
    uint32_t bytesWritten;

    bool bad;  // invalid data met: decoding stops

    uint8_t dictionary[kDicSize];
    uint32_t copyPosition;
    int pendingMatch;   // bytes of a match still to copy
    uint16_t blockSize;  // symbols left in the current block (16 bits: a count of 0 is 65536)

    uint8_t c_len[NC];
    uint8_t pt_len[NPT];
    uint16_t c_table[1 << kCTableBits];
    uint16_t pt_table[1 << kPTableBits];
    uint16_t left[2 * NC - 1];
    uint16_t right[2 * NC - 1];
};

DecoderState g;

void BadTable()
{
    if (!g.bad) {
        static const unsigned char kMessage[] = "\x09" "Bad table";
        DebugStr(kMessage);
    }
    g.bad = true;
}

// The next byte of the packed data; 0 once it is used up.
uint32_t NextSourceByte()
{
    if (g.bytesRead >= g.sourceLimit) return 0;
    if (g.sourceIsStream) {
        int c = g.sourceFile != nullptr ? std::fgetc(g.sourceFile) : EOF;
        if (c == EOF) {
            g.sourceLimit = g.bytesRead;  // the data is shorter than said
            return 0;
        }
        g.bytesRead++;
        return uint32_t(c);
    }
    return g.sourceBytes[g.bytesRead++];
}

// Shifts `n` bits (at most 16) out of the bit buffer and brings as many in.
void fillbuf(int n)
{
    g.bitsUsed += uint32_t(n);
    g.bitbuf = (g.bitbuf << n) & 0xFFFF;
    while (n > g.bitcount) {
        n -= g.bitcount;
        g.bitbuf |= (g.subbitbuf << n) & 0xFFFF;
        g.subbitbuf = NextSourceByte();
        g.bitcount = 8;
    }
    g.bitcount -= n;
    g.bitbuf |= g.subbitbuf >> g.bitcount;
    g.subbitbuf &= (1u << g.bitcount) - 1;
}

uint32_t zipgetbits(int n)
{
    uint32_t x = g.bitbuf >> (kBitBufSize - n);
    fillbuf(n);
    return x;
}

void init_getbits()
{
    g.bitbuf = 0;
    g.subbitbuf = 0;
    g.bitcount = 0;
    fillbuf(kBitBufSize);
    g.bitsUsed = 0;
}

// Builds the lookup table (`tableBits` wide) and the trees of longer codes from the code lengths
// of `count` symbols. False when the lengths are not a complete prefix code.
bool make_table(int count, const uint8_t* lengths, int tableBits, uint16_t* table)
{
    uint32_t number[kMaxCodeLength + 1] = {};
    uint32_t start[kMaxCodeLength + 2];
    uint32_t weight[kMaxCodeLength + 1];
    for (int i = 0; i < count; i++) {
        if (lengths[i] > kMaxCodeLength) return false;
        number[lengths[i]]++;
    }
    start[1] = 0;
    for (int i = 1; i <= kMaxCodeLength; i++) start[i + 1] = start[i] + (number[i] << (kMaxCodeLength - i));
    if (start[kMaxCodeLength + 1] != (1u << kMaxCodeLength)) return false;

    int jutBits = kMaxCodeLength - tableBits;
    for (int i = 1; i <= tableBits; i++) {
        start[i] >>= jutBits;
        weight[i] = 1u << (tableBits - i);
    }
    for (int i = tableBits + 1; i <= kMaxCodeLength; i++) weight[i] = 1u << (kMaxCodeLength - i);

    // Entries of codes longer than the table start empty (0). A slot on a code's path is only
    // ever empty or a tree node (numbered from `count` up): in a prefix code no other code ends
    // where a longer one passes, so a leaf of symbol 0 is never taken for an empty slot.
    uint32_t i = start[tableBits + 1] >> jutBits;
    if (i != (1u << tableBits))
        for (uint32_t k = 1u << tableBits; i != k; i++) table[i] = 0;

    uint32_t avail = uint32_t(count);
    uint32_t mask = 1u << (kMaxCodeLength - 1 - tableBits);
    for (int ch = 0; ch < count; ch++) {
        int len = lengths[ch];
        if (len == 0) continue;
        uint32_t nextCode = start[len] + weight[len];
        if (len <= tableBits) {
            for (uint32_t k = start[len]; k < nextCode; k++) table[k] = uint16_t(ch);
        } else {
            uint32_t k = start[len];
            uint16_t* p = &table[k >> jutBits];
            for (int n = len - tableBits; n != 0; n--) {
                if (*p == 0) {
                    if (avail >= uint32_t(2 * NC - 1)) return false;
                    g.right[avail] = g.left[avail] = 0;
                    *p = uint16_t(avail++);
                }
                p = (k & mask) != 0 ? &g.right[*p] : &g.left[*p];
                k <<= 1;
            }
            *p = uint16_t(ch);
        }
        start[len] = nextCode;
    }
    return true;
}

// Resolves a table entry of a code longer than the table through the trees; `mask` is the first
// bit after the table's bits.
uint32_t WalkTree(uint32_t symbol, int count, uint32_t mask)
{
    while (symbol >= uint32_t(count) && mask != 0) {
        symbol = (g.bitbuf & mask) != 0 ? g.right[symbol] : g.left[symbol];
        mask >>= 1;
    }
    if (symbol >= uint32_t(count)) {
        BadTable();
        return 0;
    }
    return symbol;
}

// Code lengths of the code-length or the position code: `count` symbols at most, a count field of
// `countBits`, and after the `special`-th length a 2-bit run of zero lengths.
void read_pt_len(int count, int countBits, int special)
{
    int n = int(zipgetbits(countBits));
    if (n == 0) {
        uint32_t c = zipgetbits(countBits);
        if (c >= uint32_t(count)) {
            BadTable();
            return;
        }
        std::memset(g.pt_len, 0, sizeof g.pt_len);
        for (uint16_t& entry : g.pt_table) entry = uint16_t(c);
        return;
    }
    if (n > count) {
        BadTable();
        return;
    }
    int i = 0;
    while (i < n) {
        int c = int(g.bitbuf >> (kBitBufSize - 3));
        if (c == 7) {
            for (uint32_t mask = 1u << (kBitBufSize - 1 - 3); (mask & g.bitbuf) != 0; mask >>= 1) c++;
            if (c > kMaxCodeLength) {
                BadTable();
                return;
            }
        }
        fillbuf(c < 7 ? 3 : c - 3);
        g.pt_len[i++] = uint8_t(c);
        if (i == special) {
            for (int zeros = int(zipgetbits(2)); zeros > 0 && i < count; zeros--) g.pt_len[i++] = 0;
        }
    }
    while (i < count) g.pt_len[i++] = 0;
    if (!make_table(count, g.pt_len, kPTableBits, g.pt_table)) BadTable();
}

void read_c_len()
{
    int n = int(zipgetbits(CBIT));
    if (n == 0) {
        uint32_t c = zipgetbits(CBIT);
        if (c >= uint32_t(NC)) {
            BadTable();
            return;
        }
        std::memset(g.c_len, 0, sizeof g.c_len);
        for (uint16_t& entry : g.c_table) entry = uint16_t(c);
        return;
    }
    if (n > NC) {
        BadTable();
        return;
    }
    int i = 0;
    while (i < n) {
        uint32_t c = g.pt_table[g.bitbuf >> (kBitBufSize - kPTableBits)];
        c = WalkTree(c, NT, 1u << (kBitBufSize - 1 - kPTableBits));
        if (g.bad) return;
        fillbuf(g.pt_len[c]);
        if (c <= 2) {
            int run = c == 0 ? 1 : c == 1 ? int(zipgetbits(4)) + 3 : int(zipgetbits(CBIT)) + 20;
            if (run > n - i) {
                BadTable();
                return;
            }
            std::memset(g.c_len + i, 0, size_t(run));
            i += run;
        } else {
            g.c_len[i++] = uint8_t(c - 2);
        }
    }
    std::memset(g.c_len + i, 0, size_t(NC - i));
    if (!make_table(NC, g.c_len, kCTableBits, g.c_table)) BadTable();
}

uint32_t decode_c()
{
    if (g.blockSize == 0) {
        g.blockSize = uint16_t(zipgetbits(16));
        read_pt_len(NT, TBIT, 3);
        if (!g.bad) read_c_len();
        if (!g.bad) read_pt_len(NP, PBIT, -1);
        if (g.bad) return 0;
    }
    g.blockSize--;
    uint32_t j = g.c_table[g.bitbuf >> (kBitBufSize - kCTableBits)];
    j = WalkTree(j, NC, 1u << (kBitBufSize - 1 - kCTableBits));
    fillbuf(g.c_len[j]);
    return j;
}

uint32_t decode_p()
{
    uint32_t j = g.pt_table[g.bitbuf >> (kBitBufSize - kPTableBits)];
    j = WalkTree(j, NP, 1u << (kBitBufSize - 1 - kPTableBits));
    fillbuf(g.pt_len[j]);
    if (j != 0) j = (1u << (j - 1)) + zipgetbits(int(j - 1));
    return j;
}

void huf_decode_start()
{
    init_getbits();
    g.blockSize = 0;
    g.pendingMatch = 0;
    g.copyPosition = 0;
    std::memset(g.dictionary, 0, sizeof g.dictionary);
}

// Produces the next `count` bytes (at most the dictionary's size) into the dictionary, from
// its start. False when the data turned out invalid.
bool DecodeBytes(uint32_t count)
{
    uint8_t* buffer = g.dictionary;
    uint32_t r = 0;
    for (; g.pendingMatch > 0; g.pendingMatch--) {
        if (r == count) return true;
        buffer[r++] = buffer[g.copyPosition];
        g.copyPosition = (g.copyPosition + 1) & (kDicSize - 1);
    }
    while (r < count) {
        uint32_t c = decode_c();
        if (g.bad) return false;
        if (c <= 255) {
            buffer[r++] = uint8_t(c);
            continue;
        }
        g.pendingMatch = int(c) - (256 - kThreshold);
        g.copyPosition = (r - decode_p() - 1) & (kDicSize - 1);
        if (g.bad) return false;
        for (; g.pendingMatch > 0; g.pendingMatch--) {
            if (r == count) return true;
            buffer[r++] = buffer[g.copyPosition];
            g.copyPosition = (g.copyPosition + 1) & (kDicSize - 1);
        }
    }
    return true;
}

// Codes that went on into the zero bits after the packed data.
bool CutShort() { return g.bitsUsed > uint64_t(g.sourceLimit) * 8; }
}  // namespace

void HufPrepareFiles(Boolean sourceIsStream, void* source, uint32_t packedSize, Boolean destinationIsStream,
                     void* destination, uint32_t expandedSize)
{
    g.sourceIsStream = sourceIsStream;
    g.sourceBytes = sourceIsStream ? nullptr : static_cast<const uint8_t*>(source);
    g.sourceFile = sourceIsStream ? static_cast<FILE*>(source) : nullptr;
    g.sourceLimit = source != nullptr ? packedSize : 0;
    g.destinationIsStream = destinationIsStream;
    g.destinationBytes = destinationIsStream ? nullptr : static_cast<uint8_t*>(destination);
    g.destinationFile = destinationIsStream ? static_cast<FILE*>(destination) : nullptr;
    g.destinationLimit = destination != nullptr ? expandedSize : 0;
    g.bytesRead = 0;
    g.bytesWritten = 0;
}

uint32_t writefile(const uint8_t* buffer, uint32_t count)
{
    uint32_t room = g.destinationLimit - g.bytesWritten;
    uint32_t n = count < room ? count : room;
    if (n == 0) return 0;
    if (g.destinationIsStream) {
        n = uint32_t(std::fwrite(buffer, 1, n, g.destinationFile));
    } else {
        std::memcpy(g.destinationBytes + g.bytesWritten, buffer, n);
    }
    g.bytesWritten += n;
    return n;
}

uint32_t getWrittenSize() { return g.bytesWritten; }

uint32_t DecodeAR(Boolean sourceIsStream, void* source, uint32_t packedSize, Boolean destinationIsStream,
                  void* destination, uint32_t expandedSize)
{
    HufPrepareFiles(sourceIsStream, source, packedSize, destinationIsStream, destination, expandedSize);
    g.bad = false;
    huf_decode_start();
    uint32_t remaining = g.destinationLimit;
    while (remaining > 0) {
        uint32_t n = remaining < kDicSize ? remaining : kDicSize;
        if (!DecodeBytes(n) || CutShort()) break;
        if (writefile(g.dictionary, n) != n) break;
        remaining -= n;
    }
    return g.bytesWritten;
}

Handle UnZip(const void* block, uint32_t length)
{
    if (block == nullptr || length < 8) return nullptr;
    const auto* b = static_cast<const uint8_t*>(block);
    uint32_t expanded = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    uint32_t packed = (uint32_t(b[4]) << 24) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7];
    if (packed > length - 8 || expanded > kUnZipMaxExpandedSize) return nullptr;
    Handle h = NewHandleMem(expanded, kTagUnZip);
    if (h == nullptr) return nullptr;
    if (expanded == packed) {
        if (expanded > 0) std::memcpy(*h, b + 8, expanded);
        return h;
    }
    if (DecodeAR(0, const_cast<uint8_t*>(b + 8), packed, 0, *h, expanded) != expanded) {
        DisposeHandleMem(h);
        return nullptr;
    }
    return h;
}
