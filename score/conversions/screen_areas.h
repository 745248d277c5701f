// Where the staves lie on the screen in ribbon display: the bars above the score, the area the
// score is drawn in, each staff's screen rectangle (merged staves sharing their head's), and the
// page-limit lines drawn on the ribbon where the page layout breaks systems and pages.
#pragma once

#include "score/document.h"

// Set in the flags of CalculeAireSelonMode to leave out, in ribbon display, the left margin (2),
// the bars above the score (4) or the ribbon's left offset (8).
constexpr short kAireSansMarge = 2;
constexpr short kAireSansBarres = 4;
constexpr short kAireSansRetrait = 8;

// The height of the bars above the score: the ruler (19 pixels when shown); the chord-grid,
// rhythm and accompaniment bars take none.
short CalculeHauteursBarres(DialogPartition* document);
// The area the score is drawn in: the whole plane when printing, the display area in page
// display, and in ribbon display the display area less the left offset, the margin and the bars.
void CalculeAireSelonMode(DialogPartition* document, short drapeaux, Rect* aire);
// Every staff's screen rectangle in ribbon display, stacked from the top of the display less the
// scroll; staves outside the visible band and hidden staves get an empty rectangle.
void InitAiresEcranModeRuban(DialogPartition* document);
// The empty rectangles of the hidden staves, at the height they would have.
void CalculeAirePorteesInvisibles(DialogPartition* document);
// Draws the page-limit line of a measure on a staff at x when the preference asks for it and the
// page layout begins a system there (four times as wide when it also begins a page).
void TraceLimitePage(DialogPartition* document, PorteeHandle staff, short mesure, short x);
