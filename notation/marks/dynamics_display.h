// The drawing of a staff's playback objects: crescendo and decrescendo hairpins (split where they
// cross a system break), dynamic marks made of music-font letters, octave and pedal lines with a
// dashed continuation, tempo marks with their note figure and value, and free texts with dynamic
// letters embedded by "$" codes. Also the standard rectangle of a new object of each kind, which
// the playback layer asks for through the score model's upcalls when it creates objects.
//
// The objects are the records the staff keeps (`nbDynamiques`, `dynamiques`, score/native); the
// playback layer owns their upkeep and playing. Main thread only.
#pragma once

#include "platform/graphics/big_rect.h"
#include "score/native/native_staff_records.h"
#include "score/records.h"
#include "toolbox/mac_types.h"

#include <cstdint>

// The staff's show flag of its playback objects (one of the seven display flags of
// `affichage.traceLignes`: text lines 1 and 2, free texts, chord diagrams, graphic objects,
// playback objects, effect objects).
constexpr int kAfficheDynamiques = 5;

// The tempo figures: reference durations, dotted and plain alternately from the dotted whole note
// down to the sixty-fourth, and the music-font figure of each plain value.
constexpr int kNbDureesNoteRefTempo = 14;
extern const int32_t DureeNoteRefTempo[kNbDureesNoteRefTempo];
extern const uint8_t FormeNoteRefTempo[kNbDureesNoteRefTempo / 2];

// The music-font codes a kind draws one after the other (0xFF alone for a kind without glyphs of
// its own); the count, at most 3.
int GlyphesDynamique(int32_t sorte, uint8_t glyphes[3]);

// The tempo figure of a reference duration: its glyph and whether it is dotted (0x3B, not dotted,
// when the duration is below every entry).
uint8_t FigureTempo(int32_t dureeReference, bool* pointee);

// One object in its rectangle; the staff may be null (music size 72).
void AfficheDynamique(PorteeHandle staff, const Dynamique* d, const Rect* rect);
// One hairpin; `ouverture` is the gap between its lines at the narrow end (0: they meet).
void AfficheDynamiqueCrescendo(PorteeHandle staff, const Dynamique* d, const Rect* rect, short ouverture);
void AfficheDynamiqueDecrescendo(PorteeHandle staff, const Dynamique* d, const Rect* rect, short ouverture);
// A plain hairpin split at the system breaks it crosses, each piece in the coordinates of the
// system whose first measure's screen x is `xOrigine`; 0 (nothing drawn) for any other object or
// without a staff, so that the caller draws it whole; 1 when drawn.
short AfficheDynamiqueSplite(PorteeHandle staff, const Dynamique* d, const Rect* rect, int32_t xOrigine);
// The standard rectangle of a new object of the kind, its top-left at (0, 0); 1.
short GetRectStdDynamique(PorteeHandle staff, const Dynamique* d, Rect* rect);

// The object's ribbon area; 1.
short CalculeAireDynamiqueRuban(PorteeHandle staff, int32_t index, BigRect* aire);
// Draws the staff's objects that meet the written times [de, a]: in ribbon display when
// `xOrigine` is negative, else within the system whose first measure's screen x it is. 1.
short AfficheDynamiquesPortee(PorteeHandle staff, const Rect* clip, int32_t xOrigine, int32_t de, int32_t a);

// Fills the score model's entry for the standard rectangle.
void RegisterDynamiquesDisplayScoreHooks();
