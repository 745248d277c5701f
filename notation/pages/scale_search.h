// The scale of a page setup searched by bisection for a wanted page count, through the page
// preview of printing.
#pragma once

#include "notation/pages/page_records.h"

// The page being previewed.
extern short NumPageActuelle;

typedef short (*FonctionTracePage)(DialogPartition* document, MiseEnPage* miseEnPage, long valeur, short page,
                                   short pageMontree, short pagesMontrees, long valeur2, const PrInfo* info);
typedef MiseEnPage* (*FonctionMiseEnPage)(DialogPartition* document, short page);

// Prints one page (paginating first when the score has no layout); what the page drawing returns.
short ImprimePartition(DialogPartition* document, MiseEnPage* miseEnPage, long valeur, short page, short pageMontree,
                       short pagesMontrees, long valeur2, const PrInfo* info);
// Draws one page as the preview; what the draw function returns (page 9999 draws nothing and gives
// minus the page count).
short CreePageApercu(DialogPartition* document, long valeur, const PrInfo* info, FonctionTracePage trace,
                     FonctionMiseEnPage miseEnPage, short page, long valeur2);
// One bisection of the scale in [0.1, 4]; the page count nearest to the wanted one (9999 when no
// trial ran). The scale is left in the page setup.
short FindBestEchelle(DialogPartition* document, bool hauteurs, MiseEnPage* miseEnPage, long valeur,
                      const PrInfo* info, FonctionTracePage trace, FonctionMiseEnPage fonctionMiseEnPage,
                      short voulues, bool sansSauts);
void RecalculeEchellePourNombreDePage(DialogPartition* document, bool hauteurs, MiseEnPage* miseEnPage, long valeur,
                                      const PrInfo* info, FonctionTracePage trace, FonctionMiseEnPage fonctionMiseEnPage,
                                      short voulues);
