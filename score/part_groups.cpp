// Part groups.
#include "score/part_groups.h"

#include "platform/memory.h"

// stub: the groups' own blocks (names, styles) are not known yet; only the list is freed
void DisposePartGroups(PartitionHandle score)
{
    if (score != nullptr) LibereHandle(&(*score)->partGroups);
}
