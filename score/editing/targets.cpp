// Rehearsal targets of a score.
#include "score/editing/targets.h"

#include "platform/core/memory.h"
#include "score/native/native_primitives.h"
#include "text/charsets/charsets.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kTagCibles = FourCC('c', 'i', 'b', 'l');
// An empty name, the measure, the hidden byte and 15 reserved bytes.
constexpr int64_t kTailleMinCibleFichier = 1 + 2 + 1 + 15;
}  // namespace

// The count has no field of its own and comes from the handle's size, so whoever resizes the
// handle changes the count. It is capped to fit a short.
short GetNbCibles(Handle cibles)
{
    if (cibles == nullptr) return 0;
    return short(std::min<int32_t>(GetTailleHandle(cibles) / int32_t(sizeof(Cible)), INT16_MAX));
}

Handle ReadCibles()
{
    int16_t nb = ReadShort();
    if (nb == 0 || IsErreurLectureNative()) return nullptr;
    if (nb < 0) {
        SignaleErreurLectureNative("targets: negative count");
        return nullptr;
    }
    // Checked before allocating, so a count the remaining input cannot hold does not reserve
    // memory for it.
    if (!CheckCompteLectureNative(nb, kTailleMinCibleFichier, "targets: count beyond the input")) return nullptr;
    Handle h = NewHandleMemClear(int32_t(sizeof(Cible)) * nb, kTagCibles);
    short garde = 0;
    for (int16_t k = 0; k < nb && !IsErreurLectureNative(); k++) {
        Cible c;
        std::memset(&c, 0, sizeof c);
        if (!ReadString(c.nom, sizeof c.nom)) {
            SignaleErreurLectureNative("targets: bad name length");
            break;
        }
        // Older names are Mac Roman; the UTF-8 form is cut on a character to fit the field.
        if (VersionSolfege < 2368) MacRomanToUTF(c.nom, sizeof c.nom);
        c.mesure = ReadShort();
        c.cachee = uint8_t(ReadOctet() != 0);
        ReadGap(15);
        // Kept targets are packed at the front, leaving no gap for a dropped one. If the
        // allocation failed, the records are still read, so that the file position moves past the
        // block.
        if (h != nullptr && c.mesure >= 0 && c.mesure < kMaxMesures) reinterpret_cast<Cible*>(*h)[garde++] = c;
    }
    if (h == nullptr) return nullptr;
    // An error in a later record discards the targets already read; a block whose targets were all
    // dropped gives null, like an empty one.
    if (IsErreurLectureNative() || garde == 0) {
        DisposeHandleMem(h);
        return nullptr;
    }
    // Needed for the count: GetNbCibles would otherwise include the zeroed records at the end as
    // nameless targets at measure 0.
    RetailleHandle(h, int32_t(sizeof(Cible)) * garde);
    return h;
}

void DisposeCibles(PartitionHandle score)
{
    if (score != nullptr) LibereHandle(&(*score)->cibles);
}

short CvtMesureEnCible(DialogPartition* document, short mesure)
{
    if (document == nullptr || document->partitionEditee == nullptr) return -1;
    Handle h = (*document->partitionEditee)->cibles;
    short nb = GetNbCibles(h);
    const Cible* c = nb > 0 ? reinterpret_cast<const Cible*>(*h) : nullptr;
    for (short k = 0; k < nb; k++)
        if (c[k].mesure == mesure) return k;
    return -1;
}
