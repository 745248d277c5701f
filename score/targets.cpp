// Rehearsal targets of a score.
#include "score/targets.h"

#include "platform/memory.h"

void DisposeCibles(PartitionHandle score)
{
    if (score != nullptr) LibereHandle(&(*score)->cibles);
}
