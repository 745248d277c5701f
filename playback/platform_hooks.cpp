// Registration of the playback layer's calls in the platform's table.
#include "playback/platform_hooks.h"

#include "platform/upcalls.h"
#include "playback/audio_output.h"
#include "playback/sound_base.h"

void RegisterPlaybackPlatformHooks()
{
    gPlatformUpcalls.initCheminDigitUser = InitCheminDigitUser;
    gPlatformUpcalls.initDefautConfigSortieNumerique = InitDefautConfigSortieNumerique;
}
