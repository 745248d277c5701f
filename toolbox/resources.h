// The Resource Manager: resource files in the classic resource-file layout, a chain of open
// files with a current one, and the resources in system handles.
//
// A resource file here is a plain file holding what the original system kept in a resource fork:
// a header, the data of every resource (a 32-bit length and the bytes) and the resource map (the
// types, the reference lists and the names). Everything in it is big-endian. A file that does not
// hold a well-formed map does not open: every offset and length is checked against the file first.
//
// Open files form a chain in opening order. `GetResource` and the other chain-wide calls search
// the current file, then the files opened before it; the `Get1...` and `Count1...` calls look at
// the current file only. Opening a file makes it current.
//
// Resource handles belong to the file's map: asking for the same resource again gives the same
// handle, `ReleaseResource` disposes of it, `DetachResource` hands it over to the caller, and
// closing the file disposes of every handle still attached.
//
// Writing: `AddResource`, `ChangedResource` and `SetResInfo` change the map in memory;
// `WriteResource` writes a changed resource's data at once, and `UpdateResFile` (also called by
// `CloseResFile`) writes the changed data and then the map. New data always goes after everything
// the file's header refers to, and the header is rewritten last, so that a file interrupted
// half-way still reads as it was before. Space left by replaced and removed data is reclaimed by
// rewriting the file when it has grown large enough to matter.
#pragma once

#include "toolbox/mac_types.h"

struct FSSpec;
struct FSRef;

enum : signed char { fsCurPerm = 0, fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3 };

// Resource attributes.
enum : uint8_t {
    resSysHeap = 64,
    resPurgeable = 32,
    resLocked = 16,
    resProtected = 8,  // may not be changed, renamed or removed
    resPreload = 4,
    resChanged = 2,  // to be written at the next update
};

// Resource file attributes.
enum : uint16_t {
    mapReadOnly = 128,  // the file is never written, whatever the permission it was opened with
    mapCompact = 64,
    mapChanged = 32,
};

// Files. Opening a file that is open already gives its reference number, with the permission
// of its first opening, and leaves the current file as it is.
short FSpOpenResFile(const FSSpec* spec, signed char permission);
OSErr FSOpenResourceFile(const FSRef* ref, signed char permission, short* refNum);
// Makes an empty resource file. A file of that name that already holds anything is left alone
// (`dupFNErr`). Type and creator are not kept by this file system.
void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, short scriptTag);
void CreateResFile(ConstStringPtr fileName);  // in the current folder
void CloseResFile(short refNum);
// Closes every file still open and gives back the chain's state, at shutdown; the next call
// starts a fresh chain.
void ToolboxReleaseResources();
void UpdateResFile(short refNum);
// 0 makes no file current (there is no System file to search).
void UseResFile(short refNum);
// The current file, 0 when none.
short CurResFile();
OSErr ResError();

// Reading.
SysHandle Get1Resource(ResType type, short id);
SysHandle GetResource(ResType type, short id);
SysHandle Get1NamedResource(ResType type, ConstStringPtr name);
SysHandle GetNamedResource(ResType type, ConstStringPtr name);
// The index counts from 1, in the order of the file's map.
SysHandle Get1IndResource(ResType type, short index);
SysHandle GetIndResource(ResType type, short index);
short Count1Resources(ResType type);
short CountResources(ResType type);
short Count1Types();
void Get1IndType(ResType* type, short index);
// Off: resources are handed out empty (size 0) until `LoadResource`.
void SetResLoad(Boolean load);
void LoadResource(SysHandle resource);

// What a resource handle is.
void GetResInfo(SysHandle resource, short* id, ResType* type, StringPtr name);
short HomeResFile(SysHandle resource);

// Letting go of a resource. A changed resource that is not written yet is not released.
void ReleaseResource(SysHandle resource);
void DetachResource(SysHandle resource);

// Writing (files opened with write permission).
void AddResource(SysHandle data, ResType type, short id, ConstStringPtr name);
// The handle is the caller's afterwards.
void RemoveResource(SysHandle resource);
void ChangedResource(SysHandle resource);
void WriteResource(SysHandle resource);
// A null name keeps the resource's name; an empty one removes it.
void SetResInfo(SysHandle resource, short id, ConstStringPtr name);
