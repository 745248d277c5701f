// The music face and the drawing of music symbols: every symbol is one 8-bit code of the face
// "SQuintara", drawn at the pen through the current staff's musical charset when it names one
// (music_charsets.h). Holds the face IDs and the choice of a face by size, the selection of the
// current charset and size, the drawing and measuring of symbols, the fixed widths of the
// time-signature digits and the head width and interlines a staff takes from its font size.
//
// Main thread only.
#pragma once

#include "score/records.h"

#include <cstdint>

// The font number that stands for the music font wherever a font number is asked for.
constexpr short kFontIDMusique = -1962;
// The code of the filled note head, whose width sets a staff's head width.
constexpr uint8_t kCodeNoireMusique = 207;

// The face IDs: the printing face (`quintaraPrint`, platform/graphics/fonts.h) and the three screen
// faces, which this system sets to the printing face at start-up.
extern int16_t quintaraScreen54;
extern int16_t quintaraScreen72;
extern int16_t quintaraScreen108;
// 1 when the face "SQuintara" was found at start-up.
extern uint8_t IsZudavoPrintDansDossierSysteme;
// When set (or the preference's print-variant flag), every size draws with the printing face.
extern uint8_t modePrintToutSurQuintaraPrint;

// The current charset (-1: the music face itself) and zoomed size.
extern int16_t curIndexFonteMusicale;
extern int16_t curTailleFonteMusicale;

// Activates every "*.ttf" file of the program's fonts folder for the program.
void InitFontesMusicales();
// The same for the fonts of another folder (a path ending in the separator), the program's fonts
// folder left as it was: the benchmarks and fuzz targets take the installation folder's faces.
void InitFontesMusicalesDossier(const char* dossier);
// Finds the printing face by name and gives its ID to every screen face.
void InitQuintara();

void SetModeQuintaraPrint(short on);
short GetModeQuintaraPrint();
short IsFonteQuintaraScreen(short id);
// The face the size rule gives for an already zoomed size.
short GetFontQuintaraSelonTaille(short taille);
// Selects that face (the text size is not changed).
void SetFontQuintara(short taille);
// Zooms the size, selects the face by the size rule, sets the zoomed text size, plain face.
void TextFontQuintara(short taille);
// The same with the printing face forced.
void TextFontQuintaraForSize(short taille);
// kFontIDMusique: the music face by the size rule; any other value is a font ID. Then the size.
void SetTextFontSize(short font, short taille);
// Makes the staff's charset current at Zoom(taille); null: the music face itself.
void TextFontMusicale(PorteeHandle staff, short taille);
short GetCurrentSizeFonteMusicale();

// Draws one symbol at the pen and advances the pen.
void DrawCharMusical(short code);
// Draws each byte of a zero-terminated text as an unsigned code.
void DrawTextMusical(const char* texte);
// The width of one symbol as DrawCharMusical would draw it (the pen's advance); the port's font
// and size are left as they were.
short CharWidthCaractereMusical(short code);
// The width of a text of symbols, the time-signature digits and '+' taken from the digit table.
short TextWidthCaractereMusical(const char* texte);

// The digit table: the width of a character in 1/2040 of the text size ("last" when it ends the
// text), or -1 when the table has no row for it.
int16_t LargeurChiffreFixe(uint8_t caractere, bool dernier);

// The staff's head width and interlines from its font size.
void InitTailleCaracteresSelonFonte(PorteeHandle staff);

// Fills the score model's entries for the music font (print mode, width of a symbol text).
void RegisterMusicFontScoreHooks();
// Fills the platform's music-text entries (the music font by number, drawing one symbol).
void RegisterMusicFontPlatformHooks();
