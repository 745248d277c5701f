// Scores: creation (alone or in a document), the empty score the importers start from, freeing
// part or all of a score, removing a score from its document, and the current score.
#pragma once

#include "score/document.h"
#include "score/records.h"

#include <cstdint>

// Groups of `DisposePartiePartition`, in the order of the work.
enum : uint32_t {
    kDisposePortees = 0x0200,
    kDisposeRuptures = 0x0001,
    kDisposeAccompagnements = 0x0002,
    kDisposeBarreAccompagnements = 0x0004,
    kDisposeGrilleAccord = 0x0010,
    kDisposeBanqueRythmes = 0x0020,
    kDisposeBarreRythmes = 0x0040,
    kDisposeTabEltMesure = 0x0400,
    kDisposeMiseEnPage = 0x1000,
    kDisposeMesuresJouees = 0x0100,   // with the engraver stops
    kDisposeTableauxMs = 0x4000,
    kDisposeObjetsLibres = 0x8000,
    kDisposeCollections = 0x10000,
    kDisposeInstruments = 0x0008,
    kDisposeTout = 0x1D77F,
};

// A new score; appended to the document and made its current score when there is one. Null when
// memory fails (nothing is left behind).
PartitionHandle NewPartition(DialogPartition* document);
// A new empty score with one instrument named "..."; null when memory fails.
PartitionHandle CreePartitionVide(DialogPartition* document);
// Frees the parts of the score that the mask selects; the score handle stays.
void DisposePartiePartition(PartitionHandle score, uint32_t masque);
// Frees everything and the handle. Null is ignored.
void DisposePartition(PartitionHandle score);
// Removes the score from the document, frees it and chooses the new current score.
void SupprimePartition(DialogPartition* document, PartitionHandle score);
// Makes the score at that index the current one.
void FixePartitionEdite(DialogPartition* document, short index);
