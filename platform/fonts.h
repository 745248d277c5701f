// Fonts: family numbers by name, the closest installed font for a name, and the standard font.
#pragma once

#include "toolbox/mac_types.h"

// The family number of a font named by a length-prefixed string, 0 when no such font is known.
void GetFNum(ConstStringPtr name, short* familyID);
// The family for a font name: 0 when the font is installed, 1 when a replacement listed for it
// was taken, 2 when the default font was. `chosenName`, when given, receives the replacement.
short GetClosestIDFontFromName(const char* name, short* family, char* chosenName);
// The standard interface font (some callers pass 0, which means nothing).
short GetStdFont(short unused = 0);
