// LZW byte coding: the encoder (a trie of the dictionary's strings) and the decoder (entries that
// chain to shorter entries).
//
// Both sides keep every table in fixed slots by code, taken once per coded stretch: a reset only
// drops links, and nothing is allocated per byte. Codes are indexes, not pointers.
//
// For speed the decoder decodes a batch of strings ahead into its buffer, reading the code stream
// from the file in blocks, and hands the bytes out one by one. Whenever the caller can look at the
// file (the position it asks for, a seek, the end of the coding), the decoder first puts the file
// and its own state back exactly where reading one string at a time would have left them, by
// replaying the batch's codes up to the string the caller has reached.
#include "platform/files/lzw.h"

#include "platform/core/memory.h"
#include "toolbox/mac_types.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {
constexpr uint32_t kTagEncoderNodes = FourCC('l', 's', 'w', '8');
constexpr uint32_t kTagDecoderEntries = FourCC('l', 'z', 'w', '1');
constexpr uint32_t kTagDecoderBuffer = FourCC('l', 's', 'w', '3');

constexpr int kCodeCount = 4096;       // codes 0-4095: 12 bits at most
constexpr int kFirstEntry = 256;       // codes below are the single bytes
constexpr int kFirstWidth = 9;
constexpr int kDecoderLastEntry = 4094;  // the decoder adds each entry one code after the encoder
constexpr int kBufferSize = 8192;
// No string of a run can be longer: each entry is one byte longer than an earlier one.
constexpr int kLongestString = kCodeCount;

// ---------------------------------------------------------------------------------------------
// Encoder

// A trie node; node k stands for code k. Links are codes, 0 meaning none (root 0 is never a child).
struct EncoderNode {
    uint16_t child;    // first child
    uint16_t sibling;  // next sibling
    uint8_t byte;
};

struct Encoder {
    EncoderNode* nodes = nullptr;
    int nextFree = kFirstEntry;
    int width = kFirstWidth;
    int current = 0;
    uint32_t bits = 0;  // accumulator: only its `bitCount` low bits are pending
    int bitCount = 0;
    bool firstByte = true;
    int writeError = 0;
};

Encoder gEncoder;

void PutCode(Encoder& e, int code, FILE* stream)
{
    e.bits = (e.bits << e.width) | uint32_t(code);
    e.bitCount += e.width;
    while (e.bitCount > 7) {
        e.bitCount -= 8;
        int byte = int((e.bits >> e.bitCount) & 0xFF);
        if (stream == nullptr || putc_unlocked(byte, stream) == EOF) e.writeError = 1;
    }
    e.bits &= (1u << e.bitCount) - 1;
}

// ---------------------------------------------------------------------------------------------
// Decoder

// A dictionary entry. Its string is the string of its jump entry followed by the 1 to 8 bytes at
// the start of `tail`. Every entry that is some other's jump holds 8 bytes there, so a string of
// up to 8 bytes (nearly all of them) is written with one store, a longer one with one store per
// 8 bytes; the unused end of the last store falls after the string.
struct DecoderEntry {
    uint64_t tail;  // the string's last bytes, in memory order, from the word's first byte
    uint64_t meta;  // jump, length, tail length and first byte, packed as below
};

constexpr int kTailBytes = 8;
constexpr int kJumpShift = 0;         // 16 bits: the entry whose string comes before the tail
constexpr int kLengthShift = 16;      // 16 bits: the whole string's length
constexpr int kTailLengthShift = 32;  // 8 bits: bytes in the tail
constexpr int kFirstShift = 40;       // 8 bits: the string's first byte

inline int Jump(uint64_t meta) { return int((meta >> kJumpShift) & 0xFFFF); }
inline int Length(uint64_t meta) { return int((meta >> kLengthShift) & 0xFFFF); }
inline int TailLength(uint64_t meta) { return int((meta >> kTailLengthShift) & 0xFF); }
inline uint8_t First(uint64_t meta) { return uint8_t(meta >> kFirstShift); }

