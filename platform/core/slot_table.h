// A table of numbered slots whose slots never move. The slots live in fixed-size chunks taken
// from the memory module and listed in a fixed directory; a chunk, once made, stays where it is
// until the table is given back whole. A thread may therefore look at a slot it owns while
// another thread grows the table: growing only fills a directory entry that was empty.
//
// The table knows nothing of which slots are in use; its owner keeps that in the slots and its
// own count. New chunks are zero-filled, so a slot never handed out reads as all zero.
#pragma once

#include "platform/core/memory.h"

#include <atomic>
#include <cstdint>

template <typename Slot, long ChunkSlots, long MaxChunks>
class StableSlotTable {
public:
    static constexpr long kMaxSlots = ChunkSlots * MaxChunks;

    explicit constexpr StableSlotTable(uint32_t tag) : tag_(tag) {}
    StableSlotTable(const StableSlotTable&) = delete;
    StableSlotTable& operator=(const StableSlotTable&) = delete;

    // Slot n when its chunk exists, else null. Callable from any thread.
    Slot* Find(long n) const
    {
        if (n < 0 || n >= kMaxSlots) return nullptr;
        Slot* chunk = chunks_[n / ChunkSlots].load(std::memory_order_acquire);
        return chunk != nullptr ? chunk + n % ChunkSlots : nullptr;
    }

    // Makes slots 0 .. count-1 exist. False when count is past the table's size or a chunk could
    // not be had (the slots that existed are untouched). Only one thread may grow the table.
    bool Reserve(long count)
    {
        if (count < 0 || count > kMaxSlots) return false;
        for (long c = 0; c * ChunkSlots < count; c++) {
            if (chunks_[c].load(std::memory_order_relaxed) != nullptr) continue;
            Slot* chunk = reinterpret_cast<Slot*>(NewPtrMemClear(uint32_t(sizeof(Slot) * ChunkSlots), tag_));
            if (chunk == nullptr) return false;
            chunks_[c].store(chunk, std::memory_order_release);
        }
        return true;
    }

    // Gives every chunk back. Nobody may hold or look at a slot any more.
    void Release()
    {
        for (std::atomic<Slot*>& entry : chunks_) DisposePtrMem(entry.exchange(nullptr));
    }

private:
    uint32_t tag_;
    std::atomic<Slot*> chunks_[MaxChunks] = {};
};
