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

inline int NupletN(uint8_t chiffres) { return chiffres >> 4; }
inline int NupletM(uint8_t chiffres) { return chiffres & 0x0F; }
// A tuplet the chord drawing copies into the stem entry: both numbers above 1.
inline bool EstNupletVrai(uint8_t chiffres) { return NupletN(chiffres) > 1 && NupletM(chiffres) > 1; }
