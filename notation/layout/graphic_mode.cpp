// The engraving style: factory values, the user's style and the current copy.
#include "notation/layout/graphic_mode.h"

#include "platform/graphics/fonts.h"
#include "score/layout_modes.h"

#include <algorithm>
#include <cstring>

ModeGraphique GModeGraphique;
int16_t gMinimumTraitEpais = 0;
int16_t gMinimumTraitFin = 0;

namespace {
// Words 3 to 113 in order; the three text styles (38-43, 49-54, 98-103) are set apart.
constexpr int16_t kMotsUsine[111] = {
    0,  4,  35, 12, 12, 12, 24, 0,            // w3 .. w10
    100,                                      // w11
    14, 3,  4,  8,  2,  2,  0,                // w12 .. w18
    2,  0,  3,  3,  7,  0,  0,                // w19 .. w25
    50, 3,  0,  2,  2,  6,                    // w26 .. w31
    16, 0,  0,  16, 8,  32,                   // w32 .. w37
    0,  0,  0,  0,  0,  0,                    // w38 .. w43 (first text style, w43)
    0,  0,  0,  32, 100,                      // w44 .. w48
    0,  0,  0,  0,  0,  0,                    // w49 .. w54 (second text style, w54)
    3,  3,  0,  3,                            // w55 .. w58
    4,  4,  4,  4,  4,  1,                    // w59 .. w64
    120, 3, 3,  3,  2,                        // w65 .. w69
    10, 0,  0,  0,  0,  0,  0,  0,            // w70 .. w77
    10, 0,  0,  0,  0,  0,  0,  0,            // w78 .. w85
    7,  10,                                   // w86, w87
    25, 40, 50,                               // w88 .. w90
    2,  3,  100, 80, 60, 100, 100,            // w91 .. w97
    0,  0,  0,  0,  0,  0,                    // w98 .. w103 (third text style, w103)
    4,  2,                                    // w104, w105
    30, 0,  10, 4,                            // w106 .. w109
    3,  6,  6,  2,                            // w110 .. w113
};
static_assert(sizeof kMotsUsine / sizeof kMotsUsine[0] == 111, "words 3 to 113");

void RelevePlusPetit(ModeGraphique& m, int mot, int16_t minimum)
{
    int16_t& v = MotGraphique(m, mot);
    v = std::max(v, minimum);
}
}  // namespace

void GetDefautModeGraphique(ModeGraphique* m)
{
    if (m == nullptr) return;
    std::memset(m, 0, sizeof *m);
    m->drapeaux[2] = 1;  // volta lines are drawn
    std::memcpy(m->w, kMotsUsine, sizeof kMotsUsine);
    // The chord symbols' style names its font; the other fields stay 0.
    TextStyle accords;
    std::memset(&accords, 0, sizeof accords);
    short font = 0;
    GetClosestIDFontFromName("Zv Chords", &font, nullptr);
    accords.tsFont = font;
    std::memcpy(&MotGraphique(*m, 98), &accords, sizeof accords);
}

void GetUserModeGraphique(ModeGraphique* m)
{
    if (m != nullptr) *m = pref.modeGraphique;
}

bool SetCurrentModeGraphique(PartitionHandle score)
{
    if (score == nullptr) return false;
    GModeGraphique = (*score)->modeGraphique;
    bool impression = EstModeImpression(score);
    if (impression) {
        for (int mot : {kGraphiqueLargeurTige, kGraphiqueBarreFine}) RelevePlusPetit(GModeGraphique, mot, gMinimumTraitEpais);
        for (int mot : {55, 58, 59, 60, 66, 86, 91, 104, 67, 68, 69}) RelevePlusPetit(GModeGraphique, mot, gMinimumTraitFin);
    }
    return impression;
}

int32_t EpaisseurGraphiquePixels(int mot, int32_t dpi)
{
    int32_t v = int32_t(MotGraphique(GModeGraphique, mot)) * dpi / 288;
    return std::max<int32_t>(v, 1);
}
