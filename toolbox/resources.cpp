// The Resource Manager over plain files in the classic resource-file layout: the reader that
// checks a file's map before trusting it, the chain of open files, the resource handles and the
// writer.
//
// Layout (big-endian):
//   header   data offset, map offset, data length, map length (u32 each); files we write keep
//            the classic 256 bytes before the data
//   data     for each resource a u32 length and that many bytes
//   map      a copy of the header, u32 and u16 kept for the original system's use, u16 file
//            attributes, u16 type-list offset and u16 name-list offset (both from the map's start);
//            the type list: u16 type count - 1, then per type {type, u16 count - 1, u16 offset of
//            its reference list from the type list}; reference entries {i16 id, u16 name offset
//            from the name list or 0xFFFF, u8 attributes, u24 data offset from the data, u32 kept
//            for the original system's use}; the names, each a length byte and its characters.
#include "toolbox/resources.h"

#include "toolbox/files.h"
#include "toolbox/memory_manager.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {
constexpr uint64_t kHeaderSize = 16;
constexpr uint64_t kDataStart = 256;      // where the files we write put their data
constexpr uint64_t kMapHeaderSize = 28;   // up to the type list
constexpr uint64_t kTypeEntrySize = 8;
constexpr uint64_t kReferenceSize = 12;
constexpr uint64_t kEmptyMapSize = kMapHeaderSize + 2;
constexpr uint64_t kMaxDataOffset = 0xFFFFFF;  // a reference holds a 24-bit data offset
constexpr uint64_t kMaxMapOffset = 0xFFFF;     // the map's own offsets are 16-bit
constexpr uint64_t kMaxMapSize = uint64_t(16) << 20;  // more than any map the offsets can address
constexpr uint16_t kNoName = 0xFFFF;
constexpr uint64_t kNoData = UINT64_MAX;
// Space lost to replaced data, removed data and earlier maps is reclaimed at an update once it is
// this large and a quarter of what the file holds.
constexpr uint64_t kCompactionThreshold = 64 * 1024;
constexpr size_t kCopyChunk = 256 * 1024;

struct Entry {
    short id;
    uint8_t attributes;
    bool named;
    std::string name;
    uint64_t dataPos;  // file position of the length word, kNoData before the first write
    uint32_t length;
    SysHandle handle;
    bool loaded;  // false for a handle handed out empty while loading was off
};

struct TypeList {
    ResType type;
    std::vector<std::unique_ptr<Entry>> entries;
};

struct ResFile {
    short refNum = 0;
    std::string path;
    int fd = -1;
    bool writable = false;
    uint16_t attributes = 0;
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t dataStart = 0;   // the data offset of the header
    uint64_t appendPos = 0;   // where new data goes: the end of the file
    bool dirty = false;       // the map in memory differs from the file's
    std::vector<TypeList> types;
};

struct Owner {
    ResFile* file;
    Entry* entry;
};

struct State {
    std::mutex lock;
    std::vector<std::unique_ptr<ResFile>> chain;  // opening order, the newest last
    short current = 0;
    short lastRefNum = 0;
    bool resLoad = true;
    std::unordered_map<SysHandle, Owner> owners;
};

thread_local OSErr tResError = noErr;

// Not destroyed at exit: handles still attached stay reachable, and late callers find a state.
// ToolboxReleaseResources gives it back at shutdown; the next use makes a fresh one.
std::atomic<State*> gState{nullptr};
std::mutex gStateLock;

State& S()
{
    State* s = gState.load(std::memory_order_acquire);
    if (s != nullptr) return *s;
    std::lock_guard<std::mutex> guard(gStateLock);
    if (gState.load(std::memory_order_relaxed) == nullptr) gState.store(new State, std::memory_order_release);
    return *gState.load(std::memory_order_relaxed);
}

uint16_t U16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t U24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
uint32_t U32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void Put24(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}
void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v >> 16);
    Put16(p + 2, v);
}

bool ReadAt(int fd, uint64_t pos, void* buffer, size_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = ::pread(fd, out, count, off_t(pos));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        pos += uint64_t(n);
        count -= size_t(n);
    }
    return true;
}

bool WriteAt(int fd, uint64_t pos, const void* buffer, size_t count)
{
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = ::pwrite(fd, in, count, off_t(pos));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        in += n;
        pos += uint64_t(n);
        count -= size_t(n);
    }
    return true;
}

