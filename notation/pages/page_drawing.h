// Drawing one page of the current score's layout into the current port: its music systems, titles,
// headers, footers and free objects.
#pragma once

#include "notation/pages/page_records.h"

// Draws the 1-based page; the next page number when a further page exists, else minus the page
// count (also for a page outside the layout, which draws nothing).
short TracePageDocument(DialogPartition* document, short page, float echelle, short pageMontree, short pagesMontrees);
// The score model's view of a page system: the staves it lists and its left edge.
short GetPorteesSystemePage(const void* systeme, short* indexes, short max, short* gauche);
// Whether a page system is its page's first (part groups show their full names there).
bool IsSystemeNomsComplets(const void* systeme);
