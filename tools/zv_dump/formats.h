// The document readers a tool can call, chosen by the extension of the file name as the plug-in
// chooses them: one table, so that a new reader is one more line.
#pragma once

#include "score/document.h"

#include <string>

struct FormatDocument {
    const char* extension;  // compared without regard to case; null ends the table
    const char* nom;        // the name the dump reports
    // Reads the file into the cleared document: true, or false with the reason.
    bool (*charge)(DialogPartition* document, const char* chemin, std::string* raison);
};

// The reader of a path: the entry of its extension, else the native reader.
const FormatDocument& FormatPourChemin(const char* chemin);
// Reads the file with its reader into `document` (cleared first): true, or false with the reason
// (the document is then freed again). `nomFormat` receives the reader's name when not null.
bool ChargeDocument(DialogPartition* document, const char* chemin, std::string* raison, const char** nomFormat);
// The X number of the tune an ABC file is read at; -1 (the default) reads its first tune.
extern int32_t gNumeroTuneABC;
// Frees what a read put into the document and clears it.
void LibereDocument(DialogPartition* document);
