// The sound base: choosing the edition, installing it into the user's folder, indexing its sound
// ids (with the index cache of folder bases), the remap file and the aliases, opening the file of
// an id, external samples, and the nearest id for a sound that cannot be loaded.
#include "playback/sampler/sound_base.h"

#include "platform/core/errors.h"
#include "playback/sampler/base_bytes.h"
#include "platform/core/string_utils.h"
#include "platform/files/current_file.h"
#include "platform/files/file_system.h"
#include "platform/files/paths.h"
#include "platform/files/resource_files.h"
#include "playback/sampler/samples.h"
#include "playback/sampler/velocity_filter.h"
#include "score/native/native_primitives.h"
#include "toolbox/files.h"
#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// Set to 1 once a base has been indexed and back to 0 by `CloseFichiersRessourcesDigit`; while it
// is 0, `GetNameSoundDataBase` does not give out the stored name.
uint8_t SoundDigitInited = 0;
// Tells `IdRemappeDansBase` that a remap file was read. `InitBaseDeSon` clears it first, so the
// remapping of an earlier base does not carry over to a base without a remap file.
uint8_t isLutDigit = 0;

namespace {
using namespace sonbase;

constexpr ResType kTypeDgig = FourCC('D', 'g', 'i', 'g');
constexpr ResType kTypeDgit = FourCC('D', 'g', 'i', 't');
constexpr ResType kTypeDGIT = FourCC('D', 'G', 'I', 'T');
constexpr ResType kTypeSample = FourCC('s', 'o', 'n', ' ');
constexpr ResType kTypeDset = FourCC('D', 's', 'e', 't');
constexpr ResType kTypeString = FourCC('S', 'T', 'R', 'c');
constexpr ResType kTypeDone = FourCC('D', 'o', 'n', 'e');
constexpr short kAliasList = 1018;
constexpr const char* kParamsFile = "GMParams.rsr";
// Best edition first, because `InitFichiersRessourcesDigit` stops at the first base that opens.
// `InitFichiersRessourcesDigitPlugIn` turns a level into an index of this list, so a change of
// order or length must be made there too.
constexpr const char* kNames[] = {"Zarno.sdb", "GMKFBASE.RSR", "GMKEBASE.RSR", "GMKDBASE.RSR"};

char NomFichierSoundBase[256] = {};
short idRessFileParams = 0;
// `DescSon::fichier` is an index into this table, so its records must keep their order; the sorts
// below touch the descriptors and the kits and leave this one alone.
std::vector<FichierSon> TabFichiersSon;
// Kept in ascending id order once `InitBaseDeSon` is done; `IdRemappeDansBase` depends on it.
std::vector<DescSon> TabDescSons;
std::vector<SetBatterie> tabSetGs;
// Positions of samples found in external files: key (file × 65536 + sample id), position, length.
struct SonCache {
    int32_t key, position, length;
};
std::vector<SonCache> sonCache;
// A folder is remembered as a volume and directory pair, so it can be made current again whatever
// folder the caller is in. The cache folder is kept apart from the base's own.
short volumeSoundBase = 0, volumeSoundBaseCache = 0;
long pathSoundBase = 0, pathSoundBaseCache = 0;

// Splits the bases into two layouts: one resource file, or a folder (as for `Zarno.sdb`) whose
// main file has the folder's name with the extension rsr.
bool IsSingleFileBase(const char* name) { return cmp_extension(name, "rsr"); }

std::string WithExtension(const char* name, const char* extension)
{
    char buffer[300];
    strnzcpy(buffer, name, sizeof buffer);
    ajoute_extension(buffer, sizeof buffer, extension);
    return buffer;
}

// The name before its last '.'.
std::string Stem(const char* name)
{
    std::string s = name;
    size_t dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
}

// Builds a relative path such as ":Zarno.sdb:" and resolves it from the current folder. On success
// the current folder has moved, so callers that must come back hold a `FolderKeeper`.
OSErr EnterSubfolder(const char* name)
{
    short volume = 0;
    long dirID = 0;
    SaisitChemin(&volume, nullptr, &dirID);
    std::string colon = std::string(":") + name + ":";
    return FixeCheminRelatif(volume, dirID, colon.c_str());
}

void SortDescriptors()
{
    // The sort is stable so that, when two files hold the same id, the one indexed first stays in
    // front; the lookups that search from the start then go on finding that one.
    std::stable_sort(TabDescSons.begin(), TabDescSons.end(),
                     [](const DescSon& a, const DescSon& b) { return a.id < b.id; });
}
void SortSets()
{
    std::stable_sort(tabSetGs.begin(), tabSetGs.end(),
                     [](const SetBatterie& a, const SetBatterie& b) { return a.id < b.id; });
}

void CloseFileRecords()
{
    // A `refNum` above 0 means an open file; it has to be closed before the record goes, since the
    // record holds the number needed to close it.
    for (FichierSon& f : TabFichiersSon)
        if (f.refNum > 0) CloseResFile(f.refNum);
    TabFichiersSon.clear();
    // The descriptors go with the files because their indexes would point at nothing. The kits in
    // `tabSetGs` are left as they are; a caller that wants them gone clears them itself.
    TabDescSons.clear();
}

// The standard drum-kit code of a drum set's id.
short KitCodeOfSet(short id)
{
    // Ids are taken in groups of eight: 40 to 47 give 403 and 56 to 63 give 405. In the group 48
    // to 55 the id 48 alone gives 404 and the others -1; ids of the remaining groups give 402.
    switch (id / 8) {
    case 5: return 403;
    case 7: return 405;
    case 6: return id == 48 ? 404 : -1;
    default: return 402;
    }
}

// --- The index cache file ---

std::string CacheFileName(const char* baseName) { return Stem(baseName) + "-FileCache.dat"; }

void SerializeFile(const FichierSon& f, uint8_t* p)
{
    // Clearing the record first gives the bytes no field uses a fixed value. `refNum` and `seen`
    // are not stored, since they mean something only while the program runs.
    std::memset(p, 0, kFichierSonSize);
    std::memcpy(p + 2, f.name, sizeof f.name);
    // The byte just before the `large` flag is forced to zero, so the stored name ends inside its
    // field.
    p[257] = 0;
    p[258] = f.large;
    PutBe32(p + 260, f.size);
    PutBe32(p + 264, f.modificationTime);
}
FichierSon ParseFile(const uint8_t* p)
{
    FichierSon f;
    std::memcpy(f.name, p + 2, sizeof f.name);
    // The name comes from a file on disk, so its end is set again here and does not depend on what
    // the file holds.
    f.name[sizeof f.name - 1] = 0;
    f.large = p[258];
    f.size = Be32(p + 260);
    f.modificationTime = Be32(p + 264);
    return f;
}
void SerializeDesc(const DescSon& d, uint8_t* p)
{
    // The offsets here and in `ParseDesc` must change together, along with `kDescSonSize`, which
    // `ReadCache` compares to turn away records of another layout.
    std::memset(p, 0, kDescSonSize);
    PutBe16(p, d.fichier);
    p[6] = d.hasString;
    p[7] = d.large;
    PutBe16(p + 72, d.id);
    PutBe16(p + 74, d.linkedId);
    PutBe16(p + 76, d.replacementId);
}
DescSon ParseDesc(const uint8_t* p)
{
    DescSon d;
    d.fichier = Be16(p);
    d.hasString = p[6];
    d.large = p[7];
    d.id = Be16(p + 72);
    d.linkedId = Be16(p + 74);
    d.replacementId = Be16(p + 76);
    return d;
}
void SerializeSet(const SetBatterie& s, uint8_t* p)
{
    std::memset(p, 0, kSetBatterieSize);
    std::memcpy(p + 1, s.name, sizeof s.name);
    p[129] = 0;
    PutBe16(p + 130, s.id);
    PutBe16(p + 132, s.kitCode);
}
SetBatterie ParseSet(const uint8_t* p)
{
    SetBatterie s;
    std::memcpy(s.name, p + 1, sizeof s.name);
    s.name[sizeof s.name - 1] = 0;
    s.id = Be16(p + 130);
    s.kitCode = Be16(p + 132);
    return s;
}

void WriteCache(const char* baseName)
{
    FolderKeeper keep;
    // The cache is written to the folder noted by `RecordCacheFolder`, not beside the sound files.
    // When it cannot be opened nothing is reported: the tables in memory are complete, and the
    // next start indexes the files again.
    FixeVolPath(volumeSoundBaseCache, pathSoundBaseCache);
    if (!SonarelOpenFile(CacheFileName(baseName).c_str(), "wb")) return;
    // The header is four 16-bit values, so the first count lies at byte 8 and the first file
    // record at byte 12, where `ReadCache` begins.
    WriteShort(kSoundBaseCacheMagic);
    WriteShort(kFichierSonSize);
    WriteShort(kDescSonSize);
    WriteShort(Langue);
    // One buffer serves the three kinds of record, so `kFichierSonSize` must stay the largest of
    // the three sizes.
    uint8_t record[kFichierSonSize];
    WriteLong(int32_t(TabFichiersSon.size()));
    for (FichierSon& f : TabFichiersSon) {
        f.seen = 0;
        SerializeFile(f, record);
        WriteBlock(record, kFichierSonSize);
    }
    WriteLong(int32_t(TabDescSons.size()));
    for (const DescSon& d : TabDescSons) {
        SerializeDesc(d, record);
        WriteBlock(record, kDescSonSize);
    }
    // Unlike the two counts before it, this one is a length in bytes: three kits are written as 3
    // × `kSetBatterieSize`. `ReadCache` steps through it in the same unit.
    WriteLong(int32_t(tabSetGs.size() * kSetBatterieSize));
    for (const SetBatterie& s : tabSetGs) {
        SerializeSet(s, record);
        WriteBlock(record, kSetBatterieSize);
    }
    CloseFile();
}

// Replaces the tables by the cache file's, when it is well formed: its three counts are checked
// against the bytes the file holds.
void ReadCache(const char* baseName)
{
    Handle h;
    {
        FolderKeeper keep;
        FixeVolPath(volumeSoundBaseCache, pathSoundBaseCache);
        h = ReadDataFileDansHandle(CacheFileName(baseName).c_str());
    }
    if (h == nullptr) return;
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    size_t size = GetTailleHandle(h), at = 12;
    // The sum is made in 64 bits, so a huge count from a damaged file cannot wrap round and seem
    // to fit.
    auto fits = [&](uint64_t bytes) { return at + bytes <= size; };
    if (size < 12 || uint16_t(Be16(p)) != kSoundBaseCacheMagic || Be16(p + 2) != kFichierSonSize ||
        Be16(p + 4) != kDescSonSize) {
        DisposeHandleMem(h);
        return;
    }
    uint32_t n = Be32(p + 8);
    // The 4 bytes added are the count that follows the records, which is read straight after them.
    // A cache without file records is ignored.
    if (n > 0 && fits(uint64_t(n) * kFichierSonSize + 4)) {
        std::vector<FichierSon> files;
        for (uint32_t i = 0; i < n; ++i, at += kFichierSonSize) files.push_back(ParseFile(p + at));
        uint32_t m = Be32(p + at);
        at += 4;
        if (fits(uint64_t(m) * kDescSonSize + 4)) {
            std::vector<DescSon> descs;
            for (uint32_t i = 0; i < m; ++i, at += kDescSonSize) descs.push_back(ParseDesc(p + at));
            uint32_t k = Be32(p + at);
            at += 4;
            if (fits(k)) {
                // The tables are replaced only here, after the three blocks have been found to
                // fit; a cache cut short leaves them untouched. Files still open are closed first,
                // because the records that hold their numbers are about to be overwritten.
                CloseFileRecords();
                TabFichiersSon = std::move(files);
                TabDescSons = std::move(descs);
                tabSetGs.clear();
                // An incomplete record at the end of the block is dropped: the loop goes on only
                // while a whole one remains.
                for (uint32_t i = 0; i + kSetBatterieSize <= k; i += kSetBatterieSize) tabSetGs.push_back(ParseSet(p + at + i));
            }
        }
    }
    DisposeHandleMem(h);
}

// --- The remap file ---

void ReadRemapFile(const char* mainName)
{
    std::string name = WithExtension(mainName, "cfg");
    // A remap file in the preferences folder comes before the one in the current folder, which for
    // this call is the base's. With neither, `isLutDigit` stays 0 and ids are used as they are.
    FILE* f = OuvreFichierPref(name.c_str(), "r");
    if (f == nullptr) f = OuvreFichier(name.c_str(), "r");
    if (f == nullptr) return;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        short id = 0, replacement = 0;
        // Lines that do not begin with two numbers, such as remarks or blank lines, are passed
        // over, as are negative ids.
        if (std::sscanf(line, "%hd %hd", &id, &replacement) != 2 || id < 0) continue;
        if (id < 20000) {
            for (DescSon& d : TabDescSons)
                if (d.id == id) {
                    d.replacementId = replacement;
                    break;
                }
        } else {
            // A drum id maps its whole kit onto the kit of the replacement, key for key.
            int kit = (id - 20000) / 125;
            // The key within the kit is `d.id % 125`, because 20000 is itself a multiple of 125.
            // With the line "20125 20000" the kit is 1, and id 20161 has key 36, so it is replaced
            // by 20036.
            for (DescSon& d : TabDescSons)
                if (d.id >= 20000 && (d.id - 20000) / 125 == kit) d.replacementId = int16_t(d.id % 125 + replacement);
        }
    }
    std::fclose(f);
    isLutDigit = 1;
}

