// Harmony elements into chord names, chord-line cells and chord diagrams.
#include "import/musicxml/musicxml_internal.h"

// stub: harmonies are read as events and not yet turned into chords
void XMLProcessHarmony(DialogPartition*, Handle, const XMLEvent*) {}
