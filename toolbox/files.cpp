// Folder references, the current folder and the Folder Manager over POSIX calls.
#include "toolbox/files.h"

#include "toolbox/process_state.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <csignal>
#include <cctype>
#include <ctime>
#include <sys/file.h>
#include <mutex>
#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {
constexpr long kFirstDirID = 16;

struct Volume {
    std::string root;  // mount point, with a trailing "/"
    std::string name;
    dev_t device;
};

struct FileState {
    std::recursive_mutex lock;
    std::vector<Volume> volumes;  // vRefNum -1 is volumes[0], -2 volumes[1], ...
    std::vector<std::string> folders;  // dirID kFirstDirID + i, each with a trailing "/"
    std::unordered_map<std::string, long> folderIds;
    short currentVolume = 0;
    std::string currentFolder;
    std::string preferencesRoot;  // empty: the default
    std::string temporaryRoot;    // empty: not made yet
    bool temporaryIsPrivate = false;
};

FileState& State()
{
    static FileState state;
    return state;
}

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string WithoutSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string ParentOf(const std::string& path)
{
    std::string p = WithoutSlash(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return p.substr(0, slash + 1);
}

std::string LastComponent(const std::string& path)
{
    std::string p = WithoutSlash(path);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(WithoutSlash(path).c_str(), &st) == 0;
}

// The names of a folder as last listed, kept while the folder is unchanged. A start looks for a
// dozen names that the installation folder does not hold (optional data folders, other
// spellings), and listed the folder again for each.
struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed = {};
    std::vector<std::string> names;
};

constexpr size_t kListingsKept = 64;
constexpr size_t kNamesKept = 4096;
// A folder changed this recently may change again within the same tick of the file times,
// which its change time would not show: it is listed anew each time.
constexpr time_t kSettledSeconds = 2;

std::mutex& ListingsLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<std::string, Listing>& Listings()
{
    static std::unordered_map<std::string, Listing> listings;
    return listings;
}

bool SameFolder(const Listing& l, const struct stat& st)
{
    return l.device == st.st_dev && l.inode == st.st_ino && l.changed.tv_sec == st.st_mtim.tv_sec &&
           l.changed.tv_nsec == st.st_mtim.tv_nsec;
}

// The entry of `folder` whose name equals `name` without regard to ASCII case.
bool FindCaseless(const std::string& folder, const std::string& name, std::string* found)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    {
        std::lock_guard<std::mutex> guard(ListingsLock());
        auto known = Listings().find(folder);
        if (known != Listings().end() && SameFolder(known->second, st)) {
            for (const std::string& entry : known->second.names) {
                if (::strcasecmp(entry.c_str(), name.c_str()) == 0) {
                    *found = entry;
                    return true;
                }
            }
            return false;
        }
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool ok = false;
    Listing listing;
    bool keep = st.st_mtim.tv_sec + kSettledSeconds < ::time(nullptr);
    while (struct dirent* entry = ::readdir(dir)) {
        if (!ok && ::strcasecmp(entry->d_name, name.c_str()) == 0) {
            *found = entry->d_name;
            ok = true;
        }
        if (!keep) {
            if (ok) break;
            continue;
        }
        if (listing.names.size() >= kNamesKept) {
            keep = false;
            listing.names.clear();
        } else if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            listing.names.push_back(entry->d_name);
        }
    }
    ::closedir(dir);
    if (keep) {
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        listing.changed = st.st_mtim;
        std::lock_guard<std::mutex> guard(ListingsLock());
        if (Listings().size() >= kListingsKept) Listings().clear();
        Listings()[folder] = std::move(listing);
    }
    return ok;
}

// Walks an absolute path component by component, taking the caseless match of each component
// that does not exist as written.
bool ResolveAbsolute(const std::string& path, std::string* out, bool forCreation)
{
    if (Exists(path)) {
        *out = path;
        return true;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    std::string current = "/";
    for (size_t i = 0; i < parts.size(); i++) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        std::string next = current + part;
        if (part != "." && part != ".." && !Exists(next)) {
            std::string real;
            if (FindCaseless(current, part, &real))
                next = current + real;
            else if (!(last && forCreation && IsFolder(current)))
                return false;
        }
        current = last ? next : next + "/";
    }
    if (path.size() > 1 && path.back() == '/') current = WithSlash(current);
    *out = current;
    return true;
}

