// The font equivalence table and its file, the choice of a family for a font name, the standard
// interface font, and the list of the program's own font files.
#include "platform/graphics/fonts.h"

#include "platform/core/errors.h"
#include "platform/files/paths.h"
#include "platform/files/preferences.h"
#include "platform/files/resource_files.h"
#include "platform/core/upcalls.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Finds a usable font family for a font name and keeps the list of the program's own fonts. At
// start-up a text file of equivalent names is read into groups, each name is resolved to an
// installed font, and the pairs are stored in this table; the groups are then thrown away. Later
// lookups ask the Font Manager first, then the table, then settle for a default family. Tables are
// handles of fixed-size records with a separate count, and the two must change together. The
// replacement "Default" marks a name for which no installed font was found.
Handle tabFNEq = nullptr;
int16_t nbFNEq = 0;
FontConversionCallback CurrentFontConvCallback = nullptr;
// The family found for the Japanese interface, kept after the first success; 0 means none found so
// far.
int16_t idOsaka = 0;
Handle QorbFontList = nullptr;
int16_t QorbNbFonts = 0;
int16_t quintaraPrint = -1;

namespace {
constexpr uint32_t kTagTable = FourCC('t', 'f', 'n', 'e');
constexpr uint32_t kTagGroups = FourCC('f', 'n', 't', 'b');
constexpr uint32_t kTagGroup = FourCC('f', 'n', 'l', 'i');
constexpr uint32_t kTagReported = FourCC('f', 'n', 'l', 't');
constexpr uint32_t kTagFontList = FourCC('q', 'f', 'n', 't');
// 255 bytes of name and a closing zero. Longer names are cut, so two that differ only beyond that
// point count as the same.
constexpr size_t kNameSize = 256;
const char kDefault[] = "Default";
const char kTimesNewRoman[] = "Times New Roman";
const char kFileName[] = "FontReplace.txt";
constexpr long kCodeUTF8 = 4;  // the text layer's charset code of UTF-8

// ---- Lists of 256-byte zero-padded names in a handle ----

void CopyName(char* out, const char* name)
{
    // strncpy fills the rest with zeros but adds no terminator to a name that is too long, hence
    // the next line.
    std::strncpy(out, name, kNameSize - 1);
    out[kNameSize - 1] = 0;
}


long NameCount(Handle list) { return list == nullptr ? 0 : long(GetTailleHandle(list) / kNameSize); }
// Points into the handle's block, so the pointer must not be kept across a resize of the list.
const char* NameAt(Handle list, long i) { return *list + size_t(i) * kNameSize; }

bool AddName(Handle list, const char* name)
{
    uint32_t size = GetTailleHandle(list);
    if (!RetailleHandle(list, int32_t(size + kNameSize))) return false;
    // Taken after the resize, which may have moved the block.
    char* record = *list + size;
    std::memset(record, 0, kNameSize);
    std::strncpy(record, name, kNameSize - 1);
    return true;
}

bool HasName(Handle list, const char* name)
{
    for (long i = 0; i < NameCount(list); i++)
        if (std::strcmp(NameAt(list, i), name) == 0) return true;
    return false;
}

// The groups: a handle of group handles.
long GroupCount(Handle groups) { return groups == nullptr ? 0 : long(GetTailleHandle(groups) / sizeof(Handle)); }
Handle GroupAt(Handle groups, long i) { return reinterpret_cast<Handle*>(*groups)[i]; }

void DisposeGroups(Handle groups)
{
    if (groups == nullptr) return;
    // The outer handle owns its groups, so they go before it does.
    for (long i = 0; i < GroupCount(groups); i++) DisposeHandleMem(GroupAt(groups, i));
    DisposeHandleMem(groups);
}

bool AddGroup(Handle groups, Handle group)
{
    uint32_t size = GetTailleHandle(groups);
    if (!RetailleHandle(groups, int32_t(size + sizeof(Handle)))) return false;
    // The handle itself is stored, not its names: on success the group belongs to the list and the
    // caller must let go of it.
    std::memcpy(*groups + size, &group, sizeof group);
    return true;
}

bool Installed(const char* name)
{
    short family = 0;
    // Family 0 counts as not installed, even when the lookup succeeds.
    return CarboniseGetIDFontFromName(name, &family) && family != 0;
}

// The first pass: the file's groups, in file order; null when memory fails.
Handle ReadGroups(const char* text)
{
    Handle groups = NewHandleMem(0, kTagGroups);
    if (groups == nullptr) return nullptr;
    Handle current = nullptr;
    // Closes the open group, if there is one. A group with names moves into the list, an empty one
    // is dropped, and both count as success; false means that the list could not grow, and the
    // group has then been disposed of.
    auto endGroup = [&]() -> bool {
        if (current == nullptr) return true;
        if (NameCount(current) > 0 && AddGroup(groups, current)) {
            current = nullptr;
            return true;
        }
        bool empty = NameCount(current) == 0;
        DisposeHandleMem(current);
        current = nullptr;
        return empty;
    };
    size_t i = 0, n = std::strlen(text);
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
        if (i >= n) break;
        char c = text[i];
        // A group is one line, and a '#' ends it early: "Arial, Helvetica # note" gives two names.
        // The second half of a CR LF pair closes nothing and does no harm.
        if (c == '#' || c == '\r' || c == '\n') {
            if (!endGroup()) {
                DisposeGroups(groups);
                return nullptr;
            }
            if (c == '#')
                while (i < n && text[i] != '\r' && text[i] != '\n') i++;
            if (i < n) i++;
            continue;
        }
        size_t start = i;
        while (i < n && text[i] != ',' && text[i] != '#' && text[i] != '\r' && text[i] != '\n') i++;
        size_t end = i;
        // Only the comma is consumed here. A '#' or a line end stays for the next turn, where it
        // closes the group.
        if (i < n && text[i] == ',') i++;
        while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) end--;
        // Nothing between two commas, or just blanks, adds no name.
        if (end == start) continue;
        char name[kNameSize];
        size_t length = end - start < kNameSize - 1 ? end - start : kNameSize - 1;
        std::memcpy(name, text + start, length);
        name[length] = 0;
        if (current == nullptr) current = NewHandleMem(0, kTagGroup);
        if (current == nullptr || !AddName(current, name)) {
            // The open group is not in the list yet, so disposing of the groups would miss it.
            if (current != nullptr) DisposeHandleMem(current);
            DisposeGroups(groups);
            return nullptr;
        }
    }
    // The last line may lack a line end, so its group is closed here.
    if (!endGroup()) {
        DisposeGroups(groups);
        return nullptr;
    }
    return groups;
}

