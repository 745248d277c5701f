// Temporary files named by slot numbers from 1 (0 means none), in the temporary folder, and the
// numbered file table underneath them. A slot remembers its file's position so that the file can
// be closed between operations and reopened on demand. Every operation checks its slot: a slot
// number that names no file in use gives the failure result and touches nothing.
#pragma once

#include <cstdint>
#include <cstdio>

extern char PathTmpStr[784];  // full path of the temporary folder, with a trailing "/"
extern long numTemps;         // counter of the file names
extern uint16_t nbFichTemp;   // slot count: 0 until the first creation, then grows by 2

// 1 when the temporary folder is known, 0 when it could not be found or made.
short InitPathTmp();
// A new, empty file "<folder>Play<name><counter>.tmp", created exclusively and left open; its slot,
// or 0.
short TempCreate(const char* name, long initialLength);
// Items transferred at the slot's position, which advances by what was transferred.
long TempWrite(const void* buffer, long itemSize, long itemCount, short slot);
long TempRead(void* buffer, long itemSize, long itemCount, short slot);
// 0, or the seek error (-1); the stored position changes only on success.
int TempSeek(short slot, long position);
// 1 when `count` zero bytes were written at the position, 0 otherwise.
short TempFill(short slot, long count);
// Leaves the file alone and marks the slot modified when its length differs: 1, or the close
// result (0 when fine) when the file had to be opened for the check, -1 when there is no file.
short TempSetFileLength(short slot, long length);
// Closes and deletes the file and frees the slot; a slot below 1 is ignored.
void TempDispose(short slot);

// Disposes of every slot still in use (removing its file), gives the table back and forgets the
// temporary folder and the name counter, as at start-up: at shutdown, and in tests. No other
// thread may be using the table.
void ReleaseTempFiles();
void ResetTempFilesForTests();

void UnivInit();
bool UnivOpen(short n);
int UnivClose(short n);
int UnivSeek(short n, long offset, int origin);  // -1 when the slot's file is not open
long UnivRead(void* buffer, long itemSize, long itemCount, short n);
long UnivWrite(const void* buffer, long itemSize, long itemCount, short n);
long UnivGetFileLength(short n);  // -1 when the slot's file is not open
short UnivAllocateContig(short n, long length);
short UnivSetFileLength(short n, long length);
