// The display-mode tests as the score model uses them: through the layout layer when it is there,
// else from the score's own display-mode field.
#pragma once

#include "score/upcalls.h"

inline bool EstModePage(PartitionHandle score)
{
    if (score == nullptr) return false;
    if (gScoreUpcalls.isModePagePartition != nullptr) return gScoreUpcalls.isModePagePartition(score);
    return (*score)->modeEcran == 1;
}

inline bool EstModeImpression(PartitionHandle score)
{
    if (score == nullptr) return false;
    if (gScoreUpcalls.isModeImpressionPartition != nullptr) return gScoreUpcalls.isModeImpressionPartition(score);
    return (*score)->modeEcran == 2 || (*score)->modeEcran == 3;
}
