// The accordion kind's geometry: one line a right-hand row (row 0 at the bottom) or one a bellows
// direction, a spacing of the digit size and 4 points, the band L spacings high, the y of a sign
// (the middle of its line's band), a note's ribbon area and the place of a mark beside its label.
// Each acts on the tablature that serves the staff it is given. Main thread.
#pragma once

#include "score/native/native_tablature.h"
#include "score/records.h"

struct Mark;

// The lines of the tablature: its rows in display mode 0, the two bellows directions in mode 1.
int NbLignesAccordeon(const Tablature* tab);
// The line a string byte is written on (row in bits 0..3, second direction in bit 4; a negative
// byte stands for row 0 in the first direction).
int LigneCordeAccordeon(const Tablature* tab, int8_t corde);

// Fills the geometry slots of the accordion kind.
void InstalleVecteursGeometrieAccordeon(VecteursTablature* v);

void ReCalculeInterneGraphTablatureAccordeon(PorteeHandle staff);
short GetHauteurEcranTablatureAccordeon(PorteeHandle staff, short demiInterligne);
void GetRectEcranTablatureAccordeon(PorteeHandle staff, Rect* aire);
void GetRectRubanTablatureAccordeon(PorteeHandle staff, BigRect* aire);
short CvtNoteToEcrTablatureAccordeon(PorteeHandle staff, int32_t a, int32_t b, Signe* signe, uint8_t* code);
short CvtNoteToRubanTablatureAccordeon(PorteeHandle staff, int32_t a, int32_t b, Signe* signe, uint8_t* code);
short CvtIndexNoteTablatureAccordeonEnAireRuban(PorteeHandle staff, int32_t index, BigRect* aire);
short CalculePosEffetTablatureAccordeon(short destination, PorteeHandle staff, const Signe* signe,
                                        const Mark* placement, int32_t* x, int32_t* y);
