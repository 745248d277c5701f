// Fuzz target for the Unicode layout: the input's first byte chooses the font, face and rotation,
// the rest is UTF-16 text (any units, lone surrogates included) that is measured, bounded and
// drawn into a small offscreen, and the same bytes are drawn as 8-bit QuickDraw text.
#include "registration/layer_hooks.h"
#include "toolbox/graphics/fonts.h"
#include "toolbox/graphics/quickdraw.h"
#include "toolbox/graphics/text.h"
#include "toolbox/graphics/unicode_layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GWorldPtr world = [] {
        GWorldPtr w = nullptr;
        Rect bounds = {0, 0, 64, 256};
        NewGWorld(&w, 32, &bounds, nullptr, nullptr, 0);
        return w;
    }();
    if (world == nullptr || size < 1) return 0;
    SetGWorld(world, nullptr);
    const short families[] = {kFontIDGeneva, kFontIDTimes, kFontIDOsaka, 999};
    uint8_t control = data[0];
    short family = families[control & 3];
    Style face = Style((control >> 2) & 0x7F);
    std::vector<UniChar> units;
    for (size_t i = 1; i + 1 < size && units.size() < 4096; i += 2) units.push_back(UniChar(data[i] << 8 | data[i + 1]));

    ATSUStyle style = nullptr;
    ATSUTextLayout layout = nullptr;
    ATSUCreateStyle(&style);
    ATSUCreateTextLayout(&layout);
    FMFont font = (FMFont(1) << 16) | uint16_t(family);
    Fixed fixedSize = Fixed(8 + (control & 0x1F)) << 16;
    Boolean bold = (face & 1) != 0;
    ATSUAttributeTag tags[3] = {kATSUFontTag, kATSUSizeTag, kATSUQDBoldfaceTag};
    ByteCount sizes[3] = {sizeof font, sizeof fixedSize, 1};
    ATSUAttributeValuePtr values[3] = {&font, &fixedSize, &bold};
    ATSUSetAttributes(style, 3, tags, sizes, values);
    Fixed rotation = Fixed(int32_t(control) - 128) << 16;
    ATSUAttributeTag rotationTag = kATSULineRotationTag;
    ByteCount rotationSize = sizeof rotation;
    ATSUAttributeValuePtr rotationValue = &rotation;
    ATSUSetLayoutControls(layout, 1, &rotationTag, &rotationSize, &rotationValue);
    ATSUSetTextPointerLocation(layout, units.data(), 0, UniCharCount(units.size()), UniCharCount(units.size()));
    ATSUSetRunStyle(layout, style, 0, UniCharCount(units.size()));
    ATSUSetTransientFontMatching(layout, (control & 0x80) != 0);
    ATSTrapezoid bounds;
    ItemCount count = 0;
    ATSUGetGlyphBounds(layout, 0, 0, kATSUFromTextBeginning, kATSUToTextEnd, kATSUseFractionalOrigins, 1, &bounds,
                       &count);
    MoveTo(8, 40);
    ATSUDrawText(layout, kATSUFromTextBeginning, kATSUToTextEnd, kATSUUseGrafPortPenLoc, kATSUUseGrafPortPenLoc);
    ATSUDisposeTextLayout(layout);
    ATSUDisposeStyle(style);

    TextFont(family);
    TextFace(face);
    TextSize(short(control & 0x3F));
    MoveTo(8, 50);
    short n = short(size - 1 > 2000 ? 2000 : size - 1);
    DrawText(data + 1, 0, n);
    TextWidth(data + 1, 0, n);
    return 0;
}
