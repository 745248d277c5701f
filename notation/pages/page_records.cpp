// Access to the page table, and the document's page state and page setups made on first use.
#include "notation/pages/page_records.h"

#include "notation/layout/page_setup.h"
#include "platform/core/memory.h"

#include <cstring>

namespace {
constexpr uint32_t kTagEtatPages = FourCC('p', 'g', 'e', 't');
constexpr uint32_t kTagDocumentNatif = FourCC('d', 'o', 'c', 'n');

template <typename T>
int32_t Nb(Handle h)
{
    // A null handle counts as zero records, and the integer division drops a trailing partial
    // record: 2.5 records' worth of bytes gives 2.
    return h != nullptr ? int32_t(GetTailleHandle(h) / sizeof(T)) : 0;
}
}  // namespace

bool AgranditTable(Handle* table, uint32_t taille, uint32_t tag)
{
    if (*table == nullptr) {
        *table = NewHandleMemClear(taille, tag);
        return *table != nullptr;
    }
    // Only the size changes here; a caller appending a record fills it itself, as AjoutePage does
    // with its memset.
    return RetailleHandle(*table, int32_t(taille)) != 0;
}

int32_t NbPagesTable(PartitionHandle score)
{
    return score != nullptr ? Nb<Page>((*score)->pages) : 0;
}

Page* GetPageTable(PartitionHandle score, int32_t index)
{
    if (index < 0 || index >= NbPagesTable(score)) return nullptr;
    // The pointer goes straight into the handle's block, so growing the table can leave it stale.
    // AjouteSysteme fetches its page again after growing a table for that reason.
    return reinterpret_cast<Page*>(*(*score)->pages) + index;
}

int32_t NbSystemes(const Page* page) { return page != nullptr ? Nb<Systeme>(page->systemes) : 0; }

Systeme* GetSysteme(const Page* page, int32_t index)
{
    if (index < 0 || index >= NbSystemes(page)) return nullptr;
    return reinterpret_cast<Systeme*>(*page->systemes) + index;
}

int32_t NbPorteesSysteme(const Systeme* systeme)
{
    return systeme != nullptr ? Nb<PorteeSysteme>(systeme->portees) : 0;
}

PorteeSysteme* GetPorteeSysteme(const Systeme* systeme, int32_t index)
{
    if (index < 0 || index >= NbPorteesSysteme(systeme)) return nullptr;
    return reinterpret_cast<PorteeSysteme*>(*systeme->portees) + index;
}

MiseEnPage* GetMisesEnPageDocument(DialogPartition* document)
{
    if (document == nullptr) return nullptr;
    if (document->valeursFichier == nullptr) {
        // A document of another reader: the native values with every default, so that the page
        // setups and titles exist for every document.
        auto* d = reinterpret_cast<DocumentNatif*>(NewPtrMemClear(sizeof(DocumentNatif), kTagDocumentNatif));
        if (d == nullptr) return nullptr;
        d->valeurHote = -1;
        d->indexVueCourante = -1;
        d->indexVueGardee = -1;
        d->configDigit.niveau = 64;  // the default playback volume
        // Attached before the defaults are set, because the next call receives only the document
        // and can reach the new record only through it.
        document->valeursFichier = d;
        FixeMiseEnPageStandardDocument(document);
    }
    return document->valeursFichier->misesEnPage;
}

MiseEnPage* GetMiseEnPageSorte(DialogPartition* document, uint32_t sorte)
{
    MiseEnPage* m = GetMisesEnPageDocument(document);
    if (m == nullptr) return nullptr;
    // The kind is searched for instead of used as an index, since the kinds skip 4: kind 5 is the
    // fifth setup, not the sixth.
    for (int k = 0; k < kNbMisesEnPage; k++)
        if (kSortesMiseEnPage[k] == sorte) return &m[k];
    return &m[0];
}

EtatPagesDocument* GetEtatPagesDocument(DialogPartition* document)
{
    if (document == nullptr) return nullptr;
    Handle h = document->miseEnPage;
    // A shorter handle is lengthened in place. The page setup comes first in the record, so its
    // offset does not change. The defaults below apply to a new handle only.
    if (h != nullptr && GetTailleHandle(h) < sizeof(EtatPagesDocument)) {
        if (!RetailleHandle(h, int32_t(sizeof(EtatPagesDocument)))) return nullptr;
    }
    if (h == nullptr) {
        h = NewHandleMemClear(sizeof(EtatPagesDocument), kTagEtatPages);
        if (h == nullptr) return nullptr;
        document->miseEnPage = h;
        auto* e = reinterpret_cast<EtatPagesDocument*>(*h);
        // Copied by value, so later edits to the document's setup do not show here until
        // MetsEnPageDocument stores the setup it runs with. This call may itself create the
        // document's native values.
        MiseEnPage* m = GetMiseEnPageSorte(document, 0);
        if (m != nullptr)
            e->miseEnPage = *m;
        else
            FixeMiseEnPageStandard(&e->miseEnPage, 0);
        // Must follow the copy above, whichever branch supplied the setup.
        e->echelleCourante = e->miseEnPage.echelle;
        e->pagesVerticales = 1;
        // Set explicitly because the cleared block would leave 0 here.
        e->vueGardee = -1;
        e->resolutionModePage = 72;
        e->facteurDefilement = 1.0f;
    }
    return reinterpret_cast<EtatPagesDocument*>(*h);
}
