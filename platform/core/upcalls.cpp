// The table of calls into higher layers; empty until they register.
#include "platform/core/upcalls.h"

PlatformUpcalls gPlatformUpcalls = {};
