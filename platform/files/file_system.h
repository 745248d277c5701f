// File-system calls: volumes, resource files by name, renaming, Finder information, free disk
// space, wildcard directory search and two small system queries. Names are relative to the
// current folder.
#pragma once

#include "toolbox/files.h"
#include "toolbox/mac_types.h"

#include <cstdint>
#include <ctime>
#include <dirent.h>

OSErr GetVol(char* volumeName, short* volume);
OSErr SetVol(const char* volumeName, short volume);
short OpenResFile(ConstStringPtr fileName);
short OpenResFileAsData(ConstStringPtr fileName);
OSErr Rename(const char* oldName, short volume, const char* newName);
OSErr GetFInfo(const char* name, short volume, FInfo* info);
OSErr SetFInfo(const char* name, short volume, const FInfo* info);

// Volume parameter block: volume number in, block size and free block count out.
struct VolumeParam {
    short ioVRefNum;
    uint32_t ioVAlBlkSiz;
    uint64_t ioVFrBlk;
};
OSErr MyPBGetVInfoSync(VolumeParam* block);
// Free space of the default volume in kilobytes.
long SystemDependantDiskFreeSpace();

// Directory search: bit value 8 of the attribute flags asks for folders as well as files.
constexpr uint32_t kAttribDossier = 8;

struct FindFileRecord {
    uint32_t requestedAttributes;
    char mask[33];
    DIR* directory;
    char folder[4096];  // full path of the searched folder, with a trailing "/"
    // The entry found.
    time_t creationTime;  // always 0
    time_t accessTime;
    time_t modificationTime;
    uint64_t size;
    char name[256];
    uint32_t attribute;  // 8 for a folder, 0 for a file
};

short SystemDependantFindFirstFile(const char* pattern, uint32_t attributes, FindFileRecord* record);
short SystemDependantFindNextFile(FindFileRecord* record);
short SystemDependantFindClose(FindFileRecord* record);
bool IsFileMatchMask(const char* name, const char* mask);

long SystemDependantGetPrefString(const char* section, const char* key, const char* defaultText,
                                  char* output);
void SystemDependantGetScreenDpi(short* horizontal, short* vertical);
