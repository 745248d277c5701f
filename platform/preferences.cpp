// Preference defaults.
#include "platform/preferences.h"

#include <cstring>

PrefStruct pref;

// stub: only the digital output fields get their defaults until the whole record is built
void FixePrefStd()
{
    std::memset(&pref, 0, sizeof pref);
    pref.tailleBlocFichierTemp = 1048576;
    pref.autoriseMemoireTemp = 1;
}