// Aliases: each line of string list 1018 names an id ("%hd ...") that sounds as the nearest lower
// one; a '+' after the first space adds nothing.
void AddAliases()
{
    short count = GetNbStr(kAliasList);
    for (short i = 1; i <= count; ++i) {
        const char* text = GetOneString(kAliasList, i);
        short id = 0;
        if (std::sscanf(text, "%hd", &id) != 1) continue;
        const char* space = std::strchr(text, ' ');
        if (space != nullptr && space[1] == '+') continue;
        // An id that a file provides, or that an earlier line has already named, gets no second
        // descriptor.
        if (std::any_of(TabDescSons.begin(), TabDescSons.end(), [&](const DescSon& d) { return d.id == id; }))
            continue;
        int16_t lower = 0;
        // Only descriptors with a file count, so an alias never leads to another alias. With
        // sounds 40 and 43 in the base, an alias 41 is linked to 40; with nothing lower the link
        // is 0.
        for (const DescSon& d : TabDescSons)
            if (d.id < id && d.fichier >= 0) lower = std::max(lower, d.id);
        DescSon alias;
        // A negative file index marks a descriptor without data of its own;
        // `OuvreFichierSonSelonDigit` refuses it, so the caller has to follow `linkedId`.
        alias.fichier = -1;
        alias.id = id;
        alias.linkedId = lower;
        TabDescSons.push_back(alias);
    }
}

