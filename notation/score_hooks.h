// What the notation layer provides to the score layer below it, and the entry points the host
// reaches through its table of document readers.
#pragma once

#include "score/document.h"

#include <cstdint>

// Fills the score model's upward calls with the page layout's entries.
void RegisterNotationScoreHooks();

// The host's entries: the print information of a loaded document (resolutions, then top, left,
// bottom, right), its pagination under that information, and the page count.
void GetPrInfoDocumentHote(DialogPartition* document, int16_t printInfo[6]);
void MetsEnPageDocumentHote(DialogPartition* document, const int16_t printInfo[6]);
short CombienDePagesHote(PartitionHandle score);
