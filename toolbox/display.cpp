// The screen's resolution.
#include "toolbox/display.h"

#include <atomic>

namespace {
// Holds the screen resolution for ScreenRes to read and ToolboxSetScreenRes to replace; each value
// is atomic on its own, not as a pair.
std::atomic<short> gHorizontal{72};
std::atomic<short> gVertical{72};
}  // namespace

void ScreenRes(short* horizontal, short* vertical)
{
    if (horizontal != nullptr) *horizontal = gHorizontal.load();
    if (vertical != nullptr) *vertical = gVertical.load();
}

void ToolboxSetScreenRes(short horizontal, short vertical)
{
    gHorizontal.store(horizontal);
    gVertical.store(vertical);
}
