// Ribbon areas of the objects placed on a staff (texts, graphics, dynamics, effects, chord
// diagrams), and ribbon points and rectangles on the screen: in ribbon display through the
// staff's screen origin and the scroll, in page and print display through the page layout.
// Screen coordinates are held to -32000..32000.
#pragma once

#include "platform/graphics/big_rect.h"
#include "score/document.h"
#include "score/records.h"

#include <cstdint>

// An object's area: in time form x1 and x2 are times (with separate pixel offsets at 72 dpi), in
// pixel form ribbon x in thirty-seconds of a point at 72 dpi; y1 and y2 are offsets from the
// staff's reference line in units of its reference staff size.
struct AireObjet {
    int32_t x1;
    int32_t x2;
    int32_t y1;
    int32_t y2;
};

// The object's area on the ribbon.
void CalculeAireObjetRuban(PorteeHandle staff, const AireObjet* aire, short formePixel, int32_t dx1, int32_t dx2,
                           BigRect* sortie);
// A ribbon point of the staff on the screen, the ribbon x `xReference` being at the staff's screen
// origin in page display (in ribbon display it is the scroll).
void CvtPtRubanEnPtEcranDansPorteeOffset(DialogPartition* document, PorteeHandle staff, int32_t xReference, BigPt point,
                                         Point* sortie);
// A ribbon rectangle of the staff on the screen (its two corners converted as points).
void CvtAireRubanEnAireEcranDansPorteeOffset(DialogPartition* document, PorteeHandle staff, int32_t xReference,
                                             const BigRect* aire, Rect* sortie);
// A ribbon point of the document's current score on the screen; (-1, -1) when it lies on no staff
// or no page. The page number is 65535 in ribbon display. 1, or 0 when not found in page display.
short CvtPtRubanEnPtEcran(DialogPartition* document, BigPt point, Point* sortie, uint16_t* page);
// A ribbon rectangle on the screen; 1, or 0 (and an empty rectangle) when not found in page display.
short CvtAireRubanEnAireEcran(DialogPartition* document, const BigRect* aire, Rect* sortie);
// An object's area on the screen, with a scroll x (a negative one: the document's scroll is taken
// off as well); 1.
short CvtAireObjetEnAireEcran(DialogPartition* document, PorteeHandle staff, int32_t scrollX, const AireObjet* aire,
                              int32_t dx1, int32_t dx2, short formePixel, Rect* sortie);
