// The page's picture as PNG: rows filtered by their left neighbour, runs, repeated rows and
// repeated stretches found directly, Huffman codes made per block (the compressed format's
// dynamic blocks).
#include "browser/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// A block is coded once this many symbols are waiting: its codes follow the page's changes
// (the toolbar, the music, the blank foot) while their tables stay a small part of it.
constexpr size_t kBlockSymbols = 1 << 15;
constexpr int kMaxMatch = 258;
// A run this long is coded as a run without looking elsewhere; a stretch equal to the row above
// is taken from there from this many bytes on, one seen before from that many (their distances
// cost more bits than a run's).
constexpr size_t kLongRun = 16, kShortestUpMatch = 6, kShortestSeenMatch = 5;
constexpr uint32_t kMaxDistance = 32768;
constexpr int kLitLenCodes = 286, kDistCodes = 30, kLengthCodes = 19;

// A symbol waiting for its block: a byte, or a match (its length and distance).
struct Symbol {
    uint16_t length;  // 0 for a byte
    uint16_t value;   // the byte, or the distance less one
};

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kLengthOrder[kLengthCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The code of each match length (3..258) and distance, from tables made once.
struct CodeTables {
    uint8_t length[kMaxMatch + 1];
    uint8_t nearDistance[256];  // distances 1..256
    uint8_t farDistance[256];   // distances 257..32768, by (distance - 1) >> 7
    CodeTables()
    {
        for (int code = 0; code < 29; code++)
            for (int n = kLengthBase[code]; n < (code == 28 ? 259 : kLengthBase[code + 1]) && n <= kMaxMatch; n++)
                length[n] = uint8_t(code);
        length[kMaxMatch] = 28;
        for (int code = 0; code < 30; code++) {
            uint32_t end = code == 29 ? kMaxDistance + 1 : kDistBase[code + 1];
            for (uint32_t d = kDistBase[code]; d < end; d++) {
                if (d <= 256) nearDistance[d - 1] = uint8_t(code);
                else farDistance[(d - 1) >> 7] = uint8_t(code);
            }
        }
    }
};
const CodeTables kCodes;

int LengthCode(int length) { return kCodes.length[length]; }
int DistCode(uint32_t distance)
{
    return distance <= 256 ? kCodes.nearDistance[distance - 1] : kCodes.farDistance[(distance - 1) >> 7];
}

// The stream's checksum, carried a row at a time: a row of n bytes b[k] adds their sum to the
// first sum and n times the first sum plus the sum of (n - k) b[k] to the second, so a row
// equal to the one before adds what that one added and costs nothing to sum again.
class RowChecksum {
public:
    void Sum(const uint8_t* row, size_t n)
    {
        // Pieces short enough for 32-bit sums (4,096 x 4,095 x 255 stays under 2^32).
        sum_ = 0;
        weighted_ = 0;
        for (size_t start = 0; start < n; start += 4096) {
            size_t piece = std::min<size_t>(4096, n - start);
            uint32_t s = 0, t = 0;
            for (size_t k = 0; k < piece; k++) {
                s += row[start + k];
                t += uint32_t(k) * row[start + k];
            }
            // sum over the piece of (n - (start + k)) b = (n - start) s - t
            weighted_ += (uint64_t(n - start) * s - t) % kBase;
            sum_ += s;
        }
        n_ = n;
    }
    // Adds the row last summed.
    void Add()
    {
        uint64_t first = a_;
        a_ = (a_ + sum_) % kBase;
        b_ = (b_ + (n_ % kBase) * first + weighted_) % kBase;
    }
    uint32_t Value() const { return uint32_t(b_ << 16 | a_); }

private:
    static constexpr uint64_t kBase = 65521;
    uint64_t a_ = 1, b_ = 0, sum_ = 0, weighted_ = 0, n_ = 0;
};

// Where the run of `b` from `i` ends, looking eight bytes at a time.
size_t RunEnd(const uint8_t* f, size_t i, size_t n, uint8_t b)
{
    const uint64_t all = 0x0101010101010101ull * b;
    while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, f + i, 8);
        uint64_t differ = word ^ all;
        if (differ != 0) return i + size_t(__builtin_ctzll(differ) / 8);
        i += 8;
    }
    while (i < n && f[i] == b) i++;
    return i;
}

