// Inserting and deleting measures: the two measure-level edits of the per-measure table, which
// the measure count, numbering, repeat records and views follow, and the deletion of a range of
// measures from a whole score (signs, attached objects, repeats, chord grid, page setups, played
// order, marked measure).
#pragma once

#include "score/records.h"

// Content mask of DoDeleteMesures.
enum : uint32_t {
    kDeleteSignes = 0x001,       // signs (not on lyrics or digital-track staves) and curves
    kDeleteTextes = 0x002,
    kDeleteDiagrammes = 0x010,
    kDeleteGraphiques = 0x020,
    kDeleteDynamiques = 0x040,
    kDeleteFXs = 0x080,
    kDeleteRuptures = 0x200,
    kDeleteTonalites = 0x800,    // key and clef changes
    kDeleteTout = 0xAF3,
};

// Inserts count measures before `position` (at or past the end: appended). New entries keep the
// values of the entry that was at their place, with the break flags cleared, the margins and base
// scale of the entry before, and the signature when one is given. From an edit the measure count,
// numbering, repeat records and views follow. 1, or 0 when memory fails or the score would exceed
// kMaxMesures measures.
short InsereMesureChangeEchelleMesure(PartitionHandle score, short position, short nombre, short avecDivision,
                                      const DivisionTemporelle* division, short depuisEdition);
// The measures of the document being read that lie past the kMaxMesures a score holds, 0 when
// it held them all: a reader that stops at the limit sets how many it left out, and the tools and
// the plug-in say so after the read. Whoever starts a read sets 0 first. Main thread.
void FixeMesuresNonLues(int32_t nombre);
int32_t GetMesuresNonLues();
// Deletes count measures from `premiere`, always keeping one; from an edit the measure count,
// numbering, repeat records and views follow. The number of entries removed.
short DeleteMesureChangeEchelleMesure(PartitionHandle score, short premiere, short nombre, short depuisEdition);
// Deletes the measures m .. m+n-1 from the score: from the staves selected (avecSelection) and/or
// the others (avecNonSelection), the contents of the mask; with `reechelle` the per-measure
// table loses the range too.
void DoDeleteMesures(PartitionHandle score, short m, short n, short avecSelection, short avecNonSelection,
                     uint32_t masque, short reechelle);
// The measure range of a page setup (1-based; 9999 to the end) after deleting n measures from m
// (0-based) in a score of nbMesures measures.
void AjustePlageMesuresQuandDeleteMesures(short nbMesures, short m, short n, int16_t* premiere, int16_t* derniere);