// The groups with, for each name, the groups it heads and the groups it belongs to.
struct GroupIndex {
    // Borrowed: the caller disposes of the groups, and the index must not be used after that.
    Handle groups = nullptr;
    std::unordered_map<std::string, std::vector<long>> heads;
    std::unordered_map<std::string, std::vector<long>> members;
    mutable std::unordered_map<std::string, bool> installed;  // the answers of the font list

    bool Installed(const std::string& name) const
    {
        // The same names come up in many searches, so each one is put to the Font Manager once
        // during the life of the index.
        auto it = installed.find(name);
        if (it != installed.end()) return it->second;
        bool answer = ::Installed(name.c_str());
        installed.emplace(name, answer);
        return answer;
    }

    explicit GroupIndex(Handle g) : groups(g)
    {
        for (long i = 0; i < GroupCount(groups); i++) {
            Handle group = GroupAt(groups, i);
            // Name 0 exists in each group, because ReadGroups drops the empty ones.
            heads[NameAt(group, 0)].push_back(i);
            for (long k = 0; k < NameCount(group); k++) {
                std::vector<long>& of = members[NameAt(group, k)];
                // A line may repeat a name. Groups are visited in rising order, so comparing with
                // the last number is enough to list the group once.
                if (of.empty() || of.back() != i) of.push_back(i);
            }
        }
    }
    const std::vector<long>& Of(const std::unordered_map<std::string, std::vector<long>>& map,
                                const std::string& name) const
    {
        // Static, because a reference to it is returned.
        static const std::vector<long> none;
        auto it = map.find(name);
        return it == map.end() ? none : it->second;
    }
};

// How deep the search follows equivalents of equivalents: real files need a step or two, and
// the bound keeps a file of endless chains from taking the stack or the time.
constexpr int kMaxSearchDepth = 16;

// Tries `name`: true (and `out` filled) when it is installed; otherwise it joins `tried`.
bool TryName(const GroupIndex& index, const std::string& name, std::string* out,
             std::unordered_set<std::string>* tried)
{
    if (index.Installed(name)) {
        *out = name;
        return true;
    }
    tried->insert(name);
    return false;
}

