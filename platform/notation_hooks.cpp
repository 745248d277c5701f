// The notation core's empty hooks.
#include "platform/notation_hooks.h"

// stub: the other hooks of the notation core are not here yet; this one rightly does nothing
void FixePrefStdLight() {}
