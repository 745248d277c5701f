// Views of a document, and the switch that shows them on the ribbon.
#pragma once

#include "score/records.h"

// Sets the program-wide switch that shows views on the ribbon; returns the previous state.
short EnableVuesEnModeRuban();
void DisableVuesEnModeRuban();
// Follows an insertion of measures, and a time-signature change, in every view's table.
void InsereMesuresVues(PartitionHandle score, short position, short nombre, short avecDivision,
                       const DivisionTemporelle* division);
void FixeDivisionMesureVue(PartitionHandle score, short mesure, const DivisionTemporelle* division, short affichee,
                           short recompte);
