// Registration of the character-set services in the platform's table.
#include "text/platform_hooks.h"

#include "platform/upcalls.h"
#include "text/charsets.h"

void RegisterTextPlatformHooks()
{
    gPlatformUpcalls.newEncodedStr = NewEncodedStr;
    gPlatformUpcalls.disposeEncodedStr = DisposeEncodedStr;
    gPlatformUpcalls.changeTextEncoding = ChangeTextEncoding;
    gPlatformUpcalls.evalueCharsetBuffer = EvalueCharsetBuffer;
}