// Room after the buffer for the unused end of the last store.
constexpr int kBufferSlack = kTailBytes;
// A batch stops once it holds this many bytes; one more string still fits in the buffer.
constexpr int kBatchBytes = kBufferSize - kLongestString;
// The code stream is read from the file in blocks. A batch takes at most one code per byte it
// holds, plus one, and no code takes more than 2 bytes.
constexpr int kInputRefill = 2 * (kBatchBytes + 2);
constexpr int kInputSize = 2 * kInputRefill;

inline uint64_t TailOf(uint8_t byte)
{
    if constexpr (std::endian::native == std::endian::little) return byte;
    return uint64_t(byte) << 56;
}
// `tailLength` is below 8.
inline uint64_t TailPlus(uint64_t tail, int tailLength, uint8_t byte)
{
    if constexpr (std::endian::native == std::endian::little) return tail | (uint64_t(byte) << (8 * tailLength));
    return tail | (uint64_t(byte) << (56 - 8 * tailLength));
}

// What reading one string at a time keeps between two calls.
struct DecoderState {
    int nextFree = kFirstEntry;
    int width = kFirstWidth;
    int previous = 0;   // code of the last string decoded
    uint32_t bits = 0;  // the accumulator: its `bitCount` low bits are not used yet
    int bitCount = 0;
    bool firstRead = false;  // the next code is the first of the stretch
    bool tableFull = false;  // the next code is the first of a run
};

struct Decoder {
    DecoderEntry* entries = nullptr;
    uint8_t* block = nullptr;       // buffer, slack and input
    uint8_t* buffer = nullptr;      // the batch's strings, one after the other
    uint8_t* input = nullptr;       // bytes of the code stream read from the file
    const uint8_t* next = nullptr;  // unread bytes of the batch: [next, end)
    const uint8_t* end = nullptr;
    DecoderState state;       // after the batch's last string
    DecoderState batchStart;  // before its first string
    int inputUsed = 0;        // input[inputUsed, inputEnd) is not decoded yet
    int inputEnd = 0;
    int batchInput = 0;       // where the batch's codes start in the input
    bool inputAtEOF = false;  // the file has no more bytes after the input
    // The file stands where string-by-string reading would: nothing is read ahead.
    bool inStep = true;
    bool ended = true;        // the data has ended: every read gives -1
    bool endPending = false;  // the data ends after the batch
    bool endAtEOF = false;    // and it ends because the file did
};

Decoder gDecoder;

void FreeDecoder(Decoder& d)
{
    LiberePtr(&d.entries);
    LiberePtr(&d.block);
    d = Decoder();
}

// Writes the part of a string before its tail, `position` bytes, from the entry `code` on. Each
// step goes at least one byte toward the string's start, so the walk is bounded by its length.
void WriteFront(const DecoderEntry* entries, uint8_t* out, int code, int position)
{
    while (position > 0) {
        uint64_t meta = entries[code].meta;
        int step = TailLength(meta);
        if (step == 0 || step > position) return;  // cannot happen: entries are built consistent
        position -= step;
        std::memcpy(out + position, &entries[code].tail, kTailBytes);
        code = Jump(meta);
    }
}

// The entry for the string of `prefix` (whose entry is `p`) followed by `byte`.
inline DecoderEntry Extend(const DecoderEntry& p, int prefix, uint8_t byte)
{
    int tailLength = TailLength(p.meta);
    bool full = tailLength == kTailBytes;
    // One byte more in the tail, or (the prefix's tail being full) a new tail after the prefix.
    uint64_t grown = TailPlus(p.tail, tailLength & (kTailBytes - 1), byte);
    uint64_t grownMeta = p.meta + (uint64_t(1) << kLengthShift) + (uint64_t(1) << kTailLengthShift);
    uint64_t freshMeta = ((p.meta & ((uint64_t(0xFF) << kFirstShift) | (uint64_t(0xFFFF) << kLengthShift))) +
                          (uint64_t(1) << kLengthShift)) |
                         (uint64_t(1) << kTailLengthShift) | uint64_t(prefix);
    return {full ? TailOf(byte) : grown, full ? freshMeta : grownMeta};
}

