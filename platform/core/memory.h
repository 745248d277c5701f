// Memory blocks and handles. Every block of the system comes from here: from the browser's
// allocator when the plug-in has its function table, from the C heap before that (tools, tests).
// Each allocation names a four-character tag, used only to say what could not be had.
#pragma once

#include "toolbox/mac_types.h"

#include <cstdint>

// A relocatable-looking block: a pointer to a handle record whose first field is the content
// pointer, so that `*h` is the content as with a classic handle. The record never moves; only the
// content block is replaced when the size changes, so the content pointer must be read again after
// every resize.
typedef char** Handle;

struct HandleRecord {
    char* data;         // null exactly when size is 0
    uint32_t size;      // content size in bytes
    uint32_t capacity;  // bytes the block holds, at least size
};

// The browser's allocator, reached through the function table the browser gives at start-up.
// Both ends stay on the C heap until `FixeAllocateurNavigateur` installs the browser's services.
void* NPN_MemAlloc(uint32_t size, uint32_t tag);
void NPN_MemFree(void* pointer);
void FixeAllocateurNavigateur(void* (*memAlloc)(uint32_t size), void (*memFree)(void* pointer));

// Allocation failure for tests: after `blocks` more successful allocations every request fails,
// until `StopAllocationFailure`. A negative count switches the failure off.
void FailAllocationsAfter(long blocks);
void StopAllocationFailure();
long LiveBlockCount();  // blocks taken and not yet given back

// Blocks.
Ptr NewPtrMem(uint32_t size, uint32_t tag);
Ptr NewPtrMemClear(uint32_t size, uint32_t tag);
Ptr DupPtr(const void* source, uint32_t size);
void DisposePtrMem(void* pointer);
void LiberePtr(Ptr* pointer);
template <typename T>
inline void LiberePtr(T** pointer)
{
    DisposePtrMem(*pointer);
    *pointer = nullptr;
}

// Handles.
Handle NewHandleMem(uint32_t size, uint32_t tag);
Handle NewHandleMemClear(uint32_t size, uint32_t tag);
Handle DupHandle(Handle h);
uint32_t GetTailleHandle(Handle h);
short RetailleHandle(Handle h, int32_t newSize);
OSErr PtrAndHandMem(const void* source, Handle h, uint32_t count);
OSErr HandAndHandMem(Handle source, Handle target);
OSErr CopyHandleMem(Handle source, Handle target);
void DisposeHandleMem(Handle h);
void ReleaseResourceMem(Handle h);
void LibereHandle(Handle* h);

// Temporary memory of the platform (large sample streams only).
long TempMemAvail();
SysHandle TempMemNewHandle(long size);
short TempMemSetHandleSize(SysHandle h, long size);
void TempMemDisposeHandle(SysHandle h);

// Private copies of resources.
Handle Get1IndResourceMem(ResType type, short index);
Handle Get1ResourceMem(ResType type, short id);
Handle GetResourceMem(ResType type, short id);

// Calls that have nothing to do: handles never move and blocks are always valid.
short LockHandle(Handle h);
void UnLockHandle(Handle h);
signed char LockHandleSys(SysHandle h);
void UnLockHandleSys(SysHandle h, signed char state);
short LockMemory(void* address, unsigned long length);
short UnlockMemory(void* address, unsigned long length);
short CheckPtr(void* pointer);
short GetMemError();
short CheckMemError();
void DetachResourceMem(Handle h);
