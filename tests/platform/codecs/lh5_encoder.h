// An -lh5- encoder for the LZH decoder's tests: greedy LZ77 matching over the 8192-byte
// dictionary, blocks of a chosen number of symbols, and per block Huffman codes (limited to 16
// bits) written in the method's table format, single-symbol tables included. Also a bit writer
// for hand-made blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

// Packs values most significant bit first: Put(5, 3), Put(1, 2) and Finish give the bits 101 01
// 000, the single byte 0xA8.
class Lh5BitWriter {
public:
    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            current_ = uint8_t((current_ << 1) | ((value >> i) & 1));
            if (++used_ == 8) {
                bytes_.push_back(current_);
                current_ = 0;
                used_ = 0;
            }
        }
    }
    std::vector<uint8_t> Finish()
    {
        // Fills the last byte with zero bits. That brings used_ back to 0, so a second Finish
        // returns the same bytes.
        if (used_ > 0) Put(0, 8 - used_);
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    uint8_t current_ = 0;
    int used_ = 0;
};

struct Lh5Match {
    uint32_t position;  // output position of the match's first byte
    uint32_t length;
};

struct Lh5Symbol {
    // Lengths 3 to 256 become 256 to 509, directly after the 256 literals.
    uint16_t c;     // literal byte, or 253 + match length
    uint16_t dist;  // match distance - 1 (0..8191)
};

// Code lengths (at most `limit` bits) for the given frequencies; symbols of zero frequency get 0.
inline std::vector<uint8_t> Lh5CodeLengths(std::vector<uint32_t> freq, int limit = 16)
{
    std::vector<uint8_t> len(freq.size(), 0);
    for (;;) {
        struct Node {
            uint64_t weight;
            // A leaf keeps its symbol as left = -1 - symbol, so symbol 0 is -1 and any negative
            // left marks a leaf; inner nodes hold indexes from 0 up.
            int left, right;
        };
        std::vector<Node> nodes;
        using Item = std::pair<uint64_t, int>;
        // Smallest weight first, with ties broken by node index, so equal input gives equal
        // lengths.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
        for (size_t i = 0; i < freq.size(); i++)
            if (freq[i] > 0) {
                nodes.push_back({freq[i], -1 - int(i), 0});
                heap.push({freq[i], int(nodes.size() - 1)});
            }
        // With one used symbol or none there is no tree and all lengths stay 0; WriteBlock then
        // uses the single-symbol form.
        if (nodes.size() < 2) return len;
        while (heap.size() > 1) {
            Item a = heap.top();
            heap.pop();
            Item b = heap.top();
            heap.pop();
            nodes.push_back({a.first + b.first, a.second, b.second});
            heap.push({a.first + b.first, int(nodes.size() - 1)});
        }
        int longest = 0;
        std::function<void(int, int)> walk = [&](int node, int depth) {
            if (nodes[size_t(node)].left < 0) {
                len[size_t(-1 - nodes[size_t(node)].left)] = uint8_t(depth);
                longest = std::max(longest, depth);
                return;
            }
            walk(nodes[size_t(node)].left, depth + 1);
            walk(nodes[size_t(node)].right, depth + 1);
        };
        walk(heap.top().second, 0);
        if (longest <= limit) return len;
        // Halving while rounding up flattens the weights without dropping a symbol: 5 becomes 3,
        // 2, then 1. The tree gets shallower until it fits the limit.
        for (uint32_t& f : freq)
            if (f > 0) f = (f + 1) / 2;
    }
}

// Canonical codes as the decoder's table builder assigns them: shorter codes first, then by symbol.
inline std::vector<uint32_t> Lh5Codes(const std::vector<uint8_t>& len)
{
    std::vector<uint32_t> code(len.size(), 0);
    // Lengths {1, 2, 2} give the codes 0, 10 and 11: next is 1 after the first, doubles to 2, then
    // counts on to 3.
    uint32_t next = 0;
    for (int l = 1; l <= 16; l++) {
        for (size_t i = 0; i < len.size(); i++)
            if (len[i] == l) code[i] = next++;
        next <<= 1;
    }
    return code;
}

inline int Lh5PositionCode(uint32_t dist)
{
    // Distances 0, 1, 2 and 3 give 0, 1, 2 and 2, and the largest, 8191, gives 13, hence the 14
    // position codes.
    int j = 0;
    while (dist >> j) j++;
    return j;  // 0 for distance 0, else 1 + floor(log2(dist))
}