// Bits out, the first bit in a byte's low bit.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
    void Put(uint32_t bits, int count)
    {
        bits_ |= uint64_t(bits) << count_;
        count_ += count;
        while (count_ >= 8) {
            out_->push_back(uint8_t(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void Flush()
    {
        if (count_ > 0) out_->push_back(uint8_t(bits_));
        bits_ = 0;
        count_ = 0;
    }

private:
    std::vector<uint8_t>* out_;
    uint64_t bits_ = 0;
    int count_ = 0;
};

// Huffman code lengths for the counts, none longer than `limit`. Every symbol counted gets a
// code; the counts are flattened (halved, none to zero) until the tree is shallow enough.
void CodeLengths(const uint32_t* counts, int n, int limit, uint8_t* lengths)
{
    std::vector<uint32_t> weight(counts, counts + n);
    for (;;) {
        std::fill(lengths, lengths + n, uint8_t(0));
        // Leaves by weight, then nodes as they are made: two sorted queues build the tree.
        std::vector<int> leaves;
        for (int i = 0; i < n; i++)
            if (weight[i] > 0) leaves.push_back(i);
        if (leaves.empty()) return;
        if (leaves.size() == 1) {
            lengths[leaves[0]] = 1;
            return;
        }
        std::stable_sort(leaves.begin(), leaves.end(), [&](int a, int b) { return weight[a] < weight[b]; });
        size_t count = leaves.size();
        std::vector<uint64_t> nodeWeight(count - 1);
        std::vector<int> parent(2 * count - 1, -1);  // leaves 0..count-1, then nodes
        size_t leaf = 0, node = 0, made = 0;
        auto take = [&]() {
            if (leaf < count && (node >= made || weight[leaves[leaf]] <= nodeWeight[node])) {
                size_t at = leaf++;
                return std::make_pair(int(at), uint64_t(weight[leaves[at]]));
            }
            size_t at = node++;
            return std::make_pair(int(count + at), nodeWeight[at]);
        };
        for (; made < count - 1; made++) {
            auto a = take();
            auto b = take();
            nodeWeight[made] = a.second + b.second;
            parent[size_t(a.first)] = int(count + made);
            parent[size_t(b.first)] = int(count + made);
        }
        // Depths from the root (the last node made) down: a node's parent is made after it.
        std::vector<int> depth(2 * count - 1, 0);
        int deepest = 0;
        for (size_t i = 2 * count - 1; i-- > 0;)
            if (parent[i] >= 0) depth[i] = depth[size_t(parent[i])] + 1;
        for (size_t i = 0; i < count; i++) {
            lengths[leaves[i]] = uint8_t(depth[i]);
            deepest = std::max(deepest, depth[i]);
        }
        if (deepest <= limit) return;
        for (auto& w : weight)
            if (w > 0) w = (w + 1) / 2;
    }
}

// The canonical codes of the lengths, bit-reversed to go out first bit first.
void Codes(const uint8_t* lengths, int n, uint16_t* codes)
{
    int perLength[16] = {};
    for (int i = 0; i < n; i++) perLength[lengths[i]]++;
    perLength[0] = 0;
    int next[16] = {};
    for (int bits = 1, code = 0; bits < 16; bits++) {
        code = (code + perLength[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int i = 0; i < n; i++) {
        int len = lengths[i];
        if (len == 0) continue;
        uint32_t code = uint32_t(next[len]++), reversed = 0;
        for (int b = 0; b < len; b++) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        codes[i] = uint16_t(reversed);
    }
}

void PushByte(std::vector<Symbol>* symbols, uint8_t b) { symbols->push_back({0, b}); }

// A match of any length from 3 on: cut into the longest pieces the format allows.
void PushMatch(std::vector<Symbol>* symbols, size_t length, uint32_t distance)
{
    while (length > 0) {
        size_t piece = length;
        if (piece > kMaxMatch) piece = length - kMaxMatch < 3 ? length - 3 : kMaxMatch;
        symbols->push_back({uint16_t(piece), uint16_t(distance - 1)});
        length -= piece;
    }
}

// Counts a code or two more where fewer than two symbols were counted.
void AtLeastTwo(uint32_t* counts, int n)
{
    int used = int(std::count_if(counts, counts + n, [](uint32_t c) { return c > 0; }));
    for (int i = 0; i < n && used < 2; i++)
        if (counts[i] == 0) counts[i] = 1, used++;
}

class Deflater {
public:
    explicit Deflater(std::vector<uint8_t>* out) : bits_(out) { symbols_.reserve(2 * kBlockSymbols); }

    void Append(const std::vector<Symbol>& symbols) { symbols_.insert(symbols_.end(), symbols.begin(), symbols.end()); }
    void EndRow()
    {
        if (symbols_.size() >= kBlockSymbols) Block(false);
    }
    void Finish()
    {
        Block(true);
        bits_.Flush();
    }

private:
    void Block(bool last)
    {
        uint32_t litCounts[kLitLenCodes] = {}, distCounts[kDistCodes] = {};
        for (const Symbol& s : symbols_) {
            if (s.length == 0) {
                litCounts[s.value]++;
            } else {
                litCounts[257 + LengthCode(s.length)]++;
                distCounts[DistCode(uint32_t(s.value) + 1)]++;
            }
        }
        litCounts[256] = 1;
        // Two codes at least in each alphabet, so that each code is complete for every reader.
        AtLeastTwo(litCounts, kLitLenCodes);
        AtLeastTwo(distCounts, kDistCodes);
        uint8_t litLengths[kLitLenCodes], distLengths[kDistCodes];
        CodeLengths(litCounts, kLitLenCodes, 15, litLengths);
        CodeLengths(distCounts, kDistCodes, 15, distLengths);
        int litSent = kLitLenCodes, distSent = kDistCodes;
        while (litSent > 257 && litLengths[litSent - 1] == 0) litSent--;
        while (distSent > 1 && distLengths[distSent - 1] == 0) distSent--;

        // The two tables' lengths in one run-coded sequence: 16 repeats the last length 3-6
        // times, 17 and 18 give 3-10 and 11-138 zeros.
        std::vector<uint8_t> all(litLengths, litLengths + litSent);
        all.insert(all.end(), distLengths, distLengths + distSent);
        std::vector<std::pair<uint8_t, uint8_t>> runs;  // code, extra value
        for (size_t i = 0; i < all.size();) {
            size_t j = i + 1;
            while (j < all.size() && all[j] == all[i]) j++;
            size_t run = j - i;
            if (all[i] == 0) {
                while (run >= 11) {
                    size_t n = std::min<size_t>(run, 138);
                    runs.push_back({18, uint8_t(n - 11)});
                    run -= n;
                }
                if (run >= 3) runs.push_back({17, uint8_t(run - 3)}), run = 0;
            } else {
                runs.push_back({all[i], 0});
                run--;
                while (run >= 3) {
                    size_t n = std::min<size_t>(run, 6);
                    runs.push_back({16, uint8_t(n - 3)});
                    run -= n;
                }
            }
            for (; run > 0; run--) runs.push_back({all[i], 0});
            i = j;
        }
        uint32_t lenCounts[kLengthCodes] = {};
        for (const auto& r : runs) lenCounts[r.first]++;
        AtLeastTwo(lenCounts, kLengthCodes);
        uint8_t lenLengths[kLengthCodes];
        CodeLengths(lenCounts, kLengthCodes, 7, lenLengths);
        uint16_t lenCodes[kLengthCodes] = {}, litCodes[kLitLenCodes] = {}, distCodes[kDistCodes] = {};
        Codes(lenLengths, kLengthCodes, lenCodes);
        Codes(litLengths, kLitLenCodes, litCodes);
        Codes(distLengths, kDistCodes, distCodes);
        int lenSent = kLengthCodes;
        while (lenSent > 4 && lenLengths[kLengthOrder[lenSent - 1]] == 0) lenSent--;

        bits_.Put(last ? 1 : 0, 1);
        bits_.Put(2, 2);  // dynamic codes
        bits_.Put(uint32_t(litSent - 257), 5);
        bits_.Put(uint32_t(distSent - 1), 5);
        bits_.Put(uint32_t(lenSent - 4), 4);
        for (int i = 0; i < lenSent; i++) bits_.Put(lenLengths[kLengthOrder[i]], 3);
        for (const auto& r : runs) {
            bits_.Put(lenCodes[r.first], lenLengths[r.first]);
            if (r.first == 16) bits_.Put(r.second, 2);
            if (r.first == 17) bits_.Put(r.second, 3);
            if (r.first == 18) bits_.Put(r.second, 7);
        }
        for (const Symbol& s : symbols_) {
            if (s.length == 0) {
                bits_.Put(litCodes[s.value], litLengths[s.value]);
                continue;
            }
            int lc = LengthCode(s.length);
            bits_.Put(litCodes[257 + lc], litLengths[257 + lc]);
            bits_.Put(uint32_t(s.length - kLengthBase[lc]), kLengthExtra[lc]);
            uint32_t distance = uint32_t(s.value) + 1;
            int dc = DistCode(distance);
            bits_.Put(distCodes[dc], distLengths[dc]);
            bits_.Put(distance - kDistBase[dc], kDistExtra[dc]);
        }
        bits_.Put(litCodes[256], litLengths[256]);
        symbols_.clear();
    }

    BitWriter bits_;
    std::vector<Symbol> symbols_;
};

void PutWord(std::vector<uint8_t>* out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(v >> shift));
}

// Closes the chunk whose type starts at `start` (its length word just before): its length and CRC.
void CloseChunk(std::vector<uint8_t>* out, size_t start)
{
    uint32_t length = uint32_t(out->size() - start - 4);
    for (int i = 0; i < 4; i++) (*out)[start - 4 + size_t(i)] = uint8_t(length >> (24 - 8 * i));
    PutWord(out, uint32_t(crc32(0, out->data() + start, uInt(out->size() - start))));
}

size_t OpenChunk(std::vector<uint8_t>* out, const char* type)
{
    PutWord(out, 0);
    size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    return start;
}

// How many bytes from `a` and `b` are equal, up to `most`.
size_t Common(const uint8_t* a, const uint8_t* b, size_t most)
{
    size_t same = 0;
    while (same + 8 <= most) {
        uint64_t x, y;
        std::memcpy(&x, a + same, 8);
        std::memcpy(&y, b + same, 8);
        if (x != y) return same + size_t(__builtin_ctzll(x ^ y) / 8);
        same += 8;
    }
    while (same < most && a[same] == b[same]) same++;
    return same;
}

// Codes filtered rows one after the other as runs, stretches of the row above, stretches seen
// before in this row or the row above (a notehead's slice at each notehead), and bytes. It
// holds the row above and the current one side by side, and where in the stream each short
// sequence of four bytes was last seen.
class RowCoder {
public:
    explicit RowCoder(size_t n) : n_(n), rows_(2 * n), seen_(size_t(1) << kSeenBits, 0) {}
    uint8_t* Current() { return rows_.data() + n_; }
    const uint8_t* Above() const { return rows_.data(); }

    // The current row's symbols; `above` when the row above is in the stream just before.
    void Code(bool above, std::vector<Symbol>* symbols)
    {
        symbols->clear();
        const uint8_t* f = Current();
        const uint8_t* up = Above();
        // The first stream position whose byte `rows_` holds (the row above's, or this row's).
        const uint64_t first = above ? start_ - n_ : start_;
        const uint8_t* firstByte = above ? up : f;
        for (size_t i = 0; i < n_;) {
            uint8_t b = f[i];
            size_t j = RunEnd(f, i + 1, n_, b);
            if (j - i < kLongRun) {
                size_t best = 0, distance = 0;
                // Where a stretch is not one byte over and over, it is often the row above.
                if (above && n_ <= kMaxDistance) {
                    best = Common(f + i, up + i, n_ - i);
                    distance = n_;
                    if (best < kShortestUpMatch) best = 0;
                }
                if (i + 4 <= n_) {
                    const uint64_t here = start_ + i;
                    uint32_t word;
                    std::memcpy(&word, f + i, 4);
                    uint64_t& slot = seen_[(word * 2654435761u) >> (32 - kSeenBits)];
                    uint64_t before = slot;
                    slot = here + 1;
                    if (before > first && here - (before - 1) <= kMaxDistance) {
                        size_t same = Common(firstByte + (before - 1 - first), f + i, n_ - i);
                        if (same >= kShortestSeenMatch && same > best) best = same, distance = size_t(here - (before - 1));
                    }
                }
                if (best > j - i) {
                    PushMatch(symbols, best, uint32_t(distance));
                    i += best;
                    continue;
                }
            }
            PushByte(symbols, b);
            size_t run = j - i - 1;
            if (run >= 3) {
                PushMatch(symbols, run, 1);
            } else {
                for (size_t k = 0; k < run; k++) PushByte(symbols, b);
            }
            i = j;
        }
    }
    // The current row is in the stream; it becomes the row above.
    void Next()
    {
        std::memcpy(rows_.data(), Current(), n_);
        start_ += n_;
    }
    // The row above is in the stream again.
    void Again() { start_ += n_; }

private:
    static constexpr int kSeenBits = 14;
    size_t n_;
    std::vector<uint8_t> rows_;
    std::vector<uint64_t> seen_;  // a stream position plus one, 0 for none
    uint64_t start_ = 0;          // the current row's stream position
};

}  // namespace

bool EncodePagePNG(const uint32_t* pixels, int width, int height, std::vector<uint8_t>* out)
{
    return EncodePagePNGRows([&](int y) { return pixels + size_t(y) * size_t(width); }, width, height, out);
}

bool EncodePagePNGRows(const std::function<const uint32_t*(int y)>& row, int width, int height,
                       std::vector<uint8_t>* out)
{
    // A row's bytes must fit the 32-bit sizes the format and the checksum calls take.
    if (width <= 0 || height <= 0 || width > (1 << 24)) return false;
    out->clear();
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out->insert(out->end(), kSignature, kSignature + 8);
    size_t chunk = OpenChunk(out, "IHDR");
    PutWord(out, uint32_t(width));
    PutWord(out, uint32_t(height));
    const uint8_t header[5] = {8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, adaptive filters, no interlace
    out->insert(out->end(), header, header + 5);
    CloseChunk(out, chunk);

    chunk = OpenChunk(out, "IDAT");
    out->push_back(0x78);  // deflate, 32 KB window
    out->push_back(0x01);
    const size_t rowBytes = size_t(width) * 3 + 1;
    // A row equal to the one above is a match of that row, when the window reaches it.
    const bool rowMatches = rowBytes <= kMaxDistance;
    RowCoder coder(rowBytes);
    RowChecksum checksum;
    Deflater deflater(out);
    // A row's symbols, and those of the row above coded alone (with nothing before it) once
    // asked for.
    std::vector<Symbol> symbols, alone;
    bool aloneKnown = false;
    const uint32_t* above = nullptr;
    for (int y = 0; y < height; y++) {
        const uint32_t* p = row(y);
        const bool again = above != nullptr && std::memcmp(p, above, size_t(width) * 4) == 0;
        above = p;
        if (again) {
            // The same row again: the same filtered bytes, the same sums. A row of a few runs
            // (blank paper) costs less as its runs again than as a far match, whose distance
            // takes a dozen bits every 258 bytes.
            checksum.Add();
            if (!aloneKnown) {
                std::memcpy(coder.Current(), coder.Above(), rowBytes);
                coder.Code(false, &alone);
                aloneKnown = true;
            }
            if (!rowMatches || alone.size() <= 2 * (rowBytes / kMaxMatch + 1)) {
                deflater.Append(alone);
            } else {
                symbols.clear();
                PushMatch(&symbols, rowBytes, uint32_t(rowBytes));
                deflater.Append(symbols);
            }
            coder.Again();
            deflater.EndRow();
            continue;
        }
        uint8_t* f = coder.Current();
        f[0] = 1;  // each byte less the same byte of the pixel on its left
        uint32_t left = 0;
        for (int x = 0; x < width; x++) {
            uint32_t c = p[x];
            f[1 + 3 * x] = uint8_t((c >> 16) - (left >> 16));
            f[2 + 3 * x] = uint8_t((c >> 8) - (left >> 8));
            f[3 + 3 * x] = uint8_t(c - left);
            left = c;
        }
        checksum.Sum(f, rowBytes);
        checksum.Add();
        coder.Code(y > 0, &symbols);
        deflater.Append(symbols);
        aloneKnown = false;
        coder.Next();
        deflater.EndRow();
    }
    deflater.Finish();
    PutWord(out, checksum.Value());
    if (out->size() - chunk > 0x7FFFFFFFu) return false;  // a chunk's length has 31 bits
    CloseChunk(out, chunk);
    chunk = OpenChunk(out, "IEND");
    CloseChunk(out, chunk);
    return true;
}
