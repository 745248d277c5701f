// The tuplet descriptor every note carries in its sign (`Signe::nuplet`) and in its stem entry:
// nine bytes whose layout files and signs rely on.
#pragma once

#include <cstdint>

struct Nuplet {
    uint8_t chiffres;   // high nibble: the tuplet number n (0 none); low nibble: the m it stands for
    uint8_t options;    // kNuplet... bits
    int8_t dx;          // x adjustment of the bracket ends and of a single note's number, points
    int8_t dy;          // y adjustment of the same, points
    int8_t crochet;     // hook length of a straight bracket, points
    int8_t dyChiffre;   // vertical adjustment of the number, points; beyond +-7 no gap in the bracket
    uint8_t inverse;    // written back by the bracket drawing: the bracket went to the other side
    uint8_t premier;    // written back: first note of a drawn group
    uint8_t dernier;    // written back: last note of a drawn group
};
static_assert(sizeof(Nuplet) == 9, "the descriptor is nine bytes in signs and files");

constexpr uint8_t kNupletRatio = 0x80;     // show n:m instead of n
constexpr uint8_t kNupletCrochet = 0x40;     // draw a bracket
constexpr uint8_t kNupletCourbe = 0x20;      // the bracket is a curve
constexpr uint8_t kNupletSansChiffre = 0x10; // no number
constexpr uint8_t kNupletNonLie = 0x08;  // the note's beam does not join the next chord
constexpr uint8_t kNupletInverse = 0x04;     // bracket on the other side of the notes

// Bits 4 and 5 of n, for tuplets of 16 to 63 notes, which the high nibble cannot hold (no stored
// descriptor sets them).
constexpr uint8_t kNupletGrandN = 0x03;

inline int NupletN(uint8_t chiffres, uint8_t options) { return (chiffres >> 4) | ((options & kNupletGrandN) << 4); }
inline int NupletN(const Nuplet& t) { return NupletN(t.chiffres, t.options); }
inline int NupletN(const uint8_t* octets) { return NupletN(octets[0], octets[1]); }
inline int NupletM(uint8_t chiffres) { return chiffres & 0x0F; }
// Writes n (0 to 63) and m (0 to 15) into a descriptor's first two bytes, its options kept.
inline void FixeNuplet(uint8_t* octets, int n, int m)
{
    n = n < 0 ? 0 : n > 63 ? 63 : n;
    m = m < 0 ? 0 : m > 15 ? 15 : m;
    octets[0] = uint8_t((n & 15) << 4 | m);
    octets[1] = uint8_t((octets[1] & ~kNupletGrandN) | (n >> 4));
}
inline void FixeNuplet(Nuplet& t, int n, int m)
{
    uint8_t octets[2] = {t.chiffres, t.options};
    FixeNuplet(octets, n, m);
    t.chiffres = octets[0];
    t.options = octets[1];
}
// A tuplet the chord drawing copies into the stem entry: both numbers above 1.
inline bool EstNupletVrai(const Nuplet& t) { return NupletN(t) > 1 && NupletM(t.chiffres) > 1; }
