// Archives: one named entry of a zip archive extracted into a memory handle (over minizip), and a
// gzip file expanded into an open stream (over zlib). Problems are results, with a sentence for
// the caller to report; nothing here writes to the console or shows an alert. Relative paths
// name files of the current folder, as every file call of the system does.
#pragma once

#include "platform/core/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The most bytes one expansion may give: an entry `UnzipFile` extracts, or a whole gzip file.
// The size an entry declares is not trusted: extraction stops with a failure as soon as more
// bytes than this have come out of it.
constexpr uint32_t kTailleMaxEntreeZip = uint32_t(64) << 20;

// A new handle holding the uncompressed bytes of the entry (a folder entry gives an empty handle),
// or null when the archive cannot be read, the entry is missing, its data is damaged or larger
// than kTailleMaxEntreeZip, or memory fails. Entry names are compared without regard to case,
// and a "\" in a stored name counts as the "/" that other tools write.
Handle UnzipFile(const char* zipPath, const char* entryName);
// The same, and on failure a sentence naming the cause in `raison` (of `taille` bytes) when it is
// not null.
Handle ExtraitEntreeZip(const char* zipPath, const char* entryName, char* raison, size_t taille);
void DisposeZipHandle(Handle h);

// Calls `visite` with the name of every entry of the archive (as stored, but for "\" read as
// "/"), in the archive's order, until it returns false. False, with the cause in `raison`, when
// the archive cannot be read.
bool ParcourtEntreesZip(const char* zipPath, bool (*visite)(const char* name, void* contexte), void* contexte,
                        char* raison, size_t taille);

// Expands the gzip file into `out` and closes `out` in every case. 0 on success; -1 when `out` is
// null, the file cannot be opened, or its data is damaged or cut short; -2 when a write to `out`
// (or its final flush) fails; -3 when closing the gzip file reports an error; -4 when the expanded
// data would pass kTailleMaxEntreeZip (what came before the limit was written).
int ZLibDecompressWithHeader(const char* gzipPath, FILE* out);
// A sentence for a result of ZLibDecompressWithHeader other than 0.
const char* RaisonEchecGzip(int resultat);
