// The ZPAK decoder.
//
// A block's samples are the history followed by the block, differenced `order` times by the
// encoder; the decoder integrates them back. Integrating `order` times is a cascade of running
// sums, so instead of integrating a whole block in an array the decoder keeps one running sum
// per level, primed from the history, and decodes each block in chunks of bounded size: the
// memory does not depend on the block length the stream announces. The output is gathered over
// blocks and written in runs of up to 64 KB (a long block in several runs).
//
// The bit reader fetches a byte only when it needs one of its bits, so the input is left exactly
// after the stream (the native file reader goes on reading there).
#include "platform/codecs/zpak.h"

#include "platform/core/memory.h"
#include "toolbox/mac_types.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {
constexpr uint32_t kTagWork = FourCC('p', 's', 'w', 'b');
constexpr uint32_t kTagHistory = FourCC('p', 's', 'h', 'i');
constexpr uint32_t kTagOutput = FourCC('p', 's', 't', 'f');

constexpr uint32_t kMagic = FourCC('Z', 'P', 'A', 'K');
constexpr uint32_t kVersion = 1;
constexpr uint32_t kSilentCode = 127;
constexpr int kMaxOrder = 7;
constexpr uint32_t kChunkSamples = 8192;

class BitReader {
public:
    explicit BitReader(PackStream* s) : stream_(s), getChar_(s->GetChar) {}

    // The next `n` bits (0 to 32), most significant first; false when the input ended first.
    bool Read(int n, uint32_t& value)
    {
        if (!Fill(n)) return false;
        count_ -= n;
        value = n == 0 ? 0 : uint32_t(acc_ >> count_) & uint32_t(~0ull >> (64 - n));
        return true;
    }

    // A run of zero bits ended by a one bit: the run's length.
    bool ReadUnary(uint32_t& q)
    {
        uint32_t run = 0;
        for (;;) {
            if (count_ == 0 && !Fill(1)) return false;
            uint64_t bits = acc_ & (~0ull >> (64 - count_));
            if (bits == 0) {
                run += uint32_t(count_);
                count_ = 0;
                continue;
            }
            int width = 64 - std::countl_zero(bits);
            run += uint32_t(count_ - width);
            count_ = width - 1;
            q = run;
            return true;
        }
    }

    // Gives the bits fetched and not used back to the stream's bit buffer.
    void Leave()
    {
        stream_->bitBuffer = uint8_t(acc_);
        stream_->bitMask = count_ > 0 ? uint8_t(1u << (count_ - 1)) : 0;
    }

private:
    bool Fill(int n)
    {
        while (count_ < n) {
            int c = getChar_(stream_);
            if (c < 0) return false;
            acc_ = (acc_ << 8) | uint8_t(c);
            count_ += 8;
        }
        return true;
    }

    PackStream* stream_;
    PackGetCharProc getChar_;
    uint64_t acc_ = 0;  // only its `count_` low bits are unread
    int count_ = 0;
};

// One residual: a unary quotient, k bits of remainder and a sign bit.
inline bool ReadResidual(BitReader& bits, int k, int32_t& value)
{
    uint32_t q, low;
    if (!bits.ReadUnary(q) || !bits.Read(k + 1, low)) return false;
    uint32_t magnitude = (q << k) + (low >> 1);
    value = int32_t((low & 1) != 0 ? 0u - magnitude : magnitude);
    return true;
}

// Integrates `count` values in place `Order` times, going on from the running sums `level`
// (level[p] is the last value of the p-th integral). Arithmetic wraps at 32 bits.
template <int Order>
void Integrate(int32_t* values, uint32_t count, uint32_t* level)
{
    if constexpr (Order == 0) {
        (void)values, (void)count, (void)level;
    } else {
        uint32_t sum[Order + 1];
        for (int p = 1; p <= Order; p++) sum[p] = level[p];
        for (uint32_t j = 0; j < count; j++) {
            uint32_t v = uint32_t(values[j]);
            for (int p = 1; p <= Order; p++) v = sum[p] += v;
            values[j] = int32_t(v);
        }
        for (int p = 1; p <= Order; p++) level[p] = sum[p];
    }
}

void IntegrateOrder(int order, int32_t* values, uint32_t count, uint32_t* level)
{
    switch (order) {
    case 1: Integrate<1>(values, count, level); break;
    case 2: Integrate<2>(values, count, level); break;
    case 3: Integrate<3>(values, count, level); break;
    case 4: Integrate<4>(values, count, level); break;
    case 5: Integrate<5>(values, count, level); break;
    case 6: Integrate<6>(values, count, level); break;
    case 7: Integrate<7>(values, count, level); break;
    default: break;
    }
}

// Primes the running sums from the history: level[order - m] is the last value of the history
// differenced m times. `scratch` holds `historyLength` values.
void PrimeLevels(const int32_t* history, uint32_t historyLength, int order, int32_t* scratch,
                 uint32_t* level)
{
    if (historyLength == 0) return;
    std::memcpy(scratch, history, historyLength * sizeof(int32_t));
    for (int m = 0; m < order; m++) {
        level[order - m] = uint32_t(scratch[historyLength - 1]);
        for (uint32_t i = historyLength - 1; i >= 1; i--)
            scratch[i] = int32_t(uint32_t(scratch[i]) - uint32_t(scratch[i - 1]));
    }
}

