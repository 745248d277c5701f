// Tagged blocks and emulated handles over the browser's allocator.
#include "platform/core/memory.h"

#include "platform/core/errors.h"
#include "platform/files/preferences.h"
#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
// Tags of this module's own blocks.
constexpr uint32_t kTagResize = FourCC('h', 'h', 'h', 'h');
constexpr uint32_t kTagDupPtr = FourCC('D', 'U', 'P', 'P');
constexpr uint32_t kTagDupHandle = FourCC('n', 'o', 'n', 'e');
constexpr uint32_t kTagResource = FourCC('r', 'e', 's', 's');

std::atomic<void* (*)(uint32_t)> gBrowserAlloc{nullptr};
std::atomic<void (*)(void*)> gBrowserFree{nullptr};
// -1 means no failure is planned, 0 that every request is refused, and a positive value how many
// more are let through.
std::atomic<long> gAllocationsBeforeFailure{-1};
std::atomic<long> gLiveBlocks{0};

// Takes one failure-injection credit; false when this allocation must fail.
bool AllocationAllowed()
{
    long left = gAllocationsBeforeFailure.load();
    while (left >= 0) {
        if (left == 0) return false;
        // On failure the exchange reloads left, so the loop judges the fresh value. Starting from
        // 2, two requests pass (2 to 1, 1 to 0) and the third is refused with the count left at 0.
        if (gAllocationsBeforeFailure.compare_exchange_weak(left, left - 1)) return true;
    }
    return true;
}

HandleRecord* Record(Handle h) { return reinterpret_cast<HandleRecord*>(h); }

// Blocks from this size on grow by half again when they must grow: tables grown a record at a
// time (a layout's pages, a list's entries) would otherwise copy themselves whole at every record,
// and a layout of thousands of pages spent its time copying its page table.
constexpr uint32_t kGrowthFrom = 4096;

// Gives the handle `newSize` bytes keeping the first bytes: within its block when it grows into
// room the block has, otherwise in a new block; the handle is unchanged when no block can be had.
bool Resize(Handle h, uint32_t newSize)
{
    HandleRecord* r = Record(h);
    if (newSize == 0) {
        DisposePtrMem(r->data);
        r->data = nullptr;
        r->size = 0;
        r->capacity = 0;
        return true;
    }
    // Only real growth is served in place; a shrink to a nonzero size or an equal size goes on to
    // a new block of exactly newSize.
    if (newSize > r->size && newSize <= r->capacity) {
        r->size = newSize;
        return true;
    }
    uint32_t capacity = newSize;
    // Growing to 4096 takes 4096 + 2048 = 6144 bytes, so a later growth to 5000 needs no copy. The
    // min keeps the sum from passing UINT32_MAX.
    if (newSize > r->size && newSize >= kGrowthFrom) capacity = newSize + std::min(newSize / 2, UINT32_MAX - newSize);
    Ptr block = NewPtrMem(capacity, kTagResize);
    // When the roomier block is refused, the exact size may still fit.
    if (block == nullptr && capacity > newSize) block = NewPtrMem(capacity = newSize, kTagResize);
    if (block == nullptr) return false;
    uint32_t kept = r->size < newSize ? r->size : newSize;
    if (kept > 0) std::memcpy(block, r->data, kept);
    // The old block goes only after the copy, so a refused allocation above leaves the handle
    // whole. For a handle that was empty the pointer is null, which NPN_MemFree ignores.
    DisposePtrMem(r->data);
    r->data = block;
    r->size = newSize;
    r->capacity = capacity;
    return true;
}

Handle CopyResource(SysHandle resource)
{
    if (resource == nullptr) return nullptr;
    Size size = GetHandleSize(resource);
    Handle copy = nullptr;
    if (size >= 0 && size <= Size(UINT32_MAX)) {
        copy = NewHandleMem(uint32_t(size), kTagResource);
        if (copy != nullptr && size > 0) std::memcpy(*copy, *resource, size_t(size));
    }
    // Released whether or not the copy was made, so the caller owns just the returned handle and
    // must not use the resource again.
    ReleaseResource(resource);
    return copy;
}
}  // namespace

