// The single current file, the byte codings `ReadCar` and `WriteCar` switch between (plain,
// LZW, appended to a handle), and the small file utilities of the same module.
#include "platform/files/current_file.h"

#include "platform/core/errors.h"
#include "platform/files/file_system.h"
#include "platform/files/lzw.h"
#include "platform/files/paths.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <strings.h>

namespace {
constexpr uint32_t kTagFileContents = FourCC('T', '2', '7', '7');
constexpr int32_t kHandleStep = 32768;
constexpr size_t kExtraitLimite = kTailleExtraitExtension - 1;

// One current file for the whole process, used from the main thread only.
FILE* gFile = nullptr;
uint8_t gWriteMode = 0;
uint8_t gHandleOutput = 0;
uint8_t gLZWMode = 0;
Handle gOutputHandle = nullptr;
int32_t gOutputPosition = 0;
int32_t gOutputCapacity = 0;

void SetPlainOrLZWPair()
{
    ReadCar = gLZWMode != 0 ? ReadCarLZW : ReadCarFile;
    WriteCar = gLZWMode != 0 ? WriteCarLZW : WriteCarFile;
}

// Resizes the output handle to `capacity`; false (and nothing changed) when it cannot grow.
bool GrowOutput(int64_t capacity)
{
    if (gOutputHandle == nullptr || capacity > INT32_MAX) return false;
    if (RetailleHandle(gOutputHandle, int32_t(capacity)) == 0) return false;
    gOutputCapacity = int32_t(capacity);
    return true;
}
}  // namespace

int (*ReadCar)() = ReadCarFile;
int (*WriteCar)(int c) = WriteCarFile;

int ReadCarFile() { return gFile != nullptr ? getc_unlocked(gFile) : -1; }

int ReadCarLZW() { return GetcLZW(gFile); }

int WriteCarFile(int c)
{
    if (gFile == nullptr) return 0;
    return putc_unlocked(c, gFile) == EOF ? 0 : 1;
}

int WriteCarLZW(int c) { return PutcLZW(c, gFile) != 0 ? 0 : 1; }

int WriteCarHandle(int c)
{
    if (gOutputPosition >= gOutputCapacity &&
        !GrowOutput(int64_t(gOutputCapacity) + kHandleStep))
        return 0;
    (*gOutputHandle)[gOutputPosition++] = char(c);
    return 1;
}

Boolean SonarelOpenFile(const char* path, const char* mode)
{
    gHandleOutput = 0;
    if (gFile != nullptr) {
        // Closed as `CloseFile` does, so that a coder still on ends in the file it belongs to.
        CloseFile();
        BigBadError("SolFiles", 4);
    }
    gWriteMode = mode != nullptr && (mode[0] == 'w' || (mode[0] == 'r' && mode[1] == '+')) ? 1 : 0;
    gFile = path != nullptr && mode != nullptr ? OuvreFichier(path, mode) : nullptr;
    if (gFile == nullptr && mode != nullptr && mode[0] == 'w')
        Avertissement(0, 0, "Can't open the file '%s' for writing.", path != nullptr ? path : "");
    SetLZWMode(0);
    return gFile != nullptr;
}

void CloseFile()
{
    if (gFile == nullptr) return;
    if (gLZWMode != 0) {
        if (gWriteMode != 0)
            EndCodeLZW(gFile);
        else
            EndDecodeLZW(gFile);
    }
    std::fclose(gFile);
    gFile = nullptr;
}

FILE* GetCurrentOpenFile() { return gFile; }

short SetLZWMode(short mode)
{
    short previous = gLZWMode;
    if (gHandleOutput != 0) return previous;
    uint8_t next = mode != 0 ? 1 : 0;
    if (previous == 0 && next != 0) {
        if (gWriteMode != 0)
            InitCodeLZW(gFile);
        else
            InitDecodeLZW(gFile);
    } else if (previous != 0 && next == 0) {
        if (gWriteMode != 0)
            EndCodeLZW(gFile);
        else
            EndDecodeLZW(gFile);
    }
    gLZWMode = next;
    SetPlainOrLZWPair();
    return previous;
}

short GetLZWMode() { return gLZWMode; }

short EndOfFile()
{
    if (gHandleOutput != 0) return 0;
    if (gFile == nullptr) return 1;
    return std::feof(gFile) != 0 ? 1 : 0;
}

void UnGetCar(int c)
{
    if (gLZWMode != 0) {
        Collapse("UnGetCar");
        return;
    }
    if (gFile != nullptr) std::ungetc(c, gFile);
}

// The decoder reads ahead of what it has handed out: positions are those of the bytes handed out.
bool DecodingLZW() { return gLZWMode != 0 && gWriteMode == 0; }

long GetPos()
{
    if (gFile == nullptr) return -1;
    long position = std::ftell(gFile);
    if (position >= 0 && DecodingLZW()) position -= ReadAheadLZW();
    return position;
}

