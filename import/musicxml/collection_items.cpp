#include "import/musicxml/collection_items.h"

#include "toolbox/mac_types.h"

#include <cstring>

namespace {

constexpr uint32_t kTagCollection = FourCC('c', 'o', 'l', 'l');
constexpr uint32_t kTailleEntete = 12;

// The offset of the item's header, or -1. A size that runs past the block ends the walk.
long Cherche(Handle collection, uint32_t tag, uint32_t id)
{
    if (collection == nullptr || *collection == nullptr) return -1;
    uint32_t taille = GetTailleHandle(collection);
    uint32_t position = 0;
    while (position + kTailleEntete <= taille) {
        uint32_t tete[3];
        std::memcpy(tete, *collection + position, sizeof tete);
        if (tete[2] > taille - position - kTailleEntete) return -1;
        if (tete[0] == tag && tete[1] == id) return long(position);
        position += kTailleEntete + tete[2];
    }
    return -1;
}

}  // namespace

short SetItemCollection(Handle* collection, uint32_t tag, uint32_t id, const void* data, uint32_t size)
{
    if (collection == nullptr || (size > 0 && data == nullptr)) return 0;
    if (*collection == nullptr) {
        *collection = NewHandleMem(0, kTagCollection);
        if (*collection == nullptr) return 0;
    }
    Handle h = *collection;
    long position = Cherche(h, tag, id);
    if (position >= 0) {
        uint32_t tete[3];
        std::memcpy(tete, *h + position, sizeof tete);
        if (tete[2] == size) {
            if (size > 0) std::memcpy(*h + position + kTailleEntete, data, size);
            return 1;
        }
        // A new size: the old item goes, the new one is appended.
        uint32_t total = GetTailleHandle(h);
        uint32_t fin = uint32_t(position) + kTailleEntete + tete[2];
        std::memmove(*h + position, *h + fin, total - fin);
        if (!RetailleHandle(h, int32_t(total - (fin - uint32_t(position))))) return 0;
    }
    return AjouteItemCollection(collection, tag, id, data, size);
}

short AjouteItemCollection(Handle* collection, uint32_t tag, uint32_t id, const void* data, uint32_t size)
{
    if (collection == nullptr || (size > 0 && data == nullptr)) return 0;
    if (*collection == nullptr) {
        *collection = NewHandleMem(0, kTagCollection);
        if (*collection == nullptr) return 0;
    }
    Handle h = *collection;
    uint32_t tete[3] = {tag, id, size};
    uint32_t avant = GetTailleHandle(h);
    if (avant > uint32_t(INT32_MAX) - kTailleEntete - size) return 0;
    if (!RetailleHandle(h, int32_t(avant + kTailleEntete + size))) return 0;
    std::memcpy(*h + avant, tete, sizeof tete);
    if (size > 0) std::memcpy(*h + avant + kTailleEntete, data, size);
    return 1;
}

bool ContientTagCollection(Handle collection, uint32_t tag)
{
    if (collection == nullptr || *collection == nullptr) return false;
    uint32_t taille = GetTailleHandle(collection);
    uint32_t position = 0;
    while (position + kTailleEntete <= taille) {
        uint32_t tete[3];
        std::memcpy(tete, *collection + position, sizeof tete);
        // A damaged block may hide items past the damage: it is taken to hold the tag.
        if (tete[2] > taille - position - kTailleEntete) return true;
        if (tete[0] == tag) return true;
        position += kTailleEntete + tete[2];
    }
    return false;
}

int32_t GetItemCollection(Handle collection, uint32_t tag, uint32_t id, void* data, uint32_t size)
{
    long position = Cherche(collection, tag, id);
    if (position < 0) return -1;
    uint32_t tete[3];
    std::memcpy(tete, *collection + position, sizeof tete);
    uint32_t n = tete[2] < size ? tete[2] : size;
    if (data != nullptr && n > 0) std::memcpy(data, *collection + position + kTailleEntete, n);
    return int32_t(tete[2]);
}

short SetItemCollectionLong(Handle* collection, uint32_t tag, uint32_t id, int32_t value)
{
    uint32_t v = uint32_t(value);
    uint8_t octets[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return SetItemCollection(collection, tag, id, octets, 4);
}

short GetItemCollectionLong(Handle collection, uint32_t tag, uint32_t id, int32_t* value)
{
    uint8_t o[4];
    if (GetItemCollection(collection, tag, id, o, 4) < 4) return 0;
    if (value != nullptr) *value = int32_t(uint32_t(o[0]) << 24 | uint32_t(o[1]) << 16 | uint32_t(o[2]) << 8 | o[3]);
    return 1;
}
