// Mark placement: where each effect mark goes relative to its note.
#pragma once

#include "platform/files/preferences.h"

// Sets the two offsets of a mark of code `code` from its code and placement class; combinations
// without a default stay at 0. `variante` is 0 at every call.
void CalculePositionDefautEffetStandard(EffetDefaut* effet, short code, short variante);
