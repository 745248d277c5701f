// Palettes read from 'pltt' resources (big-endian) into host-order records in system handles.
#include "toolbox/graphics/palettes.h"

#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <cstring>

namespace {
constexpr long kHeader = 16;
// Must equal sizeof(ColorInfo), and kHeader the offset of pmInfo, because they size the block that
// is then indexed as a Palette.
constexpr long kEntry = 16;

uint16_t Big16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// The block is zeroed, so entries nobody fills stay black with zero usage and tolerance. Room for
// one entry is kept even for a count of 0 (32 bytes), matching the one-element pmInfo array.
PaletteHandle Make(long entries)
{
    if (entries < 0) entries = 0;
    SysHandle h = NewHandleClear(Size(kHeader + kEntry * (entries > 0 ? entries : 1)));
    if (h == nullptr) return nullptr;
    auto palette = reinterpret_cast<PaletteHandle>(h);
    (*palette)->pmEntries = short(entries);
    return palette;
}

bool InRange(PaletteHandle palette, short entry)
{
    return palette != nullptr && *palette != nullptr && entry >= 0 && entry < (*palette)->pmEntries;
}
}  // namespace

PaletteHandle GetNewPalette(short paletteID)
{
    SysHandle resource = GetResource(FourCC('p', 'l', 't', 't'), paletteID);
    if (resource == nullptr || *resource == nullptr) return nullptr;
    const auto* data = reinterpret_cast<const uint8_t*>(*resource);
    long size = long(GetHandleSize(resource));
    if (size < 2) return nullptr;
    // The count is read as signed, so 0xFFFF becomes -1 and is then clamped to 0.
    long entries = short(Big16(data));
    // Only whole entries count: a 50-byte resource holds (50 - 16) / 16 = 2, so a stated count of
    // 5 is cut to 2.
    long held = size >= kHeader ? (size - kHeader) / kEntry : 0;
    if (entries < 0) entries = 0;
    if (entries > held) entries = held;
    PaletteHandle palette = Make(entries);
    if (palette == nullptr) return nullptr;
    for (long i = 0; i < entries; ++i) {
        const uint8_t* e = data + kHeader + i * kEntry;
        ColorInfo& info = (*palette)->pmInfo[i];
        info.ciRGB = {Big16(e), Big16(e + 2), Big16(e + 4)};
        info.ciUsage = short(Big16(e + 6));
        info.ciTolerance = short(Big16(e + 8));
    }
    return palette;
}

PaletteHandle NewPalette(short entries, CTabHandle srcColors, short srcUsage, short srcTolerance)
{
    PaletteHandle palette = Make(entries);
    if (palette == nullptr) return nullptr;
    // A negative count gives an empty palette: Make clamps it and this loop never runs.
    for (short i = 0; i < entries; ++i) {
        ColorInfo& info = (*palette)->pmInfo[i];
        // ctSize is the last valid index, not the count: with ctSize 3, entries 0 to 3 are copied
        // and later ones stay black.
        if (srcColors != nullptr && *srcColors != nullptr && i <= (*srcColors)->ctSize) info.ciRGB = (*srcColors)->ctTable[i].rgb;
        info.ciUsage = srcUsage;
        info.ciTolerance = srcTolerance;
    }
    return palette;
}

void DisposePalette(PaletteHandle palette)
{
    if (palette != nullptr) DisposeHandle(reinterpret_cast<SysHandle>(palette));
}

short GetPaletteSize(PaletteHandle palette) { return palette != nullptr && *palette != nullptr ? (*palette)->pmEntries : 0; }

// An out-of-range entry or null palette yields black, so the caller's colour is always set.
void GetEntryColor(PaletteHandle palette, short entry, RGBColor* color)
{
    if (color == nullptr) return;
    *color = InRange(palette, entry) ? (*palette)->pmInfo[entry].ciRGB : RGBColor{0, 0, 0};
}

// Changes the colour alone; usage and tolerance stay, and a bad index is ignored.
void SetEntryColor(PaletteHandle palette, short entry, const RGBColor* color)
{
    if (color != nullptr && InRange(palette, entry)) (*palette)->pmInfo[entry].ciRGB = *color;
}
