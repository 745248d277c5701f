// The small drawing routines of marks that are not a single music-font glyph: mark texts in their
// font (technique texts with their arch, centred fingerings, circled string numbers, user texts),
// circles, crosses, wedges, T shapes, tremolo strokes, arpeggio waves, arrows and the picture
// mark; and the technique labels "H", "PO" and "Sl" written beside a link.
//
// Every routine draws in the current port at the current pen and foreground colour unless said
// otherwise; y grows downwards. s is the size the caller scales by (the staff size when drawing
// a note's marks), k = s / 72; lengths are points at 72 dpi scaled by `Zoom`. Pen widths named in
// 1/576 inch go through `PenSizeZoom`. Main thread only.
#pragma once

#include "platform/graphics/big_rect.h"
#include "score/effect_records.h"
#include "score/records.h"

#include <cstdint>

// Words of the engraving style read here (1/576 inch): the mark line width and the dot size.
constexpr int kGraphiqueLigneMark = 86;   // 7 by default
constexpr int kGraphiqueTaillePoint = 87; // 10 by default
short GetEpaisseurLigneMark();
short GetTaillePointMark();
// The palette index of the staff's notes, ties and marks (0: none given).
short GetCouleurMarksPortee(PorteeHandle staff);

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

// ---- Mark texts ----

// Selects the font of a mark text and returns its line height (ascent + descent). size 0 with a
// staff: the staff size / 8, at least 4; font 0: the preferences' mark-text font. With a score the
// size is scaled to the ribbon's zoom (measuring in ribbon coordinates), without one to the
// destination. No staff and size 0: the preferences' mark-text style (the foreground colour kept).
short SetFontEffet(PartitionHandle score, PorteeHandle staff, short size, short font, short face);
// Draws the NUL-terminated text from (x + Z(2), y) on its baseline; with `withArch` the small arch
// of technique texts follows under it. Its width.
short DrawTexteEffet(PorteeHandle staff, int32_t x, int32_t y, const char* text, short size, short font, short face,
                     short withArch);
// The arch under a technique text, from x1 to x2, just under the baseline yb, highest in the middle.
void DrawSouligneEffet(int32_t x1, int32_t yb, int32_t x2);
// A short text centred on x with its middle on y (fingerings). Its width.
short DrawPosDoigt(PorteeHandle staff, int32_t x, int32_t y, const char* text, short size, short font, short face);
// A string number: the text in black in a black ring on a white disc centred on (x, y), whatever
// the current colour; the ring is as wide as the larger of the line height and the text. Its width.
short DrawNumString(PorteeHandle staff, int32_t x, int32_t y, const char* text, short size, short font, short face);
// A user text (a styled string) whose baseline starts at (x + Z(2), y), rotated; drawn when `draw`
// is not 0, else only measured. Its width.
int32_t DrawTexteEffetUser(PorteeHandle staff, int32_t x, int32_t y, const char* styledText, short size, short font,
                           short face, short rotation, short draw);
// The rectangle of the mark's user text at (x, y): the font's ascent above y, the measured text's
// width and height.
void GetTailleTexteEffetUser(PorteeHandle staff, const Mark* mark, int32_t x, int32_t y, BigRect* rect);

// ---- Shapes, at the point the mark table gives ----

// A circle centred on (x, y), in pixels; a radius over 2 is reduced by half a pixel so that the
// ring's outer edge stays within it. Filled or stroked 1 pixel wide.
void DrawCercle(float x, float y, float r, short filled);
void DrawPlus(int32_t x, int32_t y, short s);
void DrawTMont(int32_t x, int32_t y, short s);   // an inverted T
void DrawTDesc(int32_t x, int32_t y, short s);   // a T
void DrawTriangleDroite(int32_t x, int32_t y, short s);   // the accent wedge, open to the left
void DrawMonteeVolume(int32_t x, int32_t y, short s);     // the rising volume wedge
void DrawDescenteVolume(int32_t x, int32_t y, short s);   // the falling one
void DrawLosange(int32_t x, int32_t y);                  // two opposed half-wedges
void DrawNoteEtouffee(int32_t x, int32_t y, short s);     // the muted-note cross; the pen ends 1 x 1
void DrawPontInverse(int32_t x, int32_t y);               // a bracket open at the top, thick bottom
void DrawFlamencoGolpe(int32_t x, int32_t y, short s);    // a framed square over the point
void DrawArrowUp(int32_t x, int32_t y, short s);
void DrawArrowDown(int32_t x, int32_t y, short s);
// A bar over the strong accent glyph 0x5E, and over its downward form 0x76 (in the current charset).
void DrawTriangleMontantSurBarre(int32_t x, int32_t y, short s);
void DrawTriangleDescendantSousBarre(int32_t x, int32_t y, short s);
// The choke: "Ch" and a hooked arrow down.
void DrawChoke(PorteeHandle staff, int32_t x, int32_t y, short size, short font, short face, short s);
// n slanted tremolo strokes rising to the right, the first the lowest. With a staff their
// thickness and gap are the staff's beam thickness and gap bytes (quarter points at size 36).
void DrawFrites(PorteeHandle staff, int32_t x, int32_t y, short n, short s);
// The arpeggio: glyph 0x67 of the music face once per row of the effect record, with its arrow
// head when the record asks for one; without a record a short zigzag. The music-font state the
// caller selected (the port's font and size, the current charset size) is put back afterwards.
void DrawArpeggio(int32_t x, int32_t y, const ParamEffet* effectRecord, short s);
// Row counts no stored record holds (it draws no rows for them): the arpeggio, or the bracket of a
// chord not to be spread, that a document placed on a chord and that stands left of the chord's
// heads, as tall as the chord.
constexpr int16_t kArpegeAjuste = -1;
// Inflections of jazz notation, which no stored file holds: into the note from below (scoop) or
// from above (plop), left of its head; out of it rising (doit) or falling (fall-off), right of it.
constexpr uint8_t kMarkScoop = 110, kMarkPlop = 111, kMarkDoit = 112, kMarkChute = 113;
// The inflection of code `code`: a quarter curve about an interline and a half wide, ending at
// the head (scoop, plop) or starting there (doit, fall-off), at the note's height y.
void DrawInflexion(int32_t x, int32_t y, short code, short s);
constexpr int16_t kArpegeCrochetAjuste = -2;
// The hand-drum circle: radius Z(4) with a staff, else from the text size.
void DrawHandDrum(PorteeHandle staff, int32_t x, int32_t y, short size, short filled);
// The staff's graphic object `graphicId` drawn at (x, y), its frame scaled and rotated; 1, or 0 and
// nothing drawn when the staff has no such object (the caller draws its placeholder).
short DrawMarkGraphiqueExterne(PorteeHandle staff, int32_t x, int32_t y, int32_t graphicId, short rotation,
                               float scale);

// ---- Labels at a link ----

// The labels of the note's shown technique marks 1 to 5 ("H", "PO", "Sl") centred on x, stacked
// away from the link from y: under it when the link bends downwards, over it otherwise. The
// foreground colour is put back afterwards.
void AfficheLibEffetLiaisonTablature(PorteeHandle staff, int32_t noteIndex, const Signe* note, int32_t x, int32_t y);
