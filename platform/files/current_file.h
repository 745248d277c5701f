// The single current file and its byte codings. The binary readers and writers of the system
// open one file at a time and move bytes through `ReadCar` and `WriteCar`, which can be switched
// between plain bytes, LZW-coded bytes, and (for writing) bytes appended to a memory handle.
#pragma once

#include "platform/core/memory.h"

#include <cstddef>
#include <cstdio>

// The next byte (0-255) of the current file, or -1 at the end of the data.
extern int (*ReadCar)();
// Writes one byte; 1 when it was written, 0 otherwise.
extern int (*WriteCar)(int c);

int ReadCarFile();
int ReadCarLZW();
int WriteCarFile(int c);
int WriteCarLZW(int c);
int WriteCarHandle(int c);

Boolean SonarelOpenFile(const char* path, const char* mode);
void CloseFile();
FILE* GetCurrentOpenFile();
short SetLZWMode(short mode);
short GetLZWMode();
short EndOfFile();
void UnGetCar(int c);
// While decoding LZW these work where reading the code stream one string at a time would stand,
// although the decoder reads ahead.
long GetPos();
int SetPos(long offset);
long GetPosWrite();

void FixeEcritureSurHandle(Handle h);
void PrepareEcritureHandle(long count);
long TermineEcritureSurHandle();

Handle ReadDataFileDansHandle(const char* path);
Boolean FileExist(const char* path);
size_t freadlong(void* buffer, FILE* stream);
size_t freadblock(void* buffer, size_t count, FILE* stream);
FILE* OuvreFichierPref(const char* name, const char* mode);

// Replaces the extension of `name` (a buffer of `size` bytes) or appends one; a null or empty
// extension removes it. What does not fit in the buffer is cut.
void ajoute_extension(char* name, size_t size, const char* extension);
Boolean cmp_extension(const char* name, const char* extension);
// Splits a path at its last '.'; the buffers, when given, hold at least kTailleExtraitExtension.
constexpr size_t kTailleExtraitExtension = 781;
char* extrait_extension(const char* path, char* base, char* extension);
long DiskFreeSpace();