std::string ProcessFolder()
{
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return "/";
    return WithSlash(buffer);
}

short VolumeOf(FileState& s, const std::string& path);

void EnsureCurrent(FileState& s)
{
    if (!s.currentFolder.empty()) return;
    s.currentFolder = ProcessFolder();
    s.currentVolume = VolumeOf(s, s.currentFolder);
}

// The volume a folder lies on, adding its mount point to the table when it is new.
short VolumeOfStat(FileState& s, const std::string& path, const struct stat& st);

short VolumeOf(FileState& s, const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return s.volumes.empty() ? -1 : s.currentVolume;
    return VolumeOfStat(s, path, st);
}

// The volume of a folder whose status the caller has just read.
short VolumeOfStat(FileState& s, const std::string& path, const struct stat& st)
{
    for (size_t i = 0; i < s.volumes.size(); i++)
        if (s.volumes[i].device == st.st_dev) return short(-1 - int(i));
    // The mount point is the highest folder on the same device.
    std::string mount = WithSlash(WithoutSlash(path));
    while (mount != "/") {
        std::string parent = ParentOf(mount);
        struct stat up;
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        mount = parent;
    }
    Volume v;
    v.root = mount;
    v.name = mount == "/" ? "root" : LastComponent(mount);
    v.device = st.st_dev;
    s.volumes.push_back(v);
    return short(-int(s.volumes.size()));
}

