// Temporary files: the slot table, the temporary folder, creation of uniquely named files in it,
// reopening on demand at the remembered position, and the numbered file table underneath that
// opens, seeks, reads and writes the file of a slot.
//
// The audio task reads sample streams kept in these files while the main thread creates others,
// so the slots live in a table whose slots never move (platform/core/slot_table.h), and every
// operation checks the slot it is given before touching anything.
#include "platform/files/temp_files.h"

#include "platform/core/errors.h"
#include "platform/files/file_system.h"
#include "platform/core/memory.h"
#include "platform/files/paths.h"
#include "platform/files/preferences.h"
#include "platform/core/slot_table.h"
#include "toolbox/files.h"
#include "toolbox/gestalt.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char PathTmpStr[784] = "";
long numTemps = 0;
uint16_t nbFichTemp = 0;

namespace {
constexpr uint32_t kTagTable = FourCC('t', 'm', 'p', 'f');
constexpr uint32_t kTagZeros = FourCC('c', 'm', 'p', 'b');
constexpr long kMinFreeKilobytes = 102400;
constexpr int kLowDiskWarning = 404;
constexpr int kNoZeroBuffer = 405;
constexpr uint32_t kDefaultChunk = 1048576;

struct TempFileSlot {
    uint8_t used;
    uint8_t open;
    uint8_t modified;
    char path[782];
    uint32_t position;
    FILE* stream;
};

// Slot numbers are shorts: 32768 slots (0 never given out) hold them all.
StableSlotTable<TempFileSlot, 32, 1024> tabFich(kTagTable);
static_assert(decltype(tabFich)::kMaxSlots == 32768);

bool gFolderFound = false;

// The slot numbered n when it is in use, else null. The table is looked at, not the count, so
// that a thread working on its own slot never reads what the main thread is changing.
TempFileSlot* UsedSlot(short n)
{
    if (n < 1) return nullptr;
    TempFileSlot* s = tabFich.Find(n);
    return s != nullptr && s->used ? s : nullptr;
}

// Whether a transfer of itemSize x itemCount bytes at `position` stays inside what a slot's
// position can hold.
bool TransferFits(uint32_t position, long itemSize, long itemCount)
{
    if (itemSize <= 0 || itemCount < 0) return false;
    if (itemCount > 0 && itemSize > LONG_MAX / itemCount) return false;
    return uint64_t(itemSize) * uint64_t(itemCount) <= uint64_t(UINT32_MAX) - position;
}

// Gets the slot's file ready for a transfer at the stored position, opening it when it is closed;
// `opened` says whether it was opened here and must be closed after the transfer. Every transfer
// starts with a seek: the stored position stays the truth after a short transfer, and a stdio
// stream needs a seek between a write and a following read.
bool ReadyAtPosition(TempFileSlot* s, short n, bool* opened)
{
    *opened = false;
    if (s->stream == nullptr) {
        if (!UnivOpen(n)) return false;
        *opened = true;
    }
    if (std::fseek(s->stream, long(s->position), SEEK_SET) != 0) {
        if (*opened) UnivClose(n);
        *opened = false;
        return false;
    }
    return true;
}

// Creates a new file named from the counter in `path`, never reusing or following anything that
// is already there: a name taken by a file, a folder or a link (dangling or not) is passed over.
// Returns the open descriptor, or -1.
int CreateUniqueFile(const char* name, char* path, size_t size)
{
    for (;;) {
        if (numTemps == LONG_MAX) return -1;
        int length = std::snprintf(path, size, "%s%s%s%ld.tmp", PathTmpStr, "Play", name, numTemps);
        numTemps++;
        if (length < 0 || size_t(length) >= size) return -1;
        int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
}
}  // namespace

short InitPathTmp()
{
    short volume = 0;
    long dirID = 0;
    long folderManager = 0;
    bool found = Gestalt(FourCC('f', 'o', 'l', 'd'), &folderManager) == noErr && (folderManager & 1) &&
                 FindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &volume, &dirID) == noErr;
    if (!found) {
        // ":Tmp:" of the preferences folder. Finding it moves the current folder, which is put
        // back: a caller in the middle of work with plain file names must not lose its folder.
        short savedVolume = 0;
        long savedDirID = 0;
        bool saved = SaisitChemin(&savedVolume, nullptr, &savedDirID) != 0;
        OSErr err = FixeCheminRelatif(volumePref, PathPref, ":Tmp:");
        if (err != noErr) {
            long created = 0;
            DirCreatePrivate(volumePref, PathPref, "Tmp", &created);
            err = FixeCheminRelatif(volumePref, PathPref, ":Tmp:");
        }
        if (err == noErr && SaisitChemin(&volume, nullptr, &dirID) == 0) err = dirNFErr;
        if (saved) FixeVolPath(savedVolume, savedDirID);
        if (err != noErr) {
            Collapse("Can't create folder '%s'", ":Tmp:");
            return 0;
        }
    }
    char full[kTailleCheminComplet];
    GetNomChemin(volume, dirID, full);
    size_t length = std::strlen(full);
    if (length == 0 || length >= sizeof PathTmpStr) return 0;
    std::memcpy(PathTmpStr, full, length + 1);
    volumeTmp = volume;
    PathTmp = dirID;
    gFolderFound = true;
    return 1;
}

