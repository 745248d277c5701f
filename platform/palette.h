// The 256-colour palette through which drawing code names its colours by index.
#pragma once

#include "toolbox/mac_types.h"

// The colour of a palette index; index 0 is read as 1.
void CvtIndexEnRGB(short index, RGBColor* colour);
