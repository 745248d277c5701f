// The accordion kind's drawing slots: the row names or direction labels at the start of the
// music and the time signature, the grey lines and the bar lines, and a note's rest symbol and
// extra graphics. They draw into the current port at the destination resolution. Main thread
// (drawing).
#pragma once

#include "score/native/native_tablature.h"
#include "score/records.h"

// Fills the drawing slots of the accordion kind.
void InstalleVecteursTraceAccordeon(VecteursTablature* v);

void TraceArmatureTablatureAccordeon(PorteeHandle staff, const Rect* aire, int32_t temps, short haut,
                                     short traceDivision);
void TraceFondTablatureAccordeon(PorteeHandle staff, const Rect* aire, const Rect* clip, short haut, short drapeau);
void TraceBarreTablatureAccordeon(PorteeHandle staff, short mesure, short x, short yDe, short yA);
