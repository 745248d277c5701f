// The index cache file of a folder sound base from outside. A small base is made once and
// indexed, which writes a valid cache; each input is laid over that cache (its bytes XOR the
// valid ones, its length the file's), so that counts, file indexes and names are damaged one at
// a time. The base is then indexed from the damaged cache and every sound looked up: nothing is
// read past a table, and the descriptors stay sorted by id.
#include "fuzz/playback/small_sound_base.h"
#include "platform/files/paths.h"
#include "playback/sampler/sound_base.h"
#include "registration/layer_hooks.h"
#include "toolbox/alerts.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string gBase;         // the folder holding "Zarno.sdb", with a trailing "/"
std::string gCacheFile;    // the index cache's full path
std::vector<uint8_t> gValid;

bool Setup()
{
    ToolboxSetAlertEcho(false);
    gBase = MakeSmallSoundBase("index");
    if (gBase.empty()) return false;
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
