// The lists of unavailable fonts that a document or its charsets need: the fonts missing here,
// and the fonts replaced by others ("name=>replacement"). Each is a comma-separated text of at
// most 252 characters, each name once (compared without regard to case). The native reader
// empties them before a document and fills them while reading it.
//
// Main thread only.
#pragma once

#include "score/records.h"

#include <cstdint>

constexpr int kTailleListeFontes = 256;

extern char listeFontesManquantes[kTailleListeFontes];
extern char listeFontesRemplacees[kTailleListeFontes];
// Whether missing and replaced fonts are reported (both on by default).
extern uint8_t signaleFontesManquantes;
extern uint8_t signaleFontesRemplacees;

// Adds a name to the missing list (substitue 0) or the replaced list (substitue non-zero).
void AddFontInconnue(const char* nom, short substitue);
void ClrListeFontInconnue();
// For every staff of the score that names a charset: the charset's missing fonts, or
// "'Charset name'" when that charset is not loaded.
void RechercheCharSetFontesInconnues(PartitionHandle score);
