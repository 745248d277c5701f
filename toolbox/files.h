// The File Manager and Folder Manager on a POSIX file system.
//
// A folder is named as the classic system named it: a volume reference number and a directory id.
// Volumes are the mount points of the file system; directory ids are handed out for folder paths
// as they are met and stay valid across renames made through these calls. The "current folder"
// (the default volume and directory) is kept here, not in the process's working directory, since
// the program runs inside a browser whose working directory is not ours to move: every relative
// path of the program is resolved against it.
//
// Names and paths are UTF-8. A path that does not exist as written is looked up again one
// component at a time without regard to ASCII case, as the original file system would have found
// it. Symbolic links stand for aliases.
#pragma once

#include "toolbox/mac_types.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>

// Directory ids with a fixed meaning.
constexpr long fsRtParID = 1;  // the parent of a volume's root
constexpr long fsRtDirID = 2;  // a volume's root

constexpr short kOnSystemDisk = -32768;
constexpr OSType kPreferencesFolderType = FourCC('p', 'r', 'e', 'f');
constexpr OSType kTemporaryFolderType = FourCC('t', 'e', 'm', 'p');
constexpr Boolean kCreateFolder = 1;
constexpr Boolean kDontCreateFolder = 0;

// A file or folder named by its parent folder and its name (which may not exist yet).
struct FSSpec {
    short vRefNum;
    long parID;
    char name[256];
};

// A file or folder that exists, named by its full path.
struct FSRef {
    char path[4096];
};

struct UTCDateTime {
    uint16_t highSeconds;
    uint32_t lowSeconds;
    uint16_t fraction;
};
typedef UTCDateTime LocalDateTime;

constexpr uint16_t kFSNodeIsDirectoryMask = 0x0010;

struct FSCatalogInfo {
    uint16_t nodeFlags;
    short volume;
    long parentDirID;
    long nodeID;
    UTCDateTime contentModDate;
    uint64_t dataLogicalSize;
};

struct FInfo {
    OSType fdType;
    OSType fdCreator;
    uint16_t fdFlags;
    Point fdLocation;
    short fdFldr;
};

struct FSVolumeInfo {
    uint32_t blockSize;
    uint64_t freeBlocks;
    uint64_t totalBlocks;
};

// Seconds from 1 January 1904 (the classic epoch) to 1 January 1970.
constexpr long kSecondes1904a1970 = 2082844800L;

// The default volume and directory.
OSErr HGetVol(char* volumeName, short* vRefNum, long* dirID);
OSErr HSetVol(const char* name, short vRefNum, long dirID);
OSErr PBHGetVol(short* vRefNum, long* dirID);
// Makes a folder current: `name` null or empty names the folder (vRefNum, dirID) itself; a name
// without ":" is a folder inside it; a colon path starting with ":" is relative to it ("::" steps
// up); any other colon path starts with a volume name.
OSErr PBHSetVol(const char* name, short vRefNum, long dirID);
// The real volume number of `vRefNum` (0 is the default volume) and its name.
OSErr PBHGetVInfo(short vRefNum, short* realVRefNum, char* volumeName, size_t nameSize);
OSErr FSGetVolumeInfo(short vRefNum, FSVolumeInfo* info);

OSErr FSMakeFSSpec(short vRefNum, long dirID, const char* name, FSSpec* spec);
OSErr ResolveAliasFile(FSSpec* spec, Boolean resolveChains, Boolean* targetIsFolder,
                       Boolean* wasAliased);
