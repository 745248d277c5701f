// The four patterns the program draws with, and the calls that set them.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

extern Pattern PatWhite;   // all 0x00
extern Pattern PatLtGray;  // 88 22 88 22 ...
extern Pattern PatGray;    // AA 55 AA 55 ...
extern Pattern PatBlack;   // all 0xFF

void CarboniseBackPatWhite();  // background pattern white
void CarboniseSetPatLtGray();  // pen patterns
void CarboniseSetPatGray();
void CarboniseSetPatBlack();
Pattern* CarboniseGetPatBlack();