void* NPN_MemAlloc(uint32_t size, uint32_t /*tag*/)
{
    // A planned refusal comes before the allocator is asked and leaves the live count alone.
    if (!AllocationAllowed()) return nullptr;
    void* (*browserAlloc)(uint32_t) = gBrowserAlloc.load();
    void* block = browserAlloc != nullptr ? browserAlloc(size) : std::malloc(size);
    if (block != nullptr) gLiveBlocks.fetch_add(1);
    return block;
}

void NPN_MemFree(void* pointer)
{
    if (pointer == nullptr) return;
    gLiveBlocks.fetch_sub(1);
    void (*browserFree)(void*) = gBrowserFree.load();
    if (browserFree != nullptr)
        browserFree(pointer);
    else
        std::free(pointer);
}

// A block is freed by whatever function is installed at that moment, so the pair must be installed
// while no block from the other allocator is live. A null pointer puts that end back on the C
// heap.
void FixeAllocateurNavigateur(void* (*memAlloc)(uint32_t), void (*memFree)(void*))
{
    gBrowserAlloc.store(memAlloc);
    gBrowserFree.store(memFree);
}

void FailAllocationsAfter(long blocks) { gAllocationsBeforeFailure.store(blocks < 0 ? -1 : blocks); }

void StopAllocationFailure() { gAllocationsBeforeFailure.store(-1); }

long LiveBlockCount() { return gLiveBlocks.load(); }

Ptr NewPtrMem(uint32_t size, uint32_t tag)
{
    // Null for size 0 comes without a message, so null alone does not mean that memory ran out.
    if (size == 0) return nullptr;
    Ptr block = static_cast<Ptr>(NPN_MemAlloc(size, tag));
    if (block == nullptr)
        Collapse("no memory (%ld) ''%c%c%c%c'", long(size), char(tag >> 24), char(tag >> 16),
                 char(tag >> 8), char(tag));
    return block;
}

Ptr NewPtrMemClear(uint32_t size, uint32_t tag)
{
    Ptr block = NewPtrMem(size, tag);
    if (block != nullptr) std::memset(block, 0, size);
    return block;
}

Ptr DupPtr(const void* source, uint32_t size)
{
    if (source == nullptr) return nullptr;
    Ptr copy = NewPtrMem(size, kTagDupPtr);
    if (copy != nullptr) std::memcpy(copy, source, size);
    return copy;
}

void DisposePtrMem(void* pointer) { NPN_MemFree(pointer); }

void LiberePtr(Ptr* pointer)
{
    if (pointer == nullptr || *pointer == nullptr) return;
    DisposePtrMem(*pointer);
    *pointer = nullptr;
}

// Takes both blocks or neither: the record is given back when its content cannot be had. Size 0
// gives a valid handle whose content pointer is null.
Handle NewHandleMem(uint32_t size, uint32_t tag)
{
    auto* record = reinterpret_cast<HandleRecord*>(NewPtrMem(sizeof(HandleRecord), tag));
    if (record == nullptr) return nullptr;
    record->data = nullptr;
    record->size = 0;
    record->capacity = 0;
    if (size > 0) {
        record->data = NewPtrMem(size, tag);
        if (record->data == nullptr) {
            DisposePtrMem(record);
            return nullptr;
        }
        record->size = size;
        record->capacity = size;
    }
    return reinterpret_cast<Handle>(record);
}

Handle NewHandleMemClear(uint32_t size, uint32_t tag)
{
    Handle h = NewHandleMem(size, tag);
    if (h != nullptr && size > 0) std::memset(*h, 0, size);
    return h;
}

Handle DupHandle(Handle h)
{
    if (h == nullptr) return nullptr;
    // The copy is sized to the content, without the source's spare capacity.
    Handle copy = NewHandleMem(Record(h)->size, kTagDupHandle);
    if (copy != nullptr && Record(h)->size > 0) std::memcpy(*copy, *h, Record(h)->size);
    return copy;
}

