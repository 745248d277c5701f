// Volumes, resource files by name, renaming, Finder information, free space and directory search.
#include "platform/files/file_system.h"

#include "platform/core/string_utils.h"
#include "toolbox/display.h"
#include "toolbox/gestalt.h"
#include "toolbox/resources.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {
// The FSSpec of a name of the current folder, or of a POSIX path.
OSErr SpecForName(const char* name, FSSpec* spec)
{
    // Rename, GetFInfo and SetFInfo rely on this test: a null name comes back to their callers as
    // bdNamErr and never reaches strchr.
    if (name == nullptr) return bdNamErr;
    if (std::strchr(name, '/') == nullptr) return FSMakeFSSpec(0, 0, name, spec);
    return ToolboxSpecForPath(name, spec);
}

// Walks name and mask together and recurses only at a '*', once for each place where the rest of
// the mask could start. With "*.txt" and "a.b.txt", the try at the first '.' fails on 'b' against
// 't', and the try at the second succeeds.
bool MatchFrom(const char* name, const char* mask)
{
    for (;;) {
        if (*mask == 0) return *name == 0;
        if (*mask == '*') {
            char next = mask[1];
            // A final '*' takes whatever is left, even nothing.
            if (next == 0) return true;
            for (const char* p = name; *p; p++)
                if (*p == next && MatchFrom(p, mask + 1)) return true;
            return false;
        }
        if (*name == 0) return false;
        // Clearing bit 32 makes ASCII letters compare without case: 'a' (97) and 'A' (65) both
        // give 65.
        if (*mask != '?' && (*mask & ~32) != (*name & ~32)) return false;
        name++;
        mask++;
    }
}