void RecordCacheFolder()
{
    FolderKeeper keep;
    SetPathTmp();
    SaisitChemin(&volumeSoundBaseCache, nullptr, &pathSoundBaseCache);
}

// Opens a sound file for writing in the current folder (the installation converts samples in
// place).
short OpenForWriting(const char* name)
{
    FSSpec spec;
    if (FSMakeFSSpec(0, 0, name, &spec) != noErr) return -1;
    return FSpOpenResFile(&spec, fsRdWrPerm);
}

// The MP3-coded samples of a freshly copied single-file base are decoded once and stored plain;
// 'Done' 128 marks a base whose samples were all handled.
void ConvertInstalledSamples(const char* name)
{
    ResFileKeeper keepRes;
    short file = OpenForWriting(name);
    if (file <= 0) return;
    // The ids are gathered before anything is converted, because removing and adding resources
    // changes the positions that `Get1IndResource` counts by. Loading is switched off meanwhile,
    // as the ids can be had without reading the sample data.
    std::vector<short> ids;
    for (short i = 1, n = Count1Resources(kTypeSample); i <= n; ++i) {
        SetResLoad(0);
        SysHandle h = Get1IndResource(kTypeSample, i);
        SetResLoad(1);
        if (h == nullptr) continue;
        short id;
        ResType type;
        Str255 resName;
        GetResInfo(h, &id, &type, resName);
        ids.push_back(id);
        ReleaseResource(h);
    }
    bool ok = true;
    for (short id : ids) {
        SysHandle h = Get1Resource(kTypeSample, id);
        if (h == nullptr || GetHandleSize(h) < kEchantillonHeaderSize) continue;
        uint16_t flags = uint16_t(Be16(reinterpret_cast<const uint8_t*>(*h)));
        // Samples in any other coding stay as they are; what was loaded to look at the flags is
        // released at once, so memory holds one sample at a time.
        if (!(flags & kCodageMP3)) {
            ReleaseResource(h);
            continue;
        }
        // The resource belongs to the resource file and is a system handle, while `CvtBuffDigit`
        // takes a handle of the program's own memory; hence this copy, and the copy back further
        // down.
        Handle sample = NewHandleMem(uint32_t(GetHandleSize(h)), FourCC('s', 'o', 'n', ' '));
        if (sample == nullptr) {
            ok = false;
            break;
        }
        std::memcpy(*sample, *h, size_t(GetHandleSize(h)));
        // Asks for 16 bits at 44100 Hz: the rate is 16.16 fixed point, and its upper half 0xAC44
        // is 44100.
        Handle plain = CvtBuffDigit(sample, 16, 0xAC440000u, kCodagePlainLoaded);
        DisposeHandleMem(sample);
        if (plain == nullptr) {
            ok = false;
            break;
        }
        // Removing the resource detaches the handle from the file, so from here on it is ours and
        // has to be disposed of, not released.
        RemoveResource(h);
        DisposeHandle(h);
        SysHandle replacement = NewHandle(Size(GetTailleHandle(plain)));
        if (replacement != nullptr) std::memcpy(*replacement, *plain, GetTailleHandle(plain));
        DisposeHandleMem(plain);
        if (replacement == nullptr) {
            ok = false;
            break;
        }
        Str255 empty = {0};
        // The file takes over the new handle under the same id, so descriptors and links to the
        // sample stay valid. It must not be disposed of here.
        AddResource(replacement, kTypeSample, id, empty);
        if (ResError() == noErr) WriteResource(replacement);
        if (ResError() != noErr) {
            ok = false;
            break;
        }
    }
    // The mark is added only when no conversion failed, and not twice. Its handle is empty because
    // its presence is the whole message; closing the file writes it out.
    if (ok && Get1Resource(kTypeDone, 128) == nullptr) {
        SysHandle done = NewHandle(0);
        Str255 empty = {0};
        if (done != nullptr) AddResource(done, kTypeDone, 128, empty);
    }
    CloseResFile(file);
}

}  // namespace