// A volume by name: one already met, else a mount point of that name.
const Volume* VolumeNamed(FileState& s, const std::string& name)
{
    auto known = [&s, &name]() -> const Volume* {
        for (const Volume& v : s.volumes)
            if (::strcasecmp(v.name.c_str(), name.c_str()) == 0) return &v;
        return nullptr;
    };
    if (const Volume* v = known()) return v;
    FILE* mounts = std::fopen("/proc/self/mounts", "r");
    if (mounts == nullptr) return nullptr;
    char line[4096];
    while (std::fgets(line, sizeof line, mounts) != nullptr) {
        char device[1024], mountPoint[2048];
        if (std::sscanf(line, "%1023s %2047s", device, mountPoint) != 2) continue;
        // Mount points escape blanks as octal codes.
        std::string point;
        for (const char* p = mountPoint; *p; p++) {
            if (p[0] == '\\' && p[1] >= '0' && p[1] <= '7' && p[2] && p[3]) {
                point += char((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
                p += 3;
            } else {
                point += *p;
            }
        }
        if (point != "/" && ::strcasecmp(LastComponent(point).c_str(), name.c_str()) == 0) {
            VolumeOf(s, WithSlash(point));
            break;
        }
    }
    std::fclose(mounts);
    return known();
}

const Volume* VolumeEntry(FileState& s, short vRefNum)
{
    EnsureCurrent(s);
    if (vRefNum == 0) vRefNum = s.currentVolume;
    int index = -1 - vRefNum;
    if (index < 0 || index >= int(s.volumes.size())) return nullptr;
    return &s.volumes[size_t(index)];
}

long InternFolder(FileState& s, const std::string& folderPath)
{
    std::string path = WithSlash(folderPath);
    auto it = s.folderIds.find(path);
    if (it != s.folderIds.end()) return it->second;
    long id = kFirstDirID + long(s.folders.size());
    s.folders.push_back(path);
    s.folderIds.emplace(path, id);
    return id;
}

// Full path of a folder reference; dirID 0 names the current folder of the default volume, or
// the root of another volume.
bool FolderPathLocked(FileState& s, short vRefNum, long dirID, std::string* path)
{
    EnsureCurrent(s);
    if (dirID == 0 || dirID == fsRtDirID) {
        if (dirID == 0 && (vRefNum == 0 || vRefNum == s.currentVolume)) {
            *path = s.currentFolder;
            return true;
        }
        const Volume* v = VolumeEntry(s, vRefNum);
        if (v == nullptr) return false;
        *path = v->root;
        return true;
    }
    long index = dirID - kFirstDirID;
    if (index < 0 || index >= long(s.folders.size())) return false;
    *path = s.folders[size_t(index)];
    return true;
}

// Turns a colon path (or a plain name) relative to `base` into a POSIX path.
OSErr ColonPathToPosix(FileState& s, const std::string& base, const char* name, std::string* out)
{
    std::string text = name != nullptr ? name : "";
    if (text.find('/') != std::string::npos) return bdNamErr;
    if (text.find(':') == std::string::npos) {
        *out = text.empty() ? base : base + text;
        return noErr;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    std::string current;
    size_t first;
    if (text[0] == ':') {
        current = base;
        first = 1;
    } else {
        const Volume* volume = VolumeNamed(s, parts[0]);
        if (volume == nullptr) return nsvErr;
        current = volume->root;
        first = 1;
    }
    for (size_t i = first; i < parts.size(); i++) {
        const std::string& part = parts[i];
        if (part.empty()) {
            if (i + 1 == parts.size()) break;  // a trailing ":" ends a folder path
            current = ParentOf(current);
            continue;
        }
        if (part.size() > 255) return bdNamErr;
        current = WithSlash(current) + part;
        if (i + 1 < parts.size()) current += '/';
    }
    *out = current;
    return noErr;
}

// The POSIX path that a colon path (or plain name) names inside a folder reference.
OSErr TargetPath(FileState& s, short vRefNum, long dirID, const char* name, std::string* target)
{
    std::string base;
    if (!FolderPathLocked(s, vRefNum, dirID, &base)) return dirID != 0 ? dirNFErr : nsvErr;
    return ColonPathToPosix(s, base, name, target);
}

// Every read of a document sets the current folder a dozen times, mostly to folders that exist
// as written: one status read then tells that it is a folder and on which volume it lies, where
// the walk, the folder test and the volume took three each time.
OSErr SetCurrentLocked(FileState& s, const std::string& folder)
{
    std::string resolved = WithSlash(folder);
    struct stat st;
    if (::stat(resolved.c_str(), &st) != 0) {
        if (!ResolveAbsolute(resolved, &resolved, false) || ::stat(resolved.c_str(), &st) != 0) return dirNFErr;
    }
    if (!S_ISDIR(st.st_mode)) return dirNFErr;
    s.currentFolder = WithSlash(resolved);
    s.currentVolume = VolumeOfStat(s, s.currentFolder, st);
    return noErr;
}

UTCDateTime FromUnixTime(time_t t)
{
    uint64_t seconds = uint64_t(int64_t(t) + kSecondes1904a1970);
    UTCDateTime d;
    d.highSeconds = uint16_t(seconds >> 32);
    d.lowSeconds = uint32_t(seconds);
    d.fraction = 0;
    return d;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void RemovePrivateTemporaryFolder()
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.temporaryIsPrivate && !s.temporaryRoot.empty()) {
        ::nftw(s.temporaryRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        // The next temporary file makes a private folder again (a library started anew).
        s.temporaryRoot.clear();
    }
    s.temporaryIsPrivate = false;
}

bool MakeFolders(const std::string& path)
{
    if (IsFolder(path)) return true;
    std::string parent = ParentOf(path);
    if (parent != path && !MakeFolders(parent)) return false;
    // The preferences root and its parents are the user's own.
    return ::mkdir(WithoutSlash(path).c_str(), 0700) == 0 || errno == EEXIST;
}

constexpr const char* kTemporaryPrefix = "zelvane-";

// Removes the private temporary folders ("zelvane-PID-XXXXXX") of this user that a process
// killed before its exit left in `base` (the streamed documents it cached among them). Only a
// folder whose process is gone goes: one of a live process, or of another user, stays.
void RemoveAbandonedTemporaryFolders(const std::string& base)
{
    DIR* folder = ::opendir(base.c_str());
    if (folder == nullptr) return;
    const size_t prefix = std::strlen(kTemporaryPrefix);
    std::vector<std::string> abandoned;
    while (dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) continue;
        char* end = nullptr;
        long pid = std::strtol(name + prefix, &end, 10);
        if (end == name + prefix || *end != '-' || std::strlen(end + 1) != 6 || pid <= 0 || pid == long(::getpid()))
            continue;
        struct stat info;
        std::string path = base + name;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        abandoned.push_back(path);
    }
    ::closedir(folder);
    for (const std::string& path : abandoned) ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The folder of this user's private temporary folders ("zelvane-UID/" in the system's temporary
// folder), made when missing; false when it is not one of the user's own that only the user
// reaches (another user made it, or a link stands there), and then the private folders go in
// the system's folder itself. Looking for the folders of killed processes there lists only them,
// where the system's folder holds thousands of entries on a busy machine (a millisecond of every
// start).
bool UserTemporaryFolder(const std::string& folder)
{
    if (::mkdir(WithoutSlash(folder).c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info;
    return ::lstat(WithoutSlash(folder).c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool TemporaryRoot(FileState& s, std::string* root)
{
    if (s.temporaryRoot.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = WithSlash(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
        const std::string own = base + kTemporaryPrefix + std::to_string(::geteuid()) + "/";
        if (UserTemporaryFolder(own)) base = own;
        RemoveAbandonedTemporaryFolders(base);
        std::string pattern = base + kTemporaryPrefix + std::to_string(::getpid()) + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (::mkdtemp(buffer.data()) == nullptr) return false;
        s.temporaryRoot = WithSlash(buffer.data());
        ToolboxAtExit(RemovePrivateTemporaryFolder);
        s.temporaryIsPrivate = true;
    }
    *root = s.temporaryRoot;
    return true;
}

std::string PreferencesRoot(FileState& s)
{
    if (!s.preferencesRoot.empty()) return s.preferencesRoot;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return WithSlash(config);
    const char* home = std::getenv("HOME");
    return WithSlash(home != nullptr && home[0] == '/' ? home : "/tmp") + ".config/";
}

// Fills an FSSpec for an item of `folder`, using the item's real spelling.
OSErr SpecFor(FileState& s, const std::string& folder, const std::string& name, FSSpec* spec)
{
    if (name.size() > 255) return bdNamErr;
    std::string resolvedFolder;
    if (!ResolveAbsolute(WithSlash(folder), &resolvedFolder, false) || !IsFolder(resolvedFolder))
        return dirNFErr;
    resolvedFolder = WithSlash(resolvedFolder);
    std::string real = name;
    bool exists = Exists(resolvedFolder + name) || FindCaseless(resolvedFolder, name, &real);
    spec->vRefNum = VolumeOf(s, resolvedFolder);
    spec->parID = InternFolder(s, resolvedFolder);
    std::strncpy(spec->name, real.c_str(), sizeof spec->name - 1);
    spec->name[sizeof spec->name - 1] = 0;
    return exists ? noErr : fnfErr;
}

bool SpecPath(FileState& s, const FSSpec* spec, std::string* path)
{
    std::string folder;
    if (!FolderPathLocked(s, spec->vRefNum, spec->parID, &folder)) return false;
    *path = spec->name[0] != 0 ? folder + spec->name : folder;
    return true;
}

// Keeps the folder table and the current folder naming the same folders after a rename.
void RenameFolders(FileState& s, const std::string& oldPath, const std::string& newPath)
{
    std::string from = WithSlash(oldPath), to = WithSlash(newPath);
    for (size_t i = 0; i < s.folders.size(); i++) {
        std::string& f = s.folders[i];
        if (f.compare(0, from.size(), from) != 0) continue;
        s.folderIds.erase(f);
        f = to + f.substr(from.size());
        s.folderIds[f] = kFirstDirID + long(i);
    }
    if (s.currentFolder.compare(0, from.size(), from) == 0)
        s.currentFolder = to + s.currentFolder.substr(from.size());
}
}  // namespace

OSErr HGetVol(char* volumeName, short* vRefNum, long* dirID)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    const Volume* v = VolumeEntry(s, 0);
    if (volumeName != nullptr) std::strcpy(volumeName, v != nullptr ? v->name.c_str() : "");
    if (vRefNum != nullptr) *vRefNum = s.currentVolume;
    if (dirID != nullptr) *dirID = InternFolder(s, s.currentFolder);
    return noErr;
}

OSErr HSetVol(const char* name, short vRefNum, long dirID) { return PBHSetVol(name, vRefNum, dirID); }

OSErr PBHGetVol(short* vRefNum, long* dirID) { return HGetVol(nullptr, vRefNum, dirID); }

OSErr PBHSetVol(const char* name, short vRefNum, long dirID)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string target;
    OSErr err = TargetPath(s, vRefNum, dirID, name, &target);
    if (err != noErr) return err;
    return SetCurrentLocked(s, target);
}

OSErr PBHGetVInfo(short vRefNum, short* realVRefNum, char* volumeName, size_t nameSize)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    const Volume* v = VolumeEntry(s, vRefNum);
    if (v == nullptr) return nsvErr;
    if (realVRefNum != nullptr) *realVRefNum = vRefNum == 0 ? s.currentVolume : vRefNum;
    if (volumeName != nullptr && nameSize > 0) {
        std::strncpy(volumeName, v->name.c_str(), nameSize - 1);
        volumeName[nameSize - 1] = 0;
    }
    return noErr;
}

OSErr FSGetVolumeInfo(short vRefNum, FSVolumeInfo* info)
{
    std::string root;
    {
        FileState& s = State();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        const Volume* v = VolumeEntry(s, vRefNum);
        if (v == nullptr) return nsvErr;
        root = v->root;
    }
    struct statvfs vfs;
    if (::statvfs(root.c_str(), &vfs) != 0) return ioErr;
    info->blockSize = uint32_t(vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize);
    info->freeBlocks = uint64_t(vfs.f_bavail);
    info->totalBlocks = uint64_t(vfs.f_blocks);
    return noErr;
}

OSErr FSMakeFSSpec(short vRefNum, long dirID, const char* name, FSSpec* spec)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string target;
    OSErr err = TargetPath(s, vRefNum, dirID, name, &target);
    if (err != noErr) return err;
    return SpecFor(s, ParentOf(target), LastComponent(target), spec);
}

OSErr ResolveAliasFile(FSSpec* spec, Boolean /*resolveChains*/, Boolean* targetIsFolder,
                       Boolean* wasAliased)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!SpecPath(s, spec, &path)) return dirNFErr;
    path = WithoutSlash(path);
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0) return fnfErr;
    bool aliased = S_ISLNK(link.st_mode);
    if (aliased) {
        char real[PATH_MAX];
        if (::realpath(path.c_str(), real) == nullptr) return fnfErr;
        OSErr err = SpecFor(s, ParentOf(real), LastComponent(real), spec);
        if (err != noErr) return err;
        path = real;
    }
    if (targetIsFolder != nullptr) *targetIsFolder = IsFolder(path);
    if (wasAliased != nullptr) *wasAliased = aliased;
    return noErr;
}

