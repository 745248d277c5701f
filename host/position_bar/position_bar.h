// The position bar and the playing cursor.
#pragma once

struct PlugInInstance;

void PlugInDrawBarrePosMusique(PlugInInstance* instance);
void PlugReTracePosMusique(PlugInInstance* instance);
void PlugEffacePosMusique(PlugInInstance* instance);
// The per-idle update of the playing cursor, the play icon and the position bar.
void PlugInGereMontreMusique(PlugInInstance* instance);
