// The current folder, full path names, and the application's folders found at start-up.
#include "platform/files/paths.h"

#include "platform/core/errors.h"
#include "platform/files/file_system.h"
#include "platform/core/string_utils.h"
#include "platform/files/temp_files.h"
#include "platform/core/upcalls.h"
#include "toolbox/files.h"
#include "toolbox/gestalt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

short volumeApplication = 0;
long PathApplication = 0;
long PathDonnees = 0;
long PathFonts = 0;
long PathRsrc = 0;
long PathDigitRef = 0;
long PathModeles = 0;
long PathPortees = 0;
long PathEngraver = 0;
long PathIcons = 0;
long PathFXs = 0;
short volumeCantoril = 0;
long PathCantorilVoices = 0;
long PathCantorilLanguages = 0;
long PathCantorilData = 0;
short volumePref = 0;
long PathPref = 0;
short volumeTmp = 0;
long PathTmp = 0;
short volumeDigit = 0;
long PathDigit = 0;

uint16_t IsUSB = 0xFFFF;
char USBVolName[256] = "";

namespace {
char gSeparateur = '/';

// The one save slot of `PreservePath`; a directory id of 0 means empty.
short gSavedVolume = 0;
long gSavedDirID = 0;

const char kPreferencesName[] = "Zelvane Preferences";
const char kPreferencesFolder[] = ":Zelvane Preferences:";
const char kOlderPreferencesFolder[] = ":Sonarel Preferences:";

struct RequiredFolder {
    const char* relativePath;
    long* dirID;
};

// Full path name of a folder reference with a trailing "/"; 0 when it could be built.
OSErr GetNomCheminUnix(short volume, long dirID, char* buffer)
{
    buffer[0] = 0;
    FSSpec spec;
    OSErr err = FSMakeFSSpec(volume, dirID, nullptr, &spec);
    if (err != noErr) {
        std::printf("GetNomCheminUnix:FSMakeFSSpec:err %d\n", err);
        return err;
    }
    FSRef ref;
    err = FSpMakeFSRef(&spec, &ref);
    if (err != noErr) {
        std::printf("GetNomCheminUnix:FSpMakeFSRef:err %d\n", err);
        return err;
    }
    char path[kTailleCheminComplet];
    err = FSRefMakePath(&ref, path, sizeof path - 1);
    if (err != noErr) {
        std::printf("GetNomCheminUnix:FSRefMakePath:err %d\n", err);
        return err;
    }
    size_t n = std::strlen(path);
    if (n == 0 || path[n - 1] != '/') {
        path[n++] = '/';
        path[n] = 0;
    }
    std::memcpy(buffer, path, n + 1);
    return noErr;
}

// Follows a colon path one component at a time from `dirID`, entering each folder that can be
// named and resolved (aliases included). `stopOnBadSpec` ends the walk at the first component
// whose specification cannot be made; otherwise such a component is skipped.
OSErr WalkComponents(short volume, long dirID, const char* path, bool stopOnBadSpec)
{
    OSErr err = noErr;
    const char* p = path;
    while (*p) {
        const char* end = std::strchr(p, ':');
        size_t n = end != nullptr ? size_t(end - p) : std::strlen(p);
        if (n > 0 && n < 256) {
            char component[256];
            std::memcpy(component, p, n);
            component[n] = 0;
            FSSpec spec;
            err = FSMakeFSSpec(volume, dirID, component, &spec);
            if (err != noErr && stopOnBadSpec) return err;
            if (err == noErr) {
                Boolean isFolder = 0, wasAliased = 0;
                err = ResolveAliasFile(&spec, 1, &isFolder, &wasAliased);
                if (err == noErr) {
                    err = PBHSetVol(spec.name, spec.vRefNum, spec.parID);
                    if (err == noErr) PBHGetVol(&volume, &dirID);
                }
            }
        } else if (n >= 256) {
            err = bdNamErr;
            if (stopOnBadSpec) return err;
        }
        if (end == nullptr) break;
        p = end + 1;
    }
    return err;
}

// Makes a folder current and records it (the folder current afterwards, whatever happened).
OSErr EnterAndRecord(const char* relativePath, short* volume, long* dirID)
{
    OSErr err = FixeChemin(PathApplication, relativePath);
    SaisitChemin(volume, nullptr, dirID);
    return err;
}

// The preferences folder inside `(volume, dirID)`: entered, or created and entered.
OSErr EnterOrCreatePreferences(short volume, long dirID)
{
    if (FixeCheminRelatif(volume, dirID, kPreferencesFolder) == noErr) return noErr;
    long created = 0;
    OSErr err = DirCreatePrivate(volume, dirID, kPreferencesName, &created);
    if (err != noErr) return err;
    return FixeVolPath(volume, created);
}

void FindPreferencesFolder()
{
    if (IsApplicationOnUSBDevice()) {
        FixeVolPath(volumeApplication, PathApplication);
        EnterOrCreatePreferences(volumeApplication, PathApplication);
        return;
    }
    long folderManager = 0;
    if (Gestalt(FourCC('f', 'o', 'l', 'd'), &folderManager) != noErr || !(folderManager & 1)) return;
    short volume = 0;
    long dirID = 0;
    if (FindFolder(kOnSystemDisk, kPreferencesFolderType, kCreateFolder, &volume, &dirID) != noErr) return;
    if (FixeCheminRelatif(volume, dirID, kPreferencesFolder) == noErr) return;
    if (FixeCheminRelatif(volume, dirID, kOlderPreferencesFolder) == noErr) {
        // An older installation's folder takes the new name, and stays current.
        char oldPath[kTailleCheminComplet], newPath[kTailleCheminComplet];
        GetNomCheminCourant(oldPath);
        GetNomChemin(volume, dirID, newPath);
        strnzcat(newPath, kPreferencesName, sizeof newPath);
        Rename(oldPath, volume, newPath);
        return;
    }
    EnterOrCreatePreferences(volume, dirID);
}
}  // namespace