OSErr FSpMakeFSRef(const FSSpec* spec, FSRef* ref)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!SpecPath(s, spec, &path)) return dirNFErr;
    path = WithoutSlash(path);
    if (!Exists(path)) return fnfErr;
    if (path.size() >= sizeof ref->path) return bdNamErr;
    std::strcpy(ref->path, path.c_str());
    return noErr;
}

OSErr FSPathMakeRef(const char* path, FSRef* ref, Boolean* isDirectory)
{
    std::string resolved;
    if (path == nullptr || !ToolboxResolvePath(path, &resolved, false)) return fnfErr;
    resolved = WithoutSlash(resolved);
    if (resolved.size() >= sizeof ref->path) return bdNamErr;
    std::strcpy(ref->path, resolved.c_str());
    if (isDirectory != nullptr) *isDirectory = IsFolder(resolved);
    return noErr;
}

OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfo* info)
{
    struct stat st;
    if (::stat(ref->path, &st) != 0) return fnfErr;
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    bool folder = S_ISDIR(st.st_mode);
    info->nodeFlags = folder ? kFSNodeIsDirectoryMask : 0;
    info->volume = VolumeOf(s, folder ? std::string(ref->path) : ParentOf(ref->path));
    info->parentDirID = InternFolder(s, ParentOf(ref->path));
    info->nodeID = folder ? InternFolder(s, ref->path) : 0;
    info->contentModDate = FromUnixTime(st.st_mtime);
    info->dataLogicalSize = uint64_t(st.st_size);
    return noErr;
}

