// The scale search for a wanted page count, and the page preview and printing it runs through.
#include "notation/pages/scale_search.h"

#include "notation/layout/layout_events.h"
#include "notation/layout/page_setup.h"
#include "notation/layout/staff_height.h"
#include "notation/pages/display_modes.h"
#include "notation/pages/free_objects.h"
#include "notation/pages/page_drawing.h"
#include "notation/pages/pagination.h"
#include "notation/pages/printing_support.h"
#include "platform/core/notation_hooks.h"
#include "platform/graphics/zoom.h"
#include "score/measure_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Searches for the scale that gives a wanted page count by laying the score out again and again.
// RecalculeEchellePourNombreDePage sets the free objects' pages aside and runs FindBestEchelle up
// to three times. Each trial writes a scale into the page setup, drops the layout and asks
// CreePageApercu for page 9999, whose negated result is the page count. The drawing goes through
// the caller's two function pointers; ImprimePartition has the type of the first.
short NumPageActuelle = 0;

short ImprimePartition(DialogPartition* document, MiseEnPage* m, long, short page, short pageMontree,
                       short pagesMontrees, long, const PrInfo* info)
{
    if (document == nullptr || document->partitionEditee == nullptr) return 0;
    PartitionHandle score = document->partitionEditee;
    // A stale layout is laid out again by the tables' recomputation; a score without one is
    // paginated here.
    UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    // m and info serve only here; if either is null, drawing goes ahead with no pagination.
    if (NbPagesTable(score) == 0 && m != nullptr && info != nullptr) MetsEnPageDocument(document, m, info);
    // The earlier value is put back, not false, so a call made while printing is already under way
    // does not end that state.
    bool avant = gImpressionEnCours;
    gImpressionEnCours = true;
    short r = TracePageDocument(document, page, 1.0f, pageMontree, pagesMontrees);
    gImpressionEnCours = avant;
    return r;
}

short CreePageApercu(DialogPartition* document, long valeur, const PrInfo* info, FonctionTracePage trace,
                     FonctionMiseEnPage miseEnPage, short page, long valeur2)
{
    if (trace == nullptr || miseEnPage == nullptr || info == nullptr) return page;
    MiseEnPage* m = miseEnPage(document, page);
    // The music is laid out and drawn on the page enlarged by the scale.
    PrInfo dessin = *info;
    // Only the copy's page changes, so the caller's info stays as it was. A scale of 0.5 turns a
    // width of 595 into 1190: a smaller scale leaves room for more music.
    GetRectScale(m, info, &dessin.page);
    NumPageActuelle = page;
    short r = 0;
    if (document != nullptr && document->partitionEditee != nullptr) {
        PartitionHandle score = document->partitionEditee;
        // Saved before the print settings replace them and put back by plain assignment after the
        // drawing. A return added in between would leave the score in print mode.
        int16_t zoom = (*score)->zoom;
        float echelle = (*score)->echelleEcran;
        int32_t mode = (*score)->modeEcran;
        int16_t resolution = (*score)->resolutionImpression;
        (*score)->resolutionImpression = dessin.resolution2;
        (*score)->zoom = 72;
        SetModeEcran(score, 2);
        short dpi = GetDpiDest();
        SetDpiDest(dessin.resolution2);
        // stub: the preview picture is recorded by the picture code; the page is drawn into the
        // current port meanwhile, and a page past the layout only counts
        r = trace(document, m, valeur, page, page, short(valeur2), 1, &dessin);
        SetDpiDest(dpi);
        (*score)->zoom = zoom;
        (*score)->echelleEcran = echelle;
        (*score)->modeEcran = mode;
        (*score)->resolutionImpression = resolution;
    } else {
        // Without a score there is no mode or zoom to switch, but the callback still runs and its
        // result is returned.
        r = trace(document, m, valeur, page, page, short(valeur2), 1, &dessin);
    }
    return r;
}