ResFile* FindFile(State& s, short refNum)
{
    for (auto& f : s.chain)
        if (f->refNum == refNum) return f.get();
    return nullptr;
}

// The files a chain-wide search visits: the current one, then the ones opened before it.
std::vector<ResFile*> SearchOrder(State& s)
{
    std::vector<ResFile*> order;
    size_t i = s.chain.size();
    while (i > 0 && s.chain[i - 1]->refNum != s.current) i--;
    for (; i > 0; i--) order.push_back(s.chain[i - 1].get());
    return order;
}

TypeList* FindType(ResFile& f, ResType type)
{
    for (TypeList& t : f.types)
        if (t.type == type) return &t;
    return nullptr;
}

Entry* FindEntry(ResFile& f, ResType type, short id)
{
    TypeList* t = FindType(f, type);
    if (t == nullptr) return nullptr;
    for (auto& e : t->entries)
        if (e->id == id) return e.get();
    return nullptr;
}

bool SameName(const Entry& e, ConstStringPtr name)
{
    size_t n = name != nullptr ? name[0] : 0;
    if (!e.named || e.name.size() != n) return false;
    // Names are compared without regard to the case of ASCII letters.
    for (size_t i = 0; i < n; i++) {
        unsigned char a = uint8_t(e.name[i]), b = name[i + 1];
        if (a >= 'a' && a <= 'z') a = uint8_t(a - 32);
        if (b >= 'a' && b <= 'z') b = uint8_t(b - 32);
        if (a != b) return false;
    }
    return true;
}

Entry* FindNamed(ResFile& f, ResType type, ConstStringPtr name)
{
    TypeList* t = FindType(f, type);
    if (t == nullptr) return nullptr;
    for (auto& e : t->entries)
        if (SameName(*e, name)) return e.get();
    return nullptr;
}

// The handle of an entry, read from the file unless the map already holds it.
SysHandle Fetch(State& s, ResFile& f, Entry& e)
{
    if (e.handle != nullptr) {
        if (!e.loaded && s.resLoad) {
            SetHandleSize(e.handle, Size(e.length));
            if (MemError() != noErr) {
                tResError = memFullErr;
                return e.handle;
            }
            if (e.length > 0 && !ReadAt(f.fd, e.dataPos + 4, *e.handle, e.length)) {
                SetHandleSize(e.handle, 0);
                tResError = ioErr;
                return e.handle;
            }
            e.loaded = true;
        }
        tResError = noErr;
        return e.handle;
    }
    if (e.dataPos == kNoData) {
        tResError = resNotFound;
        return nullptr;
    }
    bool load = s.resLoad;
    SysHandle h = NewHandle(load ? Size(e.length) : 0);
    if (h == nullptr) {
        tResError = memFullErr;
        return nullptr;
    }
    if (load && e.length > 0 && !ReadAt(f.fd, e.dataPos + 4, *h, e.length)) {
        DisposeHandle(h);
        tResError = ioErr;
        return nullptr;
    }
    e.handle = h;
    e.loaded = load;
    s.owners[h] = Owner{&f, &e};
    tResError = noErr;
    return h;
}

