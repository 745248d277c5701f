// Fuzz target for the resource-file reader and writer. The input is taken as a resource file:
// opened, every type and resource enumerated and read. A file that opens is then opened for
// writing, one resource changed and one added, and updated; whatever the update reports, the file
// must open again, and hold the change when the update succeeded. String lists are read through
// the platform's string-list calls, and every resource is also read as a version text.
#include "platform/files/resource_files.h"
#include "registration/layer_hooks.h"
#include "toolbox/files.h"
#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr ResType kAdded = FourCC('F', 'U', 'Z', 'Z');
constexpr ResType kStringList = FourCC('S', 'T', 'R', '#');

// Anonymous in-memory files named through /proc: nothing is left behind however the fuzzer ends.
struct ScratchFile {
    int fd = -1;
    FSRef ref = {};
    explicit ScratchFile(const char* name)
    {
        fd = ::memfd_create(name, 0);
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        std::strncpy(ref.path, path.c_str(), sizeof ref.path - 1);
    }
    bool Fill(const uint8_t* data, size_t size) const
    {
        if (fd < 0 || ::ftruncate(fd, 0) != 0) return false;
        return size == 0 || ::pwrite(fd, data, size, 0) == ssize_t(size);
    }
};

short Open(const ScratchFile& file, signed char permission)
{
    short refNum = -1;
    FSOpenResourceFile(&file.ref, permission, &refNum);
    return refNum;
}

// Reads every resource of the current file; each lies inside the file.
void ReadAll(size_t fileSize)
{
    short types = Count1Types();
    for (short t = 1; t <= types; t++) {
        ResType type = 0;
        Get1IndType(&type, t);
        short count = Count1Resources(type);
        for (short i = 1; i <= count; i++) {
            SysHandle h = Get1IndResource(type, i);
            if (h == nullptr) std::abort();
            if (size_t(GetHandleSize(h)) > fileSize) std::abort();
            short id = 0;
            ResType seen = 0;
            Str255 name;
            GetResInfo(h, &id, &seen, name);
            if (seen != type || Get1Resource(type, id) == nullptr) std::abort();
            std::string text(*h == nullptr ? "" : *h, size_t(GetHandleSize(h)));
            CvtVersionToNum(text.c_str());
            if (type == kStringList) {
                short items = GetNbStr(id);
                for (short n = 0; n <= items && n < 64; n++)
                    if (std::strlen(GetOneString(id, short(n + 1))) > 255) std::abort();
                FindIndString(id, "Piano 2", kFindPrefixe | kFindMajuscules);
            }
            ReleaseResource(h);
        }
    }
}

void ChangeAndReopen(const uint8_t* data, size_t size)
{
    static ScratchFile file("zv-fuzz-rsrc-write");
    if (!file.Fill(data, size)) return;
    short refNum = Open(file, fsRdWrPerm);
    if (refNum < 0) return;
    ResType type = 0;
    Get1IndType(&type, 1);
    SysHandle changed = Count1Types() > 0 ? Get1IndResource(type, 1) : nullptr;
    short changedId = 0;
    std::string expected;
    if (changed != nullptr) {
        ResType t = 0;
        Str255 name;
        GetResInfo(changed, &changedId, &t, name);
        // Another reference of the same type and id would be found first on reading back.
        if (Get1Resource(type, changedId) != changed) changed = nullptr;
    }
    if (changed != nullptr) {
        char extra = 'x';
        PtrAndHand(&extra, changed, 1);
        expected.assign(*changed, size_t(GetHandleSize(changed)));
        ChangedResource(changed);
        if (ResError() != noErr) changed = nullptr;  // a protected resource stays as it was
    }
    SysHandle added = NewHandle(3);
    std::memcpy(*added, "new", 3);
    AddResource(added, kAdded, 1, nullptr);
    bool addedOk = ResError() == noErr;
    if (!addedOk) DisposeHandle(added);
    UpdateResFile(refNum);
    bool updated = ResError() == noErr;
    CloseResFile(refNum);

    refNum = Open(file, fsRdPerm);
    if (refNum < 0) std::abort();  // an update must never leave a file that does not open
    if (updated) {
        if (changed != nullptr) {
            SysHandle h = Get1Resource(type, changedId);
            if (h == nullptr || std::string(*h, size_t(GetHandleSize(h))) != expected) std::abort();
        }
        if (addedOk && Get1Resource(kAdded, 1) == nullptr) std::abort();
    }
    CloseResFile(refNum);
}
}  // namespace

// Every layer's hooks, registered as the plug-in registers them, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScratchFile file("zv-fuzz-rsrc");
    if (!file.Fill(data, size)) return 0;
    short refNum = Open(file, fsRdPerm);
    if (refNum < 0) return 0;
    ReadAll(size);
    CloseResFile(refNum);
    ChangeAndReopen(data, size);
    return 0;
}
