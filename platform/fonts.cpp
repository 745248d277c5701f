// Fonts by name and the standard font.
#include "platform/fonts.h"

// stub: no font is known by name yet
void GetFNum(ConstStringPtr, short* familyID)
{
    if (familyID != nullptr) *familyID = 0;
}

// stub: no installed font and no replacement table yet: every name gets the default font 1
short GetClosestIDFontFromName(const char*, short* family, char* chosenName)
{
    if (family != nullptr) *family = 1;
    if (chosenName != nullptr) chosenName[0] = 0;
    return 2;
}

// stub: the Japanese interface's own font is not looked up yet
short GetStdFont(short) { return 3; }
