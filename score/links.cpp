// Ties, slurs and hooks between notes.
#include "score/links.h"

// stub: the owners of the effect records are not renumbered yet
void CalculeIndexSignePerePartition(PartitionHandle) {}

// stub: the link blocks of the effect records are not read yet
int32_t GetLiaisonSourceNote(PorteeHandle, int32_t, PorteeHandle* autre, short)
{
    if (autre != nullptr) *autre = nullptr;
    return 0;
}

// stub: the link blocks of the effect records are not read yet
int32_t GetLiaisonDestNote(PorteeHandle, int32_t, PorteeHandle* autre, short)
{
    if (autre != nullptr) *autre = nullptr;
    return 0;
}
