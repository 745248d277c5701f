// The display values of a sign that the importers set and the model dump reports. The sign record
// keeps them in bytes it names only by their place (layout reads them); every reader and writer
// of these values goes through the accessors below, so that the places are named in one spot.
#pragma once

#include "score/records.h"

#include <cstdint>

// Head shapes of the importers (the note-head codes layout draws).
enum : uint8_t {
    kTeteNormale = 0,
    kTeteTriangle = 1,
    kTeteLosange = 2,
    kTeteX = 3,
    kTeteCroix = 4,
    kTeteCarree = 5,
    kTeteBarre = 6,   // slash
    kTeteAucune = 7,
    kTeteFa = 8,
    kTeteRe = 9,
    kTeteTi = 10,
    kTeteCercleX = 22,
};

// Stem directions: 0 automatic, 1 down, 2 up.
enum : uint8_t { kTigeAuto = 0, kTigeBas = 1, kTigeHaut = 2 };

inline uint8_t GetFormeTete(const Signe& s) { return s.affichage1; }
inline void SetFormeTete(Signe& s, uint8_t v) { s.affichage1 = v; }
// Horizontal offset of the head, in quarters of a point.
inline int8_t GetDecalageHorizontal(const Signe& s) { return int8_t(s.affichage2); }
inline void SetDecalageHorizontal(Signe& s, int8_t v) { s.affichage2 = uint8_t(v); }
// Size in percent: 100 normal, 0 hides the sign.
inline uint8_t GetTaillePourcent(const Signe& s) { return s.longueurTige; }
inline void SetTaillePourcent(Signe& s, uint8_t v) { s.longueurTige = v; }
inline uint8_t GetFret(const Signe& s) { return s.miseEnPage1[0]; }
inline void SetFret(Signe& s, uint8_t v) { s.miseEnPage1[0] = v; }
inline uint8_t GetCorde(const Signe& s) { return s.miseEnPage1[1]; }
inline void SetCorde(Signe& s, uint8_t v) { s.miseEnPage1[1] = v; }
// Stem length (signed, 0 automatic) and direction.
inline int8_t GetLongueurTige(const Signe& s) { return int8_t(s.miseEnPage1[2]); }
inline void SetLongueurTige(Signe& s, int8_t v) { s.miseEnPage1[2] = uint8_t(v); }
inline uint8_t GetSensTige(const Signe& s) { return s.miseEnPage1[3]; }
inline void SetSensTige(Signe& s, uint8_t v) { s.miseEnPage1[3] = v; }
// Vertical offset of a rest, in points (signed).
inline int8_t GetDecalageSilence(const Signe& s) { return int8_t(s.miseEnPage1[4]); }
inline void SetDecalageSilence(Signe& s, int8_t v) { s.miseEnPage1[4] = uint8_t(v); }

// The accidental a sign is written with (low three bits: 0 natural, 1 sharp, 2 none, 3 flat,
// 4 double sharp, 5 double flat) and its display bits.
constexpr uint8_t kAlterationAffichee = 0x08;   // shown even where the key makes it implied
constexpr uint8_t kAlterationParentheses = 0x10;
constexpr uint8_t kAlterationCachee = 0x20;     // hidden even where it would be printed
