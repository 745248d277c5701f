// The scroll bars of the document area.
#pragma once

#include <cstdint>

struct PlugInInstance;

void PlugInDrawAscenseurs(PlugInInstance* instance);
// Recomputes the bars' maxima (always with `force`, else only when the pages changed).
void PlugInitAscenseurs(PlugInInstance* instance, short force);
// The length of a scroll bar's track in scroll units (0 horizontal, 1 vertical).
int16_t GetTailleUtileAscenseur(PlugInInstance* instance, short vertical);
