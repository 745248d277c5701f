// Resource files by path, string lists, versions, version texts and resource-file copies.
#include "platform/files/resource_files.h"

#include "platform/core/errors.h"
#include "platform/files/paths.h"
#include "platform/core/string_utils.h"
#include "platform/core/upcalls.h"
#include "toolbox/files.h"
#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

// Set by the plug-in host; read here to choose the system encoding.
int16_t Langue = -1;

char OneString[256];

namespace {
constexpr ResType kTypeStringList = FourCC('S', 'T', 'R', '#');
constexpr ResType kTypeVersion = FourCC('R', 'v', 'e', 'r');
constexpr short kIdVersion = 128;
constexpr short kLangueJaponais = 5;
constexpr short kPremierStrGeneral2 = 500;
constexpr uint32_t kTagCopie = FourCC('B', 'c', 'p', 'y');
// Charset codes of the text layer's conversions.
constexpr long kCodeMacRoman = 2;
constexpr long kCodeUTF8 = 4;
constexpr long kCodeShiftJIS = 5;
// The suffix letters and the numbers of a version count in base 30.
constexpr unsigned long kBaseVersion = 30;
// The template's sound count (its 46th 16-bit value) and the most sounds a template holds.
constexpr size_t kOffsetNbSons = 90;
constexpr int kMaxSons = 256;

// The bytes of a string list, loaded; null when the list is missing or too short for its count.
const uint8_t* StringList(short listId, Size* size)
{
    SysHandle h = GetResource(kTypeStringList, listId);
    if (h == nullptr) return nullptr;
    LoadResource(h);
    *size = GetHandleSize(h);
    if (*size < 2 || *h == nullptr) return nullptr;
    return reinterpret_cast<const uint8_t*>(*h);
}

short CountOf(const uint8_t* list)
{
    int16_t count = int16_t((list[0] << 8) | list[1]);
    return count > 0 ? count : 0;
}

bool CopyStream(FILE* from, FILE* to, char* buffer, uint64_t* copied)
{
    for (;;) {
        size_t n = std::fread(buffer, 1, kTailleTamponCopie, from);
        if (n > 0 && std::fwrite(buffer, 1, n, to) != n) return false;
        *copied += n;
        if (n < kTailleTamponCopie) return std::ferror(from) == 0;
    }
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The path of item `name` of a folder, whether or not it exists; false when the folder is unknown.
bool ItemPath(short volume, long dir, const char* name, std::string* path)
{
    FSSpec lieu;
    OSErr err = FSMakeFSSpec(volume, dir, name, &lieu);
    std::string folder;
    if ((err != noErr && err != fnfErr) || !ToolboxFolderPath(lieu.vRefNum, lieu.parID, &folder)) return false;
    *path = folder + lieu.name;
    return true;
}

// The copy itself, with the current folder already saved by the caller. The bytes go to a new
// hidden file of the target folder, which takes the final name only once it holds all of the
// source and is on the disk: a copy cut short (a full disk, a killed process) never stands under
// the name, and a file already there stays whole until it is replaced.
bool CopieFichier(short srcVolume, long srcDir, const char* name, short dstVolume, long dstDir, char* buffer)
{
    FSSpec source, target;
    FSRef sourceRef;
    Boolean isFolder = 0, aliased = 0;
    if (FSMakeFSSpec(srcVolume, srcDir, name, &source) != noErr ||
        ResolveAliasFile(&source, 1, &isFolder, &aliased) != noErr || isFolder ||
        FSpMakeFSRef(&source, &sourceRef) != noErr)
        return false;

    OSErr err = FSMakeFSSpec(dstVolume, dstDir, name, &target);
    std::string targetFolder;
    if ((err != noErr && err != fnfErr) || !ToolboxFolderPath(target.vRefNum, target.parID, &targetFolder))
        return false;
    // Replacing the source by itself would lose it.
    if (err == noErr && SameFile(sourceRef.path, targetFolder + target.name)) return false;
    std::string targetPath = targetFolder + target.name;
    return CopieFichierAtomique(sourceRef.path, targetPath.c_str(), buffer, kTailleTamponCopie);
}
}  // namespace

Boolean CopieFichierAtomique(const char* sourcePath, const char* targetPath, char* buffer, size_t bufferSize)
{
    if (sourcePath == nullptr || targetPath == nullptr || buffer == nullptr || bufferSize < kTailleTamponCopie) return 0;
    FILE* from = std::fopen(sourcePath, "rb");
    if (from == nullptr) return 0;
    struct stat info;
    if (::fstat(fileno(from), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(from);
        return 0;
    }
    std::string partial;
    FILE* to = ToolboxOpenReplacement(targetPath, &partial);
    if (to == nullptr) {
        std::fclose(from);
        return 0;
    }
    uint64_t copied = 0;
    // Both forks of the original are this one file here.
    bool ok = CopyStream(from, to, buffer, &copied);
    std::fclose(from);
    ok = ok && copied == uint64_t(info.st_size);
    return ToolboxFinishReplacement(to, partial, targetPath, ok) ? 1 : 0;
}

short OuvreResFile(const char* path)
{
    if (path == nullptr || path[0] == 0) return -1;
    FSSpec spec;
    OSErr err = std::strchr(path, '/') != nullptr ? ToolboxSpecForPath(path, &spec)
                                                  : FSMakeFSSpec(0, 0, path, &spec);
    if (err != noErr) return -1;
    Boolean isFolder = 0, aliased = 0;
    if (ResolveAliasFile(&spec, 1, &isFolder, &aliased) != noErr || isFolder) return -1;
    return FSpOpenResFile(&spec, fsRdPerm);
}

short GetVersionFichierRessource(short refNum)
{
    short saved = CurResFile();
    UseResFile(refNum);
    short version = 0;
    if (ResError() == noErr && refNum != 0) {
        SysHandle h = Get1Resource(kTypeVersion, kIdVersion);
        if (h != nullptr) {
            LoadResource(h);
            if (GetHandleSize(h) >= 2 && *h != nullptr) {
                const auto* p = reinterpret_cast<const uint8_t*>(*h);
                version = short((p[0] << 8) | p[1]);
            }
        }
    }
    UseResFile(saved);
    return version;
}

long CvtVersionToNum(const char* version)
{
    if (version == nullptr) return 0;
    // Read as "%ld.%ld.%ld%s" reads: the numbers up to the first one missing, and after the third
    // the word that follows. The word is looked at where it lies, never copied, and strtol keeps
    // absurd numbers defined.
    long parts[3] = {0, 0, 0};
    const char* p = version;
    int read = 0;
    for (; read < 3; read++) {
        if (read > 0) {
            if (*p != '.') break;
            p++;
        }
        char* end = nullptr;
        long value = std::strtol(p, &end, 10);
        if (end == p) break;
        parts[read] = value;
        p = end;
    }
    const char* word = "";
    size_t wordLength = 0;
    if (read == 3) {
        while (std::isspace(uint8_t(*p))) p++;
        word = p;
        while (word[wordLength] != 0 && !std::isspace(uint8_t(word[wordLength]))) wordLength++;
    }
    auto lower = [&](size_t i) { return i < wordLength && word[i] >= 'a' && word[i] <= 'z'; };
    unsigned long letter = lower(0) && !lower(1) ? unsigned(word[0] - 'a' + 1) : 0;
    // The number right after the word's first character ("%*c%ld").
    long number = 0;
    if (wordLength >= 2) {
        std::string rest(word + 1, wordLength - 1);
        number = std::strtol(rest.c_str(), nullptr, 10);
    }
    // Unsigned arithmetic: absurd numbers wrap instead of overflowing.
    typedef unsigned long U;
    U v = ((U(parts[0]) * kBaseVersion + U(parts[1])) * kBaseVersion + U(parts[2])) * kBaseVersion + letter;
    v *= kBaseVersion;
    if (number != 0) v += U(number) - (kBaseVersion - 1);
    return long(v);
}

short GetNbStr(short listId)
{
    Size size = 0;
    const uint8_t* list = StringList(listId, &size);
    return list != nullptr ? CountOf(list) : 0;
}

char* GetOneString(short listId, short item)
{
    OneString[0] = 0;
    Size size = 0;
    const uint8_t* list = StringList(listId, &size);
    if (list == nullptr || item < 1 || item > CountOf(list)) return OneString;
    Size at = 2;
    for (short i = 1; i < item && at < size; i++) at += 1 + list[at];
    if (at >= size || at + 1 + list[at] > size) return OneString;  // the list ends early
    size_t length = list[at];
    std::memcpy(OneString, list + at + 1, length);
    OneString[length] = 0;
    return OneString;
}

char* GetOneStringUTF(short listId, short item)
{
    GetOneString(listId, item);
    return SystemEncodingToUTF(OneString, sizeof OneString);
}

char* GetStrVrac(short n)
{
    return n < kPremierStrGeneral2 ? GetOneString(kListeStrGeneral, n)
                                   : GetOneString(kListeStrGeneral2, short(n - kPremierStrGeneral2));
}

char* GetStrVracUTF(short n)
{
    GetStrVrac(n);
    return SystemEncodingToUTF(OneString, sizeof OneString);
}

short FindIndString(short listId, const char* text, short flags)
{
    if (text == nullptr) return 0;
    std::string wanted = text;
    if (flags & kFindMajuscules) strupr(wanted.data());
    Size size = 0;
    const uint8_t* list = StringList(listId, &size);
    if (list == nullptr) return 0;
    short count = CountOf(list);
    Size at = 2;
    char item[256];
    // One walk through the list; items past the end of its data read as empty, as they do one
    // at a time.
    for (short i = 1; i <= count; i++) {
        size_t length = 0;
        if (at < size && at + 1 + list[at] <= size) {
            length = list[at];
            std::memcpy(item, list + at + 1, length);
            at += 1 + Size(length);
        } else {
            at = size;
        }
        item[length] = 0;
        if (flags & kFindMajuscules) strupr(item);
        size_t n = std::strlen(item);
        // An empty item is no prefix of anything: otherwise it would claim every text.
        bool match = (flags & kFindPrefixe) ? n > 0 && std::strncmp(wanted.c_str(), item, n) == 0
                                            : wanted == item;
        if (match) return i;
        if (at >= size) {
            // Only empty items are left.
            bool emptyMatches = !(flags & kFindPrefixe) && wanted.empty();
            return emptyMatches && i < count ? short(i + 1) : 0;
        }
    }
    return 0;
}

char* SystemEncodingToUTF(char* text, size_t size)
{
    if (text == nullptr || size == 0 || gPlatformUpcalls.changeTextEncoding == nullptr) return text;
    size_t length = strnlen(text, size);
    if (length == 0 || length == size) return text;
    long source = IsCurrentLanguageJaponais() ? kCodeShiftJIS : kCodeMacRoman;
    long outCount = 0;
    char* converted =
        gPlatformUpcalls.changeTextEncoding(text, 0, long(length) + 1, source, kCodeUTF8, &outCount);
    if (converted == nullptr) return text;
    size_t n = outCount > 0 ? strnlen(converted, size_t(outCount)) : 0;
    if (n > size - 1) {
        n = size - 1;
        // Never keep the first bytes of a character without its last ones.
        while (n > 0 && (uint8_t(converted[n]) & 0xC0) == 0x80) n--;
    }
    std::memcpy(text, converted, n);
    text[n] = 0;
    if (gPlatformUpcalls.disposeEncodedStr != nullptr) gPlatformUpcalls.disposeEncodedStr(converted);
    return text;
}

Boolean IsCurrentLanguageJaponais() { return Langue == kLangueJaponais; }

short CheckRessError()
{
    OSErr err = ResError();
    if (err == noErr) return 1;
    Collapse("Erreur de ressource %d", err);
    return 0;
}

short EtatCopieFichier(short srcVolume, long srcDir, const char* name, short dstVolume, long dstDir)
{
    std::string source, copy;
    struct stat from, to;
    if (name == nullptr || !ItemPath(srcVolume, srcDir, name, &source) || !ItemPath(dstVolume, dstDir, name, &copy) ||
        ::stat(source.c_str(), &from) != 0)
        return kCopieAbsente;
    // Every start looks at each installed file: the hidden file a copy killed midway left beside
    // it goes, whether or not the file is copied again.
    ToolboxRemoveStaleReplacements(copy);
    if (::stat(copy.c_str(), &to) != 0) return kCopieAbsente;
    // To the nanosecond: a source made again in the second its copy was made is newer than it.
    if (to.st_mtim.tv_sec < from.st_mtim.tv_sec ||
        (to.st_mtim.tv_sec == from.st_mtim.tv_sec && to.st_mtim.tv_nsec < from.st_mtim.tv_nsec))
        return kCopiePerimee;
    return to.st_size == from.st_size ? kCopieAJour : kCopieEndommagee;
}

Boolean CopieFichierRessource(short srcVolume, long srcDir, const char* name, short dstVolume, long dstDir)
{
    if (name == nullptr || name[0] == 0) return 0;
    short volume = 0;
    long dirID = 0;
    SaisitChemin(&volume, nullptr, &dirID);
    Ptr buffer = NewPtrMem(kTailleTamponCopie, kTagCopie);
    bool ok = buffer != nullptr && CopieFichier(srcVolume, srcDir, name, dstVolume, dstDir, buffer);
    DisposePtrMem(buffer);
    FixeVolPath(volume, dirID);
    return ok ? 1 : 0;
}

// stub: sample records stay in their stored big-endian order; the swap belongs here once the
// sampler reads them as host-order values
void CvtSampleHandleIntel2Moto(Handle) {}

// stub: the template stays in its stored big-endian order (its count is read that way); the swap
// belongs here once the sampler keeps templates as host-order records
void CvtTmplDgigMoto2Intel(void* tmpl)
{
    if (tmpl == nullptr) return;
    const auto* p = static_cast<const uint8_t*>(tmpl);
    int count = int16_t((p[kOffsetNbSons] << 8) | p[kOffsetNbSons + 1]);
    if (count > kMaxSons) Collapse("CvtTmplDgigInterne : nbSons out of range");
}