OSErr FSpMakeFSRef(const FSSpec* spec, FSRef* ref);
OSErr FSPathMakeRef(const char* path, FSRef* ref, Boolean* isDirectory);
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfo* info);
OSErr FSRefMakePath(const FSRef* ref, char* path, uint32_t maxPathSize);
// A folder is made 0755 (whatever the umask leaves of it), one of the user's own settings or
// caches 0700 (DirCreatePrivate): never open to every user.
OSErr DirCreate(short vRefNum, long parentDirID, const char* name, long* createdDirID);
OSErr DirCreatePrivate(short vRefNum, long parentDirID, const char* name, long* createdDirID);
OSErr FSpRename(const FSSpec* spec, const char* newName);
OSErr FSpDelete(const FSSpec* spec);
OSErr FSpGetFInfo(const FSSpec* spec, FInfo* info);
OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* info);
OSErr FindFolder(short vRefNum, OSType folderType, Boolean createFolder, short* foundVRefNum,
                 long* foundDirID);
OSErr ConvertUTCToLocalTime(const UTCDateTime* utc, LocalDateTime* local);

// What the program needs beyond the classic calls.

// Full path of the current folder, with a trailing "/".
std::string ToolboxCurrentFolder();
// Full path of a folder reference, with a trailing "/"; false when it names no folder.
bool ToolboxFolderPath(short vRefNum, long dirID, std::string* path);
// The folder reference of an existing folder given by its full path.
bool ToolboxFolderReference(const char* path, short* vRefNum, long* dirID);
// Full path that a path names: relative paths start at the current folder; the case-insensitive
// lookup applies to each component. With `forCreation` the last component need not exist (its
// folder must). False when the path cannot name anything.
bool ToolboxResolvePath(const char* path, std::string* fullPath, bool forCreation);
// The FSSpec of the item a POSIX path names (relative paths start at the current folder; the
// item itself need not exist, its folder must): dirNFErr when the folder is missing, else the
// result of FSMakeFSSpec (fnfErr for an item that does not exist).
OSErr ToolboxSpecForPath(const char* path, FSSpec* spec);

// Writing a file that appears whole or not at all. The bytes go to a new hidden file of the
// target's folder (".NAME.XXXXXX", mode 0600 while written); `ToolboxFinishReplacement` closes
// it and, when `keep`, puts it on the disk and renames it over the target (taking the mode of the
// file it replaces, 0644 for a new one), or else removes it. A process killed in between leaves
// the target as it was. The open gives null when the hidden file cannot be made.
// The hidden file is locked while open, so that the leftovers of a writer killed before it
// finished can be told from files being written: `ToolboxRemoveStaleReplacements` removes those of
// `target` (this user's, unlocked, some seconds old) and gives their count; the open calls it first.
FILE* ToolboxOpenReplacement(const std::string& target, std::string* partial);
int ToolboxRemoveStaleReplacements(const std::string& target);
// The same hidden file as a descriptor (-1 when it cannot be made), for a writer that writes at
// offsets and keeps the file open once renamed; it closes, renames or removes it itself.
int ToolboxMakeReplacement(const std::string& target, std::string* partial);
bool ToolboxFinishReplacement(FILE* file, const std::string& partial, const std::string& target, bool keep);
// The same, for an output the user can make again (a page's picture, a run's WAV): renamed once written and
// closed, without waiting for the disk. A killed process still leaves the target as it was; only
// a machine that loses power in the next seconds may lose the new file. The wait for the disk
// was most of a page shot's time on a busy machine (6 to 220 ms against the shot's 60).
bool ToolboxFinishOutputReplacement(FILE* file, const std::string& partial, const std::string& target, bool keep);

// stdio and POSIX calls on paths resolved as above. A file opened for reading ("r" modes) must be
// a regular file: a folder (EISDIR), a device or a FIFO (ENODEV) gives null at once.
FILE* ToolboxOpenFile(const char* path, const char* mode);
int ToolboxRemove(const char* path);
int ToolboxStat(const char* path, struct stat* status);

// Where the Folder Manager finds the preferences and temporary folders. By default the
// preferences folder is $XDG_CONFIG_HOME (or ~/.config) and the temporary folder a private
// folder made on first use under $TMPDIR (or /tmp), removed with its contents at exit.
void ToolboxSetPreferencesRoot(const char* path);  // null goes back to the default
void ToolboxSetTemporaryRoot(const char* path);    // null makes a new private folder when asked
