// System handles as master-pointer records over the C heap.
#include "toolbox/memory_manager.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
// The master pointer comes first, so that a `SysHandle` dereferences to the content.
struct SysRecord {
    char* data;
    Size size;
    bool temporary;
    signed char state;
};

thread_local OSErr tMemError = noErr;
std::atomic<Size> gTempLimit{Size(512) * 1024 * 1024};
std::atomic<Size> gTempInUse{0};

SysRecord* Record(SysHandle h) { return reinterpret_cast<SysRecord*>(h); }

SysHandle Make(Size size, bool clear, bool temporary)
{
    if (size < 0) {
        tMemError = paramErr;
        return nullptr;
    }
    if (temporary) {
        Size used = gTempInUse.fetch_add(size);
        if (used + size > gTempLimit.load()) {
            gTempInUse.fetch_sub(size);
            tMemError = memFullErr;
            return nullptr;
        }
    }
    auto* record = static_cast<SysRecord*>(std::calloc(1, sizeof(SysRecord)));
    char* data = nullptr;
    if (record != nullptr && size > 0) {
        data = static_cast<char*>(clear ? std::calloc(1, size_t(size)) : std::malloc(size_t(size)));
        if (data == nullptr) {
            std::free(record);
            record = nullptr;
        }
    }
    if (record == nullptr) {
        if (temporary) gTempInUse.fetch_sub(size);
        tMemError = memFullErr;
        return nullptr;
    }
    record->data = data;
    record->size = size;
    record->temporary = temporary;
    tMemError = noErr;
    return reinterpret_cast<SysHandle>(record);
}
}  // namespace

SysHandle NewHandle(Size size) { return Make(size, false, false); }

SysHandle NewHandleClear(Size size) { return Make(size, true, false); }

void DisposeHandle(SysHandle h)
{
    if (h == nullptr) {
        tMemError = nilHandleErr;
        return;
    }
    SysRecord* r = Record(h);
    if (r->temporary) gTempInUse.fetch_sub(r->size);
    std::free(r->data);
    std::free(r);
    tMemError = noErr;
}

Size GetHandleSize(SysHandle h)
{
    if (h == nullptr) {
        tMemError = nilHandleErr;
        return 0;
    }
    tMemError = noErr;
    return Record(h)->size;
}

void SetHandleSize(SysHandle h, Size newSize)
{
    if (h == nullptr) {
        tMemError = nilHandleErr;
        return;
    }
    if (newSize < 0) {
        tMemError = paramErr;
        return;
    }
    SysRecord* r = Record(h);
    Size growth = newSize - r->size;
    if (r->temporary && growth > 0) {
        Size used = gTempInUse.fetch_add(growth);
        if (used + growth > gTempLimit.load()) {
            gTempInUse.fetch_sub(growth);
            tMemError = memFullErr;
            return;
        }
    }
    if (newSize == 0) {
        std::free(r->data);
        r->data = nullptr;
    } else {
        char* data = static_cast<char*>(std::realloc(r->data, size_t(newSize)));
        if (data == nullptr) {
            if (r->temporary && growth > 0) gTempInUse.fetch_sub(growth);
            tMemError = memFullErr;
            return;
        }
        r->data = data;
    }
    if (r->temporary && growth < 0) gTempInUse.fetch_add(growth);
    r->size = newSize;
    tMemError = noErr;
}

signed char HGetState(SysHandle h)
{
    tMemError = h != nullptr ? noErr : nilHandleErr;
    return h != nullptr ? Record(h)->state : 0;
}

void HSetState(SysHandle h, signed char state)
{
    tMemError = h != nullptr ? noErr : nilHandleErr;
    if (h != nullptr) Record(h)->state = state;
}

OSErr PtrAndHand(const void* source, SysHandle h, Size size)
{
    if (h == nullptr) return tMemError = nilHandleErr;
    Size old = Record(h)->size;
    SetHandleSize(h, old + size);
    if (tMemError != noErr) return tMemError;
    if (size > 0) std::memcpy(Record(h)->data + old, source, size_t(size));
    return noErr;
}

OSErr MemError() { return tMemError; }

SysHandle TempNewHandle(Size size, OSErr* resultCode)
{
    SysHandle h = Make(size, false, true);
    if (resultCode != nullptr) *resultCode = tMemError;
    return h;
}

Size TempMaxMem(Size* grow)
{
    if (grow != nullptr) *grow = 0;
    Size free = gTempLimit.load() - gTempInUse.load();
    return free > 0 ? free : 0;
}

void ToolboxSetTempMemoryLimit(Size bytes) { gTempLimit.store(bytes); }

Size ToolboxTempMemoryInUse() { return gTempInUse.load(); }