// Reads and checks the header and map of an open file of `fileSize` bytes.
OSErr ReadMap(ResFile& f, uint64_t fileSize)
{
    if (fileSize == 0) return eofErr;
    uint8_t header[kHeaderSize];
    if (fileSize < kHeaderSize) return mapReadErr;
    if (!ReadAt(f.fd, 0, header, sizeof header)) return ioErr;
    uint64_t dataOffset = U32(header), mapOffset = U32(header + 4);
    uint64_t dataLength = U32(header + 8), mapLength = U32(header + 12);
    if (dataOffset + dataLength > fileSize || mapOffset + mapLength > fileSize) return mapReadErr;
    if (mapLength < kEmptyMapSize || mapLength > kMaxMapSize) return mapReadErr;

    std::vector<uint8_t> map(mapLength);
    if (!ReadAt(f.fd, mapOffset, map.data(), map.size())) return ioErr;
    f.attributes = U16(&map[22]);
    uint64_t typeList = U16(&map[24]), nameList = U16(&map[26]);
    if (typeList + 2 > mapLength) return mapReadErr;
    uint64_t typeCount = (U16(&map[typeList]) + 1u) & 0xFFFF;  // 0xFFFF: no types
    if (typeList + 2 + typeCount * kTypeEntrySize > mapLength) return mapReadErr;

    // Reference lists may not claim more entries than the map has room for, so that a map whose
    // lists overlap cannot make the reader do more work than the file's size allows.
    uint64_t budget = mapLength / kReferenceSize;
    for (uint64_t t = 0; t < typeCount; t++) {
        const uint8_t* te = &map[typeList + 2 + t * kTypeEntrySize];
        ResType type = U32(te);
        uint64_t count = (U16(te + 4) + 1u) & 0xFFFF;
        uint64_t refList = typeList + U16(te + 6);
        if (count > budget) return mapReadErr;
        budget -= count;
        if (refList + count * kReferenceSize > mapLength) return mapReadErr;
        if (count == 0) continue;
        TypeList* list = FindType(f, type);
        if (list == nullptr) {
            f.types.push_back(TypeList{type, {}});
            list = &f.types.back();
        }
        for (uint64_t r = 0; r < count; r++) {
            const uint8_t* re = &map[refList + r * kReferenceSize];
            auto e = std::make_unique<Entry>();
            e->id = short(U16(re));
            e->attributes = uint8_t(re[4] & ~resChanged);
            e->handle = nullptr;
            e->loaded = false;
            uint16_t nameOffset = U16(re + 2);
            e->named = nameOffset != kNoName;
            if (e->named) {
                uint64_t at = nameList + nameOffset;
                if (at >= mapLength || at + 1 + map[at] > mapLength) return mapReadErr;
                e->name.assign(reinterpret_cast<const char*>(&map[at + 1]), map[at]);
            }
            uint64_t dataAt = U24(re + 5);
            if (dataAt + 4 > dataLength) return mapReadErr;
            uint8_t lengthWord[4];
            if (!ReadAt(f.fd, dataOffset + dataAt, lengthWord, 4)) return ioErr;
            e->length = U32(lengthWord);
            if (dataAt + 4 + e->length > dataLength) return mapReadErr;
            e->dataPos = dataOffset + dataAt;
            list->entries.push_back(std::move(e));
        }
    }
    f.dataStart = dataOffset;
    f.appendPos = fileSize;
    return noErr;
}

void DisposeHandles(State& s, ResFile& f)
{
    for (TypeList& t : f.types)
        for (auto& e : t.entries)
            if (e->handle != nullptr) {
                s.owners.erase(e->handle);
                DisposeHandle(e->handle);
                e->handle = nullptr;
            }
}

short NextRefNum(State& s)
{
    for (int tries = 0; tries < SHRT_MAX; tries++) {
        s.lastRefNum = short(s.lastRefNum >= SHRT_MAX - 1 ? 1 : s.lastRefNum + 1);
        if (FindFile(s, s.lastRefNum) == nullptr) return s.lastRefNum;
    }
    return -1;
}

short OpenPath(const char* path, signed char permission)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0 || S_ISDIR(st.st_mode)) {
        tResError = fnfErr;
        return -1;
    }
    for (auto& f : s.chain)
        if (f->device == st.st_dev && f->inode == st.st_ino) {
            // Opened again: the same file, which keeps its place in the chain.
            tResError = noErr;
            return f->refNum;
        }
    int flags = O_CLOEXEC;
    int fd = -1;
    bool writable = permission != fsRdPerm;
    fd = ::open(path, flags | (writable ? O_RDWR : O_RDONLY));
    if (fd < 0 && permission == fsCurPerm) {
        writable = false;
        fd = ::open(path, flags | O_RDONLY);
    }
    if (fd < 0) {
        tResError = errno == EACCES || errno == EROFS ? OSErr(permErr)
                    : errno == ENOENT                 ? OSErr(fnfErr)
                                                      : OSErr(ioErr);
        return -1;
    }
    auto f = std::make_unique<ResFile>();
    f->fd = fd;
    f->writable = writable;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        tResError = fnfErr;
        return -1;
    }
    f->device = st.st_dev;
    f->inode = st.st_ino;
    OSErr err = ReadMap(*f, uint64_t(st.st_size));
    short refNum = err == noErr ? NextRefNum(s) : -1;
    if (err == noErr && refNum < 0) err = paramErr;
    if (err != noErr) {
        ::close(fd);
        tResError = err;
        return -1;
    }
    if (f->attributes & mapReadOnly) f->writable = false;
    char real[PATH_MAX];
    f->path = ::realpath(path, real) != nullptr ? real : path;
    f->refNum = refNum;
    s.chain.push_back(std::move(f));
    s.current = refNum;
    tResError = noErr;
    return refNum;
}

