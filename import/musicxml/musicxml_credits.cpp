// Credits and words into texts, text styles and colours, and the instruments of the parts.
#include "import/musicxml/musicxml_internal.h"

#include "platform/core/string_utils.h"

#include <cstdio>
#include <cstring>

namespace {

// The identifiers of the instruments met, in order: an instrument's identifier is its rank.
constexpr int kMaxInstruments = 256;
constexpr int kTailleId = 64;
char ids[kMaxInstruments][kTailleId];
int nbIds = 0;

int32_t Enregistre(const char* id)
{
    for (int k = 0; k < nbIds; k++)
        if (std::strncmp(ids[k], id, kTailleId - 1) == 0) return k;
    if (nbIds >= kMaxInstruments) return kMaxInstruments - 1;
    strnzcpy(ids[nbIds], id, kTailleId);
    return nbIds++;
}

}  // namespace

// stub: the instrument's sound (MIDI program, volume, pan, drum key) is not read yet; only its
// identifier is registered so that staves are made per instrument
int32_t XMLCreeInstrument(DialogPartition*, const XMLElement* scoreInstrument, short, int32_t rang)
{
    if (scoreInstrument == nullptr) {
        char nom[32];
        std::snprintf(nom, sizeof nom, "default %ld", long(rang));
        return Enregistre(nom);
    }
    const char* id = XMLGetAttributeValue(scoreInstrument, "id");
    return Enregistre(id != nullptr ? id : "");
}

int32_t XMLGetInstrumentIdFromStr(const char* id)
{
    if (id == nullptr) return -1;
    for (int k = 0; k < nbIds; k++)
        if (std::strncmp(ids[k], id, kTailleId - 1) == 0) return k;
    return -1;
}

void XMLDisposeInstrumentReg() { nbIds = 0; }

// stub: credits are not read yet
void XMLProcessCredits(DialogPartition*, XMLDocument*) {}
// stub: no free objects to turn into document texts yet
void XMLConvertFreeObjectsToDocumentInfo(DialogPartition*) {}
// stub: direction words are not made into staff texts yet
void XMLProcessWord(const XMLElement*, PorteeHandle, int32_t, int32_t, short) {}
