// The lyrics staff (staff type 3): no notes, a band that holds a sung text line and the staff's
// other texts, with light bar lines and the texts of repeats and jumps. Its slots draw only the
// band; the texts are drawn with the staff's texts.
//
// Main thread only.
#pragma once

#include "score/records.h"

// Installs the type's slots, code and settings, and empties the staff of its signs.
void InitPorteeParole(PorteeHandle staff);
