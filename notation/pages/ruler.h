// The ruler above the ribbon: one raised cell per measure labelled with its number, and the icons
// of the measure's layout marks.
#pragma once

#include "score/document.h"

#include <cstdint>

extern uint8_t IsAfficheTaquetRegle;
void SetModeAfficheTaquetsRegle(uint8_t affiche);
// 19 when the document shows its ruler, else 0.
short CalculeHauteurRegle(DialogPartition* document);
DialogPartition* InvalideAireRegle(DialogPartition* document);
// The label of measure index m (0-based) whose displayed number is n.
void LibelleMesureRegle(short m, short n, char* texte, size_t taille);
// Draws the ruler over [t0, t1] in r; returns 19.
short AfficheRegle(DialogPartition* document, const Rect* r, short inutilise, int32_t t0, int32_t t1,
                   const Rect* clip, bool impression, bool marges);