short FindBestEchelle(DialogPartition* document, bool hauteurs, MiseEnPage* m, long valeur, const PrInfo* info,
                      FonctionTracePage trace, FonctionMiseEnPage miseEnPage, short voulues, bool sansSauts)
{
    if (document == nullptr || document->partitionEditee == nullptr || m == nullptr) return 9999;
    PartitionHandle score = document->partitionEditee;
    if (sansSauts && (*score)->tabEltMesure != nullptr) {
        int32_t fin = std::min<int32_t>(m->derniereMesure, (*score)->nbEltMesure);
        // The setup's measures count from 1, the table from 0: measures 3 to 6 clear entries 2 to
        // 5. The cleared marks are not put back after the search.
        for (int32_t k = std::max(0, m->premiereMesure - 1); k < fin; k++) (*(*score)->tabEltMesure)[k].finSystemeAjuste = 0;
    }
    if (hauteurs) {
        for (int16_t k = 0; k < (*score)->nbPortees; k++) {
            PorteeHandle staff = (*score)->portees[k];
            if (staff != nullptr && (*staff)->visible != 0) AjusteHauteurPortee(staff, 0, true, true);
        }
        // The new heights make positions and layout stale, so both are recomputed before the first
        // trial.
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage);
        UpdateTabEltMesure(score, kTabEltPixels | kTabEltMiseEnPage);
    }
    FixeFormeCurseur(39);
    // The first trial is at 2.05. Each one halves the interval, so 3.9 falls below 0.00002 after
    // 18 layouts at most, unless a user break stops the loop sooner.
    double bas = 0.1, haut = 4.0, exacte = 0;
    short proche = 9999;
    double echelleProche = 0;
    do {
        // Without dropping the layout and marking the table stale, a trial could count the pages
        // of the previous scale.
        DisposeMiseEnPagePartition(score);
        SetTabEltMesureModifie(score, 7);
        double e = (bas + haut) / 2;
        m->echelle = float(e);
        short pages = short(-CreePageApercu(document, valeur, info, trace, miseEnPage, 9999, 9999));
        // Strict, so on equal distance the earlier trial stays: for 3 wanted, a count of 5 is not
        // replaced by a later 1.
        if (std::abs(pages - voulues) < std::abs(proche - voulues)) {
            proche = pages;
            echelleProche = e;
        }
        // A larger scale shrinks the layout rectangle and so tends to give more pages; too many
        // pages therefore lower the upper bound.
        if (pages > voulues)
            haut = e;
        else if (pages < voulues)
            bas = e;
        else if (e > exacte) {
            // A hit does not end the search: it becomes the lower bound, so the loop goes on
            // towards the largest scale that still gives the wanted count.
            exacte = e;
            bas = e;
        } else {
            haut -= 0.00001;
        }
    } while (haut - bas > 0.00002 && BreakUtilisateurSolfege() == 0);
    // An exact hit wins, then the scale of the nearest count, then the middle of the interval. It
    // is written after the last trial, with no new layout for it.
    m->echelle = float(exacte != 0 ? exacte : echelleProche != 0 ? echelleProche : (bas + haut) / 2);
    return proche;
}

void RecalculeEchellePourNombreDePage(DialogPartition* document, bool hauteurs, MiseEnPage* m, long valeur,
                                      const PrInfo* info, FonctionTracePage trace, FonctionMiseEnPage miseEnPage,
                                      short voulues)
{
    if (document == nullptr || document->partitionEditee == nullptr) return;
    PartitionHandle score = document->partitionEditee;
    // Objects on far pages would add pages to every trial.
    std::vector<int16_t> pages;
    // Pages are kept by index and put back by the same index at the end, so the trials must not
    // reorder the objects.
    for (int32_t k = 0; k < NbObjetsLibres(score); k++) {
        pages.push_back(GetObjetLibre(score, k)->page);
        GetObjetLibre(score, k)->page = 0;
    }
    short r = FindBestEchelle(document, hauteurs, m, valeur, info, trace, miseEnPage, voulues, false);
    if (r != voulues && r < 9999) {
        // The second search gives up the adjusted system ends. If it still misses, the third aims
        // at the count it reached: with 4 wanted and 5 obtained, it looks for the largest scale
        // giving 5.
        short r2 = FindBestEchelle(document, hauteurs, m, valeur, info, trace, miseEnPage, voulues, true);
        if (r2 != voulues && r2 < 9999) FindBestEchelle(document, hauteurs, m, valeur, info, trace, miseEnPage, r2, true);
    }
    for (int32_t k = 0; k < NbObjetsLibres(score) && k < int32_t(pages.size()); k++)
        GetObjetLibre(score, k)->page = pages[size_t(k)];
}
