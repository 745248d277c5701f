// The LZH block encoder. Any thread: no state outside the call.
#include "platform/codecs/lzh_encoder.h"

#include <algorithm>
#include <new>
#include <queue>

namespace {

constexpr int kWindow = 8191;       // the farthest match back (the decoder's window is 8192)
constexpr int kMinMatch = 3, kMaxMatch = 256;
// These must equal the constants of the same names in the decoder, since the counts and symbols
// written here are checked against them there. The top length symbol is 256 + 256 - 3 = 509, hence
// 510 symbols; the largest distance minus 1 is 8190, which takes 13 bits, hence position symbols 0
// to 13.
constexpr int NC = 510, NP = 14, NT = 19;
constexpr int CBIT = 9, TBIT = 5, PBIT = 4;
constexpr int kMaxBits = 16;
// Must stay below 65536: the count goes out in 16 bits.
constexpr size_t kBlockSymbols = 16384;
constexpr int kChainDepth = 48;
// A power of two, because the hash is masked with `kHashSize - 1`.
constexpr int kHashSize = 1 << 15;

// Packs bits from the top of a byte down, the order in which `fillbuf` shifts them in. Fewer than
// 8 bits wait in `buffer` between calls.
struct BitWriter {
    std::vector<uint8_t>* out;
    uint32_t buffer = 0;
    int count = 0;
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            buffer = buffer << 1 | ((value >> i) & 1);
            if (++count == 8) {
                out->push_back(uint8_t(buffer));
                buffer = 0, count = 0;
            }
        }
    }
    // Pads the last byte with zeros on the right: a waiting 101 becomes 0xA0. Blocks follow one
    // another without alignment, so this may run only after the last one.
    void Flush()
    {
        if (count > 0) out->push_back(uint8_t(buffer << (8 - count)));
        buffer = 0, count = 0;
    }
};

// Huffman code lengths of at most kMaxBits for the frequencies; symbols of frequency 0 get 0.
std::vector<uint8_t> CodeLengths(std::vector<uint32_t> freq)
{
    const int n = int(freq.size());
    std::vector<uint8_t> lengths(size_t(n), 0);
    for (;;) {
        // A leaf has `left` at -1 and its symbol in `right`; an inner node has two indices into
        // `nodes`.
        struct Node { uint64_t weight; int left, right; };
        std::vector<Node> nodes;
        using Item = std::pair<uint64_t, int>;
        // The lightest node comes out first, and the lower index among equal weights, so the same
        // input gives the same lengths.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
        for (int s = 0; s < n; ++s)
            if (freq[size_t(s)] > 0) {
                nodes.push_back({freq[size_t(s)], -1, s});
                queue.push({freq[size_t(s)], int(nodes.size()) - 1});
            }
        if (nodes.size() < 2) return lengths;  // the callers send single symbols in their own way
        while (queue.size() > 1) {
            Item a = queue.top(); queue.pop();
            Item b = queue.top(); queue.pop();
            nodes.push_back({a.first + b.first, a.second, b.second});
            queue.push({a.first + b.first, int(nodes.size()) - 1});
        }
        // Depths by walking down from the root.
        std::vector<std::pair<int, int>> stack = {{queue.top().second, 0}};
        int deepest = 0;
        std::fill(lengths.begin(), lengths.end(), 0);
        while (!stack.empty()) {
            auto [index, depth] = stack.back();
            stack.pop_back();
            const Node& node = nodes[size_t(index)];
            if (node.left < 0) {
                // The clamp keeps a very deep leaf from wrapping in 8 bits; `deepest` keeps the
                // true depth, so such lengths are never returned.
                lengths[size_t(node.right)] = uint8_t(std::min(depth, 255));
                deepest = std::max(deepest, depth);
            } else {
                stack.push_back({node.left, depth + 1});
                stack.push_back({node.right, depth + 1});
            }
        }
        if (deepest <= kMaxBits) return lengths;
        // Too deep: halve the weights and build again. Rounding up keeps a used symbol used (1
        // stays 1, 5 becomes 3), and the weights draw together until the tree is flat enough.
        for (uint32_t& f : freq)
            if (f > 0) f = (f + 1) / 2;
    }
}

// Canonical codes as the decoder's tables assign them: by length, then by symbol.
std::vector<uint16_t> Codes(const std::vector<uint8_t>& lengths)
{
    uint32_t count[kMaxBits + 2] = {}, next[kMaxBits + 2] = {};
    for (uint8_t l : lengths) count[l]++;
    // Unused symbols have length 0 and must not push up the first code of length 1.
    count[0] = 0;
    uint32_t code = 0;
    for (int l = 1; l <= kMaxBits; ++l) {
        // The first code of a length follows the last one of the length before, with a 0 bit
        // added. Lengths 1, 2, 2 give 0, then (0 + 1) << 1 = 2, so the codes are 0, 10 and 11.
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] > 0) codes[s] = uint16_t(next[lengths[s]]++);
    return codes;
}

