// The Deferred Task Manager: work that an interrupt-level routine (the sound channel's double-back
// procedure) hands over to be done as soon as possible at a safer level. Here every deferred
// task runs on one worker thread, in the order installed: the program's only thread besides the
// main thread and the sound devices' own.
#pragma once

#include "toolbox/mac_types.h"

typedef void (*DeferredTaskProcPtr)(long dtParam);
typedef DeferredTaskProcPtr DeferredTaskUPP;

inline DeferredTaskUPP NewDeferredTaskUPP(DeferredTaskProcPtr routine) { return routine; }
inline void DisposeDeferredTaskUPP(DeferredTaskUPP) {}

constexpr short dtQType = 7;
constexpr OSErr vTypErr = -2;  // a record that is not a deferred task
constexpr OSErr qErr = -1;     // the record is already queued

struct DeferredTask {
    void* qLink;
    short qType;        // dtQType
    short dtFlags;
    DeferredTaskUPP dtAddr;
    long dtParam;       // given to the routine
    long dtReserved;
};

// Queues the task for the worker; vTypErr for a record of another type or without a routine,
// qErr when the record is still queued.
OSErr DTInstall(DeferredTask* task);

// Waits until no deferred task is queued or running. Not from a deferred task.
void DTWaitForTasks();