// --- The user folder ---

namespace {
// The folder named by "PathBase.cfg", made current; false when there is none or it is missing.
bool EnterConfiguredFolder()
{
    FILE* config = OuvreFichierPref("PathBase.cfg", "r");
    if (config == nullptr) return false;
    char path[513];
    // At most 512 bytes are read into 513, which leaves room for the terminating zero set below.
    size_t n = std::fread(path, 1, 512, config);
    std::fclose(config);
    path[n] = 0;
    strpurge(path);
    // An empty configuration file counts as none, so the caller goes on to the standard folder.
    if (path[0] == 0) return false;
    char converted[513];
    strnzcpy(converted, path, sizeof converted);
    ConvertPathToCurrentUSBDevice(converted, sizeof converted);
    if (FixeChemin(0, converted) == noErr) return true;
    if (!IsApplicationOnUSBDevice()) return false;
    ConvertPathToCurrentUSBDevice(converted, sizeof converted);
    return FixeChemin(0, converted) == noErr;
}
}  // namespace

void InitCheminDigitUser()
{
    // Either way the wanted folder ends up current, which is what `SaisitChemin` records at the
    // end. The configured folder is used as found and is not created; the standard one in the
    // preferences is created when it cannot be entered.
    if (!EnterConfiguredFolder()) {
        SetPathPref();
        if (FixeCheminRelatif(volumePref, PathPref, ":GMDigit:") != noErr) {
            long created = 0;
            OSErr err = DirCreate(volumePref, PathPref, "GMDigit", &created);
            if (err != noErr) Collapse("InitCheminDigitUser : Dir Create error %d", err);
            if (FixeCheminRelatif(volumePref, PathPref, ":GMDigit:") != noErr)
                Collapse("Can't create folder '%s'", ":GMDigit:");
        }
    }
    SaisitChemin(&volumeDigit, nullptr, &PathDigit);
}

// --- Names and levels ---

short LevelBase(const char* name)
{
    static const char* const kLevels[] = {"GMKABASE.RSR", "GMKBBASE.RSR", "GMKCBASE.RSR",
                                          "GMKDBASE.RSR", "GMKEBASE.RSR", "GMKFBASE.RSR"};
    // The rank is the position in the list, so `GMKFBASE.RSR` gives 5 whatever its case. Any other
    // name, and null, give 6, which places such a base above the six listed.
    for (short i = 0; i < 6; ++i)
        if (name != nullptr && strcasecmp(name, kLevels[i]) == 0) return i;
    return 6;
}

const char* GetNameSoundDataBase() { return SoundDigitInited ? NomFichierSoundBase : "<Not inited>"; }

const std::vector<FichierSon>& GetTabFichiersSon() { return TabFichiersSon; }
const std::vector<DescSon>& GetTabDescSons() { return TabDescSons; }
const std::vector<SetBatterie>& GetTabSetsBatterie() { return tabSetGs; }

void FixePathSoundBaseCache() { FixeVolPath(volumeSoundBaseCache, pathSoundBaseCache); }

void CreeNomFichierCacheStandard(long number, char* buffer, size_t size)
{
    // For the base `GMKFBASE.RSR` and number 12 this gives "GMKFBASE-12.tmp"; the base's name
    // keeps the files of two editions apart in the same folder.
    std::snprintf(buffer, size, "%s-%ld.tmp", Stem(NomFichierSoundBase).c_str(), number);
}