// Layout of a map for the entries as they stand.
struct MapLayout {
    uint64_t typeCount = 0;
    uint64_t entryCount = 0;
    uint64_t nameBytes = 0;
    uint64_t lastNameOffset = 0;
    uint64_t size() const
    {
        return kEmptyMapSize + typeCount * kTypeEntrySize + entryCount * kReferenceSize + nameBytes;
    }
    // Every offset of the map must fit its 16-bit field.
    bool fits() const
    {
        return kEmptyMapSize + typeCount * kTypeEntrySize + entryCount * kReferenceSize <= kMaxMapOffset &&
               lastNameOffset < kNoName;
    }
};

MapLayout Layout(const ResFile& f)
{
    MapLayout m;
    for (const TypeList& t : f.types) {
        if (t.entries.empty()) continue;
        m.typeCount++;
        for (const auto& e : t.entries) {
            m.entryCount++;
            if (e->named) {
                m.lastNameOffset = m.nameBytes;
                m.nameBytes += 1 + e->name.size();
            }
        }
    }
    return m;
}

// The map for data placed at `dataPos(entry)`, with the header values it repeats.
std::vector<uint8_t> BuildMap(const ResFile& f, uint64_t dataStart, uint64_t dataLength, uint64_t mapOffset,
                              const std::unordered_map<const Entry*, uint64_t>* moved)
{
    MapLayout m = Layout(f);
    std::vector<uint8_t> map(m.size(), 0);
    Put32(&map[0], uint32_t(dataStart));
    Put32(&map[4], uint32_t(mapOffset));
    Put32(&map[8], uint32_t(dataLength));
    Put32(&map[12], uint32_t(map.size()));
    Put16(&map[22], f.attributes & ~mapChanged);
    uint64_t typeList = kMapHeaderSize;
    uint64_t refList = typeList + 2 + m.typeCount * kTypeEntrySize;
    uint64_t nameList = refList + m.entryCount * kReferenceSize;
    Put16(&map[24], uint32_t(typeList));
    Put16(&map[26], uint32_t(nameList));
    Put16(&map[typeList], uint32_t(m.typeCount - 1));
    uint64_t typeAt = typeList + 2, refAt = refList, nameAt = 0;
    for (const TypeList& t : f.types) {
        if (t.entries.empty()) continue;
        Put32(&map[typeAt], t.type);
        Put16(&map[typeAt + 4], uint32_t(t.entries.size() - 1));
        Put16(&map[typeAt + 6], uint32_t(refAt - typeList));
        typeAt += kTypeEntrySize;
        for (const auto& e : t.entries) {
            uint8_t* re = &map[refAt];
            Put16(re, uint16_t(e->id));
            if (e->named) {
                Put16(re + 2, uint32_t(nameAt));
                map[nameList + nameAt] = uint8_t(e->name.size());
                std::memcpy(&map[nameList + nameAt + 1], e->name.data(), e->name.size());
                nameAt += 1 + e->name.size();
            } else {
                Put16(re + 2, kNoName);
            }
            re[4] = uint8_t(e->attributes & ~resChanged);
            uint64_t pos = e->dataPos;
            if (moved != nullptr) pos = moved->at(e.get());
            Put24(re + 5, uint32_t(pos - dataStart));
            refAt += kReferenceSize;
        }
    }
    return map;
}

void PutHeader(uint8_t* header, uint64_t dataStart, uint64_t dataLength, uint64_t mapOffset,
               uint64_t mapLength)
{
    Put32(header, uint32_t(dataStart));
    Put32(header + 4, uint32_t(mapOffset));
    Put32(header + 8, uint32_t(dataLength));
    Put32(header + 12, uint32_t(mapLength));
}

// Writes a changed resource's data after everything the file holds.
OSErr WriteEntry(ResFile& f, Entry& e)
{
    if (!e.loaded || e.handle == nullptr) {
        // Never loaded: the data on file is still the resource's.
        e.attributes &= uint8_t(~resChanged);
        return noErr;
    }
    Size size = GetHandleSize(e.handle);
    if (size < 0 || uint64_t(size) > UINT32_MAX - 4) return addResFailed;
    if (f.appendPos - f.dataStart > kMaxDataOffset) return addResFailed;
    uint8_t lengthWord[4];
    Put32(lengthWord, uint32_t(size));
    if (!WriteAt(f.fd, f.appendPos, lengthWord, 4) ||
        (size > 0 && !WriteAt(f.fd, f.appendPos + 4, *e.handle, size_t(size))))
        return ioErr;
    e.dataPos = f.appendPos;
    e.length = uint32_t(size);
    f.appendPos += 4 + uint64_t(size);
    e.attributes &= uint8_t(~resChanged);
    f.dirty = true;
    return noErr;
}

