// The program's patterns.
#include "platform/graphics/patterns.h"

#include "toolbox/graphics/ports.h"

Pattern PatWhite = {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
Pattern PatLtGray = {{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}};
Pattern PatGray = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
Pattern PatBlack = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

void CarboniseBackPatWhite() { BackPat(&PatWhite); }
void CarboniseSetPatLtGray() { PenPat(&PatLtGray); }
void CarboniseSetPatGray() { PenPat(&PatGray); }
void CarboniseSetPatBlack() { PenPat(&PatBlack); }
Pattern* CarboniseGetPatBlack() { return &PatBlack; }
