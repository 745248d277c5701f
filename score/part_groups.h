// Part groups: the braces and brackets that join runs of staves.
#pragma once

#include "score/records.h"

void DisposePartGroups(PartitionHandle score);