void InitSeparateurChemin() { gSeparateur = '/'; }

char SeparateurChemin() { return gSeparateur; }

FILE* OuvreFichierUTF8(const char* path, const char* mode)
{
    // The file system's names are UTF-8 here, so the path is opened as it is.
    return ToolboxOpenFile(path, mode);
}

FILE* OuvreFichier(const char* path, const char* mode)
{
    FILE* file = OuvreFichierUTF8(path, mode);
    if (file != nullptr || path == nullptr || std::strchr(path, '/') == nullptr) return file;
    // The retry finds files named the classic way, with ":" inside their names. It only reads:
    // a writing retry would create such a name wherever the real folder is missing.
    if (path[0] == '/' || mode == nullptr || mode[0] != 'r') return nullptr;
    std::string colons = path;
    for (char& c : colons)
        if (c == '/') c = ':';
    return OuvreFichierUTF8(colons.c_str(), mode);
}

short SaisitChemin(short* volume, char* path, long* dirID)
{
    short currentVolume = 0;
    SaisitVolume(&currentVolume);
    short v = 0;
    long d = 0;
    OSErr err = PBHGetVol(&v, &d);
    if (err != noErr) {
        Collapse("PBHGetVol : error# %d", err);
        return 0;
    }
    if (volume != nullptr) *volume = v;
    if (dirID != nullptr) *dirID = d;
    if (path != nullptr) return GetNomCheminUnix(v, d, path);
    return 1;
}

OSErr SaisitVolume(short* volume)
{
    OSErr err = GetVol(nullptr, volume);
    if (err != noErr) {
        Collapse("Impossible de saisir le lecteur en cours");
        return err;
    }
    short real = *volume;
    err = PBHGetVInfo(*volume, &real, nullptr, 0);
    if (err != noErr) {
        Collapse("SaisitVolume: erreur %d", err);
        return err;
    }
    *volume = real;
    return noErr;
}

OSErr FixeVolume(short volume, Boolean alert)
{
    OSErr err = SetVol(nullptr, volume);
    if (err != noErr && alert) Collapse("Can't select drive %d. This media is not available.", volume);
    return err;
}

short GetCurVolName(char* name)
{
    short volume = 0;
    if (HGetVol(nullptr, &volume, nullptr) != noErr) return 0;
    return PBHGetVInfo(volume, nullptr, name, 256) == noErr ? 1 : 0;
}

OSErr FixeVolPath(short volume, long dirID)
{
    OSErr err = SetVol(nullptr, volume);
    if (err != noErr) {
        Collapse("Can't select drive %d. This media is not available.", volume);
        return err;
    }
    // The folder becomes current for every relative path of the program; the process's own
    // working directory belongs to the browser and is left alone.
    if (dirID != 0) err = PBHSetVol(nullptr, volume, dirID);
    return err;
}