// --- Indexing ---

void AjouteUnSon(short fileIndex, short id, short linkedId, uint8_t hasString, uint8_t large)
{
    DescSon d;
    d.fichier = fileIndex;
    d.id = id;
    d.linkedId = linkedId;
    d.hasString = hasString;
    d.large = large;
    TabDescSons.push_back(d);
    // The file's record takes the flag of the sound added last. An alias or another index outside
    // the table changes no file.
    if (fileIndex >= 0 && size_t(fileIndex) < TabFichiersSon.size()) TabFichiersSon[size_t(fileIndex)].large = large;
}

void AjouteSetBatterie(const char* name, short setId, short kitCode)
{
    SetBatterie s;
    strnzcpy(s.name, name, sizeof s.name);
    s.id = setId;
    s.kitCode = kitCode;
    tabSetGs.push_back(s);
}

short InitFichiersRessourceSon(const char* fileName, uint32_t size, uint32_t modificationTime)
{
    ResFileKeeper keepRes;
    short file = OuvreResFile(fileName);
    // A file that does not open adds nothing to the tables, and the 0 returned makes the caller
    // give up on the base.
    if (file <= 0) return 0;
    FichierSon record;
    strnzcpy(record.name, fileName, sizeof record.name);
    record.size = size;
    record.modificationTime = modificationTime;
    TabFichiersSon.push_back(record);
    short fileIndex = short(TabFichiersSon.size() - 1);

    ResType type = 0;
    // The first type with any resources is the one indexed: a file that holds 'Dgig' resources has
    // its 'Dgit' and 'DGIT' ones ignored.
    for (ResType t : {kTypeDgig, kTypeDgit, kTypeDGIT})
        if (Count1Resources(t) > 0) {
            type = t;
            break;
        }
    for (short i = 1, n = Count1Resources(kTypeDset); i <= n; ++i) {
        SysHandle h = Get1IndResource(kTypeDset, i);
        if (h == nullptr) continue;
        short id;
        ResType t;
        Str255 name;
        GetResInfo(h, &id, &t, name);
        char text[129] = {};
        // The resource may lack a terminating zero. Copying at most 128 bytes into a cleared
        // buffer of 129 makes sure there is one.
        std::memcpy(text, *h, std::min<size_t>(size_t(GetHandleSize(h)), sizeof text - 1));
        AjouteSetBatterie(text, id, KitCodeOfSet(id));
        ReleaseResource(h);
    }
    if (type != 0) {
        for (short i = 1, n = Count1Resources(type); i <= n; ++i) {
            SysHandle h = Get1IndResource(type, i);
            if (h == nullptr) continue;
            short id;
            ResType t;
            Str255 name;
            GetResInfo(h, &id, &t, name);
            const auto* p = reinterpret_cast<const uint8_t*>(*h);
            size_t bytes = size_t(GetHandleSize(h));
            short linked = -1;
            uint8_t large = 0, filtered = 0;
            if (type == kTypeDgig) {
                // Each field is read only when the resource is long enough to hold it: the 16-bit
                // value at byte 90 needs 92 bytes. A short resource keeps the defaults, with -1
                // for no link.
                if (bytes >= 2) linked = Be16(p);
                if (bytes >= 92) large = p[74] != 0 || Be16(p + 90) > 64;
                if (bytes >= 17) filtered = p[16];
            } else {
                size_t first = type == kTypeDgit ? 76 : 10;  // the first zone's sample id
                if (bytes >= first + 2) linked = Be16(p + first);
                // A sound whose first zone uses a sample of its own number has no link to another
                // sound.
                if (linked == id) linked = -1;
            }
            ReleaseResource(h);
            // Only the existence of the string matters, so it is looked up with loading off.
            // Loading must be switched on again straight away, since the next turn of the loop
            // reads the contents of its resource.
            SetResLoad(0);
            SysHandle name1 = Get1Resource(kTypeString, id);
            SetResLoad(1);
            uint8_t hasString = name1 != nullptr;
            if (name1 != nullptr) ReleaseResource(name1);
            AjouteUnSon(fileIndex, id, linked, hasString, large);
            if (type == kTypeDgig && filtered) VerifieDateFichierCache(fileName, id);
        }
    }
    CloseResFile(file);
    return 1;
}

short BrowseFichiersRessourceSon(short check, const char* baseName)
{
    // With `check` the tables come from the cache, and the loop below merely compares them with
    // the folder. Without it each file found is opened and indexed, and a new cache is written.
    if (check) ReadCache(baseName);
    // One difference discards the whole index, the main file's records included; `InitBaseDeSon`
    // then calls again without `check`.
    auto invalid = [] {
        CloseFileRecords();
        return short(0);
    };
    for (const char* pattern : {"*.rsr", "*.rsl"}) {
        FindFileRecord found;
        for (short more = SystemDependantFindFirstFile(pattern, 0, &found); more;
             more = SystemDependantFindNextFile(&found)) {
            if (found.attribute & kAttribDossier) continue;
            // The main file is left out because `InitBaseDeSon` has indexed it before this call.
            if (strcasecmp(found.name, baseName) == 0) continue;
            // The last four characters are compared again, because a search may match more than
            // the pattern says, such as a longer extension.
            size_t n = std::strlen(found.name);
            if (n < 4 || strcasecmp(found.name + n - 4, pattern + std::strlen(pattern) - 4) != 0)
                Collapse("findfirst bizarre");
            if (!check) {
                if (!InitFichiersRessourceSon(found.name, uint32_t(found.size), uint32_t(found.modificationTime))) {
                    SystemDependantFindClose(&found);
                    return 0;
                }
                continue;
            }
            auto it = std::find_if(TabFichiersSon.begin(), TabFichiersSon.end(),
                                   [&](const FichierSon& f) { return std::strcmp(f.name, found.name) == 0; });
            // A file that is new, or whose size or date differs, makes the cache stale. Sizes are
            // stored in 32 bits, so a file of 4 GB or more cannot be compared and counts as
            // changed.
            if (it == TabFichiersSon.end() || found.size >= (uint64_t(1) << 32) || it->size != found.size ||
                it->modificationTime != uint32_t(found.modificationTime)) {
                SystemDependantFindClose(&found);
                return invalid();
            }
            it->seen = 1;
        }
        SystemDependantFindClose(&found);
    }
    if (!check) {
        if (TabFichiersSon.empty()) return 0;
        WriteCache(baseName);
        return 1;
    }
    // Catches the opposite case: a file that the cache knows but that has gone from the folder was
    // not marked as seen.
    for (const FichierSon& f : TabFichiersSon)
        if (!f.seen) return invalid();
    for (FichierSon& f : TabFichiersSon) f.seen = 0;
    return 1;
}

