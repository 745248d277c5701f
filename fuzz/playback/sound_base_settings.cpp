// The sound base's settings files from outside: the first byte chooses the file, the rest is its
// text. Even: the base's remap file ("Zarno.cfg" in the preferences folder), read as a small
// folder base is indexed; every id of the base and some beyond it are then remapped and their
// nearest sounds looked for. Odd: "PathBase.cfg", which names the folder of the user's sound
// base; whatever it names, the folder chosen must exist.
#include "fuzz/playback/small_sound_base.h"
#include "platform/files/current_file.h"
#include "platform/files/paths.h"
#include "playback/sampler/sound_base.h"
#include "registration/layer_hooks.h"
#include "toolbox/alerts.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string gBase;         // the folder holding "Zarno.sdb", with a trailing "/"
std::string gPreferences;  // the preferences folder, with a trailing "/"

bool Setup()
{
    ToolboxSetAlertEcho(false);
    gBase = MakeSmallSoundBase("base");
    gPreferences = MakePrivateFolder("preferences");
    if (gBase.empty() || gPreferences.empty()) return false;
    IsUSB = 0;  // not on a removable device: the folder named is used as written
    return ToolboxFolderReference(gPreferences.c_str(), &volumePref, &PathPref);
}

bool WriteSetting(const char* name, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen((gPreferences + name).c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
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
    if (size < 1 || size > 4096) return 0;
    const bool remap = (data[0] & 1) == 0;
    const char* name = remap ? "Zarno.cfg" : "PathBase.cfg";
    if (!WriteSetting(name, data + 1, size - 1)) return 0;
    if (remap) {
        SetPath(gBase.c_str(), 0);
        if (InitBaseDeSon("Zarno.sdb")) {
            std::vector<int16_t> ids = {-1, 0, 1, 99, 101, 12799, 19999, 20000, 20035, 20036, 20124, 20125, 32767};
            for (const DescSon& d : GetTabDescSons()) ids.push_back(d.id);
            SoundDigitInited = 1;
            for (int16_t id : ids) {
                IdRemappeDansBase(id);
                RechercheIdMidiProche(IdRemappeDansBase(id), 0);
            }
            SoundDigitInited = 0;
        }
        CloseFichiersRessourcesDigit();
        isLutDigit = 0;
    } else {
        InitCheminDigitUser();
        std::string chosen;
        if (!ToolboxFolderPath(volumeDigit, PathDigit, &chosen)) std::abort();
    }
    std::remove((gPreferences + name).c_str());
    return 0;
}
