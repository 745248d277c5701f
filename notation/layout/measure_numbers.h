// Measure numbers above a staff: every n-th measure from a first numbered one, or at system starts
// only, with an offset, a prefix character, digits or letters, an optional box.
#pragma once

#include "score/records.h"

#include <cstddef>
#include <string>

// Stores the number line (screen pixels, negative as 0) in points.
void SetLigneNumMesure(PorteeHandle staff, short y);
// n in bijective base 26 ("A" .. "Z", "AA" ...).
std::string LettresNumero(int32_t n);
// The label of measure index `mesure` on the staff; false when none is shown there. An interval
// below 1 is stored as 1.
bool LibelleNumeroMesure(PorteeHandle staff, short mesure, char* texte, size_t taille);
// Draws the label of a measure starting at x.
void AfficheNumeroMesure(PorteeHandle staff, short x, short mesure);