// The installed equivalent of `name` in the groups, into `out` (left empty when there is none).
void GetFontReplacementInList(const std::string& name, const GroupIndex& index, std::string* out,
                              std::unordered_set<std::string>* tried, std::unordered_set<std::string>* visited,
                              int depth)
{
    // Looks for the nearest installed font: the name itself, then the groups it heads, then the
    // groups that contain it, then the same search from each neighbour. With the lines "A, B" and
    // "B, C" and only C installed, A fails, B fails, and the search from B finds C.
    if (!out->empty()) return;
    if (index.Installed(name)) {
        *out = name;
        return;
    }
    // `tried` holds names known not to be installed; `visited` holds names whose groups were
    // already followed. A name can be in the first and still be worth following, so the two sets
    // stay apart.
    tried->insert(name);
    // The rest of the groups it heads.
    for (long g : index.Of(index.heads, name)) {
        Handle group = GroupAt(index.groups, g);
        for (long k = 1; k < NameCount(group); k++) {
            std::string other = NameAt(group, k);
            if (tried->count(other) == 0 && TryName(index, other, out, tried)) return;
        }
    }
    // The groups it belongs to, from their heads.
    const std::vector<long>& containing = index.Of(index.members, name);
    for (long g : containing) {
        Handle group = GroupAt(index.groups, g);
        for (long k = 0; k < NameCount(group); k++) {
            std::string other = NameAt(group, k);
            if (tried->count(other) == 0 && TryName(index, other, out, tried)) return;
        }
    }
    // Marked before going deeper, so that groups referring to each other do not lead back here.
    visited->insert(name);
    if (depth >= kMaxSearchDepth) return;
    // The equivalents of those equivalents, depth first.
    for (long g : containing) {
        Handle group = GroupAt(index.groups, g);
        for (long k = 0; k < NameCount(group); k++) {
            std::string other = NameAt(group, k);
            if (visited->count(other) != 0) continue;
            GetFontReplacementInList(other, index, out, tried, visited, depth + 1);
            if (!out->empty()) return;
            visited->insert(other);
        }
    }
}

// Valid until the table is next freed or rebuilt; null while there is none.
FontEQEntry* Entries() { return tabFNEq == nullptr ? nullptr : reinterpret_cast<FontEQEntry*>(*tabFNEq); }

// The names whose replacement was reported missing: each is reported once.
bool FirstReportOf(const char* name)
{
    static Handle reported = nullptr;
    if (reported == nullptr) reported = NewHandleMem(0, kTagReported);
    // With no memory for the list each call passes for a first report, so the message may repeat
    // but is not lost.
    if (reported == nullptr) return true;
    if (HasName(reported, name)) return false;
    AddName(reported, name);
    return true;
}

}  // namespace

// ---- The table ----

short FontEQProcessPreferenceFile(const char* text)
{
    // The old table goes first, so null text or a failed read leaves an empty table. The result is
    // 1 in each of these cases too.
    LibereHandle(&tabFNEq);
    nbFNEq = 0;
    if (text == nullptr) return 1;
    Handle groups = ReadGroups(text);
    if (groups == nullptr) return 1;
    GroupIndex index(groups);
    std::vector<FontEQEntry> entries;
    std::unordered_set<std::string> listed;
    for (long g = 0; g < GroupCount(groups); g++) {
        Handle group = GroupAt(groups, g);
        for (long k = 0; k < NameCount(group); k++) {
            std::string name = NameAt(group, k);
            // A name in several groups gets one entry, at its first appearance; the search looks
            // at all its groups anyway.
            if (listed.count(name) != 0) continue;
            // FontEQName answers "Default" through the entry of Times New Roman, so once that is
            // listed no separate entry is needed.
            if (name == kDefault && listed.count(kTimesNewRoman) != 0) continue;
            // The count is kept in 16 bits. This leaves the current group; later groups stop here
            // too at their first unlisted name.
            if (entries.size() == size_t(INT16_MAX)) break;
            // New sets for each name, since what was visited depends on where a search starts. The
            // answers about installed fonts are shared through the index.
            std::unordered_set<std::string> tried, visited;
            std::string found;
            GetFontReplacementInList(name, index, &found, &tried, &visited, 0);
            FontEQEntry entry;
            std::memset(&entry, 0, sizeof entry);
            CopyName(entry.name, name.c_str());
            CopyName(entry.replacement, found.empty() ? kDefault : found.c_str());
            entries.push_back(entry);
            listed.insert(name);
        }
    }
    if (!entries.empty()) {
        tabFNEq = NewHandleMem(uint32_t(entries.size() * sizeof(FontEQEntry)), kTagTable);
        if (tabFNEq != nullptr) {
            std::memcpy(*tabFNEq, entries.data(), entries.size() * sizeof(FontEQEntry));
            // Set only once the block exists, so that loops over the count never read a missing
            // table.
            nbFNEq = int16_t(entries.size());
        }
    }
    DisposeGroups(groups);
    return 1;
}