// `only` receives the last symbol used, which is the sole one when the result is 1. It is left
// alone when nothing is used, so callers set it to 0 first.
int Used(const std::vector<uint32_t>& freq, int* only)
{
    int used = 0;
    for (size_t s = 0; s < freq.size(); ++s)
        if (freq[s] > 0) ++used, *only = int(s);
    return used;
}

// A code-length or position code's lengths as `read_pt_len` reads them.
void PutPtLengths(BitWriter& w, const std::vector<uint8_t>& lengths, int countBits, int special)
{
    int n = int(lengths.size());
    while (n > 0 && lengths[size_t(n - 1)] == 0) --n;
    w.Put(uint32_t(n), countBits);
    for (int i = 0; i < n;) {
        int c = lengths[size_t(i++)];
        if (c < 7) {
            w.Put(uint32_t(c), 3);
        } else {
            // From 7 up, the length is three 1 bits, a further 1 for each step above 7, and a
            // closing 0: 7 is 1110 and 9 is 111110.
            w.Put(7, 3);
            for (int k = 7; k < c; ++k) w.Put(1, 1);
            w.Put(0, 1);
        }
        // The 2-bit count goes out even when no length follows, because the decoder reads it as
        // soon as it has stored that many lengths. With `special` at -1 it is never written.
        if (i == special) {
            int zeros = 0;
            while (zeros < 3 && i + zeros < n && lengths[size_t(i + zeros)] == 0) ++zeros;
            w.Put(uint32_t(zeros), 2);
            i += zeros;
        }
    }
}

struct Symbol {
    uint16_t c;  // literal, or 256 + length - 3
    uint16_t p;  // distance - 1 for a match
};

// The position symbol is the bit width of the value: 0 gives 0, 1 gives 1, 5 gives 3.
int PositionBits(uint32_t p)
{
    int j = 0;
    while (p != 0) ++j, p >>= 1;
    return j;
}

// Writes the symbol count, the code-length code, the literal/length code, the position code, then
// the symbols. `decode_c` reads the tables in this order, and the second needs the first to be
// decoded.
void PutBlock(BitWriter& w, const std::vector<Symbol>& symbols)
{
    std::vector<uint32_t> cFreq(NC, 0), pFreq(NP, 0);
    for (const Symbol& s : symbols) {
        cFreq[s.c]++;
        if (s.c >= 256) pFreq[size_t(PositionBits(s.p))]++;
    }
    std::vector<uint8_t> cLen = CodeLengths(cFreq);
    std::vector<uint8_t> pLen = CodeLengths(pFreq);
    int cOnly = 0, pOnly = 0;
    const int cUsed = Used(cFreq, &cOnly), pUsed = Used(pFreq, &pOnly);

    // The c lengths as symbols of the code-length code: 0 a single zero, 1 a run of 3 to 18
    // zeros, 2 a run of 20 to 531, k + 2 a length k.
    struct LenSymbol { int t, extra, bits; };
    std::vector<LenSymbol> lenSymbols;
    std::vector<uint32_t> tFreq(NT, 0);
    int cCount = NC;
    while (cCount > 0 && cLen[size_t(cCount - 1)] == 0) --cCount;
    if (cUsed >= 2) {
        for (int i = 0; i < cCount;) {
            if (cLen[size_t(i)] != 0) {
                lenSymbols.push_back({cLen[size_t(i)] + 2, 0, 0});
                ++i;
                continue;
            }
            int run = 0;
            while (i + run < cCount && cLen[size_t(i + run)] == 0) ++run;
            i += run;
            while (run > 0) {
                if (run >= 20) {
                    int k = std::min(run, 531);
                    lenSymbols.push_back({2, k - 20, CBIT});
                    run -= k;
                } else if (run == 19) {
                    // 19 fits neither run symbol, so one single zero goes out and the remaining 18
                    // become a run.
                    lenSymbols.push_back({0, 0, 0});
                    run -= 1;
                } else if (run >= 3) {
                    lenSymbols.push_back({1, run - 3, 4});
                    run = 0;
                } else {
                    lenSymbols.push_back({0, 0, 0});
                    run -= 1;
                }
            }
        }
        for (const LenSymbol& s : lenSymbols) tFreq[size_t(s.t)]++;
    }

    w.Put(uint32_t(symbols.size()), 16);
    // The code-length code.
    std::vector<uint8_t> tLen = CodeLengths(tFreq);
    int tOnly = 0;
    const int tUsed = Used(tFreq, &tOnly);
    if (tUsed >= 2) {
        PutPtLengths(w, tLen, TBIT, 3);
    } else {
        // A count of 0 followed by the symbol makes the decoder fill its table with that symbol at
        // length 0, so using it costs no bits.
        w.Put(0, TBIT), w.Put(uint32_t(tOnly), TBIT);
    }
    // The literal and length code.
    if (cUsed >= 2) {
        w.Put(uint32_t(cCount), CBIT);
        std::vector<uint16_t> tCodes = Codes(tLen);
        for (const LenSymbol& s : lenSymbols) {
            // With a single code-length symbol, `tLen` is all zeros and this writes nothing, as
            // the decoder expects.
            w.Put(tCodes[size_t(s.t)], tLen[size_t(s.t)]);
            if (s.bits > 0) w.Put(uint32_t(s.extra), s.bits);
        }
    } else {
        w.Put(0, CBIT), w.Put(uint32_t(cOnly), CBIT);
    }
    // The position code.
    if (pUsed >= 2) {
        PutPtLengths(w, pLen, PBIT, -1);
    } else {
        w.Put(0, PBIT), w.Put(uint32_t(pOnly), PBIT);
    }
    std::vector<uint16_t> cCodes = Codes(cLen), pCodes = Codes(pLen);
    for (const Symbol& s : symbols) {
        if (cUsed >= 2) w.Put(cCodes[s.c], cLen[s.c]);
        if (s.c < 256) continue;
        int j = PositionBits(s.p);
        if (pUsed >= 2) w.Put(pCodes[size_t(j)], pLen[size_t(j)]);
        // The top bit is implied by the symbol. For 5 the symbol is 3 and the low bits are 01;
        // `decode_p` rebuilds 4 + 1.
        if (j > 1) w.Put(s.p & ((1u << (j - 1)) - 1), j - 1);
    }
}

}  // namespace

