// Display modes (0 ribbon, 1 page, 2 print, 3 preview), the scale of the display, the pages
// placed on the desktop and on screen with the screen rectangles of their systems, staff entries
// and staff names, the recomputation of a stale layout, and the localisation of times and points
// on the pages.
#pragma once

#include "notation/pages/page_records.h"
#include "score/upcalls.h"

short GetModeEcran(PartitionHandle score);
short IsModePagePartition(PartitionHandle score);
short IsModeImpressionPartition(PartitionHandle score);
short IsModePageDocument(DialogPartition* document);
short IsModeImpressionDocument(DialogPartition* document);
short IsTraceReperes(PartitionHandle score);
// A request for page mode (1) is stored as the ribbon (0).
void SetModeEcran(PartitionHandle score, short mode);
float CalculeEchelleVisualisationModePage(DialogPartition* document);
void FixeMiseEnPageNonCalculee(DialogPartition* document);
void RecalculeMiseEnPage(DialogPartition* document);
void CalculeAiresGlobalePageDocument(DialogPartition* document);
void InitAiresEcran(DialogPartition* document, bool visiblesSeulement);
void InitAiresEcranModePage(DialogPartition* document);
void InitAiresEcranImpression(DialogPartition* document);
void GetOffsetDebutPageSurEcran(DialogPartition* document, short page, Point* point);
void SetClipSysteme(DialogPartition* document, const LocalisationPage* localisation);
// The print information: custom paper at 576 dpi (its page times 8, held to the 16-bit range), or
// the print record's; the orientation exchanges the sides when the shape does not match it.
void GetPrInfoDocument(DialogPartition* document, PrInfo* info);
short CvtTempsPorteeEnLocalisationPage(DialogPartition* document, PorteeHandle staff, int32_t temps,
                                       bool visiblesSeulement, bool repli, LocalisationPage* localisation);
short CvtPtRubanEnLocalisationPage(DialogPartition* document, const BigPt* point, LocalisationPage* localisation);
// The score model's form of the ribbon-point localisation.
short CvtPtRubanEnLocalisationPageRuban(DialogPartition* document, const BigPt* point, LocalisationRuban* sortie);
short CvtPointEcranEnLocalisationPageSelonType(DialogPartition* document, Point point, int32_t sorte,
                                               LocalisationPage* localisation, short profondeur);
// Multiplies every pixel quantity of the current score's layout by versResolution / deResolution.
void ZoomeMiseEnPage(DialogPartition* document, MiseEnPage* miseEnPage, short deResolution, short deResolution2,
                     short versResolution, short versResolution2);
// The x of a measure's start in the display mode's table as it stands (the layout's own at 72 dpi,
// times `echelleBase`, when the mode has none).
int32_t XMesureEcran(PartitionHandle score, int32_t m, float echelleBase);
void ZoomeTabEltMesure(PartitionHandle score, EltMesureHandle table, float facteur);
