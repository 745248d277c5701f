// Titles, headers and footers: the `$` codes of their templates expanded for a page, the header
// and footer bands placed on every page, the title systems of the first page, and their drawing.
#pragma once

#include "notation/pages/page_records.h"

#include <string>

// A template's text with its `$` codes expanded (plain text, or a styled string keeping the
// template's styles); at most maxLength - 1 bytes. Without a document the document's codes give
// placeholders.
std::string CreeChainePiedDePage(DialogPartition* document, const char* modele, short decalage, short pageMontree,
                                 short pagesMontrees, short pageMiseEnPage, short pagesMiseEnPage, int32_t maxLength);
// Draws one band (header or footer) of a template in the rectangle for a page.
void DoTraceElementPiedDePageEtEntete(DialogPartition* document, const EntetePiedPage* modele, short decalage,
                                      short pageMontree, short pagesMontrees, short pageMiseEnPage,
                                      short pagesMiseEnPage, const Rect* rect);
// Adds a header (kind 6) or footer (kind 7) system to every page past the blank pages.
void AjouteEltPiedEtEnteteDocument(DialogPartition* document, uint32_t sorte, const PrInfo* info);
// Adds the title system of a kind (1 title, 2 composer, 3 remarks) on a page; the title's bottom,
// or -1 for an empty title (nothing added).
int32_t TraiteStrTitreDocument(DialogPartition* document, short page, const PrInfo* marge, uint32_t sorte);
// Measures (draw false: fills the rectangle, returns the height) or draws a title in a rectangle.
int32_t TraceChaineTitre(bool dessine, const Rect* page, int32_t haut, const TitreDocument* titre, Rect* rect);
// The file name and the view name the `$F` code shows (the host sets the name after a load).
void FixeNomFichierDocument(DialogPartition* document, const char* nom);
