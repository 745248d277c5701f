// The Resource Manager's entry points. Resource files are not read yet: every file fails to open
// and every resource is missing, which callers already handle.
#include "toolbox/resources.h"

namespace {
OSErr gResError = noErr;
}

// stub: resources are read once the resource-file reader exists
SysHandle Get1IndResource(ResType, short)
{
    gResError = resNotFound;
    return nullptr;
}

// stub: resources are read once the resource-file reader exists
SysHandle Get1Resource(ResType, short)
{
    gResError = resNotFound;
    return nullptr;
}

// stub: resources are read once the resource-file reader exists
SysHandle GetResource(ResType, short)
{
    gResError = resNotFound;
    return nullptr;
}

// stub: nothing to release while no resource is ever handed out
void ReleaseResource(SysHandle) {}

OSErr ResError() { return gResError; }

// stub: resource files open once the resource-file reader exists
short FSpOpenResFile(const FSSpec*, signed char)
{
    gResError = fnfErr;
    return -1;
}

// stub: resource files open once the resource-file reader exists
OSErr FSOpenResourceFile(const FSRef*, signed char, short* refNum)
{
    if (refNum != nullptr) *refNum = -1;
    return gResError = fnfErr;
}

// stub: no resource file is ever open
void CloseResFile(short) {}

// stub: no resource file is ever open
void UseResFile(short) {}

// stub: no resource file is ever open
short CurResFile() { return -1; }
