// The palettes of indexed colours: loading them from the resource file, index and colour
// conversions, and the foreground and background colours set by index.
#include "platform/graphics/palette.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "toolbox/graphics/ports.h"

#include <cstdlib>

PaletteHandle palette256Couleurs = nullptr;
RGBColor* TabRgbColor = nullptr;
short nbCouleursTabRgb = 0;
PaletteHandle paletteLois = nullptr;
int16_t nbCouleursLois = 0;
int16_t* TabCouleurLoi = nullptr;
int16_t lastIdxForeColor = 0;

namespace {
constexpr short kPaletteCouleurs = 128;
constexpr short kPaletteLois = 129;
constexpr long kDistanceMax = 196605;  // 3 x 65535

// The nearest index of the 256-colour palette by the sum of the channel differences.
short NearestIndex(const RGBColor& c)
{
    if (TabRgbColor == nullptr || nbCouleursTabRgb <= 0) return 0;
    long best = kDistanceMax;
    short index = 0;
    for (short i = 0; i < nbCouleursTabRgb; ++i) {
        const RGBColor& p = TabRgbColor[i];
        long d = std::labs(long(p.red) - c.red) + std::labs(long(p.green) - c.green) + std::labs(long(p.blue) - c.blue);
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

bool SameColour(const RGBColor& a, const RGBColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The colour table: from the palette, or the classic system table when it is missing.
bool LoadColours(PaletteHandle palette)
{
    short count = palette != nullptr ? GetPaletteSize(palette) : 256;
    if (count <= 0) return true;
    auto* table = reinterpret_cast<RGBColor*>(NewPtrMem(uint32_t(count) * sizeof(RGBColor), FourCC('T', '1', '2', '4')));
    if (table == nullptr) return false;
    for (short i = 0; i < count; ++i) {
        if (palette != nullptr)
            GetEntryColor(palette, i, &table[i]);
        else
            table[i] = QDSystemColour(i);
    }
    TabRgbColor = table;
    nbCouleursTabRgb = count;
    return true;
}
}  // namespace

void InitPalette256Couleurs()
{
    if (palette256Couleurs != nullptr) return;
    if (TabRgbColor != nullptr) {
        // A fallback table from an earlier try: look for the resource again.
        LiberePtr(&TabRgbColor);
        nbCouleursTabRgb = 0;
    }
    palette256Couleurs = GetNewPalette(kPaletteCouleurs);
    if (palette256Couleurs == nullptr) {
        Collapse("RSRC Palette not found");
        LoadColours(nullptr);
        return;
    }
    if (!LoadColours(palette256Couleurs)) return;
    paletteLois = GetNewPalette(kPaletteLois);
    if (paletteLois == nullptr) {
        Collapse("RSRC Palette not found");
        return;
    }
    short count = GetPaletteSize(paletteLois);
    nbCouleursLois = int16_t(count > 0 ? count - 1 : 0);
    TabCouleurLoi = reinterpret_cast<int16_t*>(
        NewPtrMemClear(uint32_t(nbCouleursLois > 0 ? nbCouleursLois : 1) * sizeof(int16_t), FourCC('T', '1', '2', '5')));
    if (TabCouleurLoi == nullptr) {
        nbCouleursLois = 0;
        return;
    }
    for (int16_t j = 0; j < nbCouleursLois; ++j) {
        RGBColor c;
        GetEntryColor(paletteLois, short(j + 1), &c);
        TabCouleurLoi[j] = NearestIndex(c);
    }
}

void DisposePalette256Couleurs()
{
    if (palette256Couleurs != nullptr) DisposePalette(palette256Couleurs);
    if (paletteLois != nullptr) DisposePalette(paletteLois);
    palette256Couleurs = nullptr;
    paletteLois = nullptr;
    LiberePtr(&TabRgbColor);
    LiberePtr(&TabCouleurLoi);
    nbCouleursTabRgb = 0;
    nbCouleursLois = 0;
}

void CvtIndexEnRGB(short index, RGBColor* colour)
{
    if (colour == nullptr) return;
    if (TabRgbColor == nullptr || nbCouleursTabRgb <= 0) {
        *colour = {0, 0, 0};
        return;
    }
    // Indexes come from score files too: keep them inside the table.
    if (index <= 0) index = 1;
    if (index >= nbCouleursTabRgb) index = short(nbCouleursTabRgb - 1);
    *colour = TabRgbColor[index];
}

short CvtRGBEnIndexProche(const RGBColor* colour)
{
    if (colour == nullptr) return 0;
    return NearestIndex(*colour);
}

void SetForeColor(short index)
{
    RGBColor wanted, current;
    CvtIndexEnRGB(index, &wanted);
    GetPortForeColor(GetQDGlobalsThePort(), &current);
    if (!SameColour(wanted, current)) RGBForeColor(&wanted);
    lastIdxForeColor = index;
}

void SetBackColor(short index)
{
    RGBColor wanted, current;
    CvtIndexEnRGB(index, &wanted);
    GetPortBackColor(GetQDGlobalsThePort(), &current);
    if (!SameColour(wanted, current)) RGBBackColor(&wanted);
}

void ResetForeColor() { SetForeColor(lastIdxForeColor); }

int16_t GetLastForeColor() { return lastIdxForeColor; }

void SetRGBForeColor(uint16_t red, uint16_t green, uint16_t blue)
{
    RGBColor c = {red, green, blue};
    RGBForeColor(&c);
}

void SetRGBBackColor(uint16_t red, uint16_t green, uint16_t blue)
{
    RGBColor c = {red, green, blue};
    RGBBackColor(&c);
}