class Lh5Encoder {
public:
    // The block size must lie between 1 and 65535: the symbol count is written in 16 bits, and 0
    // would keep Encode's loop from advancing.
    explicit Lh5Encoder(uint32_t symbolsPerBlock = 0x4000) : symbolsPerBlock_(symbolsPerBlock) {}

    std::vector<uint8_t> Encode(const std::vector<uint8_t>& data)
    {
        std::vector<Lh5Symbol> symbols = Parse(data);
        Lh5BitWriter out;
        // Each block gets its own tables, while matches may reach back into earlier blocks. Empty
        // data has no symbols and so gives no bytes.
        for (size_t first = 0; first < symbols.size(); first += symbolsPerBlock_) {
            size_t last = std::min(symbols.size(), first + symbolsPerBlock_);
            WriteBlock(out, symbols, first, last);
        }
        return out.Finish();
    }

    // Describes the latest Encode only, since Parse clears the list.
    const std::vector<Lh5Match>& matches() const { return matches_; }

private:
    std::vector<Lh5Symbol> Parse(const std::vector<uint8_t>& data)
    {
        std::vector<Lh5Symbol> symbols;
        matches_.clear();
        // Hash chains: head holds the latest position for a hash and prev the one before it with
        // the same hash; -1 ends a chain.
        std::vector<int64_t> head(1 << 15, -1), prev(data.size(), -1);
        auto hash = [&](size_t i) {
            return ((uint32_t(data[i]) << 10) ^ (uint32_t(data[i + 1]) << 5) ^ data[i + 2]) & 0x7FFF;
        };
        auto insert = [&](size_t i) {
            // A hash reads three bytes, so the last two positions are never entered.
            if (i + 2 < data.size()) {
                uint32_t h = hash(i);
                prev[i] = head[h];
                head[h] = int64_t(i);
            }
        };
        size_t i = 0;
        while (i < data.size()) {
            size_t bestLength = 0, bestDist = 0;
            if (i + 2 < data.size()) {
                int chain = 0;
                // Positions fall along a chain, so the search can stop at the first one out of
                // reach. At most 256 candidates are tried.
                for (int64_t p = head[hash(i)]; p >= 0 && i - size_t(p) <= 8192 && chain < 256;
                     p = prev[size_t(p)], chain++) {
                    // The copy may overlap its own output: "aaaa" becomes one literal and a match
                    // of length 3 at distance 1.
                    size_t n = 0;
                    while (n < 256 && i + n < data.size() && data[size_t(p) + n] == data[i + n]) n++;
                    if (n > bestLength) bestLength = n, bestDist = i - size_t(p);
                }
            }
            if (bestLength >= 3) {
                symbols.push_back({uint16_t(253 + bestLength), uint16_t(bestDist - 1)});
                matches_.push_back({uint32_t(i), uint32_t(bestLength)});
                // Every covered position is entered, so a later match can start inside this one.
                for (size_t k = 0; k < bestLength; k++) insert(i + k);
                i += bestLength;
            } else {
                symbols.push_back({data[i], 0});
                insert(i);
                i++;
            }
        }
        return symbols;
    }

    // Table of code lengths (of the code-length or the position code), or a single symbol.
    static void WritePtLen(Lh5BitWriter& out, const std::vector<uint8_t>& len, int countBits, int special,
                           int singleSymbol)
    {
        if (singleSymbol >= 0) {
            // A count of 0 announces that one symbol follows and that its codes take no bits.
            out.Put(0, countBits);
            out.Put(uint32_t(singleSymbol), countBits);
            return;
        }
        int n = int(len.size());
        while (n > 0 && len[size_t(n - 1)] == 0) n--;
        out.Put(uint32_t(n), countBits);
        int i = 0;
        while (i < n) {
            int k = len[size_t(i++)];
            // Lengths up to 6 take three bits. Longer ones are a run of ones closed by a zero: 7
            // is 1110, and 16 is twelve ones and a zero.
            if (k <= 6)
                out.Put(uint32_t(k), 3);
            else
                out.Put((1u << (k - 3)) - 2, k - 3);
            // After the third length, two bits tell how many of the next three are zero and left
            // out. Passing -1 turns this off, as i is at least 1 here.
            if (i == special) {
                while (i < 6 && len[size_t(i)] == 0) i++;
                out.Put(uint32_t((i - 3) & 3), 2);
            }
        }
    }

    // Returns -1 when several symbols are used. With none it returns 0, so a block without matches
    // still gets a valid position table.
    static int SingleSymbol(const std::vector<uint32_t>& freq)
    {
        int found = -1;
        for (size_t i = 0; i < freq.size(); i++)
            if (freq[i] > 0) {
                if (found >= 0) return -1;
                found = int(i);
            }
        return found < 0 ? 0 : found;
    }