void InitFontSubstitution()
{
    // SetPathDonnees changes the current path, so it is saved here and restored on all ways out.
    // If the file cannot be opened or read, the table stays as it was.
    PreservePath();
    if (SetPathDonnees() == noErr) {
        if (FILE* file = OuvreFichier(kFileName, "rb")) {
            long length = 0;
            char* text = LoadEncodedTextFile(file, -1, kCodeUTF8, &length);
            if (text != nullptr) {
                FontEQProcessPreferenceFile(text);
                if (gPlatformUpcalls.disposeEncodedStr != nullptr) gPlatformUpcalls.disposeEncodedStr(text);
            }
            std::fclose(file);
        }
    }
    RestorePath();
}

void ExtendedSetFontConversionCallback(FontConversionCallback callback) { CurrentFontConvCallback = callback; }

short CarboniseGetIDFontFromName(const char* name, short* family)
{
    if (name == nullptr) return 0;
    Str255 pascal;
    // The length byte of a Pascal string limits the name to 255 bytes.
    size_t length = strnlen(name, 255);
    pascal[0] = uint8_t(length);
    std::memcpy(pascal + 1, name, length);
    FMFontFamily found = FMGetFontFamilyFromName(pascal);
    // `family` is left untouched on failure; callers rely on the value they put there beforehand.
    if (found == kInvalidFontFamily) return 0;
    if (family != nullptr) *family = found;
    return 1;
}

short FontEQNameNoDefault(const char* name, char* replacement)
{
    // Gives -1 for a name not in the table, 0 when no installed font was found for it, 1 for
    // another font and 2 when it stands for itself. `replacement` is written for 1 and 2 alone.
    // The comparison is case-sensitive.
    if (name == nullptr) return -1;
    FontEQEntry* entries = Entries();
    for (int i = 0; i < nbFNEq; i++) {
        const FontEQEntry& e = entries[i];
        if (std::strcmp(e.name, name) != 0) continue;
        if (std::strcmp(e.replacement, kDefault) == 0) return 0;
        if (replacement != nullptr) CopyName(replacement, e.replacement);
        return std::strcmp(e.replacement, name) == 0 ? 2 : 1;
    }
    return -1;
}

short FontEQName(const char* name, char* replacement)
{
    if (name != nullptr && std::strcmp(name, kDefault) == 0) return FontEQNameNoDefault(kTimesNewRoman, replacement);
    short result = FontEQNameNoDefault(name, replacement);
    // The buffer then receives what Times New Roman resolves to, if anything, but the result still
    // tells about the name asked for. "Default" itself gets the result of Times New Roman.
    if (result == -1 || result == 0) FontEQNameNoDefault(kTimesNewRoman, replacement);
    return result;
}

short GetClosestIDFontFromName(const char* name, short* family, char* chosenName)
{
    short found = 0;
    // An installed font returns at once: `chosenName` is not written and the callback is not
    // called.
    if (name != nullptr && CarboniseGetIDFontFromName(name, &found)) {
        if (family != nullptr) *family = found;
        return 0;
    }
    char chosen[kNameSize] = {0};
    short word = FontEQName(name != nullptr ? name : "", chosen);
    short result;
    // The default family, which stays in place when the chosen name cannot be found.
    short chosenFamily = 1;
    if (word == 1) {
        if (!CarboniseGetIDFontFromName(chosen, &chosenFamily)) {
            // The table is built on this machine: a font that vanished since. Said once per font.
            if (FirstReportOf(chosen)) Collapse("GetIDFontSelonNom: font '%s' not found", chosen);
            chosenFamily = 1;
        }
        result = 1;
    } else {
        // Reached for names without a replacement of their own, and for a name the table calls
        // installed although the lookup above just failed. All of these are reported as the
        // default, 2.
        if (!CarboniseGetIDFontFromName(chosen, &chosenFamily)) chosenFamily = 1;
        result = 2;
    }
    if (family != nullptr) *family = chosenFamily;
    if (chosenName != nullptr) CopyName(chosenName, chosen);
    // Told of each substitution, with 1 as the last argument for a listed replacement and 0 for
    // the default.
    if (CurrentFontConvCallback != nullptr)
        CurrentFontConvCallback(name != nullptr ? name : "", chosen, chosenFamily, result == 1 ? 1 : 0);
    return result;
}

// ---- The standard font ----