uint64_t LiveBytes(const ResFile& f)
{
    uint64_t live = 0;
    for (const TypeList& t : f.types)
        for (const auto& e : t.entries)
            if (e->dataPos != kNoData) live += 4 + uint64_t(e->length);
    return live;
}

// Rewrites the file with only the data its map refers to, through a new file put in its place.
OSErr Compact(ResFile& f)
{
    // A hidden file of the folder, locked while written: a compaction killed midway leaves
    // nothing the next one does not remove.
    std::string name;
    int fd = ToolboxMakeReplacement(f.path, &name);
    if (fd < 0) return ioErr;
    struct stat st;
    if (::fstat(f.fd, &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    bool ok = true;
    std::unordered_map<const Entry*, uint64_t> moved;
    std::vector<uint8_t> chunk(kCopyChunk);
    uint64_t at = kDataStart;
    for (const TypeList& t : f.types) {
        for (const auto& e : t.entries) {
            if (!ok) break;
            moved[e.get()] = at;
            uint64_t left = 4 + uint64_t(e->length), from = e->dataPos;
            while (ok && left > 0) {
                size_t n = size_t(left < chunk.size() ? left : chunk.size());
                ok = ReadAt(f.fd, from, chunk.data(), n) && WriteAt(fd, at, chunk.data(), n);
                from += n;
                at += n;
                left -= n;
            }
        }
    }
    std::vector<uint8_t> map;
    uint8_t header[kHeaderSize];
    if (ok) {
        map = BuildMap(f, kDataStart, at - kDataStart, at, &moved);
        PutHeader(header, kDataStart, at - kDataStart, at, map.size());
        std::vector<uint8_t> reserved(kDataStart - kHeaderSize, 0);
        ok = WriteAt(fd, at, map.data(), map.size()) && WriteAt(fd, 0, header, sizeof header) &&
             WriteAt(fd, kHeaderSize, reserved.data(), reserved.size()) && ::fsync(fd) == 0 &&
             ::rename(name.c_str(), f.path.c_str()) == 0;
    }
    if (!ok) {
        ::close(fd);
        ::unlink(name.c_str());
        return ioErr;
    }
    ::flock(fd, LOCK_UN);  // the file is the resource file now, no longer a replacement being written
    ::close(f.fd);
    f.fd = fd;
    if (::fstat(fd, &st) == 0) {
        f.device = st.st_dev;
        f.inode = st.st_ino;
    }
    for (TypeList& t : f.types)
        for (auto& e : t.entries) e->dataPos = moved[e.get()];
    f.dataStart = kDataStart;
    f.appendPos = at + map.size();
    f.dirty = false;
    return noErr;
}

OSErr Update(ResFile& f)
{
    if (!f.writable) return noErr;
    for (TypeList& t : f.types)
        for (auto& e : t.entries)
            if (e->attributes & resChanged) {
                OSErr err = WriteEntry(f, *e);
                if (err != noErr) return err;
            }
    if (!f.dirty) return noErr;
    if (!Layout(f).fits()) return addResFailed;
    for (const TypeList& t : f.types)
        for (const auto& e : t.entries)
            if (e->dataPos == kNoData) return ioErr;
    uint64_t live = LiveBytes(f), span = f.appendPos - f.dataStart;
    uint64_t garbage = span > live ? span - live : 0;
    if (garbage >= kCompactionThreshold && garbage * 4 >= live && Compact(f) == noErr) return noErr;
    // The new map goes after everything, and the header comes last: until then the file reads
    // as it was.
    uint64_t mapOffset = f.appendPos;
    if (mapOffset > UINT32_MAX - kMaxMapSize) return ioErr;
    std::vector<uint8_t> map = BuildMap(f, f.dataStart, mapOffset - f.dataStart, mapOffset, nullptr);
    uint8_t header[kHeaderSize];
    PutHeader(header, f.dataStart, mapOffset - f.dataStart, mapOffset, map.size());
    if (!WriteAt(f.fd, mapOffset, map.data(), map.size()) || ::fdatasync(f.fd) != 0 ||
        !WriteAt(f.fd, 0, header, sizeof header))
        return ioErr;
    f.appendPos = mapOffset + map.size();
    f.dirty = false;
    return noErr;
}

// The owner of a handle, or null with `resNotFound`.
Owner* OwnerOf(State& s, SysHandle h)
{
    auto it = h != nullptr ? s.owners.find(h) : s.owners.end();
    if (it == s.owners.end()) {
        tResError = resNotFound;
        return nullptr;
    }
    return &it->second;
}

// The owner of a handle whose file may be written, or null with the error.
Owner* WritableOwner(State& s, SysHandle h)
{
    Owner* o = OwnerOf(s, h);
    if (o == nullptr) return nullptr;
    if (!o->file->writable) {
        tResError = wrPermErr;
        return nullptr;
    }
    return o;
}

void RemoveEntry(ResFile& f, Entry* entry)
{
    for (size_t i = 0; i < f.types.size(); i++) {
        auto& entries = f.types[i].entries;
        for (size_t j = 0; j < entries.size(); j++)
            if (entries[j].get() == entry) {
                entries.erase(entries.begin() + long(j));
                if (entries.empty()) f.types.erase(f.types.begin() + long(i));
                return;
            }
    }
}

SysHandle FindInChain(ResType type, short id, bool chain)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<ResFile*> order = SearchOrder(s);
    if (!chain && order.size() > 1) order.resize(1);
    for (ResFile* f : order)
        if (Entry* e = FindEntry(*f, type, id)) return Fetch(s, *f, *e);
    tResError = resNotFound;
    return nullptr;
}

SysHandle FindNamedInChain(ResType type, ConstStringPtr name, bool chain)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<ResFile*> order = SearchOrder(s);
    if (!chain && order.size() > 1) order.resize(1);
    for (ResFile* f : order)
        if (Entry* e = FindNamed(*f, type, name)) return Fetch(s, *f, *e);
    tResError = resNotFound;
    return nullptr;
}

