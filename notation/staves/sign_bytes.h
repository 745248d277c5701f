// The display bytes of a sign that the stem, head and staff drawing read. The sign record keeps
// them in bytes it names only by their place; drawing code reads them through these accessors.
#pragma once

#include "notation/staves/staff_types.h"
#include "score/records.h"

#include <cstdint>

// The sign's type byte read signed, for the walks that treat every sign below 0 alike: a note's
// pitch 0..127, a rest -1, any other sign below -1. The unsigned reading (128 and above: not a
// note) is CodeTypeSigne; both read the same byte.
inline int8_t CodeTypeSigneSigne(const Signe& s) { return int8_t(CodeTypeSigne(s)); }

// Stem directions of the stem-direction byte.
enum : uint8_t { kSensTigeAuto = 0, kSensTigeBas = 1, kSensTigeHaut = 2 };

// The sign's own stem length in stem units (signed, 0 automatic).
inline int8_t GetLongueurTigeSigne(const Signe& s) { return int8_t(s.miseEnPage1[2]); }
// 0 automatic, 1 down, 2 up.
inline uint8_t GetSensTigeSigne(const Signe& s) { return s.miseEnPage1[3]; }
// The sign's size in percent: 100 normal, 0 hides the head.
inline uint8_t GetTaillePourcentSigne(const Signe& s) { return s.longueurTige; }
// A rest's vertical offset in points (signed, upward).
inline int8_t GetDecalageSilenceSigne(const Signe& s) { return int8_t(s.miseEnPage1[4]); }
inline bool TigeBasSigne(const Signe& s) { return (s.flags & 0x2000) != 0; }