short TempCreate(const char* name, long initialLength)
{
    if (!gFolderFound && !InitPathTmp()) return 0;
    if (nbFichTemp == 0) {
        UnivInit();
        if (SystemDependantDiskFreeSpace() < kMinFreeKilobytes) InformationDebrayableVrac(kLowDiskWarning);
        if (!tabFich.Reserve(2)) return 0;
        nbFichTemp = 2;
    }
    short slot = 0;
    for (long n = 1; n < nbFichTemp && slot == 0; n++)
        if (!tabFich.Find(n)->used) slot = short(n);
    if (slot == 0) {
        long grown = long(nbFichTemp) + 2;
        if (grown > tabFich.kMaxSlots || !tabFich.Reserve(grown)) return 0;
        slot = short(nbFichTemp);
        nbFichTemp = uint16_t(grown);
    }

    TempFileSlot* s = tabFich.Find(slot);
    std::memset(s, 0, sizeof *s);
    s->used = 1;
    int fd = CreateUniqueFile(name != nullptr ? name : "", s->path, sizeof s->path);
    FILE* stream = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (stream == nullptr) {
        if (fd >= 0) {
            ::close(fd);
            std::remove(s->path);
        }
        Collapse("Error : can't create temporary file '%s'", s->path);
        std::memset(s, 0, sizeof *s);
        return 0;
    }
    s->modified = 1;
    s->stream = stream;
    s->open = 1;
    UnivSeek(slot, 0, SEEK_SET);
    if (initialLength != 0) {
        // Nothing is reserved: the file stays empty and grows as it is written.
        UnivSeek(slot, initialLength, SEEK_SET);
        UnivSeek(slot, 0, SEEK_SET);
    }
    return slot;
}

long TempWrite(const void* buffer, long itemSize, long itemCount, short slot)
{
    if (itemCount == 0) return 0;
    TempFileSlot* s = UsedSlot(slot);
    if (s == nullptr || buffer == nullptr || !TransferFits(s->position, itemSize, itemCount)) return 0;
    bool opened = false;
    if (!ReadyAtPosition(s, slot, &opened)) return 0;
    long written = UnivWrite(buffer, itemSize, itemCount, slot);
    // Pushed out now, so that a full disk shows in this count rather than in a later call.
    if (written > 0 && std::fflush(s->stream) != 0) written = 0;
    s->position += uint32_t(written * itemSize);
    s->modified = 1;
    if (opened) UnivClose(slot);
    return written;
}

long TempRead(void* buffer, long itemSize, long itemCount, short slot)
{
    TempFileSlot* s = UsedSlot(slot);
    if (s == nullptr || buffer == nullptr || itemCount == 0 || !TransferFits(s->position, itemSize, itemCount))
        return 0;
    bool opened = false;
    if (!ReadyAtPosition(s, slot, &opened)) return 0;
    long read = UnivRead(buffer, itemSize, itemCount, slot);
    s->position += uint32_t(read * itemSize);
    if (opened) UnivClose(slot);
    return read;
}

int TempSeek(short slot, long position)
{
    TempFileSlot* s = UsedSlot(slot);
    if (s == nullptr || position < 0 || position > long(UINT32_MAX)) return -1;
    bool opened = false;
    if (s->stream == nullptr) {
        if (!UnivOpen(slot)) return -1;
        opened = true;
    }
    int err = UnivSeek(slot, position, SEEK_SET);
    if (err == 0) s->position = uint32_t(position);
    if (opened) UnivClose(slot);
    return err;
}