OSErr FSRefMakePath(const FSRef* ref, char* path, uint32_t maxPathSize)
{
    size_t n = std::strlen(ref->path);
    if (maxPathSize == 0 || n >= maxPathSize) return paramErr;
    std::memcpy(path, ref->path, n + 1);
    return noErr;
}

namespace {
OSErr MakeFolder(short vRefNum, long parentDirID, const char* name, long* createdDirID, mode_t mode)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string target;
    OSErr err = TargetPath(s, vRefNum, parentDirID, name, &target);
    if (err != noErr) return err;
    std::string resolved;
    if (!ResolveAbsolute(WithoutSlash(target), &resolved, true)) return dirNFErr;
    if (::mkdir(resolved.c_str(), mode) != 0)
        return errno == EEXIST ? dupFNErr : errno == ENOENT ? dirNFErr : ioErr;
    if (createdDirID != nullptr) *createdDirID = InternFolder(s, resolved);
    return noErr;
}
}  // namespace

OSErr DirCreate(short vRefNum, long parentDirID, const char* name, long* createdDirID)
{
    return MakeFolder(vRefNum, parentDirID, name, createdDirID, 0755);
}

OSErr DirCreatePrivate(short vRefNum, long parentDirID, const char* name, long* createdDirID)
{
    return MakeFolder(vRefNum, parentDirID, name, createdDirID, 0700);
}