// Reads the code stream from the input, for the batch and for its replay.
struct CodeReader {
    const uint8_t* input;
    int in;
    int inputEnd;
    uint32_t bits;
    int bitCount;

    // One code of `width` bits; false when the input ends first.
    bool Read(int width, int& code)
    {
        while (bitCount < width) {
            if (in == inputEnd) return false;
            bits = (bits << 8) | input[in++];
            bitCount += 8;
        }
        bitCount -= width;
        code = int(bits >> bitCount);
        bits &= (1u << bitCount) - 1;
        return true;
    }
};

// Keeps at least enough input for a whole batch when the file has it.
void FillInput(Decoder& d, FILE* stream)
{
    int left = d.inputEnd - d.inputUsed;
    if (left >= kInputRefill || d.inputAtEOF) return;
    if (left > 0) std::memmove(d.input, d.input + d.inputUsed, size_t(left));
    d.inputUsed = 0;
    d.inputEnd = left;
    size_t wanted = size_t(kInputSize - left);
    size_t got = std::fread(d.input + left, 1, wanted, stream);
    d.inputEnd += int(got);
    if (got < wanted) {
        // The end of the file is met ahead of the caller, who sees its indicator on getting there.
        d.inputAtEOF = true;
        std::clearerr(stream);
    }
}

__attribute__((noinline)) void InitialEntries(DecoderEntry* entries)
{
    for (int i = 0; i < kFirstEntry; i++)
        entries[i] = {TailOf(uint8_t(i)), (uint64_t(i) << kFirstShift) | (uint64_t(1) << kTailLengthShift) |
                                              (uint64_t(1) << kLengthShift)};
}

// Where a batch stands while it decodes.
struct BatchCursor {
    CodeReader reader;
    int width;
    int nextFree;
    int previous;
    int used;        // bytes in the buffer
    bool failed;     // the data ends here
    bool atEOF;      // because the input did
    bool tableFull;  // the next code starts a run
};

inline uint64_t LoadBigEndian64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// The codes after the first of a run, until the batch holds enough, the table is full, the data
// ends, or (on the fast road) the input comes within 8 bytes of its end.
//
// The fast road takes the code stream 8 bytes at a time into a 64-bit accumulator whose valid bits
// are its top ones, with no test per byte; at its end the whole bytes not used yet go back to the
// input, and the careful road goes on byte by byte.
template <bool kFast>
void DecodeCodes(DecoderEntry* const entries, uint8_t* const buffer, BatchCursor& cursor)
{
    const uint8_t* const input = cursor.reader.input;
    const int inputEnd = cursor.reader.inputEnd;
    CodeReader reader = cursor.reader;
    int in = reader.in;
    uint64_t acc = reader.bitCount > 0 ? uint64_t(reader.bits) << (64 - reader.bitCount) : 0;
    int avail = reader.bitCount;
    int width = cursor.width;
    int widthLimit = (1 << width) - 1;  // the width grows when the next free index reaches it
    int nextFree = cursor.nextFree;
    int previous = cursor.previous;
    DecoderEntry last = entries[previous];  // the previous code's entry
    int used = cursor.used;
    while (used <= kBatchBytes) {
        int code = 0;
        if constexpr (kFast) {
            if (avail < width) {
                if (in > inputEnd - 8) break;
                acc |= LoadBigEndian64(input + in) >> avail;
                in += (63 - avail) >> 3;
                avail |= 56;
            }
            code = int(acc >> (64 - width));
            acc <<= width;
            avail -= width;
        } else {
            if (!reader.Read(width, code)) {
                cursor.failed = cursor.atEOF = true;
                break;
            }
        }
        if (code > nextFree) {
            cursor.failed = true;
            break;
        }
        // The entry the encoder added one code earlier: the previous string and the first byte
        // of this one. When the code is that very entry (its string starts as the previous one
        // does), the entry is its string. With the table full the slot is only scratch, filled
        // again after the reset before any code can name it.
        DecoderEntry named = entries[code];
        bool itself = code == nextFree;
        DecoderEntry added = Extend(last, previous, First(itself ? last.meta : named.meta));
        entries[nextFree] = added;
        if (itself) named = added;
        // The tail from the registers; the rare longer string goes on from its jump entry.
        int length = Length(named.meta);
        // Lengths are built one byte longer than an earlier entry, so none passes a run's longest
        // string; the bound keeps every write inside the buffer whatever happens.
        if (length > kLongestString) {
            cursor.failed = true;
            break;
        }
        int front = length - TailLength(named.meta);
        std::memcpy(buffer + used + front, &named.tail, kTailBytes);
        if (front > 0) WriteFront(entries, buffer + used, Jump(named.meta), front);
        used += length;
        last = named;
        previous = code;
        if (nextFree == kDecoderLastEntry) {
            cursor.tableFull = true;
            break;
        }
        nextFree++;
        if (nextFree == widthLimit) {
            width++;
            widthLimit = (1 << width) - 1;
        }
    }
    if constexpr (kFast) {
        // Whole bytes still in the accumulator were not used: the input takes them back.
        in -= avail >> 3;
        avail &= 7;
        reader.in = in;
        reader.bitCount = avail;
        reader.bits = avail > 0 ? uint32_t(acc >> (64 - avail)) : 0;
    }
    cursor.reader = reader;
    cursor.width = width;
    cursor.nextFree = nextFree;
    cursor.previous = previous;
    cursor.used = used;
}

