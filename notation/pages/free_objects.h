// Free page objects: text boxes, pictures and shapes placed on pages by their page rules, as
// systems of kind 8, and their drawing.
#pragma once

#include "notation/pages/page_records.h"
#include "score/native/native_subsystem_records.h"

int32_t NbObjetsLibres(PartitionHandle score);
ObjetLibre* GetObjetLibre(PartitionHandle score, int32_t index);
// Appends a new object of a kind to the current score; its index, -1 without memory.
int32_t NewObjetLibre(DialogPartition* document, uint8_t sorte);
void LibereObjetLibre(PartitionHandle score, int32_t index);
void LibereObjetsLibres(PartitionHandle score);
// Places every object of the current view on the pages its rule selects, adding pages as needed.
void AjouteSystemesObjetsLibresDocument(DialogPartition* document, MiseEnPage* miseEnPage, const PrInfo* info,
                                        PrInfo* marge);
// Draws the object of a kind 8 system in the system's drawing rectangle.
void TraceSystemeObjetLibre(DialogPartition* document, short page, const MiseEnPage* miseEnPage, const Systeme* systeme);
