// Fonts by name: the family to draw a font name with (the font itself, an installed equivalent
// listed in "FontReplace.txt", or the default), the standard interface font, and the list of the
// font files the program carries and activates for itself.
#pragma once

#include "platform/core/memory.h"
#include "toolbox/graphics/fonts.h"
#include "toolbox/mac_types.h"

#include <cstdint>

// ---- The font equivalence table ----

// One entry: a font name and its replacement, the name of an installed font or "Default" when
// no installed equivalent was found (both zero-terminated).
struct FontEQEntry {
    char name[256];
    char replacement[256];
};
// A handle of `nbFNEq` entries (tag 'tfne'), built at start-up from "FontReplace.txt"; null
// without one.
extern Handle tabFNEq;
extern int16_t nbFNEq;

// Told of every font that had to be replaced: the requested name, the chosen name, the chosen
// family, and 1 when the replacement came from the equivalence table.
typedef void (*FontConversionCallback)(const char* requested, const char* chosen, short family, short fromTable);
extern FontConversionCallback CurrentFontConvCallback;
void ExtendedSetFontConversionCallback(FontConversionCallback callback);

// Reads "FontReplace.txt" from the Data folder and builds the table (a missing file leaves it
// empty). The current folder is kept.
void InitFontSubstitution();
// Builds the table from the file's text: each line of names separated by commas is a group of
// equivalent fonts, the first name its head; '#' starts a comment to the end of the line (and
// ends the line's group). Every name gets the first installed font among itself, the rest of the
// groups it heads, the rest of the groups it belongs to, and, depth first, their equivalents.
// Returns 1 (when memory fails the table stays empty).
short FontEQProcessPreferenceFile(const char* text);

// A zero-terminated name (at most 255 characters) to its installed family: 1 and `family` set,
// or 0 (`family` untouched).
short CarboniseGetIDFontFromName(const char* name, short* family);
// The table's word for a name (exact, case-sensitive): -1 not listed; 0 listed without an
// installed equivalent ("Default"; `replacement` untouched); 1 listed with another font, 2 with
// itself (`replacement`, when given, receives it).
short FontEQNameNoDefault(const char* name, char* replacement);
// As FontEQNameNoDefault; for "Default" the word for "Times New Roman", and for a name not listed
// or without an equivalent, `replacement` also receives the equivalent of "Times New Roman" when
// it has one. The result is the first lookup's.
short FontEQName(const char* name, char* replacement);
// The family for a font name: 0 when the font is installed (`chosenName` untouched); 1 when the
// table's replacement was taken; 2 when the default was (the equivalent of "Times New Roman", or
// font 1). `chosenName` (256 bytes, optional) receives the replacement's name.
short GetClosestIDFontFromName(const char* name, short* family, char* chosenName);

// The standard interface font: 3, or for the Japanese interface the font "Osaka" (or the
// installed font the table lists for it). Some callers pass 0, which means nothing.
short GetStdFont(short unused = 0);
short GetStdFontRoman();
// The cached family of the Japanese interface font, 0 until it is first found.
extern int16_t idOsaka;

// ---- The program's own font files ----

struct QorbFontEntry {
    int16_t family;         // 0 when no installed family has the entry's name
    char name[256];
    char name2[256];
    uint8_t transcodage;    // the characters go through the font's own charset (0 = off)
    uint8_t reserve;
    int16_t version;        // 1
    int16_t activation;     // the activation result, 0
};
// A handle of `QorbNbFonts` entries; null until the first font file is listed.
extern Handle QorbFontList;
extern int16_t QorbNbFonts;

// Activates the fonts of one file of a folder for this process and lists it (unless its name
// starts with '.'). The error of the FSSpec or of the activation, else noErr.
OSErr SystemDependantInstalleFonteLocale(const char* fileName, short volume, long folder);
// Appends a copy of the entry, unless an entry of the same name (without regard to case) with a
// family is already listed. 1 when appended.
short QorbAddFont(const QorbFontEntry* entry);
// Gives back the substitution table and the font list, at shutdown.
void ReleaseFontTables();
// The first listed entry of that family, or null.
QorbFontEntry* QorbGetFontStructFromID(short family);
// Sets the transcoding flag of the listed entry of that family; the entry, or null.
QorbFontEntry* QorbSetFontTranscoding(short family, uint8_t flag);

// The family number of the printing music font, set by the music-font code at start-up; -1
// until then.
extern int16_t quintaraPrint;
