// The label settings of rehearsal targets.
#include "score/target_labels.h"

void InitLibelleCiblePartition(PartitionHandle score)
{
    if (score == nullptr) return;
    static const int16_t kDefauts[7] = {20, 24, 129, 1, 65, 1, -8};
    for (int i = 0; i < 7; i++) (*score)->libelleCible[i] = kDefauts[i];
}