bool IsDirectoryEntry(const FindFileRecord* record, const struct dirent* entry)
{
    if (entry->d_type == DT_DIR) return true;
    // Only an unknown type or a symbolic link needs the slower stat, which follows the link, so a
    // link to a folder counts as a folder. If stat fails, the entry is treated as a file.
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat st;
    std::string path = std::string(record->folder) + entry->d_name;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

OSErr GetVol(char* volumeName, short* volume)
{
    long dirID = 0;
    return HGetVol(volumeName, volume, &dirID);
}

OSErr SetVol(const char* volumeName, short volume) { return HSetVol(volumeName, volume, 0); }

short OpenResFile(ConstStringPtr fileName)
{
    // A Pascal string holds its length in its first byte, at most 255, so 256 bytes leave room for
    // the terminator.
    char name[256];
    std::memcpy(name, fileName + 1, fileName[0]);
    name[fileName[0]] = 0;
    FSSpec spec;
    if (FSMakeFSSpec(0, 0, name, &spec) != noErr) return -1;
    return FSpOpenResFile(&spec, fsRdWrPerm);
}

short OpenResFileAsData(ConstStringPtr fileName)
{
    char name[256];
    std::memcpy(name, fileName + 1, fileName[0]);
    name[fileName[0]] = 0;
    FSSpec spec;
    FSRef ref;
    short refNum = -1;
    // The order matters: each call fills what the next one needs, and the first failure stops the
    // chain with -1. Unlike OpenResFile, this asks for read permission only.
    if (FSMakeFSSpec(0, 0, name, &spec) != noErr || FSpMakeFSRef(&spec, &ref) != noErr ||
        FSOpenResourceFile(&ref, fsRdPerm, &refNum) != noErr)
        return -1;
    return refNum;
}

OSErr Rename(const char* oldName, short /*volume*/, const char* newName)
{
    FSSpec spec;
    OSErr err = SpecForName(oldName, &spec);
    if (err != noErr) return err;
    // The new name may be given as a full path of the same folder: only its last component counts.
    std::string leaf = newName != nullptr ? newName : "";
    while (leaf.size() > 1 && leaf.back() == '/') leaf.pop_back();
    // "dir/new/" has lost its final slash by now and gives "new"; a null name or "/" ends up as an
    // empty name.
    size_t slash = leaf.rfind('/');
    if (slash != std::string::npos) leaf = leaf.substr(slash + 1);
    return FSpRename(&spec, leaf.c_str());
}

OSErr GetFInfo(const char* name, short /*volume*/, FInfo* info)
{
    FSSpec spec;
    OSErr err = SpecForName(name, &spec);
    return err != noErr ? err : FSpGetFInfo(&spec, info);
}

OSErr SetFInfo(const char* name, short /*volume*/, const FInfo* info)
{
    FSSpec spec;
    OSErr err = SpecForName(name, &spec);
    return err != noErr ? err : FSpSetFInfo(&spec, info);
}

OSErr MyPBGetVInfoSync(VolumeParam* block)
{
    long version = 0;
    // Before system 9.0 (0x0900), or when Gestalt fails, the volume is not queried and fixed
    // figures are given: 3392 blocks of 65536 bytes, or 217088 KB.
    if (Gestalt(FourCC('s', 'y', 's', 'v'), &version) != noErr || version < 0x0900) {
        block->ioVAlBlkSiz = 65536;
        block->ioVFrBlk = 3392;
        return noErr;
    }
    FSVolumeInfo info;
    OSErr err = FSGetVolumeInfo(block->ioVRefNum, &info);
    if (err != noErr) return err;
    // The real count: a cap at 65535 blocks would understate any modern disk's free space.
    block->ioVAlBlkSiz = info.blockSize;
    block->ioVFrBlk = info.freeBlocks;
    return noErr;
}

long SystemDependantDiskFreeSpace()
{
    VolumeParam block = {};
    block.ioVRefNum = 0;
    if (MyPBGetVInfoSync(&block) != noErr) return 0;
    // The 64-bit block count makes the product 64-bit too. Multiplying first keeps small blocks
    // from rounding to zero: 3 blocks of 512 bytes give 1 KB. A result of 0 can also mean that the
    // query failed.
    return long(block.ioVFrBlk * block.ioVAlBlkSiz / 1024);
}

short SystemDependantFindFirstFile(const char* pattern, uint32_t attributes, FindFileRecord* record)
{
    // Clearing comes first so that every early return leaves a null directory, which the next and
    // close calls accept. A record whose search is still open must be closed before reuse, or its
    // directory handle is lost.
    std::memset(record, 0, sizeof *record);
    record->requestedAttributes = attributes;
    std::string text = pattern != nullptr ? pattern : "";
    size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? "./" : text.substr(0, slash + 1);
    strnzcpy(record->mask, text.c_str() + (slash == std::string::npos ? 0 : slash + 1), sizeof record->mask);
    std::string resolved;
    if (!ToolboxResolvePath(folder.c_str(), &resolved, false)) return 0;
    if (resolved.back() != '/') resolved += '/';
    // The strcpy below needs room for the terminator, so the longest path accepted is 4095 bytes.
    if (resolved.size() >= sizeof record->folder) return 0;
    std::strcpy(record->folder, resolved.c_str());
    record->directory = ::opendir(record->folder);
    if (record->directory == nullptr) return 0;
    // A search that finds nothing gives no handle to close, as callers expect: the folder is closed here.
    short found = SystemDependantFindNextFile(record);
    if (found == 0) SystemDependantFindClose(record);
    return found;
}

short SystemDependantFindNextFile(FindFileRecord* record)
{
    if (record->directory == nullptr) return 0;
    // Each call resumes where the last one left the directory stream, and skips entries until one
    // qualifies.
    while (struct dirent* entry = ::readdir(record->directory)) {
        if (entry->d_name[0] == '.') continue;
        bool folder = IsDirectoryEntry(record, entry);
        // The mask applies to files only: when folders are requested, each one not starting with
        // '.' is returned whatever its name.
        if (folder ? !(record->requestedAttributes & kAttribDossier) : !IsFileMatchMask(entry->d_name, record->mask))
            continue;
        strnzcpy(record->name, entry->d_name, sizeof record->name);
        record->attribute = folder ? kAttribDossier : 0;
        // The status is read in the searched folder, wherever the current folder is; an entry
        // whose status cannot be read reports zeros rather than the previous entry's values.
        struct stat st;
        std::string path = std::string(record->folder) + entry->d_name;
        record->creationTime = 0;
        if (::stat(path.c_str(), &st) == 0) {
            record->accessTime = st.st_atime;
            record->modificationTime = st.st_mtime;
            record->size = uint64_t(st.st_size);
        } else {
            record->accessTime = 0;
            record->modificationTime = 0;
            record->size = 0;
        }
        return 1;
    }
    return 0;
}

short SystemDependantFindClose(FindFileRecord* record)
{
    if (record->directory != nullptr && ::closedir(record->directory) != 0)
        std::printf("closedir err %d\n", errno);
    // The null pointer makes a second close harmless and ends any further search on this record.
    record->directory = nullptr;
    return 1;
}

bool IsFileMatchMask(const char* name, const char* mask)
{
    // "*.*" also accepts names without a dot, such as "README", which MatchFrom would refuse
    // because it looks for a literal '.'.
    if (std::strcmp(mask, "*.*") == 0) return name[0] != '.';
    return MatchFrom(name, mask);
}

long SystemDependantGetPrefString(const char*, const char*, const char* defaultText, char* output)
{
    // The section and key play no part in the result, and `output` must have room for the default
    // text and its terminator.
    std::strcpy(output, defaultText);
    return long(std::strlen(output));
}

void SystemDependantGetScreenDpi(short* horizontal, short* vertical) { ScreenRes(horizontal, vertical); }
