// The harmonica kind's geometry: its line spacing and height, the band it covers, the lines its
// hole numbers and symbols go on (upward from the band's bottom or downward from its top, after the
// layout style and the side of the staff's notes), the y of a sign, the hole label (primed for a
// model of the user's own that asks for it), a sign's ribbon area and the place of a mark beside a
// label. Each acts on the tablature that serves the staff it is given. Main thread.
#pragma once

#include "score/native/native_tablature.h"
#include "score/records.h"

struct Mark;

// The lines of a harmonica tablature: the edge the layout is anchored on, then its first, second
// and third lines. `selecteur` below 0 keeps the layout's own third line; in symbol style 4 a
// selector of 0 puts the third line on the second and any other on the first.
struct LignesHarmonica {
    short bord, premiere, seconde, troisieme;
};
// -1 when the layout runs upward from the band's bottom, 1 downward from its top. Destination
// values when `destination` is nonzero, else the ribbon's.
short CalculePosLigneHarmonica(short destination, PorteeHandle staff, short selecteur, LignesHarmonica* lignes);

// The label of hole index `trou` (0 for hole 1) into buffer (kTailleLabelTablature bytes); "?"
// for a note without hole when the tablature shows unplaced notes, else empty.
void CalculeTexteTrouHarmonica(const Tablature* tab, int trou, char* buffer);

// The ribbon area of rest `index` at ribbon x, as the accordion and harmonica kinds give it: all
// sides -1 unless the tablature shows rests, else the rest symbol's extent.
void AireRubanSilenceTablature(PorteeHandle staff, const Tablature* t, int32_t index, int32_t x, BigRect* aire);
// A mark's point beside a label `largeur` wide, as the accordion and harmonica kinds place it (the
// band `hauteurBande` high, marks left of the note `decalageGauche` points from their offset).
short PlaceMarqueLabelTablature(short destination, PorteeHandle staff, int32_t largeur, int32_t hauteurBande,
                                int32_t decalageGauche, const Mark* placement, int32_t* x, int32_t* y);

// Fills the geometry slots of the harmonica kind.
void InstalleVecteursGeometrieHarmonica(VecteursTablature* v);

void ReCalculeInterneGraphTablatureHarmonica(PorteeHandle staff);
short GetHauteurEcranTablatureHarmonica(PorteeHandle staff, short demiInterligne);
short CvtNoteToEcrTablatureHarmonica(PorteeHandle staff, int32_t a, int32_t b, Signe* signe, uint8_t* code);
short CvtNoteToRubanTablatureHarmonica(PorteeHandle staff, int32_t a, int32_t b, Signe* signe, uint8_t* code);
short CvtIndexNoteTablatureHarmonicaEnAireRuban(PorteeHandle staff, int32_t index, BigRect* aire);
// The pitch a ribbon click enters on the hole of the input state (its fret), for the action of
// its string byte (held to bits 0..3); with the blow and draw lines of layout style 2, a click in
// the spacing above one line's baseline takes that line's breath. The sign takes the pitch; -2
// (and the sign kept) for a hole outside the model or an action it does not give.
short CvtRubanToNoteTablatureHarmonica(PorteeHandle staff, const BigPt* point, Signe* signe);
// How far a chord's stacked hole numbers reach past the bottom of the band (a layout stacking
// downward), screen pixels; 0 otherwise.
short DepassementBasTablatureHarmonica(PorteeHandle staff);
short CalculePosEffetTablatureHarmonica(short destination, PorteeHandle staff, const Signe* signe,
                                        const Mark* placement, int32_t* x, int32_t* y);