// Decodes strings into the buffer from its start until it holds enough, the table fills up (the
// next code starts a new run), or the data ends: a code cut short by the end of the file, or one
// the encoder cannot have written (a corrupt stream ends there).
__attribute__((noinline)) void DecodeBatch(Decoder& d, FILE* stream)
{
    FillInput(d, stream);
    d.batchStart = d.state;
    d.batchInput = d.inputUsed;
    DecoderState& st = d.state;
    BatchCursor cursor{{d.input, d.inputUsed, d.inputEnd, st.bits, st.bitCount},
                       st.width, st.nextFree, st.previous, 0, false, false, false};

    if (st.firstRead || st.tableFull) {
        if (st.firstRead) InitialEntries(d.entries);
        // A new run (the encoder dropped its dictionary after the code before): its first code
        // stands for a single byte and adds no entry. Entries at or above the next free index are
        // never read before they are filled again, so nothing is cleared.
        st.firstRead = false;
        cursor.nextFree = kFirstEntry;
        cursor.width = kFirstWidth;
        int code = 0;
        if (!cursor.reader.Read(cursor.width, code)) {
            cursor.failed = cursor.atEOF = true;
        } else if (code >= kFirstEntry) {
            cursor.failed = true;
        } else {
            d.buffer[cursor.used++] = uint8_t(code);
            cursor.previous = code;
        }
    }
    if (!cursor.failed) DecodeCodes<true>(d.entries, d.buffer, cursor);
    if (!cursor.failed && !cursor.tableFull && cursor.used <= kBatchBytes)
        DecodeCodes<false>(d.entries, d.buffer, cursor);

    st.bits = cursor.reader.bits;
    st.bitCount = cursor.reader.bitCount;
    st.width = cursor.width;
    st.nextFree = cursor.nextFree;
    st.previous = cursor.previous;
    st.tableFull = cursor.tableFull;
    d.inputUsed = cursor.reader.in;
    d.next = d.buffer;
    d.end = d.buffer + cursor.used;
    d.inStep = false;
    d.endPending = cursor.failed;
    d.endAtEOF = cursor.atEOF && d.inputAtEOF;
}