short CountInChain(ResType type, bool chain)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<ResFile*> order = SearchOrder(s);
    if (!chain && order.size() > 1) order.resize(1);
    size_t n = 0;
    for (ResFile* f : order)
        if (TypeList* t = FindType(*f, type)) n += t->entries.size();
    tResError = noErr;
    return short(n > size_t(SHRT_MAX) ? SHRT_MAX : n);
}

SysHandle IndexedInChain(ResType type, short index, bool chain)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<ResFile*> order = SearchOrder(s);
    if (!chain && order.size() > 1) order.resize(1);
    long left = index;
    if (left >= 1)
        for (ResFile* f : order) {
            TypeList* t = FindType(*f, type);
            if (t == nullptr) continue;
            if (left <= long(t->entries.size())) return Fetch(s, *f, *t->entries[size_t(left - 1)]);
            left -= long(t->entries.size());
        }
    tResError = resNotFound;
    return nullptr;
}

void WriteNewFile(const std::string& path, bool exists)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL), 0666);
    if (fd < 0) {
        tResError = errno == EEXIST ? OSErr(dupFNErr) : errno == EACCES ? OSErr(permErr) : OSErr(ioErr);
        return;
    }
    ResFile empty;
    std::vector<uint8_t> bytes(kDataStart, 0);
    std::vector<uint8_t> map = BuildMap(empty, kDataStart, 0, kDataStart, nullptr);
    PutHeader(bytes.data(), kDataStart, 0, kDataStart, map.size());
    bytes.insert(bytes.end(), map.begin(), map.end());
    bool ok = WriteAt(fd, 0, bytes.data(), bytes.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok && !exists) ::unlink(path.c_str());
    tResError = ok ? noErr : ioErr;
}
}  // namespace

OSErr ResError() { return tResError; }

short FSpOpenResFile(const FSSpec* spec, signed char permission)
{
    FSRef ref;
    OSErr err = spec != nullptr ? FSpMakeFSRef(spec, &ref) : OSErr(paramErr);
    if (err != noErr) {
        tResError = err;
        return -1;
    }
    return OpenPath(ref.path, permission);
}

