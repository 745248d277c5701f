// The program's 256-colour palette through which drawing code names its colours by index, the
// palette of rule colours with each rule colour's nearest palette index, and the foreground
// colour set by index with the last index remembered.
//
// Both palettes are the 'pltt' resources 128 and 129 of the plug-in's resource file (searched
// through the resource chain). When 128 is missing the classic 256-colour system table takes its
// place. Before the palettes are loaded every index reads as black.
#pragma once

#include "toolbox/mac_types.h"
#include "toolbox/graphics/palettes.h"

#include <cstdint>

extern PaletteHandle palette256Couleurs;  // 'pltt' 128, null when not loaded (or missing)
extern RGBColor* TabRgbColor;             // the palette's colours (tag 'T124'), null until loaded
extern short nbCouleursTabRgb;            // the number of entries of TabRgbColor
extern PaletteHandle paletteLois;         // 'pltt' 129
extern int16_t nbCouleursLois;            // the number of rule colours (entries of 129 less one)
extern int16_t* TabCouleurLoi;            // for each rule colour, the nearest palette index (tag 'T125')
extern int16_t lastIdxForeColor;          // the index last given to SetForeColor

// Loads both palettes once; a missing resource is reported ("RSRC Palette not found").
void InitPalette256Couleurs();
void DisposePalette256Couleurs();

// The colour of a palette index. 0 is read as 1, and an index beyond the palette as its last
// entry; black when no palette is loaded.
void CvtIndexEnRGB(short index, RGBColor* colour);
// The nearest palette index (sum of the channel differences; the first of equally near entries,
// index 0 included); 0 when the palette has no entries.
short CvtRGBEnIndexProche(const RGBColor* colour);

// The foreground colour of an index, set only when it differs from the port's; the index is
// remembered either way.
void SetForeColor(short index);
void SetBackColor(short index);
void ResetForeColor();  // applies the remembered index again
int16_t GetLastForeColor();
void SetRGBForeColor(uint16_t red, uint16_t green, uint16_t blue);
void SetRGBBackColor(uint16_t red, uint16_t green, uint16_t blue);