// Gives the file back the input not decoded yet.
void ReturnInput(Decoder& d, FILE* stream, int from)
{
    long back = d.inputEnd - from;
    d.inputUsed = d.inputEnd = d.batchInput = 0;
    d.inputAtEOF = false;
    d.inStep = true;
    if (back > 0) std::fseek(stream, -back, SEEK_CUR);
}

// The data has ended where the caller stands.
int EndOfData(Decoder& d, FILE* stream)
{
    d.ended = true;
    d.endPending = false;
    ReturnInput(d, stream, d.inputUsed);
    // Met again now, the end of the file sets its indicator as reading without a batch would.
    if (d.endAtEOF) (void)getc_unlocked(stream);
    d.next = d.end = d.buffer;
    return -1;
}

// The caller has taken the whole batch.
__attribute__((noinline)) int NextBatch(Decoder& d, FILE* stream)
{
    if (d.ended || stream == nullptr) return -1;
    if (!d.endPending) DecodeBatch(d, stream);
    if (d.next != d.end) return *d.next++;
    return EndOfData(d, stream);
}

// Where string-by-string reading would stand: the batch's codes are replayed (nothing written)
// up to the string that holds the last byte handed out. Gives the state after that string, the
// input index after its code and the string's end in the buffer.
void Replay(const Decoder& d, DecoderState& st, int& in, int& stringEnd)
{
    int taken = int(d.next - d.buffer);
    st = d.batchStart;
    in = d.batchInput;
    stringEnd = 0;
    if (taken == 0) return;
    if (d.next == d.end && !d.endPending) {
        st = d.state;
        in = d.inputUsed;
        stringEnd = taken;
        return;
    }
    CodeReader reader{d.input, d.batchInput, d.inputUsed, st.bits, st.bitCount};
    while (stringEnd < taken) {
        int code = 0;
        if (st.firstRead || st.tableFull) {
            st.firstRead = false;
            st.tableFull = false;
            st.nextFree = kFirstEntry;
            st.width = kFirstWidth;
            if (!reader.Read(st.width, code)) break;  // cannot happen: the batch read it
            stringEnd += 1;
        } else {
            if (!reader.Read(st.width, code)) break;
            stringEnd += Length(d.entries[code].meta);
            if (st.nextFree == kDecoderLastEntry) {
                st.tableFull = true;
            } else {
                st.nextFree++;
                if (st.nextFree + 1 == (1 << st.width)) st.width++;
            }
        }
        st.previous = code;
    }
    st.bits = reader.bits;
    st.bitCount = reader.bitCount;
    in = reader.in;
}

// File bytes read beyond those that string-by-string reading would have read.
long ReadAhead(const Decoder& d)
{
    if (d.buffer == nullptr || d.ended || d.inStep) return 0;
    DecoderState st;
    int in = 0, stringEnd = 0;
    Replay(d, st, in, stringEnd);
    return d.inputEnd - in;
}

// Puts the file and the decoder where string-by-string reading would be: the strings after the
// current one are dropped, to be decoded again from the file.
void Resynchronize(Decoder& d, FILE* stream)
{
    if (d.buffer == nullptr || d.ended || d.inStep || stream == nullptr) return;
    DecoderState st;
    int in = 0, stringEnd = 0;
    Replay(d, st, in, stringEnd);
    d.state = st;
    d.end = d.buffer + stringEnd;
    d.endPending = false;
    ReturnInput(d, stream, in);
}
}  // namespace

void InitCodeLZW(FILE* /*stream*/)
{
    Encoder& e = gEncoder;
    LiberePtr(&e.nodes);
    e.nodes = reinterpret_cast<EncoderNode*>(
        NewPtrMemClear(uint32_t(kCodeCount * sizeof(EncoderNode)), kTagEncoderNodes));
    e.firstByte = true;
    e.bits = 0;
    e.bitCount = 0;
    // Without its table the encoder can code nothing: every byte reports a write failure.
    e.writeError = e.nodes == nullptr ? 1 : 0;
}

