// Musical charsets: text files (extension "set") that map each symbol code of the music face to
// a glyph of another font, with its own scale and offsets, so that a staff can be engraved with
// another music font while the drawing code still speaks in music-face codes. Holds the record
// of one charset, the file reader and the table of loaded charsets.
//
// File format (tag text, words separated by blanks, unknown words ignored):
//   DebutJeu [Systeme] [Native] [Poids n]  Deb idx n [fnt "font"] [idxf n] [Ec n] [dX n] [dY n] Fin ...  FinJeu
// Main thread only.
#pragma once

#include "platform/core/memory.h"

#include <cstdint>

constexpr int kNbCodesMusicaux = 256;
constexpr int kTailleNomFonteCharset = 33;     // up to 32 bytes and the terminator
constexpr int kMaxFontesManquantes = 252;      // characters of the missing-fonts text

struct EntreeFonteMusicale {
    int16_t code;
    char nomFonte[kTailleNomFonteCharset];  // empty: the music face
    int16_t idFonte;                        // -1: no font, or the font is not installed
    int16_t glyphe;                         // the character in that font, read as unsigned 16 bits
    int16_t echelle;                        // percent of the current music size
    int16_t dX;                             // offsets in 1/200 of the current music size
    int16_t dY;
};

struct FonteMusicale {
    uint8_t systeme;
    uint8_t native;
    int16_t poids;
    char fontesManquantes[kMaxFontesManquantes + 1];  // comma-separated, each once
    char nom[256];                                    // the file name without its extension
    EntreeFonteMusicale entrees[kNbCodesMusicaux];
};

// The loaded charsets (a handle of records, tag 'tset', null until the first) and their count.
extern Handle tabFontesMusicales;
extern int16_t nbFontesMusicales;

// Reads one charset file of the current folder and puts it in the table: its index, or -1 when
// memory is short. A file that cannot be opened gives a charset with no entry changed.
short ChargeFichierFonteMusicale(const char* nomFichier);
// Loads every "*.set" file of the program's fonts folder, then of the user's fonts folder
// ($XDG_DATA_HOME/fonts, else ~/.local/share/fonts), and sorts the table.
void InitCharSets();
// Sorts the table: higher weight, native, no missing font, then by name.
void TrieFontesMusicales();
// Empties the table.
void LibereFontesMusicales();

// The charset at an index of the table, or null.
FonteMusicale* GetFonteMusicale(short index);
// The index of the first charset of that name (compared without regard to case), or -1.
short IndexFonteMusicaleDeNom(const char* nom);