OSErr SetPath(const char* unixPath, long dirID)
{
    if (unixPath == nullptr && dirID == 0) return noErr;
    OSErr err = noErr;
    if (unixPath != nullptr) {
        short volume = 0;
        long folder = 0;
        err = ToolboxFolderReference(unixPath, &volume, &folder) ? PBHSetVol(nullptr, volume, folder)
                                                                 : OSErr(dirNFErr);
    }
    if (dirID != 0) err = PBHSetVol(nullptr, 0, dirID);
    return err;
}

void PreservePath()
{
    if (gSavedDirID != 0) Collapse("PreservePath : Error");
    SaisitChemin(&gSavedVolume, nullptr, &gSavedDirID);
}

void RestorePath()
{
    if (gSavedDirID == 0) Collapse("RestorePath : Error");
    FixeVolPath(gSavedVolume, gSavedDirID);
    gSavedDirID = 0;
}

OSErr FixeChemin(long baseDirID, const char* path)
{
    if (path == nullptr) return bdNamErr;
    if (std::strlen(path) > kMaxCheminFixe) return memFullErr;
    if (path[0] == '/') {
        FSRef ref;
        OSErr err = FSPathMakeRef(path, &ref, nullptr);
        if (err != noErr) return err;
        FSCatalogInfo info;
        err = FSGetCatalogInfo(&ref, &info);
        if (err != noErr) return err;
        if (!(info.nodeFlags & kFSNodeIsDirectoryMask)) return dirNFErr;
        return PBHSetVol(nullptr, info.volume, info.nodeID);
    }
    OSErr err = PBHSetVol(path, 0, baseDirID);
    if (err != dirNFErr && err != fnfErr) return err;
    return WalkComponents(0, baseDirID, path, false);
}

OSErr FixeCheminRelatif(short volume, long dirID, const char* path)
{
    if (path == nullptr || path[0] == 0) return FixeVolPath(volume, dirID);
    if (path[0] != ':') {
        char full[kTailleCheminComplet];
        if (GetNomCheminUnix(volume, dirID, full) != noErr) return dirNFErr;
        if (std::strlen(full) + std::strlen(path) >= sizeof full) return bdNamErr;
        std::strcat(full, path);
        return FixeChemin(0, full);
    }
    std::string colonPath = path;
    if (colonPath.back() != ':') colonPath += ':';
    OSErr err = PBHSetVol(colonPath.c_str(), volume, dirID);
    if (err == noErr) {
        short v = 0;
        long d = 0;
        PBHGetVol(&v, &d);
        return FixeVolPath(v, d);
    }
    if (err != dirNFErr) return err;
    // Walked from the folder the path is relative to: starting anywhere else could enter a
    // folder of the same name somewhere unrelated.
    return WalkComponents(volume, dirID, colonPath.c_str(), true);
}

char* GetNomChemin(short volume, long dirID, char* buffer)
{
    GetNomCheminUnix(volume, dirID, buffer);
    return buffer;
}

char* GetNomCheminCourant(char* buffer)
{
    buffer[0] = 0;
    SaisitChemin(nullptr, buffer, nullptr);
    return buffer;
}

OSErr SaisitCheminCompletMac(short volume, long dirID, char* buffer)
{
    return GetNomCheminUnix(volume, dirID, buffer);
}

long GetFileModifiedTime(const char* name)
{
    char path[kTailleCheminComplet];
    if (GetNomCheminCourant(path)[0] == 0) return 0;
    if (std::strlen(path) + std::strlen(name) >= sizeof path) return 0;
    std::strcat(path, name);
    FSRef ref;
    FSCatalogInfo info;
    LocalDateTime local;
    if (FSPathMakeRef(path, &ref, nullptr) != noErr || FSGetCatalogInfo(&ref, &info) != noErr ||
        ConvertUTCToLocalTime(&info.contentModDate, &local) != noErr)
        return 0;
    int64_t seconds1904 = (int64_t(local.highSeconds) << 32) | local.lowSeconds;
    return long(seconds1904 - kSecondes1904a1970);
}

void CarboniseSupprimeDeuxPointsNomPathSimple(char* name)
{
    char* out = name;
    for (const char* p = name; *p; p++)
        if (*p != ':') *out++ = *p;
    *out = 0;
}

OSErr SetPathInstallation()
{
    const char* home = std::getenv("ZELVANE_HOME");
    if (home != nullptr && home[0] != 0) return SetPath(home, 0);
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&SetPathInstallation), &info) == 0 || info.dli_fname == nullptr)
        return fnfErr;
    std::string library = info.dli_fname;
    size_t slash = library.rfind('/');
    if (slash == std::string::npos) return noErr;  // loaded from the current folder
    return SetPath(library.substr(0, slash + 1).c_str(), 0);
}