short InitBaseDeSon(const char* name)
{
    isLutDigit = 0;
    strnzcpy(NomFichierSoundBase, name, sizeof NomFichierSoundBase);
    CloseFileRecords();
    tabSetGs.clear();
    short result = 0;
    if (!IsSingleFileBase(name)) {
        // The current folder stays changed on return; `InitUneBaseDeSon` holds the keeper for it.
        if (EnterSubfolder(name) != noErr) return 0;
        SaisitChemin(&volumeSoundBase, nullptr, &pathSoundBase);
        RecordCacheFolder();
        std::string main = WithExtension(name, "rsr");
        // The main file must open, or the folder is no usable base. It is indexed with size and
        // date 0, as it is not compared with the folder.
        if (!InitFichiersRessourceSon(main.c_str(), 0, 0)) return 0;
        result = BrowseFichiersRessourceSon(1, main.c_str());
        // The first pass trusts the cache if it still matches; the slower second pass opens every
        // file again.
        if (!result) result = BrowseFichiersRessourceSon(0, main.c_str());
        if (result) ReadRemapFile(main.c_str());
    } else {
        SaisitChemin(&volumeSoundBase, nullptr, &pathSoundBase);
        RecordCacheFolder();
        if (idRessFileParams > 0) CloseResFile(idRessFileParams);
        idRessFileParams = OuvreResFile(kParamsFile);
        // The parameter file is optional: a failed opening is stored as 0, which the tests before
        // closing read as nothing to close.
        if (idRessFileParams < 0) idRessFileParams = 0;
        result = InitFichiersRessourceSon(name, 0, 0);
        if (result) {
            short file = OuvreResFile(name);
            // Indexing closes the file when it is done, so it is opened again here and kept open
            // as record 0; later lookups find its number and need not open it.
            if (file > 0) TabFichiersSon[0].refNum = file;
        }
    }
    SortDescriptors();
    AddAliases();
    // The aliases were added at the end of the table, so it is put in order once more.
    SortDescriptors();
    SortSets();
    return result;
}

short DetermineVersionBaseSon(const char* name, long* version)
{
    *version = 0;
    FolderKeeper keep;
    ResFileKeeper keepRes;
    std::string main = name;
    if (!IsSingleFileBase(name)) {
        // -1 is below every level of `LevelBase`, so a missing or unreadable base loses against
        // any that opens.
        if (EnterSubfolder(name) != noErr) return -1;
        main = WithExtension(name, "rsr");
    }
    short file = OuvreResFile(main.c_str());
    if (file <= 0) return -1;
    SysHandle h = Get1Resource(kTypeString, 1000);
    if (h != nullptr) {
        char text[64] = {};
        // The version text is cut to 63 characters, and the cleared buffer supplies its end. A
        // base without string 1000 keeps version 0, the oldest.
        std::memcpy(text, *h, std::min<size_t>(size_t(GetHandleSize(h)), sizeof text - 1));
        *version = CvtVersionToNum(text);
    }
    CloseResFile(file);
    return LevelBase(main.c_str());
}

