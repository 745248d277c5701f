// Palette colours.
#include "platform/palette.h"

namespace {
// The classic 8-bit system colour table: a 6 x 6 x 6 cube from white down (without black), then
// ramps of ten levels of red, green, blue and grey, and black at 255.
RGBColor SystemColour(int index)
{
    auto level = [](int step) { return uint16_t(step * 0x3333); };
    if (index < 215) return {level(5 - index / 36), level(5 - (index / 6) % 6), level(5 - index % 6)};
    if (index == 255) return {0, 0, 0};
    static const uint8_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    uint16_t value = uint16_t(kRamp[(index - 215) % 10] * 0x0101);
    switch ((index - 215) / 10) {
    case 0: return {value, 0, 0};
    case 1: return {0, value, 0};
    case 2: return {0, 0, value};
    default: return {value, value, value};
    }
}
}  // namespace

// stub: the palette resources are not loaded yet; the classic system colour table stands in
void CvtIndexEnRGB(short index, RGBColor* colour)
{
    if (colour == nullptr) return;
    if (index == 0) index = 1;
    *colour = index > 0 && index < 256 ? SystemColour(index) : RGBColor{0, 0, 0};
}