int PutcLZW(int c, FILE* stream)
{
    Encoder& e = gEncoder;
    if (e.nodes == nullptr) return 1;
    EncoderNode* nodes = e.nodes;
    uint8_t byte = uint8_t(c);
    if (e.firstByte) {
        e.firstByte = false;
        for (int i = 0; i < kFirstEntry; i++) nodes[i] = {0, 0, uint8_t(i)};
        e.nextFree = kFirstEntry;
        e.width = kFirstWidth;
        e.current = byte;
        return e.writeError;
    }

    int last = 0;
    for (int k = nodes[e.current].child; k != 0; k = nodes[k].sibling) {
        if (nodes[k].byte == byte) {
            e.current = k;
            return e.writeError;
        }
        last = k;
    }

    PutCode(e, e.current, stream);
    int added = e.nextFree;
    nodes[added] = {0, 0, byte};
    if (last != 0)
        nodes[last].sibling = uint16_t(added);
    else
        nodes[e.current].child = uint16_t(added);
    e.nextFree++;
    if (e.nextFree == (1 << e.width)) e.width++;
    if (e.nextFree == kCodeCount) {
        // Nodes at 256 and up are rewritten when they are reused; only the roots keep links.
        for (int i = 0; i < kFirstEntry; i++) nodes[i].child = 0;
        e.width = kFirstWidth;
        e.nextFree = kFirstEntry;
    }
    e.current = byte;
    return e.writeError;
}

void EndCodeLZW(FILE* stream)
{
    Encoder& e = gEncoder;
    if (e.nodes == nullptr) return;
    // With no byte coded there is no string to close, and the stretch stays empty.
    if (!e.firstByte) {
        PutCode(e, e.current, stream);
        if (e.bitCount > 0) {
            int byte = int((e.bits << (8 - e.bitCount)) & 0xFF);
            if (stream == nullptr || putc_unlocked(byte, stream) == EOF) e.writeError = 1;
        }
    }
    e.bits = 0;
    e.bitCount = 0;
    LiberePtr(&e.nodes);
}

void InitDecodeLZW(FILE* stream)
{
    Decoder& d = gDecoder;
    FreeDecoder(d);
    if (stream == nullptr) return;
    // The byte read ahead is the first byte of the first code: it waits in the accumulator.
    int byte = getc_unlocked(stream);
    if (byte == EOF) return;
    d.entries = reinterpret_cast<DecoderEntry*>(
        NewPtrMemClear(uint32_t(kCodeCount * sizeof(DecoderEntry)), kTagDecoderEntries));
    d.block = reinterpret_cast<uint8_t*>(
        NewPtrMemClear(uint32_t(kBufferSize + kBufferSlack + kInputSize), kTagDecoderBuffer));
    if (d.entries == nullptr || d.block == nullptr) {
        FreeDecoder(d);
        return;
    }
    d.buffer = d.block;
    d.input = d.block + kBufferSize + kBufferSlack;
    d.next = d.end = d.buffer;
    d.state.bits = uint32_t(byte);
    d.state.bitCount = 8;
    d.state.firstRead = true;
    d.batchStart = d.state;
    d.ended = false;
}

int GetcLZW(FILE* stream)
{
    Decoder& d = gDecoder;
    if (d.next != d.end) return *d.next++;
    return NextBatch(d, stream);
}

void EndDecodeLZW(FILE* stream)
{
    Decoder& d = gDecoder;
    if (d.buffer == nullptr) return;
    Resynchronize(d, stream);
    long unread = long(d.end - d.next);
    if (stream != nullptr) {
        if (unread > 0)
            std::fseek(stream, -(unread + 1), SEEK_CUR);
        else if (d.state.firstRead)
            // Nothing was decoded: the byte read ahead goes back, so that an empty stretch
            // leaves the file where it was.
            std::fseek(stream, -1L, SEEK_CUR);
    }
    FreeDecoder(d);
}

long ReadAheadLZW() { return ReadAhead(gDecoder); }

void SynchronizeLZW(FILE* stream) { Resynchronize(gDecoder, stream); }