// Keeps the last `historyLength` values of the history followed by `count` new values.
void PushHistory(int32_t* history, uint32_t historyLength, const int32_t* values, uint32_t count)
{
    if (historyLength == 0) return;
    if (count >= historyLength) {
        std::memcpy(history, values + (count - historyLength), historyLength * sizeof(int32_t));
    } else {
        std::memmove(history, history + count, (historyLength - count) * sizeof(int32_t));
        std::memcpy(history + (historyLength - count), values, count * sizeof(int32_t));
    }
}

struct Work {
    int32_t* history = nullptr;
    int32_t* values = nullptr;  // the history's differences, then a chunk's samples
    uint8_t* bytes = nullptr;   // output bytes not yet written
    uint32_t filled = 0;
    ~Work()
    {
        DisposePtrMem(history);
        DisposePtrMem(values);
        DisposePtrMem(bytes);
    }
};

// Output bytes are gathered over blocks and written in runs of up to this many bytes: each write
// to a handle stream reallocates the handle, so writing block by block would copy the output
// over and over.
constexpr uint32_t kOutputBytes = uint32_t(1) << 16;

bool Flush(Work& work, PackStream* out)
{
    uint32_t n = work.filled;
    work.filled = 0;
    return n == 0 || out->PutBlock(work.bytes, n, out) != 0;
}

bool DecodeBlocks(BitReader& bits, PackStream* out, Work& work, uint32_t byteCount, uint32_t blockLength,
                  uint32_t historyLength, uint32_t& sum)
{
    uint32_t remaining = byteCount;
    while (remaining > 0) {
        uint32_t n = uint64_t(remaining) < 2 * uint64_t(blockLength) ? remaining : 2 * blockLength;
        uint32_t samples = n / 2;
        uint32_t lowFirst = 0, code = kSilentCode;
        int order = 0, k = 0;
        uint32_t level[kMaxOrder + 1] = {};
        if (samples > 0) {
            if (!bits.Read(1, lowFirst) || !bits.Read(7, code)) return false;
            if (code != kSilentCode) {
                order = int(code / 17);
                k = int(code % 17);
                // The history differencing needs at least one value.
                if (order > 0 && historyLength == 0) return false;
                PrimeLevels(work.history, historyLength, order, work.values, level);
            }
        }
        const int high = lowFirst ? 1 : 0, low = 1 - high;
        for (uint32_t left = samples; left > 0;) {
            uint32_t room = (kOutputBytes - work.filled) / 2;
            if (room == 0) {
                if (!Flush(work, out)) return false;
                continue;
            }
            uint32_t count = left < kChunkSamples ? left : kChunkSamples;
            if (count > room) count = room;
            int32_t* values = work.values;
            bool cut = false;  // the input ended inside the block: the samples before go out
            if (code == kSilentCode) {
                std::memset(values, 0, count * sizeof(int32_t));
            } else {
                for (uint32_t j = 0; j < count; j++) {
                    if (!ReadResidual(bits, k, values[j])) {
                        count = j;
                        cut = true;
                        break;
                    }
                }
                IntegrateOrder(order, values, count, level);
            }
            uint8_t* b = work.bytes + work.filled;
            for (uint32_t j = 0; j < count; j++) {
                uint32_t v = uint32_t(values[j]);
                sum += v;
                b[2 * j + high] = uint8_t(v >> 8);
                b[2 * j + low] = uint8_t(v);
            }
            work.filled += count * 2;
            if (cut) return false;
            PushHistory(work.history, historyLength, values, count);
            left -= count;
        }
        if ((n & 1) != 0) {
            uint32_t raw;
            if (!bits.Read(8, raw)) return false;
            if (work.filled == kOutputBytes && !Flush(work, out)) return false;
            work.bytes[work.filled++] = uint8_t(raw);
        }
        remaining -= n;
    }
    return true;
}

bool Decode(BitReader& bits, PackStream* out)
{
    uint32_t magic, version, byteCount, blockLength, historyLength;
    if (!bits.Read(32, magic) || magic != kMagic) return false;
    if (!bits.Read(16, version) || version != kVersion) return false;
    if (!bits.Read(32, byteCount) || !bits.Read(32, blockLength) || !bits.Read(8, historyLength))
        return false;
    // A block length of 0 would make blocks of no bytes, and decoding would never end.
    if (byteCount == 0 || blockLength == 0) return false;

    Work work;
    if (historyLength > 0) {
        work.history = reinterpret_cast<int32_t*>(NewPtrMemClear(historyLength * 4, kTagHistory));
        if (work.history == nullptr) return false;
    }
    uint32_t chunk = blockLength < kChunkSamples ? blockLength : kChunkSamples;
    uint32_t valueCount = historyLength > chunk ? historyLength : chunk;
    work.values = reinterpret_cast<int32_t*>(NewPtrMem(valueCount * 4, kTagWork));
    work.bytes = reinterpret_cast<uint8_t*>(NewPtrMem(kOutputBytes, kTagOutput));
    if (work.values == nullptr || work.bytes == nullptr) return false;

    uint32_t sum = 0;
    bool decoded = DecodeBlocks(bits, out, work, byteCount, blockLength, historyLength, sum);
    // What was decoded is written even when decoding stopped early; a refused write fails.
    bool written = Flush(work, out);
    uint32_t checksum;
    return decoded && written && bits.Read(32, checksum) && checksum == sum;
}
}  // namespace

short UnpackWholeStream(PackStream* in, PackStream* out)
{
    if (in == nullptr || out == nullptr || in->GetChar == nullptr || out->PutBlock == nullptr) return 0;
    in->write = 0;
    ZpakInitReadWriteBits(in);
    BitReader bits(in);
    bool ok = Decode(bits, out);
    bits.Leave();
    return ok ? 1 : 0;
}
