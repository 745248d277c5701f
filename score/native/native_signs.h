// Sign records of the native score file and the effect records of notes that follow them (marks,
// grace notes, ornaments, links and hooks), with the older forms converted as they are read.
#pragma once

#include "score/effect_records.h"
#include "score/records.h"

#include <cstdint>

// Reads one sign; when it carries an effect record and a table is given, the record goes to a new
// slot of the table and the sign points at it. 1.
short ReadSignePortee(PorteeHandle staff, int32_t index, Signe* signe, Handle* table, int16_t* nb);
// Reads one sign into `signe`, its effect record (when one follows) into `effet`. 1.
short ReadSigne(PorteeHandle staff, int32_t index, Signe* signe, ParamEffet* effet);
// Reads an effect record into `effet` (set to the defaults first). 1.
short ReadParamEffet(PorteeHandle staff, ParamEffet* effet);
// Reads n marks; the new list (codes 0 and codes past the mark table are dropped), or null when
// no mark was kept or the list cannot be had.
Handle ReadMarks(int32_t n);
void ReadAccroche(Accroche* accroche);
