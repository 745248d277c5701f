// The played-measure table: the written measures in playing order, computed from the repeat and
// jump records (score/repeats/repeats.h) or set from a list a user typed or a file gave.
//
// Threads. The table is computed and replaced on the main thread only. It is built aside in a new
// block, then swapped into the score and published with `PublieTableTempsPartition`; the audio
// task reads the published copy (`LectureTableTemps`), so it never sees a table being rebuilt.
#pragma once

#include "score/records.h"

#include <cstdint>

struct Rupture;
struct ExtendedTE;

constexpr int32_t kMaxEntreesJouees = 10000;  // the table never grows past its first capacity at or above this
constexpr int kMaxMarches = 21;               // walks of one computation
constexpr int32_t kMaxTexteListeMesures = 4096;  // a longer user list is refused

// The flags of a walk that performing an action may raise.
struct DrapeauxMarche {
    bool saute = false;   // jumped
    bool fini = false;    // done
    bool alCoda = false;
    bool alFine = false;
};

// The written measure played at index k: entry k of the table; -1 when a table exists and k is at
// or past its count; k when there is no table; -1 for a null score. Any thread: other threads read
// the published copy.
short CalculeIndexMesureSelonRupture(PartitionHandle score, int32_t k);
// The entry point after any change of the records: sorts them, recomputes the table unless it was
// set from a list, and the karaoke line counts; 1.
short RemetRupturesEnForme(PartitionHandle score, short flag);
// Computes the table from the records.
void CalculeTabCvtMesure(PartitionHandle score);
// Performs the action of a fired record inside a computation; the measure to go on at, or -1.
short TraiteActionRupture(PartitionHandle score, const Rupture* record, short depart, DrapeauxMarche* drapeaux);
// How many times the written measure is played: 1 without a table.
short CvtPosMesureEnNbPassages(PartitionHandle score, short mesure);
// The played duration in time units, minus 1; -1 for an empty table.
int32_t DureeTotaleMusique(PartitionHandle score);
// Sets the table from a list of 1-based measures and ranges ("1-4,2,7-9"); 1 when taken, 0 when an
// item was refused (the old table stays; the item is selected in the text edit when one is given,
// and the system beeps). Refused: a measure outside the score, a range that runs backwards ("5-2"),
// anything after the numbers, a text longer than kMaxTexteListeMesures, a list of more than
// kMaxEntreesJouees entries.
short CvtStringToTabMesures(PartitionHandle score, const char* texte, int32_t longueur, ExtendedTE** textEdit);
// The written measures of a list of displayed measure numbers minus 1 (tag 'cvjp'); null when
// memory fails or the list is null.
Handle ConvertTabMesureLogiqueEnPhysique(PartitionHandle score, Handle liste);
// Follows a deletion of measures in a table set from a list.
void AjusteTabMesuresJoueesQuandDeleteMesures(DialogPartition* document, short premiere, short nombre);
// Recomputes the karaoke display-line count of the sung staves from the passes of each measure.
void RemetsPorteesEnFormeQuandRuptureChange(PartitionHandle score);
