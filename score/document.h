// The loaded document (`DialogPartition`): the fields the score model reads and writes. The
// plug-in host creates one for each load and extends the record with its own fields; the
// document readers fill it.
#pragma once

#include "score/records.h"
#include "toolbox/mac_types.h"

#include <cstdint>

struct DocumentNatif;  // score/native/native_document.h
struct EtatVues;       // score/views.cpp

struct DialogPartition {
    PartitionHandle partitionEditee;  // the current score, or null
    int16_t nbPartitions;
    int16_t indexPartitionEditee;     // index of the current score
    PartitionHandle* partitions;      // one entry per score (a block, tag 'T065'); null when none
    Handle miseEnPage;                // the page setup the per-measure table uses in page and print
    int32_t dernierIdUnique;          // the last unique identifier given to staves and views
    Handle vues;                      // the view records
    uint8_t bloqueRecalculLiaisons;   // set: the link staves are not recomputed
    int16_t origineH;                 // origin of the score area in the instance's area
    int16_t origineV;
    void* ascenseurVertical;          // the vertical scroll bar control, or null
    Rect aireAffichage;               // where the score is drawn
    uint8_t regleAffichee;            // the ruler is shown
    DocumentNatif* valeursFichier;    // the document values its native file carried, or null
    EtatVues* etatVues;               // the views' own record and indexes, or null until used
    int32_t posTickPause;             // the playing tick kept by a pause, 0 none
};
