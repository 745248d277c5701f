// Registration of the character-set services in the platform's table.
#include "text/charsets/platform_hooks.h"

#include "platform/core/upcalls.h"
#include "text/charsets/charsets.h"

void RegisterTextPlatformHooks()
{
    gPlatformUpcalls.newEncodedStr = NewEncodedStr;
    gPlatformUpcalls.disposeEncodedStr = DisposeEncodedStr;
    gPlatformUpcalls.changeTextEncoding = ChangeTextEncoding;
    gPlatformUpcalls.evalueCharsetBuffer = EvalueCharsetBuffer;
}
