// The per-measure table of a score: one `EltMesure` per measure, the single source of the
// score's measures (time signatures, start times, widths and pixel positions, margins, scale,
// numbering). It is derived data: edits add stale bits (kTabElt...) and the next query
// recomputes what they ask for. Beside the working table the score keeps a base copy made by
// pagination and the page and print copies zoomed from it.
//
// Threads. The table is built and read on the main thread. Other threads (the audio task) read a
// published copy of the start times, durations and time signatures (`TableTempsMesures`), which
// the main thread builds aside after every recomputation of the start times and swaps in
// atomically; a replaced copy is freed only once no reader can still be inside it. The time
// conversions choose their source by thread, so the audio task never reads a table that is
// being rebuilt and never rebuilds one itself.
#pragma once

#include "score/records.h"

#include <cstdint>

// Adds the bits to the stale bits, unless the score is null or recomputation is locked (the bits
// are then dropped).
void SetTabEltMesureModifie(PartitionHandle score, uint16_t bits);
// Raise / lower the recomputation lock (lowering stops at 0). While it is raised, stale bits are
// not recorded and nothing is recomputed.
void DisableCalculTabElt(PartitionHandle score);
void EnableCalculTabElt(PartitionHandle score);
// Recomputes what the stale bits that are also in `bits` ask for.
void UpdateTabEltMesure(PartitionHandle score, uint16_t bits);
// The table of the current display mode, recomputed when missing; null when none can be had.
EltMesureHandle GetTabEltMesureEcran(PartitionHandle score);
// Appends count entries; 1, or 0 when count < 1 or memory fails (the table is then unchanged).
short AddEltTabEltMesureRuban(PartitionHandle score, short count);
// Start times of the entries first .. end-1 of a table.
void CalculePosTempsTabElt(PartitionHandle score, Handle miseEnPage, EltMesureHandle table, short first, short end);
// Start times, widths and pixel positions of the entries first .. end-1 at a resolution; a
// pixel limit that is not negative stops the layout past it.
void CalculePosTempsPixelTabElt(PartitionHandle score, Handle miseEnPage, EltMesureHandle table, short first,
                                short end, short resolution, int32_t limitePixels);
// Recomputes the score's measure count, from the table or from the contents.
short RecalculeNbMesures(PartitionHandle score, short depuisTable);
// Renumbers every measure.
void RecalculeNumeroMesures(PartitionHandle score);
// Sets the time signature of a measure and of the following measures that had the same one.
void FixeDivisionMesurePartition(PartitionHandle score, short mesure, const DivisionTemporelle* division,
                                 short affichee, short recompte, short vues);
void FixeEtatComptageMesurePartition(PartitionHandle score, short mesure, short etat);
void FixeEtatDecoupeNoteMesurePartition(PartitionHandle score, short mesure, short etat);
// Margins from screen distances.
void FixeMargeGaucheMesure(PartitionHandle score, short mesure, short pixels);
void FixeMargeDroiteMesure(PartitionHandle score, short mesure, short pixels);
// Sets the base scale without clamping; returns the measure.
short FixeEchelleMesureBrut(PartitionHandle score, short mesure, short echelle);
// Set (clamped to 20..8000) / get the base scale; no stale marking. A measure outside the table
// is ignored (get gives 1000).
void SetEchelleMesureOrig(PartitionHandle score, short mesure, short echelle);
short GetEchelleMesureOrig(PartitionHandle score, short mesure);
// The margins in points; 0 for a measure outside the table.
short CvtMesureEnMargeGaucheMesure(PartitionHandle score, short mesure);
short CvtMesureEnMargeDroiteMesure(PartitionHandle score, short mesure);
// The screen scale of an entry, in thousandths, at the destination resolution.
float CalculeEchelleEcranMesure(PartitionHandle score, const EltMesure* entree);
// Fills the default beat mask; min(numerator, 128), or 0 (mask word 0 cleared) without a beat.
short GetDefautMasqueAccroche(short numerateur, uint16_t* masque);
// The time signature of measure 0.
void GetDivisionMesurePartitionStd(PartitionHandle score, DivisionTemporelle* division);
// Frees the four tables and sets the entry count to 0.
void DisposeTabEltMesure(PartitionHandle score);
// Does nothing; 1.
short AdapteDivisionTemporelle(PartitionHandle score, short mesure, DivisionTemporelle* division, short option);

// 4/4 shown as 4/4, no added numerator, no symbol, both flags 1, beat mask 0x0007.
void InitDivisionTemporelleStd(DivisionTemporelle* division);

// --- The copy published for other threads ---

// One measure as the other threads see it.
struct TempsMesure {
    int32_t debut;     // start time
    int32_t duree;     // duration
    DivisionTemporelle division;
    uint8_t divisionAffichee;
};

struct TableTempsMesures {
    int32_t nbMesures;        // entries of `mesures`, at least 1
    int16_t nbRuptures;       // repeat and jump records of the score
    uint8_t aTableJouee;      // a played-measure table exists
    int32_t nbMesuresJouees;  // entries of `mesuresJouees`
    TempsMesure* mesures;     // inside this block
    int16_t* mesuresJouees;   // inside this block
    TableTempsMesures* suivante;  // the chain of replaced copies
};

// Builds the copy of the current start times and played order and publishes it. The main thread
// calls it after it changes them outside a recomputation of the table (the played-measure table
// code does after it replaces its table); the recomputation publishes by itself.
void PublieTableTempsPartition(PartitionHandle score);

// A reader's hold on the published copy: while it lives the copy stays valid. Any thread.
class LectureTableTemps {
public:
    explicit LectureTableTemps(PartitionHandle score);
    ~LectureTableTemps();
    LectureTableTemps(const LectureTableTemps&) = delete;
    LectureTableTemps& operator=(const LectureTableTemps&) = delete;
    const TableTempsMesures* table() const { return table_; }

private:
    Partition* partition_;
    const TableTempsMesures* table_;
};
