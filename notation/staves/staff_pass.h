// The drawing of one staff of one system between two times: background and lines, the clef, key
// and time signature at a system start, and the bar lines with the changes drawn at them. What
// depends on the staff's type goes through its slots.
//
// Main thread only.
#pragma once

#include "score/records.h"

#include <cstdint>

// Draws the staff over [debut, fin) from premiereMesure; the staff's height. aire: the clip (null:
// the staff's rectangle). premiereBarre: the flag of the first bar line drawn (a system starts
// without one). debutSysteme: the staff's rectangle starts with the start area.
short AffichePorteeBrut(PorteeHandle staff, const Rect* aire, int32_t debut, int32_t fin, short premiereMesure,
                        short traceDivision, short premiereBarre, short debutSysteme, short notesSeules, uint8_t octet);
// The same without the signs (the other staves of a merged run draw them).
short AffichePorteeSansNotes(PorteeHandle staff, const Rect* aire, int32_t debut, int32_t fin, short premiereMesure,
                             short traceDivision, short premiereBarre, short debutSysteme, uint8_t octet);
// Only the signs, for the further staves of a merged run.
short AfficheNotesPortee(PorteeHandle staff, const Rect* aire, int32_t debut, int32_t fin, short premiereMesure,
                         short traceDivision, short premiereBarre, short debutSysteme);