int SetPos(long offset)
{
    if (gFile == nullptr) return -1;
    if (DecodingLZW()) SynchronizeLZW(gFile);
    return std::fseek(gFile, offset, SEEK_SET);
}

long GetPosWrite()
{
    if (gLZWMode != 0) Collapse("GetPosWrite : LZW on");
    return GetPos();
}

void FixeEcritureSurHandle(Handle h)
{
    gHandleOutput = 1;
    gOutputHandle = h;
    WriteCar = WriteCarHandle;
    gOutputPosition = 0;
    gOutputCapacity = 0;
}

void PrepareEcritureHandle(long count)
{
    if (gHandleOutput == 0 || count < 0) return;
    int64_t needed = int64_t(gOutputPosition) + count;
    // On failure the capacity stays what the handle really holds; the writes then fail one by one.
    if (needed >= gOutputCapacity) GrowOutput(needed + kHandleStep);
}

long TermineEcritureSurHandle()
{
    gHandleOutput = 0;
    long written = gOutputPosition;
    if (gOutputHandle != nullptr) RetailleHandle(gOutputHandle, gOutputPosition);
    gOutputHandle = nullptr;
    gOutputPosition = 0;
    gOutputCapacity = 0;
    // A stray write must not reach the handle the caller now owns.
    SetPlainOrLZWPair();
    return written;
}

Handle ReadDataFileDansHandle(const char* path)
{
    FILE* file = OuvreFichier(path, "rb");
    if (file == nullptr) return nullptr;
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    if (length < 0 || length > long(UINT32_MAX) || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        Collapse("Read error on '%s'", path);
        return nullptr;
    }
    Handle h = NewHandleMem(uint32_t(length), kTagFileContents);
    if (h == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    size_t read = length > 0 ? std::fread(*h, 1, size_t(length), file) : 0;
    std::fclose(file);
    if (read != size_t(length)) {
        Collapse("Read error on '%s'", path);
        DisposeHandleMem(h);
        return nullptr;
    }
    return h;
}

Boolean FileExist(const char* path)
{
    FILE* file = OuvreFichier(path, "r");
    if (file == nullptr) return 0;
    std::fclose(file);
    return 1;
}

size_t freadlong(void* buffer, FILE* stream) { return std::fread(buffer, 4, 1, stream); }

size_t freadblock(void* buffer, size_t count, FILE* stream)
{
    return std::fread(buffer, 1, count, stream);
}

FILE* OuvreFichierPref(const char* name, const char* mode)
{
    short volume = 0;
    long dirID = 0;
    SaisitChemin(&volume, nullptr, &dirID);
    FILE* file = nullptr;
    // Without the preferences folder a bare name would land in whatever folder is current.
    if (SetPathPref() == noErr) file = OuvreFichier(name, mode);
    FixeVolPath(volume, dirID);
    return file;
}

void ajoute_extension(char* name, size_t size, const char* extension)
{
    if (name == nullptr || size == 0) return;
    size_t length = strnlen(name, size);
    if (length == size) {
        // Not terminated inside its buffer: cut it to make it a string again.
        length = size - 1;
        name[length] = 0;
    }
    char* dot = std::strrchr(name, '.');
    size_t at;
    if (dot != nullptr) {
        if (extension == nullptr || extension[0] == 0) {
            *dot = 0;
            return;
        }
        at = size_t(dot - name) + 1;
    } else {
        if (extension == nullptr) return;
        if (length + 1 >= size) return;  // no room even for the '.'
        name[length] = '.';
        at = length + 1;
    }
    // What does not fit is cut; the name always ends inside its buffer.
    size_t room = size - at - 1;
    size_t n = std::strlen(extension);
    if (n > room) n = room;
    std::memcpy(name + at, extension, n);
    name[at + n] = 0;
}

Boolean cmp_extension(const char* name, const char* extension)
{
    if (name == nullptr || extension == nullptr) return 0;
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && strcasecmp(dot + 1, extension) == 0;
}

char* extrait_extension(const char* path, char* base, char* extension)
{
    char copy[kTailleExtraitExtension];
    size_t length = path != nullptr ? strnlen(path, kExtraitLimite) : 0;
    if (length > 0) std::memcpy(copy, path, length);
    copy[length] = 0;
    char* dot = std::strrchr(copy, '.');
    if (dot != nullptr) {
        if (extension != nullptr) std::strcpy(extension, dot + 1);
        *dot = 0;
        if (base != nullptr) std::strcpy(base, copy);
    } else {
        if (extension != nullptr) extension[0] = 0;
        if (base != nullptr) std::strcpy(base, copy);
    }
    return base != nullptr ? base : extension;
}

long DiskFreeSpace() { return SystemDependantDiskFreeSpace(); }