OSErr FSOpenResourceFile(const FSRef* ref, signed char permission, short* refNum)
{
    short n = ref != nullptr ? OpenPath(ref->path, permission) : -1;
    if (ref == nullptr) tResError = paramErr;
    if (refNum != nullptr) *refNum = n;
    return tResError;
}

void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, short)
{
    std::string folder;
    if (spec == nullptr || spec->name[0] == 0) {
        tResError = bdNamErr;
        return;
    }
    if (!ToolboxFolderPath(spec->vRefNum, spec->parID, &folder)) {
        tResError = dirNFErr;
        return;
    }
    std::string path = folder + spec->name;
    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || st.st_size > 0)) {
        tResError = dupFNErr;
        return;
    }
    WriteNewFile(path, exists);
    if (tResError == noErr) {
        FInfo info = {};
        info.fdType = fileType;
        info.fdCreator = creator;
        FSpSetFInfo(spec, &info);
    }
}

void CreateResFile(ConstStringPtr fileName)
{
    if (fileName == nullptr || fileName[0] == 0) {
        tResError = bdNamErr;
        return;
    }
    char name[256];
    std::memcpy(name, fileName + 1, fileName[0]);
    name[fileName[0]] = 0;
    FSSpec spec;
    OSErr err = FSMakeFSSpec(0, 0, name, &spec);
    if (err != noErr && err != fnfErr) {
        tResError = err;
        return;
    }
    FSpCreateResFile(&spec, 0, 0, 0);
}

void UpdateResFile(short refNum)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ResFile* f = FindFile(s, refNum);
    tResError = f == nullptr ? OSErr(resFNotFound) : Update(*f);
}

void CloseResFile(short refNum)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ResFile* f = FindFile(s, refNum);
    if (f == nullptr) {
        tResError = resFNotFound;
        return;
    }
    OSErr err = Update(*f);
    DisposeHandles(s, *f);
    ::close(f->fd);
    for (size_t i = 0; i < s.chain.size(); i++)
        if (s.chain[i].get() == f) {
            s.chain.erase(s.chain.begin() + long(i));
            break;
        }
    if (s.current == refNum) s.current = s.chain.empty() ? 0 : s.chain.back()->refNum;
    tResError = err;
}

void ToolboxReleaseResources()
{
    std::lock_guard<std::mutex> creation(gStateLock);
    State* s = gState.load(std::memory_order_relaxed);
    if (s == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        // Files left open are closed as CloseResFile closes them: their changes written, their
        // loaded resources' handles given back.
        for (auto& f : s->chain) {
            Update(*f);
            DisposeHandles(*s, *f);
            ::close(f->fd);
        }
        s->chain.clear();
    }
    gState.store(nullptr, std::memory_order_release);
    delete s;
}

void UseResFile(short refNum)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (refNum == 0 || FindFile(s, refNum) != nullptr) {
        s.current = refNum;
        tResError = noErr;
    } else {
        tResError = resFNotFound;
    }
}

short CurResFile()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.current;
}

SysHandle Get1Resource(ResType type, short id) { return FindInChain(type, id, false); }
SysHandle GetResource(ResType type, short id) { return FindInChain(type, id, true); }
SysHandle Get1NamedResource(ResType type, ConstStringPtr name) { return FindNamedInChain(type, name, false); }
SysHandle GetNamedResource(ResType type, ConstStringPtr name) { return FindNamedInChain(type, name, true); }
SysHandle Get1IndResource(ResType type, short index) { return IndexedInChain(type, index, false); }
SysHandle GetIndResource(ResType type, short index) { return IndexedInChain(type, index, true); }
short Count1Resources(ResType type) { return CountInChain(type, false); }
short CountResources(ResType type) { return CountInChain(type, true); }

short Count1Types()
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ResFile* f = FindFile(s, s.current);
    tResError = noErr;
    return f != nullptr ? short(f->types.size()) : 0;
}

void Get1IndType(ResType* type, short index)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ResFile* f = FindFile(s, s.current);
    bool found = f != nullptr && index >= 1 && size_t(index) <= f->types.size();
    if (type != nullptr) *type = found ? f->types[size_t(index - 1)].type : 0;
    tResError = found ? noErr : resNotFound;
}

void SetResLoad(Boolean load)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.resLoad = load != 0;
}

void LoadResource(SysHandle resource)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Owner* o = OwnerOf(s, resource);
    if (o == nullptr) return;
    bool saved = s.resLoad;
    s.resLoad = true;
    Fetch(s, *o->file, *o->entry);
    s.resLoad = saved;
}

