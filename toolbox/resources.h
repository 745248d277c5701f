// The Resource Manager: resource files in the classic resource-file layout, a chain of open
// files with a current one, and the resources in system handles.
#pragma once

#include "toolbox/mac_types.h"

struct FSSpec;
struct FSRef;

SysHandle Get1IndResource(ResType type, short index);
SysHandle Get1Resource(ResType type, short id);
SysHandle GetResource(ResType type, short id);
void ReleaseResource(SysHandle resource);
OSErr ResError();

short FSpOpenResFile(const FSSpec* spec, signed char permission);
OSErr FSOpenResourceFile(const FSRef* ref, signed char permission, short* refNum);
void CloseResFile(short refNum);
void UseResFile(short refNum);
short CurResFile();

enum : signed char { fsCurPerm = 0, fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3 };
