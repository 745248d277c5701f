// Resource files by path, string lists ('STR#') read into the shared string buffer, resource-file
// versions, version texts compared as numbers, and the copy of a resource file to another folder.
//
// Every string read returns `OneString`, which the next read overwrites: callers copy what they
// keep, and read strings on the main thread only.
#pragma once

#include "platform/core/memory.h"
#include "toolbox/mac_types.h"

#include <cstddef>
#include <cstdint>

// The interface language code (0 French, 1 English, ... 5 Japanese, ...). It belongs to the
// plug-in host, which sets it at start-up and from an instance's language setting; -1 until then.
extern int16_t Langue;

// The shared string buffer.
extern char OneString[256];

// The general string lists: general string n below 500 is item n of the first, n of 500 or more
// is item n - 500 of the second.
constexpr short kListeStrGeneral = 1000;
constexpr short kListeStrGeneral2 = 1001;

// Opens a resource file read-only: a name (or colon path) in the current folder, or a POSIX path
// (relative to the current folder or absolute); aliases are followed. The file becomes the current
// resource file. Its reference number, or -1.
short OuvreResFile(const char* path);
// The first 16-bit value of resource 'Rver' 128 of an open resource file, 0 when it has none. The
// current resource file is left as it was.
short GetVersionFichierRessource(short refNum);
// A number that orders version texts "major.minor.patch" with an optional suffix such as "b4".
long CvtVersionToNum(const char* version);

// String lists, searched through the resource chain from the current file.
short GetNbStr(short listId);
// Item `item` (from 1) as a zero-terminated string in `OneString`; empty when missing.
char* GetOneString(short listId, short item);
// The same, converted to UTF-8 from the system encoding (cut at a character boundary when the
// UTF-8 form does not fit `OneString`).
char* GetOneStringUTF(short listId, short item);
char* GetStrVrac(short n);
char* GetStrVracUTF(short n);
// Flags of `FindIndString`.
constexpr short kFindPrefixe = 1;      // the item matches when the text begins with it
constexpr short kFindMajuscules = 2;   // compare without regard to case
// The index (from 1) of the first item of the list that matches `text`, 0 when none. An empty
// item is a prefix of nothing.
short FindIndString(short listId, const char* text, short flags);

// Converts a zero-terminated text in place from the system encoding (Shift-JIS when the interface
// language is Japanese, else MacRoman) to UTF-8. `size` is the size of the buffer: a result that
// does not fit is cut at a character boundary. Without the character-set services the text is
// left as it is.
char* SystemEncodingToUTF(char* text, size_t size);
Boolean IsCurrentLanguageJaponais();
// 1 when the Resource Manager reports no error; otherwise shows the error and returns 0.
short CheckRessError();

// Copies the file `name` of folder (srcVolume, srcDir) into folder (dstVolume, dstDir) under the
// same name, replacing a file there. The current folder is restored. True on success. The copy
// takes the name only once it is whole (as CopieFichierAtomique): on failure, or when the process
// is killed meanwhile, a file that was there stays as it was and no partial copy stands.
Boolean CopieFichierRessource(short srcVolume, long srcDir, const char* name, short dstVolume, long dstDir);
// Copies the regular file at `sourcePath` to `targetPath` through a hidden file of the target's
// folder renamed over the target once it holds as many bytes as the source had and is on the
// disk. `buffer` (of at least 256 KB) carries the bytes.
Boolean CopieFichierAtomique(const char* sourcePath, const char* targetPath, char* buffer, size_t bufferSize);
constexpr size_t kTailleTamponCopie = 262144;

// How an installed copy stands against its source.
enum EtatCopie : short {
    kCopieAbsente = 0,     // missing
    kCopieAJour = 1,       // as recent as the source and of its size
    kCopieEndommagee = 2,  // as recent but of another size: a copy cut short, to be replaced
    kCopiePerimee = 3,     // older than its source
};
// The state of file `name` of folder (dstVolume, dstDir) as a copy of the same name in (srcVolume,
// srcDir). The current folder is left as it was. The hidden partial copies a process killed
// while copying left beside the file are removed.
short EtatCopieFichier(short srcVolume, long srcDir, const char* name, short dstVolume, long dstDir);

// Byte-order hooks of the sound base: a sample record (an 'son ' resource) and a sound template
// (a 'Dgig' resource, whose 16-bit sound count at byte 90 is checked).
void CvtSampleHandleIntel2Moto(Handle sample);
void CvtTmplDgigMoto2Intel(void* tmpl);
