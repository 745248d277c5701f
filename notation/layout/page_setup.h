// Page setups and their header and footer templates.
#pragma once

#include "platform/files/preferences.h"

// The defaults of one header or footer template: distances of 60, the font closest to "Times"
// (bold italic 10 at the sides, plain 12 in the centre), black. With `avecTextes` it is a footer:
// the copyright and page-count texts, mirrored on even pages; without, a header left off the
// first page. Returns the font number chosen.
short FixePiedStandard(EntetePiedPage* element, short avecTextes);
