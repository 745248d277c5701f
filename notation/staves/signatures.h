// Clefs, key signatures and time signatures drawn on a staff's screen lines, measured on the
// music face, and the texts of a time signature.
//
// Main thread only (the music face's drawing state).
#pragma once

#include "score/key_clef_table.h"
#include "score/records.h"

#include <cstdint>

// Symbol codes of the music face.
constexpr uint8_t kGlypheCleSol = 38;
constexpr uint8_t kGlypheCleFa = 63;
constexpr uint8_t kGlypheCleUt = 66;
constexpr uint8_t kGlypheCleNeutre = 47;
constexpr uint8_t kGlypheOctave8 = 165;
constexpr uint8_t kGlypheOctave15a = 193;
constexpr uint8_t kGlypheOctave15b = 176;
constexpr uint8_t kGlypheDiese = 35;
constexpr uint8_t kGlypheBemol = 98;
constexpr uint8_t kGlypheBecarre = 110;
constexpr uint8_t kGlypheMesureC = 99;
constexpr uint8_t kGlypheMesureCBarre = 67;

// The diatonic step of a pitch (octave x 7 + degree), middle C = 35.
int32_t PasDiatonique(int32_t hauteur);

// Draws the clef (when dessineCle) and the key (when dessineTonalite) at x on the staff's lines;
// the x after them. pas: the horizontal step between key accidentals. precedente may be null.
short TraceTonaliteArmature(PorteeHandle staff, const Tonalite* precedente, const Tonalite* tonalite,
                            const Clef* clef, short x, short pas, short dessineCle, short dessineTonalite);
// The cancelling naturals and the key signature; x itself when nothing was drawn.
short TraceTonalite(PorteeHandle staff, const Tonalite* precedente, const Tonalite* tonalite, const Clef* clef,
                    short x, short pas);
// The time signature centred on the middle line y; the x after it. xMin -9999: free.
short TraceDivisionTemps(PorteeHandle staff, short x, short y, short xMin, const DivisionTemporelle* division);
// The two texts of a time signature (each at most 16 bytes with its terminator); 1 when it is a
// symbol (haut "c" or "C", bas empty).
short CvtDivisionTemporelleEnString(const DivisionTemporelle* division, char* haut, char* bas);
// 1 when the signature is a plain 4/4 whose first three beat units may be grouped.
short CanDivisionTemporelleGroupBy4(const DivisionTemporelle* division);

// The vertical positions (half-interlines above the bottom line) of the seven flats and the seven
// sharps of a key signature, in drawing order, for a clef.
void PositionsAlterationsArmure(const Clef* clef, int8_t bemols[7], int8_t dieses[7]);
