// Tagged items kept with a score or a staff, in the block form the score model stores and the
// native reader reads: for each item its tag, identifier and size (32 bits each, host order),
// then its bytes. The importer keeps the map from document measures to score bars in the score's
// block and each staff's part, staff and voice in the staff's block.
#pragma once

#include "platform/core/memory.h"

#include <cstdint>

// Sets item (tag, id) to the bytes, replacing an item of the same tag and identifier; the block
// is made when missing. 1, or 0 when memory fails (the block is then unchanged).
short SetItemCollection(Handle* collection, uint32_t tag, uint32_t id, const void* data, uint32_t size);
// Appends item (tag, id) without looking for one already there, for a caller that knows the block
// holds none (SetItemCollection's search made a run of new items cost the square of their count).
short AjouteItemCollection(Handle* collection, uint32_t tag, uint32_t id, const void* data, uint32_t size);
// True when the block holds an item of the tag, or is damaged.
bool ContientTagCollection(Handle collection, uint32_t tag);
// Copies at most `size` bytes of item (tag, id) into `data` (may be null); the item's own size,
// or -1 when the block has no such item or is damaged.
int32_t GetItemCollection(Handle collection, uint32_t tag, uint32_t id, void* data, uint32_t size);

// 32-bit values stored big-endian.
short SetItemCollectionLong(Handle* collection, uint32_t tag, uint32_t id, int32_t value);
// 1 and the value, or 0 when the item is missing or shorter than 4 bytes.
short GetItemCollectionLong(Handle collection, uint32_t tag, uint32_t id, int32_t* value);
