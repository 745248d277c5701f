// Page setups and their header and footer templates: the defaults of one template, of one page
// setup and of a document's five setups and three titles, and the setup that governs a page.
#pragma once

#include "platform/files/preferences.h"
#include "score/document.h"
#include "score/native/native_document.h"

// The defaults of one header or footer template: distances of 60, the font closest to "Times"
// (bold italic 10 at the sides, plain 12 in the centre), black. With `avecTextes` it is a footer:
// the copyright and page-count texts, mirrored on even pages; without, a header left off the
// first page. Returns the font number chosen.
short FixePiedStandard(EntetePiedPage* element, short avecTextes);
// The defaults of a page setup of a kind (0, 1, 2, 3 or 5), with its footer and header templates.
void FixeMiseEnPageStandard(MiseEnPage* miseEnPage, uint32_t sorte);
// The document's five page setups and the styles, justifications and offsets of its three titles.
void FixeMiseEnPageStandardDocument(DialogPartition* document);
// The page setup that governs a 1-based page of the current score's layout: kind 3 when the page
// holds an old lyrics system first, kind 5 for a lyrics-text system, else kind 0 (also for a page
// out of range or without systems). Null only without a document.
MiseEnPage* GetMiseEnPage(DialogPartition* document, short page);
// The scale of a page setup held at the start of a handle (the document's page state), at least
// 0.1; 1.0 for a null handle.
float GetEchelleMiseEnPage(Handle miseEnPage);
// The scale a length is divided by: the setup's scale, 0.1 when it is below 0.1.
float EchelleMiseEnPageBornee(const MiseEnPage* miseEnPage);
// Adjusts one page setup's measure range after measures m .. m + n - 1 of a score of N measures
// were deleted.
void AjusteMiseEnPageQuandDeleteMesures(MiseEnPage* miseEnPage, short m, short n, short N);
// The same for the five page setups of the score's document.
void AjusteMisesEnPageQuandDeleteMesures(PartitionHandle score, short m, short n, short N);
