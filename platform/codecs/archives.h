// Archives: one named entry of a zip archive extracted into a memory handle (over minizip), and a
// gzip file expanded into an open stream (over zlib). Problems are results, and for archives a
// line on the console; nothing here shows an alert.
#pragma once

#include "platform/core/memory.h"

#include <cstdint>
#include <cstdio>

// The largest entry `UnzipFile` extracts. The size an entry declares is not trusted: extraction
// stops with a failure as soon as more bytes than this have come out of it.
constexpr uint32_t kTailleMaxEntreeZip = uint32_t(64) << 20;

// A new handle holding the uncompressed bytes of the entry (a folder entry gives an empty handle),
// or null when the archive cannot be read, the entry is missing, its data is damaged or larger
// than kTailleMaxEntreeZip, or memory fails. Entry names are compared without regard to case.
Handle UnzipFile(const char* zipPath, const char* entryName);
void DisposeZipHandle(Handle h);

// Expands the gzip file into `out` and closes `out` in every case. 0 on success; -1 when `out` is
// null, the file cannot be opened, or its data is damaged or cut short; -2 when a write to `out`
// (or its final flush) fails; -3 when closing the gzip file reports an error.
int ZLibDecompressWithHeader(const char* gzipPath, FILE* out);