uint32_t GetTailleHandle(Handle h) { return h != nullptr ? Record(h)->size : 0; }

short RetailleHandle(Handle h, int32_t newSize)
{
    // A negative size is a caller's fault; it leaves the handle as it is.
    if (h == nullptr || newSize < 0) return 0;
    // Emptying succeeds and still returns 0, so a caller cannot take 0 for failure without looking
    // at the size it asked for.
    if (newSize == 0) {
        Resize(h, 0);
        return 0;
    }
    return Resize(h, uint32_t(newSize)) ? 1 : 0;
}

OSErr PtrAndHandMem(const void* source, Handle h, uint32_t count)
{
    if (h == nullptr) return memFullErr;
    uint32_t old = Record(h)->size;
    // Written as a subtraction because old + count could wrap: with old at 10, the largest count
    // accepted is UINT32_MAX - 10.
    if (count > UINT32_MAX - old) return memFullErr;
    uint32_t total = old + count;
    if (total == 0) return memFullErr;
    if (!Resize(h, total)) return memFullErr;
    // *h is read after Resize, which may have replaced the block; old is where the former content
    // ends.
    if (count > 0) std::memcpy(*h + old, source, count);
    return noErr;
}

OSErr HandAndHandMem(Handle source, Handle target)
{
    if (source == nullptr) return memFullErr;
    return PtrAndHandMem(*source, target, Record(source)->size);
}

OSErr CopyHandleMem(Handle source, Handle target)
{
    if (target == nullptr) return -1;
    // An empty source empties the target and also returns -1, whereas the refusal below returns -1
    // with the target's content kept.
    if (source == nullptr || Record(source)->size == 0) {
        Resize(target, 0);
        return -1;
    }
    if (!Resize(target, Record(source)->size)) return -1;
    std::memcpy(*target, *source, Record(source)->size);
    return noErr;
}

void DisposeHandleMem(Handle h)
{
    if (h == nullptr) return;
    // The content goes first, since the record holds the pointer to it.
    DisposePtrMem(Record(h)->data);
    DisposePtrMem(Record(h));
}

void ReleaseResourceMem(Handle h) { DisposeHandleMem(h); }

void LibereHandle(Handle* h)
{
    if (h == nullptr || *h == nullptr) return;
    DisposeHandleMem(*h);
    *h = nullptr;
}

long TempMemAvail()
{
    if (!pref.autoriseMemoireTemp) return 0;
    return long(TempMaxMem(nullptr));
}

SysHandle TempMemNewHandle(long size)
{
    OSErr err = noErr;
    SysHandle h = TempNewHandle(size, &err);
    return err == noErr ? h : nullptr;
}

short TempMemSetHandleSize(SysHandle h, long size)
{
    SetHandleSize(h, size);
    // Both the error and the resulting size are checked, so 1 means h now has exactly the size
    // asked.
    return MemError() == noErr && GetHandleSize(h) == size ? 1 : 0;
}

void TempMemDisposeHandle(SysHandle h) { DisposeHandle(h); }

Handle Get1IndResourceMem(ResType type, short index) { return CopyResource(Get1IndResource(type, index)); }

Handle Get1ResourceMem(ResType type, short id) { return CopyResource(Get1Resource(type, id)); }

Handle GetResourceMem(ResType type, short id) { return CopyResource(GetResource(type, id)); }

short LockHandle(Handle) { return 0; }
void UnLockHandle(Handle) {}
// Only reads the handle's state and locks nothing, so UnLockHandleSys can ignore the value.
signed char LockHandleSys(SysHandle h) { return HGetState(h); }
void UnLockHandleSys(SysHandle, signed char) {}
short LockMemory(void*, unsigned long) { return 0; }
short UnlockMemory(void*, unsigned long) { return 0; }
short CheckPtr(void*) { return 1; }
short GetMemError() { return 0; }
short CheckMemError() { return 0; }
void DetachResourceMem(Handle) {}
