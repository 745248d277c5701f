// The bracket around changes of signs: the double-buffer lock, taken at its outermost level.
#include "score/audio_access.h"

#include "platform/files/sample_streams.h"

namespace {
thread_local int tProfondeur = 0;
}  // namespace

void DebutModificationSignes()
{
    if (tProfondeur++ == 0) StartDblBuffCriticalSection();
}

void FinModificationSignes()
{
    if (tProfondeur <= 0) return;
    if (--tProfondeur == 0) EndDblBuffCriticalSection();
}

bool ModificationSignesEnCours() { return tProfondeur > 0; }
