// The platform Memory Manager's own relocatable blocks ("system handles") and its temporary
// memory. The program keeps its data in the emulated handles of the memory module; system handles
// appear only where a platform call hands one over (resources, temporary memory).
//
// Temporary memory is a pool with a limit, so that the choice between memory and disk that large
// sample streams make is real and can be tested.
#pragma once

#include "toolbox/mac_types.h"

SysHandle NewHandle(Size size);
SysHandle NewHandleClear(Size size);
void DisposeHandle(SysHandle h);
Size GetHandleSize(SysHandle h);
// Resizes, keeping the content; on failure the handle keeps its size and `MemError` says why.
void SetHandleSize(SysHandle h, Size newSize);
signed char HGetState(SysHandle h);
void HSetState(SysHandle h, signed char state);
// Appends `size` bytes to a system handle.
OSErr PtrAndHand(const void* source, SysHandle h, Size size);
// The result of the last Memory Manager call of this thread.
OSErr MemError();

// Temporary memory: blocks counted against the pool's limit.
SysHandle TempNewHandle(Size size, OSErr* resultCode);
Size TempMaxMem(Size* grow);

// The size of the temporary memory pool (512 MB unless set).
void ToolboxSetTempMemoryLimit(Size bytes);
Size ToolboxTempMemoryInUse();
