// Views of a document.
#include "score/views.h"

namespace {
short gVuesEnModeRuban = 0;  // main thread only
}

short EnableVuesEnModeRuban()
{
    short avant = gVuesEnModeRuban;
    gVuesEnModeRuban = 1;
    return avant;
}

void DisableVuesEnModeRuban() { gVuesEnModeRuban = 0; }

// stub: views keep no per-measure table yet
void InsereMesuresVues(PartitionHandle, short, short, short, const DivisionTemporelle*) {}

// stub: views keep no per-measure table yet
void FixeDivisionMesureVue(PartitionHandle, short, const DivisionTemporelle*, short, short) {}