OSErr FSpRename(const FSSpec* spec, const char* newName)
{
    if (newName == nullptr || newName[0] == 0 || std::strchr(newName, '/') != nullptr ||
        std::strlen(newName) > 255)
        return bdNamErr;
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!SpecPath(s, spec, &path)) return dirNFErr;
    path = WithoutSlash(path);
    if (!Exists(path)) return fnfErr;
    std::string target = ParentOf(path) + newName;
    if (Exists(target) && ::strcasecmp(LastComponent(path).c_str(), newName) != 0) return dupFNErr;
    bool folder = IsFolder(path);
    if (::rename(path.c_str(), target.c_str()) != 0) return ioErr;
    if (folder) RenameFolders(s, path, target);
    return noErr;
}

OSErr FSpDelete(const FSSpec* spec)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!SpecPath(s, spec, &path)) return dirNFErr;
    path = WithoutSlash(path);
    if (!Exists(path)) return fnfErr;
    return ::remove(path.c_str()) == 0 ? noErr : ioErr;
}

OSErr FSpGetFInfo(const FSSpec* spec, FInfo* info)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!SpecPath(s, spec, &path) || !Exists(path)) return fnfErr;
    // Finder information is not kept on this file system: every file reads as untyped.
    std::memset(info, 0, sizeof *info);
    return noErr;
}

OSErr FSpSetFInfo(const FSSpec* spec, const FInfo*)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!SpecPath(s, spec, &path) || !Exists(path)) return fnfErr;
    return noErr;
}

OSErr FindFolder(short, OSType folderType, Boolean createFolder, short* foundVRefNum, long* foundDirID)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string root;
    if (folderType == kPreferencesFolderType) {
        root = PreferencesRoot(s);
        if (!IsFolder(root) && !(createFolder && MakeFolders(root))) return fnfErr;
    } else if (folderType == kTemporaryFolderType) {
        if (!TemporaryRoot(s, &root)) return fnfErr;
    } else {
        return fnfErr;
    }
    if (foundVRefNum != nullptr) *foundVRefNum = VolumeOf(s, root);
    if (foundDirID != nullptr) *foundDirID = InternFolder(s, root);
    return noErr;
}

OSErr ConvertUTCToLocalTime(const UTCDateTime* utc, LocalDateTime* local)
{
    int64_t seconds = (int64_t(utc->highSeconds) << 32) | utc->lowSeconds;
    time_t unixTime = time_t(seconds - kSecondes1904a1970);
    struct tm parts;
    if (::localtime_r(&unixTime, &parts) == nullptr) return paramErr;
    uint64_t shifted = uint64_t(seconds + parts.tm_gmtoff);
    local->highSeconds = uint16_t(shifted >> 32);
    local->lowSeconds = uint32_t(shifted);
    local->fraction = utc->fraction;
    return noErr;
}

