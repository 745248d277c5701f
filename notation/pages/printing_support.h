// What page layout needs around printing: the printable staves, the margin rectangle of a page,
// the reduction of a rectangle by a page setup's scale, the first system's indent, and the date
// and time texts of the header and footer codes.
#pragma once

#include "notation/pages/page_records.h"
#include "text/styled/text_edit.h"

#include <cstddef>
#include <cstdint>

// Set while pages are being printed.
extern bool gImpressionEnCours;
bool IsPrintingInProgress();

bool IsPorteeImprimable(const MiseEnPage* miseEnPage, PorteeHandle staff);
void FixePorteeImprimable(const MiseEnPage* miseEnPage, PorteeHandle staff, bool imprimable);
// The margin rectangle of a page (0-based index) under a page setup: the page rectangle moved in by
// the margins, divided by the scale (at least 0.1) and converted at the second resolution; the
// left and right margins change places on every second page with mirror margins.
void AppliqueMargePrintInfo(const MiseEnPage* miseEnPage, int32_t indexPage, const PrInfo* info, PrInfo* sortie);
// The page rectangle divided by the page setup's scale (at least 0.1), each side truncated.
void GetRectScale(const MiseEnPage* miseEnPage, const PrInfo* info, Rect* sortie);
void AppliqueZoomPrintDocumentAuRect(void* inutilise, Rect* rect, float echelle);
// The first system's indent in pixels at the second resolution; 0 when not the first line or
// without a page setup. A scale below 0.1 is first replaced by 1.0 in the page setup.
short CalculeDecalageXPremierGroupe(MiseEnPage* miseEnPage, const PrInfo* info, bool premiereLigne);
// A length of a page setup (tenths of a millimetre) in pixels at a resolution under a scale.
int32_t DixiemesEnPixels(int32_t dixiemes, int32_t dpi, float echelle);

// A long text flowed over pages of the rectangle (inset by 18 on every side): laid out at its
// width, each line advancing by its zoomed height, a line that would pass the bottom starting the
// next page. With a style the whole text takes it (font, face, size and colour). Only the lines of
// `page` (from 1) are drawn into the current port, run by run; page 9999 draws nothing. Minus the
// page count when the text ends on or before that page, else the next page's number.
short ImprimeTexte(DialogPartition* document, ExtendedTEHandle te, short page, long inutilise, const Rect* rect,
                   const TextStyle* style);

// Dates from seconds since 1904 in the interface language, from the string lists of the resource
// file (day names and month names); with the time, " %2d:%02d:%02d" is appended.
void CvtSecsDateToString(uint32_t secondes, char* texte, size_t taille, bool avecHeure);
void GetStringDate(char* texte, size_t taille);
void GetStringHeure(char* texte, size_t taille);
// Seconds since 1904 of now.
uint32_t SecondesMaintenant();
