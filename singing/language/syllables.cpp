#include "singing/language/syllables.h"

#include "text/charsets/unicode.h"

const char* const CommandeVoixLangage[kNbCommandesLangage] = {
    "inc", "frnord", "frsud", "gb", "us", "latin", "espa", "ita", "fin", "jap", "de", "oc",
};

bool isLastCarSkip = true;

short UnicodeStrnCmp(const uint16_t* unicode, const char* texte, int32_t n)
{
    if (unicode == nullptr || texte == nullptr || n <= 0) return -1;
    for (int32_t i = 0; i < n; i++) {
        const uint16_t a = UnicodeCharMajuscule(unicode[i]);
        const uint16_t b = UnicodeCharMajuscule(uint8_t(texte[i]));
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
    return 0;
}

int32_t NbSyllabesChanson(Handle h)
{
    return h != nullptr ? int32_t(GetTailleHandle(h) / sizeof(SyllabeChanson)) : 0;
}

// stub: the syllable parser and the staff walks follow
short AjouteSyllabeChanson(PorteeHandle, int32_t, Handle, int32_t, int32_t, const char*, int32_t, const int16_t*,
                           const int16_t*, const uint8_t*, int32_t, int32_t, int32_t*)
{
    return 1;
}

Handle CvtPorteeParoleToSyllabes(DialogPartition* document, PorteeHandle staff, int32_t* nombre)
{
    isLastCarSkip = true;
    if (staff != nullptr && (*staff)->typePortee == kPorteeParole)
        return CvtPorteeParoleToSyllabesParlees(document, staff, nombre);
    return CvtPorteeParoleToSyllabesChantees(document, staff, nombre);
}

// stub: the sung-staff walk follows
Handle CvtPorteeParoleToSyllabesChantees(DialogPartition*, PorteeHandle, int32_t* nombre)
{
    if (nombre != nullptr) *nombre = 0;
    return nullptr;
}

// stub: the spoken-staff walk follows
Handle CvtPorteeParoleToSyllabesParlees(DialogPartition*, PorteeHandle, int32_t* nombre)
{
    if (nombre != nullptr) *nombre = 0;
    return nullptr;
}