std::string ToolboxCurrentFolder()
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    EnsureCurrent(s);
    return s.currentFolder;
}

bool ToolboxFolderPath(short vRefNum, long dirID, std::string* path)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return FolderPathLocked(s, vRefNum, dirID, path);
}

bool ToolboxFolderReference(const char* path, short* vRefNum, long* dirID)
{
    std::string resolved;
    if (!ToolboxResolvePath(path, &resolved, false) || !IsFolder(resolved)) return false;
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (vRefNum != nullptr) *vRefNum = VolumeOf(s, resolved);
    if (dirID != nullptr) *dirID = InternFolder(s, resolved);
    return true;
}

namespace {
// A path as written, made absolute from the current folder.
std::string AbsoluteAsWritten(const char* path)
{
    if (path[0] == '/') return path;
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    EnsureCurrent(s);
    return s.currentFolder + path;
}
}  // namespace

bool ToolboxResolvePath(const char* path, std::string* fullPath, bool forCreation)
{
    if (path == nullptr) return false;
    return ResolveAbsolute(AbsoluteAsWritten(path), fullPath, forCreation);
}

OSErr ToolboxSpecForPath(const char* path, FSSpec* spec)
{
    if (path == nullptr || spec == nullptr) return bdNamErr;
    std::string full;
    if (!ToolboxResolvePath(path, &full, true)) return dirNFErr;
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    size_t slash = full.rfind('/');
    std::string folder = full.substr(0, slash + 1), leaf = full.substr(slash + 1);
    short volume = 0;
    long dirID = 0;
    if (!ToolboxFolderReference(folder.c_str(), &volume, &dirID)) return dirNFErr;
    return FSMakeFSSpec(volume, dirID, leaf.c_str(), spec);
}

FILE* ToolboxOpenFile(const char* path, const char* mode)
{
    bool creating = mode != nullptr && (mode[0] == 'w' || mode[0] == 'a');
    std::string resolved;
    if (creating || mode == nullptr || mode[0] != 'r') {
        if (!ToolboxResolvePath(path, &resolved, creating)) return nullptr;
        return std::fopen(resolved.c_str(), mode);
    }
    if (path == nullptr) return nullptr;
    // A file opened to be read is a regular file: a folder, a device (/dev/zero has no end) or a
    // FIFO (whose open waits for a writer for ever) is refused at once, never waited on. The name
    // is tried as written first: most names are, and the walk for another spelling of a missing
    // component comes only after.
    const int flags = (std::strchr(mode, '+') != nullptr ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    resolved = AbsoluteAsWritten(path);
    int fd = ::open(resolved.c_str(), flags);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        std::string spelled;
        if (!ResolveAbsolute(resolved, &spelled, false)) return nullptr;
        if (spelled != resolved) fd = ::open(spelled.c_str(), flags);
    }
    if (fd < 0) return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int kind = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        errno = kind;
        return nullptr;
    }
    // The flag that kept the open from waiting stays: on a regular file it changes no read or
    // write (two calls at every open were spent taking it off).
    FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) ::close(fd);
    return file;
}

int ToolboxRemove(const char* path)
{
    std::string resolved;
    if (!ToolboxResolvePath(path, &resolved, false)) {
        errno = ENOENT;
        return -1;
    }
    return std::remove(resolved.c_str());
}

int ToolboxStat(const char* path, struct stat* status)
{
    std::string resolved;
    if (!ToolboxResolvePath(path, &resolved, false)) {
        errno = ENOENT;
        return -1;
    }
    return ::stat(resolved.c_str(), status);
}

void ToolboxSetPreferencesRoot(const char* path)
{
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.preferencesRoot = path != nullptr ? WithSlash(path) : std::string();
}

void ToolboxSetTemporaryRoot(const char* path)
{
    RemovePrivateTemporaryFolder();
    FileState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.temporaryRoot = path != nullptr ? WithSlash(path) : std::string();
}
