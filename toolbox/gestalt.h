// `Gestalt`: what the platform says about itself. The answers are those of the system the program
// was written for (a Folder Manager, a recent system version); tests and hosts may change them.
#pragma once

#include "toolbox/mac_types.h"

OSErr Gestalt(OSType selector, long* response);

// Sets (or, with `known` false, removes) the answer to one selector.
void ToolboxSetGestalt(OSType selector, long response, bool known = true);
void ToolboxResetGestalt();