OSErr InitChemins(char* errorText)
{
    SaisitChemin(&volumeApplication, nullptr, &PathApplication);

    const RequiredFolder required[] = {
        {":Data:", &PathDonnees},     {"Fonts", &PathFonts},     {":Rsrc:", &PathRsrc},
        {":GMDigit:", &PathDigitRef}, {":Models:", &PathModeles}, {":Staves:", &PathPortees},
    };
    for (const RequiredFolder& folder : required) {
        if (FixeChemin(PathApplication, folder.relativePath) != noErr) {
            if (errorText != nullptr)
                std::snprintf(errorText, 256, "Can't find folder '%s', please reinstall the application.",
                              folder.relativePath);
            FixeVolPath(volumeApplication, PathApplication);
        }
        SaisitChemin(nullptr, nullptr, folder.dirID);
    }

    short ignored = 0;
    EnterAndRecord(":Engraver:", &ignored, &PathEngraver);
    EnterAndRecord(":Icons:", &ignored, &PathIcons);
    EnterAndRecord(":FXs:", &ignored, &PathFXs);

    volumeCantoril = volumeApplication;
    if (FixeChemin(PathApplication, ":Cantoril:Voices:") == noErr)
        SaisitChemin(&volumeCantoril, nullptr, &PathCantorilVoices);
    if (FixeChemin(PathApplication, ":Cantoril:Languages:") == noErr)
        SaisitChemin(nullptr, nullptr, &PathCantorilLanguages);
    if (FixeChemin(PathApplication, ":Cantoril:Data:") == noErr)
        SaisitChemin(nullptr, nullptr, &PathCantorilData);

    IsApplicationOnUSBDevice();

    FindPreferencesFolder();
    SaisitChemin(&volumePref, nullptr, &PathPref);

    if (gPlatformUpcalls.initCheminDigitUser != nullptr) gPlatformUpcalls.initCheminDigitUser();

    return FixeVolPath(volumeApplication, PathApplication);
}

OSErr SetPathApplication() { return FixeVolPath(volumeApplication, PathApplication); }
OSErr SetPathDonnees() { return FixeVolPath(volumeApplication, PathDonnees); }
OSErr SetPathFonts() { return FixeVolPath(volumeApplication, PathFonts); }
OSErr SetPathDigitRef() { return FixeVolPath(volumeApplication, PathDigitRef); }
OSErr SetPathCantorilVoices() { return FixeVolPath(volumeCantoril, PathCantorilVoices); }
OSErr SetPathCantorilLanguages() { return FixeVolPath(volumeCantoril, PathCantorilLanguages); }
OSErr SetPathCantorilData() { return FixeVolPath(volumeCantoril, PathCantorilData); }
OSErr SetPathPref() { return FixeVolPath(volumePref, PathPref); }
OSErr SetPathDigit() { return FixeVolPath(volumeDigit, PathDigit); }

OSErr SetPathTmp()
{
    if (PathTmp == 0) InitPathTmp();
    return FixeVolPath(volumeTmp, PathTmp);
}

Boolean IsApplicationOnUSBDevice()
{
    if (IsUSB != 0xFFFF) return IsUSB == 1;
    short volume = 0;
    long dirID = 0;
    SaisitChemin(&volume, nullptr, &dirID);
    IsUSB = 0;
    if (FixeVolPath(volumeApplication, PathApplication) == noErr) {
        if (FILE* marker = OuvreFichier("nomad.txt", "r")) {
            std::fclose(marker);
            IsUSB = 1;
            if (!GetCurVolName(USBVolName)) USBVolName[0] = 0;
        }
    }
    FixeVolPath(volume, dirID);
    return IsUSB == 1;
}

char* ConvertPathToCurrentUSBDevice(char* path, size_t size)
{
    if (!IsApplicationOnUSBDevice() || size == 0) return path;
    char volumeName[256];
    if (!GetCurVolName(volumeName)) return path;
    // The stored text comes from a file: "%s" is replaced as text, never used as a format.
    std::string result;
    for (const char* p = path; *p; p++) {
        if (p[0] == '%' && p[1] == 's') {
            result += volumeName;
            p++;
        } else {
            result += *p;
        }
    }
    strnzcpy(path, result.c_str(), size);
    return path;
}
