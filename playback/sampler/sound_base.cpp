// The user sound folder of the sound base.
#include "playback/sampler/sound_base.h"

#include "platform/files/current_file.h"
#include "platform/core/errors.h"
#include "platform/files/paths.h"
#include "platform/core/string_utils.h"
#include "toolbox/files.h"

#include <cstdio>
#include <cstring>

namespace {
// The folder named by "PathBase.cfg", made current; false when there is none or it is missing.
bool EnterConfiguredFolder()
{
    FILE* config = OuvreFichierPref("PathBase.cfg", "r");
    if (config == nullptr) return false;
    char path[513];
    size_t n = std::fread(path, 1, 512, config);
    std::fclose(config);
    path[n] = 0;
    strpurge(path);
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
