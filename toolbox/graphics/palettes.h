// The Palette Manager's palettes: the 'pltt' resources of the colours a program names by index.
#pragma once

#include "toolbox/graphics/quickdraw_types.h"

struct ColorInfo {
    RGBColor ciRGB;
    short ciUsage;
    short ciTolerance;
    short ciDataFields[3];
};

// A 16-byte header that starts with the entry count, then 16-byte entries whose first six bytes
// are the colour, in host order.
struct Palette {
    short pmEntries;
    short pmDataFields[7];
    ColorInfo pmInfo[1];
};
typedef Palette* PalettePtr;
typedef Palette** PaletteHandle;

// Resource 'pltt' `paletteID` through the resource chain, as a new palette; null when the
// resource is missing (an entry count beyond the resource's data keeps the entries it holds).
PaletteHandle GetNewPalette(short paletteID);
// A palette of `entries` colours from a colour table (null: black entries).
PaletteHandle NewPalette(short entries, CTabHandle srcColors, short srcUsage, short srcTolerance);
void DisposePalette(PaletteHandle palette);
short GetPaletteSize(PaletteHandle palette);  // pmEntries; 0 for null
void GetEntryColor(PaletteHandle palette, short entry, RGBColor* color);
void SetEntryColor(PaletteHandle palette, short entry, const RGBColor* color);