bool EncodeAR(const uint8_t* data, uint32_t size, std::vector<uint8_t>* out)
{
    try {
        out->clear();
        BitWriter w{out};
        // `head` has the newest position for a hash and `previous` links it to older ones; -1 ends
        // a chain.
        std::vector<int32_t> head(kHashSize, -1), previous(size, -1);
        // Reads three bytes, so `i + kMinMatch <= size` must hold. Different triples can share a
        // hash, so matches are still compared from their first byte.
        auto hash = [&](uint32_t i) { return (uint32_t(data[i]) << 10 ^ uint32_t(data[i + 1]) << 5 ^ data[i + 2]) & (kHashSize - 1); };
        std::vector<Symbol> symbols;
        for (uint32_t i = 0; i < size;) {
            int bestLength = 0;
            uint32_t bestDistance = 0;
            if (i + kMinMatch <= size) {
                int32_t candidate = head[hash(i)];
                for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth, candidate = previous[size_t(candidate)]) {
                    uint32_t distance = i - uint32_t(candidate);
                    // Chains run from newest to oldest, so the candidates after this one are
                    // farther still.
                    if (distance > uint32_t(kWindow)) break;
                    int length = 0;
                    const int limit = int(std::min<uint32_t>(kMaxMatch, size - i));
                    while (length < limit && data[uint32_t(candidate) + uint32_t(length)] == data[i + uint32_t(length)]) ++length;
                    // Only a longer match replaces the best, so the nearest of equal ones wins. A
                    // match may run past `i` into its own output, which the decoder's bytewise
                    // copy reproduces.
                    if (length > bestLength) bestLength = length, bestDistance = distance;
                    if (length == limit) break;
                }
            }
            uint32_t step = bestLength >= kMinMatch ? uint32_t(bestLength) : 1;
            if (step > 1) {
                symbols.push_back({uint16_t(256 + bestLength - kMinMatch), uint16_t(bestDistance - 1)});
            } else {
                symbols.push_back({data[i], 0});
            }
            // Positions inside a match are entered too, so later matches can start there. The last
            // two have no full triple and are skipped, though `i` still advances.
            for (uint32_t k = 0; k < step; ++k, ++i) {
                if (i + kMinMatch > size) continue;
                uint32_t h = hash(i);
                previous[i] = head[h];
                head[h] = int32_t(i);
            }
            if (symbols.size() == kBlockSymbols) {
                PutBlock(w, symbols);
                symbols.clear();
            }
        }
        if (!symbols.empty()) PutBlock(w, symbols);
        w.Flush();
        return true;
    } catch (const std::bad_alloc&) {
        // Drops the partial data, so a failed call leaves `out` empty.
        out->clear();
        return false;
    }
}