short TempFill(short slot, long count)
{
    if (UsedSlot(slot) == nullptr) return 0;
    if (count <= 0) return 1;
    if (count <= 4) {
        uint32_t zero = 0;
        return TempWrite(&zero, 1, count, slot) == count ? 1 : 0;
    }
    long chunk = pref.tailleBlocFichierTemp != 0 ? long(pref.tailleBlocFichierTemp) : long(kDefaultChunk);
    long size = count < chunk ? count : chunk;
    Ptr zeros = NewPtrMemClear(uint32_t(size), kTagZeros);
    if (zeros == nullptr) {
        ErreurGraveVrac(kNoZeroBuffer);
        return 0;
    }
    short result = 1;
    for (long left = count; left > 0;) {
        long part = left < size ? left : size;
        // A write that fails ends the fill: trying again would never finish.
        if (TempWrite(zeros, 1, part, slot) != part) {
            result = 0;
            break;
        }
        left -= part;
    }
    DisposePtrMem(zeros);
    return result;
}

short TempSetFileLength(short slot, long length)
{
    TempFileSlot* s = UsedSlot(slot);
    if (s == nullptr) return -1;
    bool opened = false;
    if (s->stream == nullptr) {
        if (!UnivOpen(slot)) return -1;
        opened = true;
    }
    if (UnivGetFileLength(slot) != length) s->modified = 1;
    if (opened) return short(UnivClose(slot));
    return 1;
}

void TempDispose(short slot)
{
    if (slot < 1) return;
    TempFileSlot* s = UsedSlot(slot);
    if (s == nullptr) {
        Collapse("TempDispose:File not in use");
        return;
    }
    if (s->stream != nullptr) UnivClose(slot);
    if (std::remove(s->path) != 0) Collapse("Can't remove temp file '%s'", s->path);
    std::memset(s, 0, sizeof *s);
}

void ResetTempFilesForTests() { ReleaseTempFiles(); }

void ReleaseTempFiles()
{
    for (long n = 1; n < nbFichTemp; n++)
        if (UsedSlot(short(n)) != nullptr) TempDispose(short(n));
    tabFich.Release();
    nbFichTemp = 0;
    numTemps = 0;
    gFolderFound = false;
    PathTmpStr[0] = 0;
    volumeTmp = 0;
    PathTmp = 0;
}

void UnivInit() {}

bool UnivOpen(short n)
{
    TempFileSlot* s = UsedSlot(n);
    if (s == nullptr) return false;
    if (s->stream != nullptr) return true;
    // Reopened without following a link; a file that went away is made again, exclusively, so
    // that nothing put in its place meanwhile is written through.
    int fd = ::open(s->path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) fd = ::open(s->path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat status;
    FILE* stream = nullptr;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) stream = ::fdopen(fd, "r+b");
    if (stream == nullptr) {
        ::close(fd);
        return false;
    }
    s->stream = stream;
    s->open = 1;
    return true;
}

int UnivClose(short n)
{
    TempFileSlot* s = UsedSlot(n);
    if (s == nullptr || s->stream == nullptr) return 0;
    int result = std::fclose(s->stream);
    s->stream = nullptr;
    s->open = 0;
    return result;
}

int UnivSeek(short n, long offset, int origin)
{
    TempFileSlot* s = UsedSlot(n);
    if (s == nullptr || s->stream == nullptr) return -1;
    return std::fseek(s->stream, offset, origin);
}

long UnivRead(void* buffer, long itemSize, long itemCount, short n)
{
    TempFileSlot* s = UsedSlot(n);
    if (s == nullptr || s->stream == nullptr || buffer == nullptr || itemSize <= 0 || itemCount <= 0) return 0;
    return long(std::fread(buffer, size_t(itemSize), size_t(itemCount), s->stream));
}

long UnivWrite(const void* buffer, long itemSize, long itemCount, short n)
{
    TempFileSlot* s = UsedSlot(n);
    if (s == nullptr || s->stream == nullptr || buffer == nullptr || itemSize <= 0 || itemCount <= 0) return 0;
    return long(std::fwrite(buffer, size_t(itemSize), size_t(itemCount), s->stream));
}

long UnivGetFileLength(short n)
{
    TempFileSlot* s = UsedSlot(n);
    if (s == nullptr || s->stream == nullptr) return -1;
    // Buffered writes count; flushing leaves the stream's position where it was.
    std::fflush(s->stream);
    struct stat status;
    if (::fstat(::fileno(s->stream), &status) != 0) return -1;
    return long(status.st_size);
}

short UnivAllocateContig(short, long) { return 1; }

short UnivSetFileLength(short, long) { return 1; }