    void WriteBlock(Lh5BitWriter& out, const std::vector<Lh5Symbol>& symbols, size_t first, size_t last)
    {
        std::vector<uint32_t> cFreq(510, 0), pFreq(14, 0);
        for (size_t s = first; s < last; s++) {
            cFreq[symbols[s].c]++;
            if (symbols[s].c > 255) pFreq[size_t(Lh5PositionCode(symbols[s].dist))]++;
        }
        out.Put(uint32_t(last - first), 16);
        int cSingle = SingleSymbol(cFreq);
        std::vector<uint8_t> cLen = Lh5CodeLengths(cFreq);
        if (cSingle >= 0) {
            out.Put(0, 5), out.Put(0, 5);  // no code-length table
            out.Put(0, 9), out.Put(uint32_t(cSingle), 9);
        } else {
            // The literal/length lengths as code-length symbols: 0 one zero, 1 a run of 3-18,
            // 2 a run of 20-531, L + 2 the length L.
            int n = 510;
            while (n > 0 && cLen[size_t(n - 1)] == 0) n--;
            struct T {
                int symbol, extraBits;
                uint32_t extra;
            };
            std::vector<T> t;
            for (int i = 0; i < n;) {
                if (cLen[size_t(i)] != 0) {
                    // Shifted by 2 because symbols 0 to 2 stand for zeros.
                    t.push_back({cLen[size_t(i)] + 2, 0, 0});
                    i++;
                    continue;
                }
                int run = 0;
                while (i < n && cLen[size_t(i)] == 0) run++, i++;
                if (run <= 2) {
                    for (int k = 0; k < run; k++) t.push_back({0, 0, 0});
                } else if (run <= 18) {
                    t.push_back({1, 4, uint32_t(run - 3)});
                } else if (run == 19) {
                    // 19 is too long for the 4-bit run and too short for the 9-bit one, so it is
                    // split into one zero and a run of 15 + 3 = 18.
                    t.push_back({0, 0, 0});
                    t.push_back({1, 4, 15});
                } else {
                    t.push_back({2, 9, uint32_t(run - 20)});
                }
            }
            std::vector<uint32_t> tFreq(19, 0);
            for (const T& x : t) tFreq[size_t(x.symbol)]++;
            int tSingle = SingleSymbol(tFreq);
            std::vector<uint8_t> tLen = Lh5CodeLengths(tFreq);
            std::vector<uint32_t> tCode = Lh5Codes(tLen);
            WritePtLen(out, tLen, 5, 3, tSingle);
            out.Put(uint32_t(n), 9);
            for (const T& x : t) {
                // With a single symbol the code takes no bits, but its extra bits are still
                // written.
                if (tSingle < 0) out.Put(tCode[size_t(x.symbol)], tLen[size_t(x.symbol)]);
                if (x.extraBits > 0) out.Put(x.extra, x.extraBits);
            }
        }
        int pSingle = SingleSymbol(pFreq);
        std::vector<uint8_t> pLen = Lh5CodeLengths(pFreq);
        WritePtLen(out, pLen, 4, -1, pSingle);

        std::vector<uint32_t> cCode = Lh5Codes(cLen), pCode = Lh5Codes(pLen);
        for (size_t s = first; s < last; s++) {
            uint16_t c = symbols[s].c;
            if (cSingle < 0) out.Put(cCode[c], cLen[c]);
            if (c > 255) {
                uint32_t dist = symbols[s].dist;
                int j = Lh5PositionCode(dist);
                if (pSingle < 0) out.Put(pCode[size_t(j)], pLen[size_t(j)]);
                // The code implies the top bit, so only the lower ones follow: 5 has code 3 and
                // writes 5 - 4 = 1 in two bits.
                if (j > 1) out.Put(dist - (1u << (j - 1)), j - 1);
            }
        }
    }

    uint32_t symbolsPerBlock_;
    std::vector<Lh5Match> matches_;
};

// The compressed block {u32 expanded size, u32 packed size, data}, big-endian.
inline std::vector<uint8_t> Lh5Block(uint32_t expanded, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> block;
    // The expanded size is written as given, without a check against the data; the packed size is
    // the real one.
    for (uint32_t v : {expanded, uint32_t(data.size())})
        for (int shift = 24; shift >= 0; shift -= 8) block.push_back(uint8_t(v >> shift));
    block.insert(block.end(), data.begin(), data.end());
    return block;
}