void GetResInfo(SysHandle resource, short* id, ResType* type, StringPtr name)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Owner* o = OwnerOf(s, resource);
    if (o == nullptr) return;
    if (id != nullptr) *id = o->entry->id;
    if (type != nullptr) {
        *type = 0;
        for (TypeList& t : o->file->types)
            for (auto& e : t.entries)
                if (e.get() == o->entry) *type = t.type;
    }
    if (name != nullptr) {
        name[0] = uint8_t(o->entry->named ? o->entry->name.size() : 0);
        std::memcpy(name + 1, o->entry->name.data(), name[0]);
    }
    tResError = noErr;
}

short HomeResFile(SysHandle resource)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Owner* o = OwnerOf(s, resource);
    if (o == nullptr) return -1;
    tResError = noErr;
    return o->file->refNum;
}

void ReleaseResource(SysHandle resource)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Owner* o = OwnerOf(s, resource);
    if (o == nullptr) return;
    tResError = noErr;
    if (o->entry->attributes & resChanged) return;  // kept until it is written
    Entry* e = o->entry;
    s.owners.erase(resource);
    DisposeHandle(resource);
    e->handle = nullptr;
    e->loaded = false;
}

void DetachResource(SysHandle resource)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Owner* o = OwnerOf(s, resource);
    if (o == nullptr) return;
    if (o->entry->attributes & resChanged) {
        tResError = resAttrErr;
        return;
    }
    o->entry->handle = nullptr;
    o->entry->loaded = false;
    s.owners.erase(resource);
    tResError = noErr;
}

void AddResource(SysHandle data, ResType type, short id, ConstStringPtr name)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ResFile* f = FindFile(s, s.current);
    if (data == nullptr || f == nullptr || s.owners.count(data) != 0) {
        tResError = addResFailed;
        return;
    }
    if (!f->writable) {
        tResError = wrPermErr;
        return;
    }
    auto e = std::make_unique<Entry>();
    e->id = id;
    e->attributes = resChanged;
    e->named = name != nullptr && name[0] > 0;
    if (e->named) e->name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    e->dataPos = kNoData;
    e->length = 0;
    e->handle = data;
    e->loaded = true;
    TypeList* list = FindType(*f, type);
    if (list == nullptr) {
        f->types.push_back(TypeList{type, {}});
        list = &f->types.back();
    }
    Entry* entry = e.get();
    list->entries.push_back(std::move(e));
    if (!Layout(*f).fits()) {
        RemoveEntry(*f, entry);
        tResError = addResFailed;
        return;
    }
    s.owners[data] = Owner{f, entry};
    f->dirty = true;
    tResError = noErr;
}

void RemoveResource(SysHandle resource)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Owner* o = WritableOwner(s, resource);
    if (o == nullptr) return;
    if (o->entry->attributes & resProtected) {
        tResError = rmvResFailed;
        return;
    }
    ResFile* f = o->file;
    RemoveEntry(*f, o->entry);
    s.owners.erase(resource);
    f->dirty = true;
    tResError = noErr;
}

void ChangedResource(SysHandle resource)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Owner* o = WritableOwner(s, resource);
    if (o == nullptr) return;
    if (o->entry->attributes & resProtected) {
        tResError = resAttrErr;
        return;
    }
    o->entry->attributes |= resChanged;
    o->file->dirty = true;
    tResError = noErr;
}

void WriteResource(SysHandle resource)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Owner* o = OwnerOf(s, resource);
    if (o == nullptr) return;
    tResError = noErr;
    if (!(o->entry->attributes & resChanged) || !o->file->writable) return;
    tResError = WriteEntry(*o->file, *o->entry);
}

void SetResInfo(SysHandle resource, short id, ConstStringPtr name)
{
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Owner* o = WritableOwner(s, resource);
    if (o == nullptr) return;
    Entry& e = *o->entry;
    if (e.attributes & resProtected) {
        tResError = resAttrErr;
        return;
    }
    Entry saved = e;
    e.id = id;
    if (name != nullptr) {
        e.named = name[0] > 0;
        e.name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    }
    if (!Layout(*o->file).fits()) {
        e.id = saved.id;
        e.named = saved.named;
        e.name = saved.name;
        tResError = addResFailed;
        return;
    }
    o->file->dirty = true;
    tResError = noErr;
}