namespace {
// Copies the installation's base into the user's folder. `toutes` (a newer edition): every file
// missing, older than its source or cut short, and a single-file base anew. Otherwise (every
// start) only the files cut short: the copy a killed process left, newer than its source but not
// of its size. One message says a damaged base was repaired.
short CopieBase(const char* name, bool toutes)
{
    FolderKeeper keep;
    int endommages = 0;
    auto copie = [&](short srcVolume, long srcDir, const char* file, short dstVolume, long dstDir) {
        short etat = EtatCopieFichier(srcVolume, srcDir, file, dstVolume, dstDir);
        // Nothing to do counts as success: the copy is up to date, or this is the check at every
        // start and the file is not cut short.
        if (etat == kCopieAJour || (!toutes && etat != kCopieEndommagee)) return true;
        if (etat == kCopieEndommagee) endommages++;
        return CopieFichierRessource(srcVolume, srcDir, file, dstVolume, dstDir) != 0;
    };
    auto rapport = [&](short result) {
        if (endommages > 0)
            Collapse("The installed sound base %s was damaged (%d file(s) cut short); it was installed again.", name,
                     endommages);
        return result;
    };
    // A base of one file is converted once installed, so its size is not its source's: one cut
    // short does not open, reads as no base and is installed again by its edition.
    if (IsSingleFileBase(name) && !toutes) return 1;
    // The result is not used, since a base can be opened without the parameter file.
    copie(volumeApplication, PathDigitRef, kParamsFile, volumeDigit, PathDigit);
    if (IsSingleFileBase(name)) {
        if (!CopieFichierRessource(volumeApplication, PathDigitRef, name, volumeDigit, PathDigit)) return rapport(0);
        FixeVolPath(volumeDigit, PathDigit);
        ConvertInstalledSamples(name);
        return rapport(1);
    }
    long created = 0;
    // An error is not tested because the folder may exist already; whether it can be entered just
    // below is what decides.
    DirCreate(volumeDigit, PathDigit, name, &created);
    short userVolume = 0, refVolume = 0;
    long userDir = 0, refDir = 0;
    std::string colon = std::string(":") + name + ":";
    if (FixeCheminRelatif(volumeDigit, PathDigit, colon.c_str()) != noErr) return rapport(0);
    SaisitChemin(&userVolume, nullptr, &userDir);
    if (FixeCheminRelatif(volumeApplication, PathDigitRef, colon.c_str()) != noErr) return rapport(0);
    SaisitChemin(&refVolume, nullptr, &refDir);
    for (const char* pattern : {"*.rsr", "*.rsl", "*.rsd"}) {
        FindFileRecord found;
        // The names are collected and the search closed before any copying starts, so the search
        // does not run while files are being copied.
        std::vector<std::string> files;
        for (short more = SystemDependantFindFirstFile(pattern, 0, &found); more;
             more = SystemDependantFindNextFile(&found))
            if (!(found.attribute & kAttribDossier)) files.push_back(found.name);
        SystemDependantFindClose(&found);
        for (const std::string& file : files)
            if (!copie(refVolume, refDir, file.c_str(), userVolume, userDir)) return rapport(0);
        // The next search works in the current folder, so the source folder is set again in case
        // copying moved it.
        FixeVolPath(refVolume, refDir);
    }
    return rapport(1);
}
}  // namespace

short InstalleBase(const char* name) { return CopieBase(name, true); }

short InitUneBaseDeSon(const char* name)
{
    FolderKeeper keep;
    ResFileKeeper keepRes;
    long refVersion = 0, userVersion = 0;
    SetPathDigitRef();
    // The same name is examined in the installation's folder and in the user's. The level depends
    // on the name alone, so when both open the levels are equal and the version decides; a missing
    // user base has -1 and is installed.
    short refLevel = DetermineVersionBaseSon(name, &refVersion);
    SetPathDigit();
    short userLevel = DetermineVersionBaseSon(name, &userVersion);
    if (refLevel > userLevel || (refLevel == userLevel && refVersion > userVersion)) {
        // When only the user's base opens neither branch runs, and it is used as it stands. When
        // neither opens, `InitBaseDeSon` fails and the caller tries the next name.
        if (!InstalleBase(name)) return 0;
    } else if (refLevel >= 0 && userLevel >= 0 && !CopieBase(name, false)) {
        return 0;
    }
    SetPathDigit();
    return InitBaseDeSon(name);
}

uint8_t InitFichiersRessourcesDigit()
{
    CloseFichiersRessourcesDigit();
    FolderKeeper keep;
    for (const char* name : kNames)
        if (InitUneBaseDeSon(name)) {
            SoundDigitInited = 1;
            break;
        }
    return SoundDigitInited;
}

uint8_t InitFichiersRessourcesDigitPlugIn(short level)
{
    CloseFichiersRessourcesDigit();
    if (level > 2) {
        FolderKeeper keep;
        // Level 6 and above start at the first name, 5 at the second, 4 at the third and 3 at the
        // last. When none from there on opens, or the level is 2 or less, the whole list is tried
        // from the best.
        size_t first = level >= 6 ? 0 : level == 5 ? 1 : level == 4 ? 2 : 3;
        for (size_t i = first; i < std::size(kNames); ++i)
            if (InitUneBaseDeSon(kNames[i])) {
                SoundDigitInited = 1;
                return 1;
            }
    }
    return InitFichiersRessourcesDigit();
}

void CloseFichiersRessourcesDigit()
{
    if (idRessFileParams > 0) CloseResFile(idRessFileParams);
    idRessFileParams = 0;
    CloseFileRecords();
    tabSetGs.clear();
    SoundDigitInited = 0;
}

void GarbageFichierSons()
{
    // Starts at 1 because record 0 stays open; in a base of one file that record is the base
    // itself. The others are opened again when one of their sounds is next asked for.
    for (size_t i = 1; i < TabFichiersSon.size(); ++i)
        if (TabFichiersSon[i].refNum > 0) {
            CloseResFile(TabFichiersSon[i].refNum);
            TabFichiersSon[i].refNum = -1;
        }
}

// --- Lookups ---

short OuvreFichierSonSelonDigit(short id)
{
    auto it = std::find_if(TabDescSons.begin(), TabDescSons.end(), [&](const DescSon& d) { return d.id == id; });
    // Ids not in the base and aliases end here with 0, and the current resource file is not
    // changed.
    if (it == TabDescSons.end() || it->fichier < 0 || size_t(it->fichier) >= TabFichiersSon.size()) return 0;
    FichierSon& file = TabFichiersSon[size_t(it->fichier)];
    // On success the sound's file is the current one, so the caller can use `Get1Resource`
    // directly. Files are opened at the first request and then kept, until `GarbageFichierSons` or
    // the closing of the base.
    if (file.refNum > 0) {
        UseResFile(file.refNum);
        return 1;
    }
    FolderKeeper keep;
    FixeVolPath(volumeSoundBase, pathSoundBase);
    short refNum = OuvreResFile(file.name);
    if (refNum <= 0) return 0;
    file.refNum = refNum;
    return 1;
}

