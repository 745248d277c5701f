// Engraver settings.
#include "notation/layout/engraver.h"

#include <cstring>

namespace {
constexpr int16_t kEspacesUsine[15] = {200, 160, 120, 72, 56, 48, 40, 8, 40, 35, 8, 300, 9999, 600, 35};
}

void SetEngraverUsine(Engraver* reglages)
{
    std::memset(reglages, 0, sizeof *reglages);
    reglages->actif = 0;
    reglages->ajusteLargeurs = 1;
    reglages->parPortee = 1;
    std::memcpy(reglages->espaces, kEspacesUsine, sizeof kEspacesUsine);
}
