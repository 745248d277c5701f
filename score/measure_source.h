// The measures as the time conversions read them: the working per-measure table on the main
// thread, the published copy on the others. Shared by the table and the conversions.
#pragma once

#include "score/measure_table.h"
#include "score/records.h"
#include "score/conversions/time_conversions.h"

#include <cstdint>

struct SourceMesures {
    int32_t n = 0;                        // entries; 0 without a table
    const EltMesure* elts = nullptr;      // the working table (main thread)
    const TempsMesure* temps = nullptr;   // the published copy (other threads)

    int32_t Debut(int32_t i) const { return elts != nullptr ? int32_t(elts[i].tempsDebut) : temps[i].debut; }
    int32_t Duree(int32_t i) const { return elts != nullptr ? GetDureeMesureElt(&elts[i]) : temps[i].duree; }
};

// The working table of a score as a source (the entry count held to what the handle holds).
SourceMesures SourceTableTravail(PartitionHandle score);
// The measure (32-bit) that holds time t, by the rule of CvtTempsEnMesure; without entries the
// measures are whole notes.
int32_t MesureDeTemps(const SourceMesures& source, int32_t t);
