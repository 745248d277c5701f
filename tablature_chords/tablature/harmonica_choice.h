// The automatic choice of a harmonica tablature's holes: each chord on one action and neighbouring
// holes (runs of matching holes, or the best pair of adjacent runs), the actions tried from the
// plain draw up; then, when asked, each note moved near its neighbour. Positions fixed by hand are
// kept. Main thread.
#pragma once

#include "score/records.h"
#include "tablature_chords/tablature/harmonica_model.h"

void CalculeTablatureHarmonica(PorteeHandle staff);
// Moves a placed note near its neighbour's hole, in the neighbour's breath first; 1 when it moved.
short CalculeNoteOptimiseHarmonica(const TableNotesHarmonica& table, Signe* signe, const Signe* voisin);
