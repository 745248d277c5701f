// The position bar and the playing cursor.
#pragma once

struct PlugInInstance;

void PlugInDrawBarrePosMusique(PlugInInstance* instance);
void PlugReTracePosMusique(PlugInInstance* instance);
void PlugEffacePosMusique(PlugInInstance* instance);