short IsIdStandardExisteDansBase(short id)
{
    ResFileKeeper keepRes;
    if (!OuvreFichierSonSelonDigit(id)) return 0;
    short found = 0;
    // Only the presence of the resource is asked for, so nothing is loaded. The loop is left with
    // `break`, not `return`, so that loading is switched on again on every path.
    SetResLoad(0);
    for (ResType type : {kTypeDgig, kTypeDgit, kTypeDGIT}) {
        SysHandle h = Get1Resource(type, id);
        if (h != nullptr) {
            found = 1;
            ReleaseResource(h);
            break;
        }
    }
    SetResLoad(1);
    return found;
}

Handle ReadSonInDataFile(short fileId, short sampleId)
{
    char name[16];
    std::snprintf(name, sizeof name, "%05d.rsd", int(fileId));
    FILE* f;
    {
        FolderKeeper keep;
        FixeVolPath(volumeSoundBase, pathSoundBase);
        f = OuvreFichier(name, "rb");
    }
    if (f == nullptr) return nullptr;
    std::fseek(f, 0, SEEK_END);
    long fileSize = std::ftell(f);
    // File 3 and sample 8 give 0x00030008. Both go through 16 unsigned bits first, as a negative
    // sample id would otherwise spread its sign over the file's half.
    int32_t key = int32_t(uint32_t(uint16_t(fileId)) << 16 | uint16_t(sampleId));
    long position = -1, length = 0;
    for (const SonCache& c : sonCache)
        if (c.key == key) position = c.position, length = c.length;
    if (position < 0) {
        long at = 0;
        std::fseek(f, 0, SEEK_SET);
        uint8_t head[6];
        // The file is a chain of records: a 16-bit id, a 32-bit length and that many bytes. There
        // is no directory, so each header leads to the next until the id is found; the position is
        // then remembered to spare the walk next time.
        while (at + 6 <= fileSize && std::fread(head, 1, 6, f) == 6) {
            uint16_t id = uint16_t(Be16(head));
            uint32_t n = Be32(head + 2);
            at += 6;
            if (n > uint64_t(fileSize - at)) break;  // a length past the end of the file
            if (id == uint16_t(sampleId)) {
                position = at, length = long(n);
                sonCache.push_back({key, int32_t(position), int32_t(length)});
                break;
            }
            at += long(n);
            std::fseek(f, at, SEEK_SET);
        }
    }
    Handle h = nullptr;
    // A remembered position is checked against the present size of the file, so a file that has
    // become shorter gives null and no read past its end.
    if (position >= 0 && position + length <= fileSize) {
        h = NewHandleMem(uint32_t(length), FourCC('r', 's', 'd', ' '));
        std::fseek(f, position, SEEK_SET);
        // A sample read only in part is freed and returned as null, so the caller gets the whole
        // sample or nothing.
        if (h != nullptr && length > 0 && std::fread(*h, 1, size_t(length), f) != size_t(length)) LibereHandle(&h);
    }
    std::fclose(f);
    // One sample of the published bases was recorded with the wrong keys.
    if (h != nullptr && fileId == 3 && sampleId == 8 && length >= kEchantillonHeaderSize) {
        auto* p = reinterpret_cast<uint8_t*>(*h);
        // Bytes 8 and 9 are the root and highest keys, and byte 18 starts the length. Root key and
        // length must both match, so another sample under the same numbers is left alone.
        if (p[8] == 47 && Be32(p + 18) == 131830) p[8] = p[9] = 35;
    }
    return h;
}

int32_t RechercheIdMidiProche(int32_t id, short lowerOnly)
{
    // The low 16 bits are the id; anything above them is ignored.
    int32_t wanted = id & 0xFFFF;
    if (wanted < 20000 || lowerOnly) {
        int32_t best = 0;
        // Melodic ids take the highest id below the wanted one, or 0 when there is none. The
        // wanted id itself does not count, as it is the one that could not be loaded.
        for (const DescSon& d : TabDescSons)
            if (d.id < wanted) best = std::max<int32_t>(best, d.id);
        return best;
    }
    int wantedKey = (wanted - 20000) % 125;
    int32_t best = 0;
    long bestValue = 0;
    for (const DescSon& d : TabDescSons) {
        if (d.id < 20000) continue;
        int kit = (d.id - 20000) / 125, key = (d.id - 20000) % 125;
        // Keys differ by at most 124, worth 1240, so the kit's 10000 outweighs them: the lowest
        // kit wins, and within it the nearest key. For 20300 (kit 2, key 50), id 20048 scores 20
        // and id 20301 scores 20010, so 20048 is chosen.
        long value = long(std::abs(key - wantedKey)) * 10 + long(kit) * 10000;
        if (best == 0 || value < bestValue) best = d.id, bestValue = value;
    }
    return best;
}

int16_t IdRemappeDansBase(int16_t id)
{
    if (!isLutDigit) return id;
    const DescSon* lower = nullptr;
    for (const DescSon& d : TabDescSons) {
        // A negative replacement means the id has none and is used as it is.
        if (d.id == id) return d.replacementId >= 0 ? d.replacementId : id;
        // As the table is in ascending order, the last descriptor kept here is the nearest lower
        // one. An id the base lacks follows its replacement: with 40 mapped to 60 and 45 next in
        // the table, 42 also gives 60.
        if (d.id < id) lower = &d;
    }
    return lower != nullptr && lower->replacementId >= 0 ? lower->replacementId : id;
}