short GetStdFont(short)
{
    if (!IsCurrentLanguageJaponais()) return 3;
    // Looked up at first need, after the font tables may have been filled. A failure leaves 0, so
    // the next call tries again.
    if (idOsaka == 0) {
        short family = 0;
        GetFNum(reinterpret_cast<const unsigned char*>("\x05Osaka"), &family);
        if (family == 0) {
            // No font of that name here: the installed font the equivalence table gives it.
            char equivalent[kNameSize] = {0};
            short word = FontEQNameNoDefault("Osaka", equivalent);
            // Only these two results have put a name in the buffer.
            if (word == 1 || word == 2) CarboniseGetIDFontFromName(equivalent, &family);
        }
        idOsaka = family;
    }
    return idOsaka != 0 ? idOsaka : 3;
}

short GetStdFontRoman() { return 3; }

// ---- The program's font files ----

OSErr SystemDependantInstalleFonteLocale(const char* fileName, short volume, long folder)
{
    if (fileName == nullptr) return paramErr;
    FSSpec spec;
    OSErr err = FSMakeFSSpec(volume, folder, fileName, &spec);
    if (err != noErr) return err;
    // The local context makes the fonts available to this application alone.
    OSStatus status = FMActivateFonts(&spec, nullptr, nullptr, kFMLocalActivationContext);
    if (status != noErr) return OSErr(status);
    // A file whose name starts with a dot is activated but not listed.
    if (fileName[0] == '.') return noErr;
    QorbFontEntry entry;
    std::memset(&entry, 0, sizeof entry);
    CopyName(entry.name, fileName);
    CopyName(entry.name2, fileName);
    // The font's family bears the file's name, without its extension.
    short family = 0;
    // The file name is tried whole, then without its extension: "Foo.ttf" falls back to "Foo". If
    // neither is a family the entry is still added, with family 0.
    if (!CarboniseGetIDFontFromName(entry.name, &family)) {
        char stem[kNameSize];
        CopyName(stem, fileName);
        if (char* dot = std::strrchr(stem, '.'); dot != nullptr && dot != stem) *dot = 0;
        if (!CarboniseGetIDFontFromName(stem, &family)) family = 0;
    }
    entry.family = family;
    entry.version = 1;
    entry.activation = 0;
    QorbAddFont(&entry);
    return noErr;
}

void ReleaseFontTables()
{
    // Counts are cleared along with their handles, so lookups made afterwards find nothing instead
    // of reading freed blocks.
    LibereHandle(&tabFNEq);
    nbFNEq = 0;
    LibereHandle(&QorbFontList);
    QorbNbFonts = 0;
}

short QorbAddFont(const QorbFontEntry* entry)
{
    if (entry == nullptr) return 0;
    if (QorbFontList == nullptr) {
        QorbFontList = NewHandleMem(0, kTagFontList);
        if (QorbFontList == nullptr) return 0;
    }
    QorbFontEntry* list = reinterpret_cast<QorbFontEntry*>(*QorbFontList);
    // Refuses a name already listed, ignoring case, but an entry whose family is 0 does not block
    // a new one. Entries without a name are not compared at all.
    if (entry->name[0] != 0)
        for (int i = 0; i < QorbNbFonts; i++)
            if (list[i].family != 0 && strcasecmp(list[i].name, entry->name) == 0) return 0;
    if (QorbNbFonts == INT16_MAX) return 0;
    uint32_t size = uint32_t(QorbNbFonts) * sizeof(QorbFontEntry);
    if (!RetailleHandle(QorbFontList, int32_t(size + sizeof(QorbFontEntry)))) return 0;
    // Goes through the handle again, because the resize may have moved the block and made `list`
    // stale.
    std::memcpy(*QorbFontList + size, entry, sizeof *entry);
    QorbNbFonts++;
    return 1;
}

QorbFontEntry* QorbGetFontStructFromID(short family)
{
    // Returns the first entry of that family, as a pointer into the list. Adding a font or
    // releasing the tables can invalidate it, so it should not be kept.
    if (QorbFontList == nullptr) return nullptr;
    QorbFontEntry* list = reinterpret_cast<QorbFontEntry*>(*QorbFontList);
    for (int i = 0; i < QorbNbFonts; i++)
        if (list[i].family == family) return &list[i];
    return nullptr;
}

QorbFontEntry* QorbSetFontTranscoding(short family, uint8_t flag)
{
    QorbFontEntry* entry = QorbGetFontStructFromID(family);
    // An unlisted family changes nothing and gives null, which tells the caller that the flag was
    // not stored.
    if (entry != nullptr) entry->transcodage = flag;
    return entry;
}
