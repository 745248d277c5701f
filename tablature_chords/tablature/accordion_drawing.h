// The accordion kind's drawing slots: the row names or direction labels at the start of the
// music and the time signature, the grey lines and the bar lines, a note's rest symbol and extra
// graphics, and the note labels. They draw into the current port at the destination resolution.
// Main thread (drawing).
#pragma once

#include "score/native/native_tablature.h"
#include "score/records.h"

// Fills the drawing slots of the accordion kind.
void InstalleVecteursTraceAccordeon(VecteursTablature* v);

void TraceArmatureTablatureAccordeon(PorteeHandle staff, const Rect* aire, int32_t temps, short haut,
                                     short traceDivision);
void TraceFondTablatureAccordeon(PorteeHandle staff, const Rect* aire, const Rect* clip, short haut, short drapeau);
void TraceBarreTablatureAccordeon(PorteeHandle staff, short mesure, short x, short yDe, short yA);

// Note labels are collected while a staff's notes are drawn and drawn together once they all are,
// so that the labels of one column and line read as one text: "5,7" for a chord's buttons, "3.4"
// at three quarters of the digit size for grace notes, ahead of their note or after it. A label is
// its button number ('?' when no button plays the note), underlined in the second bellows
// direction (display mode 0) or primed once a row (display mode 1). The staff pass opens and
// closes the collection around every staff it draws.
void InitDisplayTablatureAccordeon();
// A note's labels collected at column x, its marks and links drawn; a rest's symbol when the
// tablature shows rests under a standard staff.
void TraceNoteTablatureAccordeon(PorteeHandle staff, short x, short xMesure, int32_t index, Signe* signe, short indexEffet);
// Collects the labels of one note at a column: its grace notes before it, its own, those after
// (ecran: lines at the destination, else on the ribbon).
void CalculeOuTraceNoteTablatureAccordeon(PorteeHandle staff, short colonne, int32_t index, const Signe* signe,
                                          short indexEffet, short ecran);
// Sorts the labels collected and draws them (trace set) or only measures them, up to the label of
// note n (-1: all); the width of n's text from its column, 0 when n was not met. The collection is
// emptied either way.
short EndDisplayTablatureAccordeon(PorteeHandle staff, int32_t n, short trace);
