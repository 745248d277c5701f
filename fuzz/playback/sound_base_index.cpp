// The index cache file of a folder sound base from outside. A small base is made once and
// indexed, which writes a valid cache; each input is laid over that cache (its bytes XOR the
// valid ones, its length the file's), so that counts, file indexes and names are damaged one at
// a time. The base is then indexed from the damaged cache and every sound looked up: nothing is
// read past a table, and the descriptors stay sorted by id.
#include "platform/files/paths.h"
#include "playback/sampler/sound_base.h"
#include "tests/support/resource_fixture.h"
#include "registration/layer_hooks.h"
#include "toolbox/alerts.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string gBase;         // the folder holding "Zarno.sdb"
std::string gCacheFile;    // the index cache's full path
std::vector<uint8_t> gValid;

std::string Template()
{
    std::string t(4700, '\0');
    t[0] = t[1] = '\xFF';  // no reference template
    t[91] = 1;             // one zone
    t[93] = 1;             // its sample id
    return t;
}

std::string Sample()
{
    std::string s(22 + 16, '\0');
    s[3] = 16;                        // bits
    s[4] = char(0xAC), s[5] = 0x44;   // 44100 Hz
    s[8] = 60;                        // root key
    s[21] = 8;                        // length
    return s;
}

bool Setup()
{
    ToolboxSetAlertEcho(false);
    char pattern[] = "/tmp/zv-fuzz-index-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    gBase = pattern;
    std::atexit([] { std::filesystem::remove_all(gBase); });
    std::string folder = gBase + "/Zarno.sdb";
    mkdir(folder.c_str(), 0755);
    if (!WriteResourceFile(folder + "/Zarno.rsr", {{FourCC('S', 'T', 'R', 'c'), 1000, "\x05" "1.0.0", ""}})) return false;
    if (!WriteResourceFile(folder + "/Melodic01.rsr", {{FourCC('D', 'g', 'i', 'g'), 0, Template(), ""},
                                                       {FourCC('D', 'g', 'i', 'g'), 100, Template(), ""},
                                                       {FourCC('s', 'o', 'n', ' '), 1, Sample(), ""}}))
        return false;
    if (!WriteResourceFile(folder + "/Drums01.rsr", {{FourCC('D', 'g', 'i', 'g'), 20036, Template(), ""},
                                                     {FourCC('s', 'o', 'n', ' '), 1, Sample(), ""}}))
        return false;
    SetPath(gBase.c_str(), 0);
    if (!InitBaseDeSon("Zarno.sdb")) return false;
    CloseFichiersRessourcesDigit();
    char tmp[kTailleCheminComplet];
    SetPathTmp();
    gCacheFile = std::string(GetNomCheminCourant(tmp)) + "Zarno-FileCache.dat";
    std::ifstream f(gCacheFile, std::ios::binary);
    gValid.assign(std::istreambuf_iterator<char>(f), {});
    return !gValid.empty();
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
    static const bool ready = Setup();
    if (!ready) std::abort();
    if (size > (1u << 16)) return 0;
    std::vector<uint8_t> bytes = size == 0 ? gValid : std::vector<uint8_t>(size);
    for (size_t i = 0; i < size; i++) bytes[i] = uint8_t((i < gValid.size() ? gValid[i] : 0) ^ data[i]);
    if (FILE* f = std::fopen(gCacheFile.c_str(), "wb")) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    SetPath(gBase.c_str(), 0);
    InitBaseDeSon("Zarno.sdb");
    const std::vector<DescSon>& descs = GetTabDescSons();
    for (size_t i = 1; i < descs.size(); i++)
        if (descs[i - 1].id > descs[i].id) std::abort();
    std::vector<int16_t> ids;
    for (const DescSon& d : descs) ids.push_back(d.id);
    SoundDigitInited = 1;
    for (int16_t id : ids) {
        IsIdStandardExisteDansBase(id);
        RechercheIdMidiProche(id, 0);
        OuvreFichierSonSelonDigit(id);
    }
    SoundDigitInited = 0;
    CloseFichiersRessourcesDigit();
    return 0;
}
