// The table of calls into higher layers; empty until they register.
#include "platform/upcalls.h"

PlatformUpcalls gPlatformUpcalls = {};
