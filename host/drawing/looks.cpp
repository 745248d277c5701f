// The nine colour themes. Each table gives the instance's colours in their order: image
// background, title background and text, scroll bar and thumb, title background and text while
// playing, the icon bar's two colours, the position bar's two, the desktop, text selection and
// play list.
#include "host/drawing/looks.h"

#include "host/instances/instance.h"

#include <strings.h>

namespace {
struct Theme {
    const char* name;
    const char* colours[14];
};
const Theme kThemes[] = {
    {"DRACULA", {"FFBBBB", "DD0000", "FFFFFF", "DD0000", "FF0000", "DD0000", "FFFFFF", "FF0000", "000000", "FF0000",
                 "000000", "090000", "FF0000", "800000"}},
    {"BLUELAGOON", {"FFFFFF", "EEFFFF", "0000FF", "EEFFFF", "0000FF", "DDFFFF", "0080FF", "0080FF", "008080", "00FFFF",
                    "008080", "00D0D0", "00D0FF", "000080"}},
    {"SPRINGFIELD", {"FFFFDD", "00FF80", "008000", "EEFFFF", "00FF00", "00D000", "004000", "00D000", "003000",
                     "00FF50", "008000", "80FF80", "00FF00", "008000"}},
    {"SNOWBALL", {"FFFFFF", "FFFFFF", "606060", "000000", "FFFFFF", "FFFFFF", "000000", "FFFFFF", "606060", "FFFFFF",
                  "E0E0E0", "D0D0D0", "808080", "000000"}},
    {"LIMEJUICE", {"FFFFDD", "FFFF90", "707030", "EEDD00", "FFFF00", "FFFF00", "000000", "D0D000", "FFFFFF", "FFFF00",
                   "404000", "909000", "D0D000", "000000"}},
    {"PINKY", {"FFF2FF", "FF90FF", "404050", "400040", "FF00FF", "FF00FF", "000000", "FF90FF", "FFFFFF", "D000D0",
               "400040", "F0A0F0", "F080F0", "800080"}},
    {"CHARCOAL", {"F0F0F0", "000000", "C0C0C0", "000000", "808080", "909090", "FFFFFF", "808080", "000000", "D0D0D0",
                  "101010", "000000", "A0A0A0", "000000"}},
    {"BRONZE", {"F7F5E7", "CFC46B", "484105", "CFC46B", "808080", "E3D45C", "000000", "E3D45C", "000000", "F1E26E",
                "101010", "D9D4A8", "CFC46B", "8A7D18"}},
    {"OPAL", {"F7F5E7", "7AD1E1", "484105", "39B1C7", "094E5A", "C0EEF6", "000000", "66BAC9", "000000", "5DC0D2",
              "101010", "B0E5EF", "49CDE5", "094E5A"}},
};
// The instance colour each column sets.
constexpr CouleurInstance kColumns[14] = {
    kImgBkColor,   kTitleBkColor,     kTitleFrColor,       kScrollBkColor,      kScrollThumbColor,
    kTitleBkColPlay, kTitleFrColPlay, kMenuBkColor1,       kMenuBkColor2,       kTimeSliderBkColor1,
    kTimeSliderBkColor2, kDesktopColor, kTextSelectColor,  kListColor,
};
}  // namespace

void ApplyColorStyle(PlugInInstance* instance, const char* const theme[14])
{
    for (int i = 0; i < 14; i++) PlugCvtStrToRGBColor(theme[i], &instance->colours[kColumns[i]]);
}

short ApplyColorCommand(PlugInInstance* instance, const char* name)
{
    if (name == nullptr) return 1;
    for (const Theme& theme : kThemes)
        if (strcasecmp(name, theme.name) == 0) {
            ApplyColorStyle(instance, theme.colours);
            return 0;
        }
    return 1;
}
