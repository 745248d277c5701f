// Engraver spacing: the per-score settings.
#pragma once

#include "platform/files/preferences.h"

// Clears the settings and gives them the factory values: engraver off, widths fitted to the
// columns, columns per staff, and the factory spacings.
void SetEngraverUsine(Engraver* reglages);
