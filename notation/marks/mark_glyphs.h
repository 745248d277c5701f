// The small drawing routines of marks that are not a single music-font glyph: mark texts in
// their font, and the staff graphic objects that picture marks show.
//
// Every routine draws in the current port at the current pen and foreground colour unless said
// otherwise; y grows downwards. Main thread only.
#pragma once

#include "platform/graphics/big_rect.h"
#include "score/effect_records.h"
#include "score/records.h"

#include <cstdint>

// What picture marks need of the staff's graphic objects. Filled by the graphic-object code at
// start-up; while an entry is empty the staff counts as having no graphic object.
struct CrochetsGraphiquesMarks {
    // The picture frame of the staff's graphic object of that identifier; 0 when there is none.
    short (*getRecPict)(PorteeHandle staff, int32_t id, Rect* frame);
    // Draws that object into the frame, rotated by `rotation` degrees.
    void (*affiche)(PorteeHandle staff, int32_t id, const Rect* frame, short rotation);
};
extern CrochetsGraphiquesMarks gCrochetsGraphiquesMarks;

// 1 and the picture frame of the staff's graphic object `id`; 0 when the staff has none.
short GetCadreMarkGraphique(PorteeHandle staff, int32_t id, Rect* frame);

// Selects the font of a mark text and returns its line height (ascent + descent). size 0 with a
// staff: the staff size / 8, at least 4; font 0: the preferences' mark-text font. With a score the
// size is scaled to the ribbon's zoom (measuring in ribbon coordinates), without one to the
// destination. No staff and size 0: the preferences' mark-text style (the foreground colour kept).
short SetFontEffet(PartitionHandle score, PorteeHandle staff, short size, short font, short face);
// The rectangle of the mark's user text at (x, y): the font's ascent above y, the measured text's
// width and height.
void GetTailleTexteEffetUser(PorteeHandle staff, const Mark* mark, int32_t x, int32_t y, BigRect* rect);
