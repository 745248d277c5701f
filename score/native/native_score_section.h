// One score section of the native score file: the score's own fields, its staves, repeats and
// jumps (the old record form converted), played order, accompaniments, instruments, chord grid,
// rhythms, the old key and time signature of early files, the per-measure table, the settings
// read by other subsystems, and the calls that finish the score; with the paste mode of an
// accompaniment and the score's collection of tagged items.
#pragma once

#include "score/document.h"
#include "score/native/native_score_records.h"
#include "score/records.h"

#include <cstdint>

// The view indexes the document reader keeps while the scores are read.
struct IndexVuesLecture {
    int16_t courante;  // the current view, -1 none
    int16_t gardee;    // the view kept aside
};

// Whether the instruments' reading reports its progress (only when no progress display was open
// when the read began).
void FixeProgressionLectureNative(short avecProgression);

// Reads one score section into the score just created; 1, or 0 when it fails (the score is
// finished either way). The format flag and the old measure length come from the document.
short ReadSectionPartition(DialogPartition* document, PartitionHandle score, short format, IndexVuesLecture* vues);

// The stored collection of tagged items as one block: for each item its tag, identifier and size
// (32 bits each, host order) and its bytes. Null when the count is 0 or a data block cannot be had
// (the items are still consumed).
Handle ReadCollection();
// The items a collection block holds.
int32_t GetNbItemsCollection(Handle collection);

// A repeat or jump record of files before 1856 (ten bytes), turned into its predefined record and
// merged with the records already at its measure; kinds 0 and above 12 are read and dropped.
void ReadAncienneRupture(PartitionHandle score);

// Frees the accompaniments of a score with their patterns.
void DisposeAccompagnementsNatifs(PartitionHandle score);
